#include "LearnedModel.h"

#include <QFile>

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>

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

// What a network needs of each tile: how far, in input pixels, any output can depend on the
// input beyond the output's own pixel, and the largest step its layers take inside (a
// stride-2 convolution that a transposed one later undoes). A network that steps is only
// shift-invariant by whole steps, so tiles must start on multiples of it.
struct Reach {
    int radius = 0;
    int stride = 1;
};

// Walks the graph from the input: every layer's output element stands for a block of
// `scale` input pixels and depends on input pixels up to `reach` beyond that block.
// Branches that meet take the farthest reach. Nothing when the network pools, resizes,
// or does not end at the input's resolution: tiles of it would not join exactly.
std::optional<Reach> reachOf(cv::dnn::Net &net)
{
    struct State {
        int scale = 1;
        int reach = 0;
    };
    std::map<std::string, State> states;
    int largestScale = 1;
    State last;
    for (const cv::String &name : net.getLayerNames()) {
        const int id = net.getLayerId(name);
        const cv::Ptr<cv::dnn::Layer> layer = net.getLayer(id);
        if (layer->type == "Pooling" || layer->type == "Resize" || layer->type == "Interp")
            return std::nullopt;
        State state;
        bool first = true;
        for (const cv::Ptr<cv::dnn::Layer> &input : net.getLayerInputs(id)) {
            const auto found = states.find(input->name);
            const State from = found != states.end() ? found->second : State{};
            if (!first && from.scale != state.scale)
                return std::nullopt;
            state.scale = from.scale;
            state.reach = first ? from.reach : std::max(state.reach, from.reach);
            first = false;
        }
        if (const auto *conv = dynamic_cast<const cv::dnn::BaseConvolutionLayer *>(layer.get())) {
            const bool transposed = layer->type == "Deconvolution";
            int scaleOut = -1;
            int extra = 0;
            for (size_t axis = 0; axis < conv->kernel_size.size(); ++axis) {
                const int k = int(conv->kernel_size[axis]);
                const int s = axis < conv->strides.size() ? int(conv->strides[axis]) : 1;
                const int d = axis < conv->dilations.size() ? int(conv->dilations[axis]) : 1;
                const int p = axis < conv->pads_begin.size() ? int(conv->pads_begin[axis]) : (k - 1) * d / 2;
                const int S = state.scale;
                if (s < 1 || (transposed && S % s != 0))
                    return std::nullopt;
                const int out = transposed ? S / s : S * s;
                if (scaleOut != -1 && out != scaleOut)
                    return std::nullopt;
                scaleOut = out;
                // Output element o covers input pixels [o·out, (o+1)·out); it reads the
                // elements i covering [i·S, (i+1)·S). The pattern repeats every s outputs.
                for (int o = 0; o < (transposed ? s : 1); ++o) {
                    for (int t = 0; t < k; ++t) {
                        int i = 0;
                        if (transposed) {
                            const int at = o + p - t * d;
                            if (((at % s) + s) % s != 0)
                                continue;
                            i = (at - ((at % s) + s) % s) / s;
                        } else {
                            i = o * s - p + t * d;
                        }
                        extra = std::max(extra, o * out - i * S);
                        extra = std::max(extra, (i + 1) * S - (o + 1) * out);
                    }
                }
            }
            if (scaleOut < 1)
                return std::nullopt;
            state.scale = scaleOut;
            state.reach += extra;
        }
        largestScale = std::max(largestScale, state.scale);
        states[name] = state;
        last = state;
    }
    if (last.scale != 1)
        return std::nullopt;
    return Reach{last.reach, largestScale};
}

int roundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

// Rows [top, bottom) and columns [left, right) of the source as 8-bit RGB, the image's
// edge pixels repeated for whatever lies outside it.
cv::Mat sourceRegion(const cv::Mat &source, int top, int bottom, int left, int right)
{
    const int y0 = std::clamp(top, 0, source.rows - 1);
    const int y1 = std::clamp(bottom, y0 + 1, source.rows);
    const int x0 = std::clamp(left, 0, source.cols - 1);
    const int x1 = std::clamp(right, x0 + 1, source.cols);
    cv::Mat inside, region;
    cv::cvtColor(source(cv::Range(y0, y1), cv::Range(x0, x1)), inside, cv::COLOR_RGBA2RGB);
    cv::copyMakeBorder(inside, region, y0 - top, bottom - y1, x0 - left, right - x1, cv::BORDER_REPLICATE);
    return region;
}

} // namespace

std::shared_ptr<const LearnedModel> LearnedModel::load(const QString &path, int factor)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QByteArray onnx = file.readAll();
    int margin = 8;
    int stride = 1;
    try {
        // A model that does not give factor² pixels per input pixel is not this model.
        cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx.constData(), size_t(onnx.size()));
        net.setInput(cv::Mat(std::vector<int>{1, 3, 16, 16}, CV_32F, cv::Scalar(0.5)));
        const cv::Mat out = net.forward();
        if (out.dims != 4 || out.size[1] != 3 * factor * factor || out.size[2] != 16 || out.size[3] != 16)
            return nullptr;
        const std::optional<Reach> reach = reachOf(net);
        if (!reach)
            return nullptr;
        stride = reach->stride;
        // Whole steps, so that every tile (context included) starts on a multiple of it.
        margin = roundUp(std::max(margin, reach->radius), stride);
    } catch (const cv::Exception &) {
        return nullptr;
    }
    return std::shared_ptr<const LearnedModel>(new LearnedModel(std::move(onnx), factor, margin, stride));
}

cv::Mat LearnedModel::enlargedRows(const cv::Mat &source, int first, int last, int tileColumns) const
{
    CV_Assert(source.type() == CV_8UC4);
    const int r = m_factor;
    const int m = margin();
    const int step = m_stride;
    const int width = source.cols * r;
    // The source rows these output rows come from, widened to whole steps of the network;
    // with context on every side, past the image's own edges the edge pixels repeated.
    // Tiles start on multiples of the step (the untiled run starts at -margin, also one),
    // so every pixel sees the same input wherever the tiles are cut.
    const int sourceFirst = first / r / step * step;
    const int sourceEnd = roundUp(last / r + 1, step);
    const int columns = roundUp(std::max(1, tileColumns), step);

    cv::dnn::Net net = cv::dnn::readNetFromONNX(m_onnx.constData(), size_t(m_onnx.size()));
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    const LinearTable &linear = linearOf();

    // Enlarged rows [sourceFirst·r, sourceEnd·r), then cut to [first, last].
    cv::Mat block((sourceEnd - sourceFirst) * r, width, CV_32FC3);
    for (int x0 = 0; x0 < source.cols; x0 += columns) {
        const int x1 = std::min(source.cols, x0 + columns);
        const cv::Mat tile = sourceRegion(source, sourceFirst - m, sourceEnd + m, x0 - m, x0 + roundUp(x1 - x0, step) + m);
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
