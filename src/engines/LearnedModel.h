#pragma once

// A learned enlargement model run through OpenCV's DNN module. The network reads the
// photo as sRGB (0…1, NCHW) and gives, for every input pixel, factor × factor output
// pixels as 3 · factor² channels (channel c · factor² + i · factor + j holds colour c of
// row i, column j); the depth-to-space step is done here, so the network has no fixed
// input size. It is run in tiles with enough context that tiles join without seams; the
// image's edges are repeated outward for context.

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>

namespace Velmora::Engines {

class LearnedModel
{
public:
    // Nothing when the file is missing or OpenCV cannot read it.
    [[nodiscard]] static std::shared_ptr<const LearnedModel> load(const QString &path, int factor);

    [[nodiscard]] int factor() const { return m_factor; }
    // Source pixels of context a tile needs on each side for its centre to be exact: what
    // the network's convolutions reach, read from the model itself (at least 8).
    [[nodiscard]] int margin() const { return m_margin; }
    // Networks that work at a lower resolution inside are shift-invariant only by whole
    // steps of it: tiles start on multiples of this many source pixels (1 for most).
    [[nodiscard]] int stride() const { return m_stride; }

    // Rows [first, last] of the enlarged image, as linear light (CV_32FC3), from the
    // 8-bit sRGB source (CV_8UC4, fourth byte ignored). Safe to call from several
    // threads: each call runs its own copy of the network.
    // `tileColumns` source columns are run at a time: enough that the context is a small
    // share, few enough that the network's activations stay a few tens of megabytes.
    [[nodiscard]] cv::Mat enlargedRows(const cv::Mat &source, int first, int last, int tileColumns = 384) const;

private:
    LearnedModel(QByteArray onnx, int factor, int margin, int stride)
        : m_onnx(std::move(onnx)), m_factor(factor), m_margin(margin), m_stride(stride)
    {
    }

    QByteArray m_onnx;
    int m_factor = 2;
    int m_margin = 8;
    int m_stride = 1;
};

} // namespace Velmora::Engines
