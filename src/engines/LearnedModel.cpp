#include "LearnedModel.h"

#include <QFile>

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace Velmora::Engines {

namespace {

// sRGB 0…1 to linear light through a table fine enough to be exact after 8-bit encoding.
class LinearTable
{
public:
    LinearTable()
    {
        for (int i = 0; i <= kSteps; ++i) {
            const double v = double(i) / kSteps;
            m_values[size_t(i)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
    }
    float operator()(float encoded) const
    {
        const float clamped = encoded > 0.0f ? (encoded < 1.0f ? encoded : 1.0f) : 0.0f;
        return m_values[size_t(clamped * kSteps + 0.5f)];
    }

private:
    static constexpr int kSteps = 16384;
    std::array<float, kSteps + 1> m_values{};
};

const LinearTable &linearOf()
{
    static const LinearTable table;
    return table;
}

// How far, in input pixels, any output can depend on the input: the sum of every
// convolution's reach (dilation included). Branches that run side by side are summed too,
// which only errs towards more context. Nothing when the network shrinks or enlarges
// inside (a stride or a transposed convolution): tiles of it would not join exactly.
std::optional<int> receptiveRadius(cv::dnn::Net &net)
{
    int radius = 0;
    for (const cv::String &name : net.getLayerNames()) {
        const cv::Ptr<cv::dnn::Layer> layer = net.getLayer(name);
        const auto *conv = dynamic_cast<const cv::dnn::BaseConvolutionLayer *>(layer.get());
        if (conv == nullptr) {
            if (layer->type == "Pooling" || layer->type == "Resize")
                return std::nullopt;
            continue;
        }
        if (layer->type == "Deconvolution")
            return std::nullopt;
        int reach = 0;
        for (size_t axis = 0; axis < conv->kernel_size.size(); ++axis) {
            const size_t stride = axis < conv->strides.size() ? conv->strides[axis] : 1;
            if (stride != 1)
                return std::nullopt;
            const size_t dilation = axis < conv->dilations.size() ? conv->dilations[axis] : 1;
            reach = std::max(reach, int((conv->kernel_size[axis] - 1) / 2 * dilation));
        }
        radius += reach;
    }
    return radius;
}

} // namespace

std::shared_ptr<const LearnedModel> LearnedModel::load(const QString &path, int factor)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray onnx = file.readAll();
    int margin = 8;
    try {
        // A model that does not give factor² pixels per input pixel is not this model.
        cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx.constData(), size_t(onnx.size()));
        net.setInput(cv::Mat(std::vector<int>{1, 3, 8, 8}, CV_32F, cv::Scalar(0.5)));
        const cv::Mat out = net.forward();
        if (out.dims != 4 || out.size[1] != 3 * factor * factor || out.size[2] != 8 || out.size[3] != 8)
            return nullptr;
        const std::optional<int> radius = receptiveRadius(net);
        if (!radius)
            return nullptr;
        margin = std::max(margin, *radius);
    } catch (const cv::Exception &) {
        return nullptr;
    }
    return std::shared_ptr<const LearnedModel>(new LearnedModel(std::move(onnx), factor, margin));
}

cv::Mat LearnedModel::enlargedRows(const cv::Mat &source, int first, int last, int tileColumns) const
{
    CV_Assert(source.type() == CV_8UC4);
    const int r = m_factor;
    const int m = margin();
    const int width = source.cols * r;
    // The source rows these output rows come from, with context on every side; past the
    // image's own edges the context repeats the edge pixels.
    const int sourceFirst = first / r;
    const int sourceLast = last / r;

    cv::dnn::Net net = cv::dnn::readNetFromONNX(m_onnx.constData(), size_t(m_onnx.size()));
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const LinearTable &linear = linearOf();

    // Enlarged rows [sourceFirst·r, (sourceLast+1)·r), then cut to [first, last].
    cv::Mat block((sourceLast - sourceFirst + 1) * r, width, CV_32FC3);
    const int top = std::max(0, sourceFirst - m);
    const int bottom = std::min(source.rows - 1, sourceLast + m);
    for (int x0 = 0; x0 < source.cols; x0 += tileColumns) {
        const int x1 = std::min(source.cols, x0 + tileColumns);
        const int left = std::max(0, x0 - m);
        const int right = std::min(source.cols, x1 + m);
        cv::Mat inside, tile;
        cv::cvtColor(source(cv::Range(top, bottom + 1), cv::Range(left, right)), inside, cv::COLOR_RGBA2RGB);
        cv::copyMakeBorder(inside, tile, top - (sourceFirst - m), (sourceLast + m) - bottom, left - (x0 - m),
                           (x1 + m) - right, cv::BORDER_REPLICATE);
        const cv::Mat blob = cv::dnn::blobFromImage(tile, 1.0 / 255.0, cv::Size(), cv::Scalar(), false, false, CV_32F);
        net.setInput(blob);
        const cv::Mat out = net.forward(); // 1 × 3r² × h × w
        CV_Assert(out.dims == 4 && out.size[1] == 3 * r * r && out.size[2] == tile.rows && out.size[3] == tile.cols);
        const int w = out.size[3];
        const size_t plane = size_t(out.size[2]) * size_t(w);
        const float *data = out.ptr<float>();
        for (int y = m; y < tile.rows - m; ++y) {
            for (int i = 0; i < r; ++i) {
                cv::Vec3f *row = block.ptr<cv::Vec3f>((y - m) * r + i);
                for (int x = m; x < m + (x1 - x0); ++x) {
                    for (int j = 0; j < r; ++j) {
                        cv::Vec3f &pixel = row[(x0 + x - m) * r + j];
                        const size_t at = size_t(y) * size_t(w) + size_t(x);
                        for (int c = 0; c < 3; ++c)
                            pixel[c] = linear(data[size_t(c * r * r + i * r + j) * plane + at]);
                    }
                }
            }
        }
    }
    return block.rowRange(first - sourceFirst * r, last - sourceFirst * r + 1).clone();
}

} // namespace Velmora::Engines
