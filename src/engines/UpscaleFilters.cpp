/*
 * Filters behind the strip upscaler. lanczosKernel precomputes the weights of one axis, and
 * resampleRows applies one such kernel across and another down to floating-point rows.
 * cleanDamagedRows works earlier, on 8-bit source rows, while enhanceDetail works last, on
 * resampled rows. Because filters read beyond the rows they produce, callers supply surrounding
 * context, and detailMargin says how much enhanceDetail needs.
 */
#include "UpscaleFilters.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Velmora::Engines {

namespace {

double sinc(double x)
{
    // At zero the quotient would be 0 / 0; the limit there is 1.
    if (std::abs(x) < 1e-9)
        return 1.0;
    const double px = CV_PI * x;
    return std::sin(px) / px;
}

// Softens one block edge across `step` (1: between columns, row stride: between rows):
// only where the step is small and both sides are flat, which is blocking, not an edge.
inline void softenEdge(uchar *q0, std::ptrdiff_t step)
{
    constexpr int kMaxStep = 14;
    constexpr int kMaxInner = 5;
    // Reads two values before the edge and two from it on, so the caller must keep that much room
    // on both sides.
    uchar *p0 = q0 - step;
    uchar *p1 = p0 - step;
    uchar *q1 = q0 + step;
    // For the values 100, 100, 112, 112 the step d is 12 and the result is 102, 104, 108, 110: a
    // ramp in place of the jump. Integer division drops fractions, so a step of 1 or 2 changes
    // nothing.
    const int d = int(*q0) - int(*p0);
    if (d == 0 || std::abs(d) > kMaxStep || std::abs(int(*p1) - int(*p0)) > kMaxInner
        || std::abs(int(*q1) - int(*q0)) > kMaxInner)
        return;
    *p1 = uchar(std::clamp(int(*p1) + d / 6, 0, 255));
    *p0 = uchar(std::clamp(int(*p0) + d / 3, 0, 255));
    *q0 = uchar(std::clamp(int(*q0) - d / 3, 0, 255));
    *q1 = uchar(std::clamp(int(*q1) - d / 6, 0, 255));
}

} // namespace

double stripesFor(int rows)
{
    return std::max(1.0, rows / 16.0);
}

AxisKernel lanczosKernel(int outputLength, int sourceLength, double scale, int lobes)
{
    AxisKernel kernel;
    kernel.sourceLength = sourceLength;
    // When shrinking, the kernel is stretched to cover all the source pixels that fall into one
    // output pixel; otherwise fine detail would alias. With 3 lobes, scale 0.5 gives a support of
    // 6 and 13 taps, and any enlargement gives 3 and 7.
    const double stretch = std::max(1.0, 1.0 / scale); // wider when shrinking
    const double support = lobes * stretch;
    kernel.taps = int(std::ceil(2 * support)) + 1;
    kernel.first.resize(size_t(outputLength));
    kernel.weights.resize(size_t(outputLength) * size_t(kernel.taps));
    for (int i = 0; i < outputLength; ++i) {
        // Maps pixel centres, not corners, so the image does not shift. At scale 2, outputs 0 and
        // 1 land at -0.25 and 0.25, evenly around source pixel 0. With 3 lobes the first tap for
        // output 0 is then -3, so positions may lie outside the source.
        const double centre = (i + 0.5) / scale - 0.5;
        const int first = int(std::floor(centre - support)) + 1;
        kernel.first[size_t(i)] = first;
        double total = 0;
        float *w = kernel.weights.data() + size_t(i) * size_t(kernel.taps);
        for (int t = 0; t < kernel.taps; ++t) {
            const double x = (first + t - centre) / stretch;
            const double value = std::abs(x) < lobes ? sinc(x) * sinc(x / lobes) : 0.0;
            w[t] = float(value);
            total += value;
        }
        // The sampled weights do not add up to exactly 1 and their sum varies with the position,
        // so without this division flat areas would show faint ripples.
        for (int t = 0; t < kernel.taps; ++t)
            w[t] = float(w[t] / total);
    }
    return kernel;
}

// Rows must hold all source rows that the down kernel reads for outputs begin to end - 1, with
// firstSourceRow as the first of them. Filtering the axes one after the other costs the sum of the
// two tap counts per pixel instead of their product.
cv::Mat resampleRows(const cv::Mat &rows, int firstSourceRow, int begin, int end, const AxisKernel &across,
                     const AxisKernel &down, int outputWidth)
{
    const int channels = rows.channels();
    // Across first: every source row the strip reads, at the output's width.
    cv::Mat wide(rows.rows, outputWidth, CV_32FC(channels));
    cv::parallel_for_(cv::Range(0, rows.rows), [&](const cv::Range &range) {
        for (int y = range.start; y < range.end; ++y) {
            const float *in = rows.ptr<float>(y);
            float *out = wide.ptr<float>(y);
            for (int x = 0; x < outputWidth; ++x) {
                const float *w = across.weights.data() + size_t(x) * size_t(across.taps);
                // Room for four channels at most, which covers both RGB and premultiplied RGBA.
                float sum[4] = {0, 0, 0, 0};
                for (int t = 0; t < across.taps; ++t) {
                    const float *pixel = in + across.index(x, t) * channels;
                    for (int c = 0; c < channels; ++c)
                        sum[c] += w[t] * pixel[c];
                }
                for (int c = 0; c < channels; ++c)
                    out[x * channels + c] = sum[c];
            }
        }
    }, stripesFor(rows.rows));

    // Then down.
    cv::Mat strip(end - begin, outputWidth, CV_32FC(channels));
    const int length = outputWidth * channels;
    cv::parallel_for_(cv::Range(begin, end), [&](const cv::Range &range) {
        for (int y = range.start; y < range.end; ++y) {
            float *out = strip.ptr<float>(y - begin);
            std::fill(out, out + length, 0.0f);
            // The weights are looked up by the absolute output row, and only the buffers are
            // offset, so a row comes out the same in whichever strip it is made.
            const float *w = down.weights.data() + size_t(y) * size_t(down.taps);
            for (int t = 0; t < down.taps; ++t) {
                const float *in = wide.ptr<float>(down.index(y, t) - firstSourceRow);
                const float weight = w[t];
                for (int i = 0; i < length; ++i)
                    out[i] += weight * in[i];
            }
        }
    }, stripesFor(end - begin));
    // Negative lobes can undershoot beside bright edges, and negative light has no meaning for the
    // later steps. Overshoot above 1 is kept.
    cv::max(strip, 0.0, strip);
    return strip;
}

void cleanDamagedRows(cv::Mat &rgb, int firstRow)
{
    CV_Assert(rgb.type() == CV_8UC3);
    const int channels = 3;
    // Block edges between columns 8k-1 and 8k.
    for (int y = 0; y < rgb.rows; ++y) {
        uchar *row = rgb.ptr<uchar>(y);
        for (int x = 8; x + 1 < rgb.cols; x += 8) {
            for (int c = 0; c < channels; ++c)
                softenEdge(row + x * channels + c, channels);
        }
    }
    // Between rows 8k-1 and 8k of the whole image.
    const std::ptrdiff_t stride = std::ptrdiff_t(rgb.step);
    // The bounds leave room for the two rows above and one below that softenEdge touches. The test
    // uses the row number in the whole image: with firstRow 21, y = 3 is row 24 and is softened.
    for (int y = 2; y + 1 < rgb.rows; ++y) {
        if ((firstRow + y) % 8 != 0)
            continue;
        uchar *row = rgb.ptr<uchar>(y);
        for (int x = 0; x < rgb.cols * channels; ++x)
            softenEdge(row + x, stride);
    }
    // Light noise, keeping edges.
    cv::Mat smoothed;
    // bilateralFilter cannot work in place, hence the second matrix. Its window reaches two rows
    // each way, so rows at the ends of a piece lack real neighbours, which is why linearRows loads
    // context and drops it.
    cv::bilateralFilter(rgb, smoothed, 5, 16.0, 1.5, cv::BORDER_REPLICATE);
    smoothed.copyTo(rgb);
}

int detailMargin(const DetailSettings &settings)
{
    // A pass with amount 0 does not widen the margin. Four sigmas match the radius GaussianBlur
    // picks for float images, and the extra 2 covers the 3x3 neighbourhood and rounding: sigma 3
    // gives 14.
    double sigma = 0;
    if (settings.fineAmount != 0)
        sigma = std::max(sigma, settings.fineSigma);
    if (settings.coarseAmount != 0)
        sigma = std::max(sigma, settings.coarseSigma);
    return int(std::ceil(4 * sigma)) + 2;
}

void enhanceDetail(const cv::Mat &rows, int begin, int end, const DetailSettings &settings, cv::Mat &finished)
{
    const int channels = rows.channels();
    cv::Mat colour;
    if (channels == 4)
        cv::cvtColor(rows, colour, cv::COLOR_RGBA2RGB);
    else
        colour = rows;

    // A clone is needed because colour may share its memory with rows, and both passes must take
    // their detail from the unsharpened image. Working on result instead would make the coarse
    // pass amplify the fine one.
    cv::Mat result = colour.clone();
    const auto addUnsharp = [&](double amount, double sigma) {
        if (amount == 0)
            return;
        cv::Mat blurred;
        cv::GaussianBlur(colour, blurred, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
        cv::Mat detail = colour - blurred;
        cv::scaleAdd(detail, amount, result, result);
    };
    addUnsharp(settings.fineAmount, settings.fineSigma);
    addUnsharp(settings.coarseAmount, settings.coarseSigma);

    if (settings.haloLimit < 10) {
        const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
        cv::Mat highest, lowest;
        cv::dilate(colour, highest, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::erode(colour, lowest, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        const float limit = float(settings.haloLimit);
        for (int y = begin; y < end; ++y) {
            const float *hi = highest.ptr<float>(y);
            const float *lo = lowest.ptr<float>(y);
            float *out = result.ptr<float>(y);
            for (int i = 0; i < colour.cols * 3; ++i) {
                // Limits sharpening to slightly beyond the local 3x3 range. With neighbours from
                // 0.2 to 0.6 and a limit of 0.1 the value may lie between 0.16 and 0.64; where the
                // neighbourhood is flat it cannot change at all.
                const float spread = (hi[i] - lo[i]) * limit;
                out[i] = std::clamp(out[i], lo[i] - spread, hi[i] + spread);
            }
        }
    }
    // Has to follow the clamp, whose lower bound can itself be negative.
    cv::max(result, 0.0, result);

    if (channels == 4) {
        // The colour was premultiplied: keep it within its alpha.
        cv::Mat merged(rows.size(), rows.type());
        for (int y = begin; y < end; ++y) {
            const cv::Vec4f *in = rows.ptr<cv::Vec4f>(y);
            const cv::Vec3f *rgb = result.ptr<cv::Vec3f>(y);
            cv::Vec4f *out = merged.ptr<cv::Vec4f>(y);
            for (int x = 0; x < rows.cols; ++x) {
                const float a = in[x][3];
                // A premultiplied colour above its alpha would exceed 1 once writeRows divides:
                // 0.55 at alpha 0.5 would become 1.1, so it is cut to 0.5.
                out[x] = {std::min(rgb[x][0], a), std::min(rgb[x][1], a), std::min(rgb[x][2], a), a};
            }
        }
        // A view, not a copy; the matrix header keeps the underlying buffer alive after this
        // function returns.
        finished = merged.rowRange(begin, end);
    } else {
        finished = result.rowRange(begin, end);
    }
}

} // namespace Velmora::Engines
