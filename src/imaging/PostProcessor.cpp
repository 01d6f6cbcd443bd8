#include "PostProcessor.h"

#include "AdjustmentPlan.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

namespace {

// The pixels as 8-bit RGBX or straight RGBA, converted only when stored otherwise.
QImage fourByteRGBA(const QImage &image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                          : QImage::Format_RGBX8888;
    return image.format() == format ? image : image.convertToFormat(format);
}

cv::Mat readOnlyView(const QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

// Stages 2 to 5 on a run of pixels, fused: each pixel is read once and written once.
// The run goes through small planar buffers so that the arithmetic between the
// table lookups is straight-line loops the compiler turns into vector code.
constexpr int kRun = 256;

template <bool kMixes, bool kVibrance, bool kWhiteBalance>
void adjustRun(const AdjustmentPlan &plan, const uchar *__restrict source, uchar *__restrict target, int count)
{
    alignas(32) float r[kRun], g[kRun], b[kRun];
    for (int i = 0; i < count; ++i) {
        r[i] = plan.entry[source[4 * i + 0]];
        g[i] = plan.entry[source[4 * i + 1]];
        b[i] = plan.entry[source[4 * i + 2]];
    }
    if constexpr (kMixes) {
        const cv::Matx34f &m = plan.controls;
        alignas(32) float cr[kRun], cg[kRun], cb[kRun];
        for (int i = 0; i < count; ++i) {
            cr[i] = m(0, 0) * r[i] + m(0, 1) * g[i] + m(0, 2) * b[i] + m(0, 3);
            cg[i] = m(1, 0) * r[i] + m(1, 1) * g[i] + m(1, 2) * b[i] + m(1, 3);
            cb[i] = m(2, 0) * r[i] + m(2, 1) * g[i] + m(2, 2) * b[i] + m(2, 3);
        }
        plan.linearise(cr, r, count);
        plan.linearise(cg, g, count);
        plan.linearise(cb, b, count);
    }
    if constexpr (kVibrance)
        plan.vibrate(r, g, b, count);
    if constexpr (kWhiteBalance) {
        const cv::Matx33f &w = plan.balance;
        for (int i = 0; i < count; ++i) {
            const float red = r[i], green = g[i], blue = b[i];
            r[i] = w(0, 0) * red + w(0, 1) * green + w(0, 2) * blue;
            g[i] = w(1, 0) * red + w(1, 1) * green + w(1, 2) * blue;
            b[i] = w(2, 0) * red + w(2, 1) * green + w(2, 2) * blue;
        }
    }
    alignas(32) int ri[kRun], gi[kRun], bi[kRun];
    plan.outputIndices(r, ri, count);
    plan.outputIndices(g, gi, count);
    plan.outputIndices(b, bi, count);
    for (int i = 0; i < count; ++i) {
        target[4 * i + 0] = plan.outputByte(ri[i]);
        target[4 * i + 1] = plan.outputByte(gi[i]);
        target[4 * i + 2] = plan.outputByte(bi[i]);
        target[4 * i + 3] = source[4 * i + 3];
    }
}

template <bool kMixes, bool kVibrance, bool kWhiteBalance>
void adjustRow(const AdjustmentPlan &plan, const uchar *source, uchar *target, int width)
{
    for (int x = 0; x < width; x += kRun) {
        const int count = std::min(kRun, width - x);
        adjustRun<kMixes, kVibrance, kWhiteBalance>(plan, source + 4 * x, target + 4 * x, count);
    }
}

using RowFunction = void (*)(const AdjustmentPlan &, const uchar *, uchar *, int);

RowFunction rowFunction(bool mixes, bool vibrance, bool whiteBalance)
{
    static constexpr RowFunction table[8] = {
        adjustRow<false, false, false>, adjustRow<false, false, true>,
        adjustRow<false, true, false>,  adjustRow<false, true, true>,
        adjustRow<true, false, false>,  adjustRow<true, false, true>,
        adjustRow<true, true, false>,   adjustRow<true, true, true>,
    };
    return table[(mixes ? 4 : 0) + (vibrance ? 2 : 0) + (whiteBalance ? 1 : 0)];
}

void render(const AdjustmentPlan &plan, const cv::Mat &source, cv::Mat &target)
{
    if (plan.isPerChannel()) {
        const std::array<uchar, 256> channel = plan.perChannelTable();
        cv::Mat table(1, 256, CV_8UC4);
        for (int i = 0; i < 256; ++i)
            table.at<cv::Vec4b>(i) = {channel[i], channel[i], channel[i], uchar(i)};
        cv::LUT(source, table, target);
        return;
    }
    const RowFunction row = rowFunction(plan.mixesChannels(), plan.vibrance, plan.whiteBalance);
    // Bands of a few rows, taken in turn by whichever thread is free: a core that
    // another process holds does not keep half the picture waiting.
    constexpr int kRowsPerBand = 8;
    cv::parallel_for_(
        cv::Range(0, source.rows),
        [&](const cv::Range &rows) {
            for (int y = rows.start; y < rows.end; ++y)
                row(plan, source.ptr<uchar>(y), target.ptr<uchar>(y), source.cols);
        },
        std::max(1.0, double(source.rows) / kRowsPerBand));
}

} // namespace

PostProcessor &PostProcessor::shared()
{
    static PostProcessor *instance = new PostProcessor;
    return *instance;
}

QImage PostProcessor::filtered(const QImage &image, const Adjustments &adjustments) const
{
    if (adjustments.isNeutral())
        return image;
    return apply(adjustments, image).value_or(image);
}

std::optional<QImage> PostProcessor::apply(const Adjustments &adjustments, const QImage &image) const
{
    if (image.isNull())
        return std::nullopt;
    const QImage source = fourByteRGBA(image);
    QImage result(source.size(), source.format());
    if (result.isNull() || source.isNull())
        return std::nullopt;
    const QColorSpace space = image.colorSpace().isValid() ? image.colorSpace()
                                                           : QColorSpace(QColorSpace::SRgb);
    result.setColorSpace(space);

    try {
        cv::Mat target(result.height(), result.width(), CV_8UC4, result.bits(),
                       size_t(result.bytesPerLine()));
        if (adjustments.isNeutral()) {
            readOnlyView(source).copyTo(target);
        } else {
            const AdjustmentPlan plan(adjustments, space);
            render(plan, readOnlyView(source), target);
        }
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
    return result;
}
