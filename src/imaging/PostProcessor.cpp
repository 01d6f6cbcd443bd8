#include "PostProcessor.h"

#include "AdjustmentKernels.h"
#include "AdjustmentPlan.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <atomic>

namespace {

// The pixels as 8-bit RGBX or straight RGBA, converted only when stored otherwise.
QImage fourByteRGBA(const QImage &image)
{
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                          : QImage::Format_RGBX8888;
    return image.format() == format ? image : image.convertToFormat(format);
}

using RowFunction = void (*)(const AdjustmentPlan &, const uchar *, uchar *, int);

cv::Mat readOnlyView(const QImage &image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

} // namespace

// The row kernels, once for any x86-64 and once for processors with AVX2 and FMA,
// which run them about 1.6 times as fast. Only the functions of the second copy are
// compiled for AVX2, and all of them are local to this file.
namespace baseline {
namespace {
#include "AdjustmentRows.inc"
} // namespace
} // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace haswell {
namespace {
#include "AdjustmentRows.inc"
} // namespace
} // namespace haswell
#pragma GCC pop_options
#endif

namespace {

std::atomic<bool> baselineOnly = false;

RowFunction rowFunction(const AdjustmentPlan &plan)
{
    const int kernel = (plan.mixesChannels() ? 4 : 0) + (plan.vibrance ? 2 : 0) + (plan.whiteBalance ? 1 : 0);
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (hasAvx2 && !baselineOnly.load(std::memory_order_relaxed))
        return haswell::kRowFunctions[kernel];
#endif
    return baseline::kRowFunctions[kernel];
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
    const RowFunction row = rowFunction(plan);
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

void setAdjustmentKernels(AdjustmentKernels kernels)
{
    baselineOnly = kernels == AdjustmentKernels::baseline;
}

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
