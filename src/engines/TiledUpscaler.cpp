/*
 * Enlarges an image in horizontal strips of output rows. For each strip, upscaleTiled works out
 * which source rows the vertical kernel reads, gets them as linear light from linearRows or from a
 * learned model, resamples them, optionally sharpens them and has writeRows encode them into the
 * result. Both kernels are built once for the whole image and addressed by absolute output
 * position, so strips agree where they meet. Colour stays premultiplied by alpha from linearRows
 * until writeRows divides it out.
 */
#include "TiledUpscaler.h"

#include "LearnedModel.h"

#include "imaging/LinearLight.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace Velmora::Engines {

namespace {

// Source rows [first, last] as linear light, premultiplied by alpha when there is
// one; cleaned first when asked (with context rows around them that are then dropped).
cv::Mat linearRows(const QImage &source, int first, int last, bool hasAlpha, bool clean)
{
    const int width = source.width();
    const int channels = hasAlpha ? 4 : 3;
    const int count = last - first + 1;
    cv::Mat rgb;
    int offset = 0;
    if (clean) {
        // The filters in cleanDamagedRows look at neighbouring rows, so extra rows are loaded on
        // both sides, as far as the image has them. At the top of the image from equals first, and
        // offset is 0.
        const int from = std::max(0, first - kCleanupMargin);
        const int to = std::min(source.height() - 1, last + kCleanupMargin);
        cv::Mat packed(to - from + 1, width, CV_8UC3);
        for (int y = from; y <= to; ++y) {
            const uchar *in = source.constScanLine(y);
            uchar *out = packed.ptr<uchar>(y - from);
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[4 * x];
                out[3 * x + 1] = in[4 * x + 1];
                out[3 * x + 2] = in[4 * x + 2];
            }
        }
        // Passing from lets the cleaner find the 8-row block grid of the whole image, wherever
        // this piece begins.
        cleanDamagedRows(packed, from);
        rgb = packed;
        offset = first - from;
    }

    const std::array<float, 256> &decode = srgbDecodingTable();
    cv::Mat rows(count, width, CV_32FC(channels));
    for (int y = 0; y < count; ++y) {
        const uchar *in = source.constScanLine(first + y);
        const uchar *colour = clean ? rgb.ptr<uchar>(y + offset) : nullptr;
        float *out = rows.ptr<float>(y);
        for (int x = 0; x < width; ++x, out += channels) {
            const uchar *c = colour ? colour + 3 * x : in + 4 * x;
            if (hasAlpha) {
                // Weighting colour by alpha stops the hidden colour of transparent pixels from
                // bleeding into visible neighbours when the kernel averages them.
                const float a = in[4 * x + 3] * (1.0f / 255.0f);
                out[0] = decode[c[0]] * a;
                out[1] = decode[c[1]] * a;
                out[2] = decode[c[2]] * a;
                out[3] = a;
            } else {
                out[0] = decode[c[0]];
                out[1] = decode[c[1]];
                out[2] = decode[c[2]];
            }
        }
    }
    return rows;
}

void writeRows(const cv::Mat &finished, int firstRow, QImage &image)
{
    const SrgbEncoder &encode = SrgbEncoder::shared();
    const int channels = finished.channels();
    // Taken before the parallel loop because the non-const bits() may detach the image; each row
    // then goes to its own place in the buffer.
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    cv::parallel_for_(cv::Range(0, finished.rows), [&](const cv::Range &range) {
        for (int y = range.start; y < range.end; ++y) {
            const float *in = finished.ptr<float>(y);
            uchar *out = bits + (firstRow + y) * stride;
            for (int x = 0; x < finished.cols; ++x, in += channels, out += 4) {
                if (channels == 4) {
                    // The kernel's negative lobes can push alpha slightly outside 0 to 1. A fully
                    // transparent pixel gets a factor of 0, which avoids a division by zero and
                    // stores black.
                    const float a = std::clamp(in[3], 0.0f, 1.0f);
                    const float unmultiply = a > 0 ? 1.0f / a : 0.0f;
                    out[0] = encode(in[0] * unmultiply);
                    out[1] = encode(in[1] * unmultiply);
                    out[2] = encode(in[2] * unmultiply);
                    out[3] = uchar(std::lround(a * 255.0f));
                } else {
                    out[0] = encode(in[0]);
                    out[1] = encode(in[1]);
                    out[2] = encode(in[2]);
                    out[3] = 255;
                }
            }
        }
    }, stripesFor(finished.rows));
}

} // namespace

cv::Size upscaledSize(cv::Size source, double factor)
{
    return {int(std::round(source.width * factor)), int(std::round(source.height * factor))};
}

QImage upscaleTiled(const QImage &input, cv::Size output, const UpscaleSettings &settings,
                    const EngineContext &context)
{
    const bool hasAlpha = input.hasAlphaChannel();
    // Both formats hold four bytes per pixel in R, G, B order, which linearRows and the matrix
    // wrapped around the pixels below rely on.
    const QImage source = input.convertToFormat(hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    QImage result(output.width, output.height, hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (result.isNull())
        throw EngineError(QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("Not enough memory for this image."));

    // With a learned model, Lanczos reads the model's enlargement instead of the source.
    const LearnedModel *model = hasAlpha ? nullptr : settings.model.get();
    const int stage = model != nullptr ? model->factor() : 1;
    // Wraps the QImage's memory without copying, so source has to outlive it; the const_cast is
    // there because cv::Mat has no constructor for const data.
    const cv::Mat sourcePixels(source.height(), source.width(), CV_8UC4, const_cast<uchar *>(source.constBits()),
                               size_t(source.bytesPerLine()));
    const int stageWidth = source.width() * stage;
    const int stageHeight = source.height() * stage;
    // Taken from the rounded output size, separately for each axis, instead of from the requested
    // factor. A width of 1000 with a x2 model and an output of 3000 gives 3000 / 2000 = 1.5; an
    // output of 1500 gives 0.75, so the kernel shrinks the model's result.
    const double scaleX = double(output.width) / stageWidth;
    const double scaleY = double(output.height) / stageHeight;
    const AxisKernel across = lanczosKernel(output.width, stageWidth, scaleX);
    const AxisKernel down = lanczosKernel(output.height, stageHeight, scaleY);
    const int margin = detailMargin(settings.detail);
    const bool sharpen = settings.detail.fineAmount != 0 || settings.detail.coarseAmount != 0;
    const int stripRows = std::max(1, settings.stripRows);

    for (int y0 = 0; y0 < output.height; y0 += stripRows) {
        context.throwIfCancelled();
        const int y1 = std::min(output.height, y0 + stripRows);
        // Sharpening needs finished neighbours, so the strip is resampled with extra rows. For
        // output rows 256 to 511 and a margin of 14 it covers 242 to 525, and enhanceDetail
        // returns just the middle. Without the overlap, seams would show at the cuts.
        const int begin = sharpen ? std::max(0, y0 - margin) : y0;
        const int end = sharpen ? std::min(output.height, y1 + margin) : y1;
        // The first and last taps of the strip's rows bound the source rows to load. They count
        // rows of the model's enlargement when there is one, and firstSource later tells
        // resampleRows which row its input starts at.
        int firstSource = stageHeight;
        int lastSource = 0;
        for (int y = begin; y < end; ++y) {
            firstSource = std::min(firstSource, down.index(y, 0));
            lastSource = std::max(lastSource, down.index(y, down.taps - 1));
        }
        // cleanSource takes effect only through linearRows, so it is ignored when a model supplies
        // the rows.
        const cv::Mat rows = model != nullptr
                                 ? model->enlargedRows(sourcePixels, firstSource, lastSource)
                                 : linearRows(source, firstSource, lastSource, hasAlpha, settings.cleanSource);
        const cv::Mat strip = resampleRows(rows, firstSource, begin, end, across, down, output.width);
        cv::Mat finished;
        if (sharpen)
            enhanceDetail(strip, y0 - begin, y1 - begin, settings.detail, finished);
        else
            finished = strip;
        writeRows(finished, y0, result);
        context.report(double(y1) / output.height);
    }
    return result;
}

} // namespace Velmora::Engines
