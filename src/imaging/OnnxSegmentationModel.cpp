/*
 * Feeds a photo through a neural network and turns the output into a map of class labels. The
 * constructor loads the network once. Each run then stretches the photo, normalizes it into a
 * tensor, does one or two forward passes and picks one of three endings: class indices passed on
 * as they are, a plain argmax, or the sky decision. OpenCV errors while loading or running become
 * SegmentationException. Runs change the input of the one network held by the object, so calls on
 * the same object must not overlap.
 */
#include "OnnxSegmentationModel.h"

#include <QFile>

#include <opencv2/imgproc.hpp>

namespace {

QString runtimeDescription(const cv::Exception &error)
{
    // err holds only the message, whereas what() also carries OpenCV's source location.
    return QString::fromStdString(error.err).trimmed();
}

// Every [H, W] plane of an N-dimensional float Mat mirrored left to right, in place.
void mirrorPlanes(cv::Mat &tensor)
{
    const int height = tensor.size[tensor.dims - 2];
    const int width = tensor.size[tensor.dims - 1];
    const size_t plane = size_t(height) * size_t(width);
    auto *data = reinterpret_cast<float *>(tensor.data);
    // Stepping by whole planes needs continuous data, which callers ensure.
    for (size_t start = 0; start < tensor.total(); start += plane) {
        cv::Mat view(height, width, CV_32F, data + start);
        cv::flip(view, view, 1);
    }
}

} // namespace

OnnxSegmentationModel::OnnxSegmentationModel(const QString &file, QSize inputSize, InputNormalization normalization,
                                             ModelOutputForm output, std::optional<SkyDecision> decision, int skyClass)
    : m_inputSize(inputSize), m_normalization(normalization), m_output(output), m_decision(decision), m_skyClass(skyClass)
{
    try {
        m_net = cv::dnn::readNetFromONNX(QFile::encodeName(file).toStdString());
    } catch (const cv::Exception &error) {
        throw SegmentationException(runtimeDescription(error));
    }
    if (m_net.empty())
        throw SegmentationException(SegmentationError::modelUnavailable);
}

cv::Mat OnnxSegmentationModel::inputBlob(const cv::Mat &pixels) const
{
    const int shape[] = {1, 3, pixels.rows, pixels.cols};
    cv::Mat blob(4, shape, CV_32F);
    for (int c = 0; c < 3; ++c) {
        cv::Mat channel;
        cv::extractChannel(pixels, channel, c);
        // A header over the blob's own memory: convertTo fills the blob directly because size and
        // type already match.
        cv::Mat plane(pixels.rows, pixels.cols, CV_32F, blob.ptr<float>(0, c));
        // The normalization folded into one multiply and add. With scale 1/255, mean 0.485 and std
        // 0.229, alpha is about 0.0171 and beta about -2.118, so 255 becomes about 2.249.
        const double alpha = double(m_normalization.scale) / double(m_normalization.std[size_t(c)]);
        const double beta = -double(m_normalization.mean[size_t(c)]) / double(m_normalization.std[size_t(c)]);
        channel.convertTo(plane, CV_32F, alpha, beta);
    }
    return blob;
}

LabelMap OnnxSegmentationModel::run(const QImage &input)
{
    // Class indices can't be averaged, so the second pass is for scores only.
    const bool mirrored = m_output == ModelOutputForm::scores && m_decision && m_decision->mirrorAverage;
    // The stretched photo, as the network sees it: also what the colour refinement reads.
    const QImage rgb = stretchedToModelInput(input, m_inputSize);
    // Borrows rgb's memory, so rgb must outlive every use of pixels, including decideSky.
    const cv::Mat pixels(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar *>(rgb.constBits()),
                         size_t(rgb.bytesPerLine()));
    cv::Mat output;
    try {
        cv::Mat blob = inputBlob(pixels);
        m_net.setInput(blob);
        output = m_net.forward().clone(); // the runtime reuses its output buffer on the next run
        if (mirrored && !output.empty() && output.depth() == CV_32F && output.dims >= 3 && output.isContinuous()) {
            mirrorPlanes(blob);
            m_net.setInput(blob);
            cv::Mat second = m_net.forward().clone();
            // If the shapes differ, the first pass stands alone.
            if (second.size == output.size && second.type() == output.type() && second.isContinuous()) {
                // Flipped back so that both score sets line up pixel for pixel.
                mirrorPlanes(second);
                // The one-row reshapes share output's data, so the average lands in output itself.
                cv::addWeighted(output.reshape(1, 1), 0.5, second.reshape(1, 1), 0.5, 0, output.reshape(1, 1));
            }
        }
    } catch (const cv::Exception &error) {
        throw SegmentationException(runtimeDescription(error));
    }
    if (output.empty())
        throw SegmentationException(SegmentationError::noResult);
    if (m_output == ModelOutputForm::classMap)
        return labelMapOfOutput(output);
    if (!m_decision)
        return argmaxLabelMap(output);
    return decideSky(output, m_skyClass, *m_decision, m_decision->colourRefinement ? pixels : cv::Mat());
}

LabelMap labelMapOfOutput(const cv::Mat &output)
{
    // The single block copy below needs data without gaps.
    const cv::Mat dense = output.isContinuous() ? output : output.clone();
    LabelMap labels;
    switch (dense.depth()) {
    case CV_32F:
        labels.elementType = LabelMap::ElementType::float32;
        break;
    case CV_32S:
        labels.elementType = LabelMap::ElementType::int32;
        break;
    case CV_16F:
        labels.elementType = LabelMap::ElementType::float16;
        break;
    default:
        labels.elementType = LabelMap::ElementType::other;
        break;
    }
    // A 2-D Mat of one row may stand for a 1-D tensor; its shape is what OpenCV says.
    const qint64 elementSize = qint64(dense.elemSize1());
    for (int d = 0; d < dense.dims; ++d) {
        labels.shape.push_back(dense.size[d]);
        // Steps are in bytes, strides in elements: a float [1, 1, 512, 512] output gives 262144,
        // 262144, 512, 1.
        labels.strides.push_back(qint64(dense.step[d]) / elementSize);
    }
    if (dense.channels() > 1) { // interleaved channels become a trailing dimension
        labels.shape.push_back(dense.channels());
        labels.strides.push_back(1);
    }
    labels.bytes = QByteArray(reinterpret_cast<const char *>(dense.data), qsizetype(dense.total() * dense.elemSize()));
    return labels;
}

LabelMap argmaxLabelMap(const cv::Mat &scores)
{
    const ScorePlanes planes = scorePlanesOf(scores);
    const size_t plane = planes.area();
    // Class 0 is the starting best, and index is written only where a later class wins, so the
    // label plane must start at zero.
    std::vector<float> best(planes.plane(0), planes.plane(0) + plane);
    LabelMap labels = LabelMap::int32Plane(planes.height, planes.width);
    qint32 *index = labels.int32Values();
    for (int c = 1; c < planes.classes; ++c) {
        const float *scoresOfClass = planes.plane(c);
        for (size_t p = 0; p < plane; ++p) {
            // A NaN score never wins here, but a NaN in class 0 is never beaten.
            if (scoresOfClass[p] > best[p]) {
                best[p] = scoresOfClass[p];
                index[p] = c;
            }
        }
    }

    return labels;
}
