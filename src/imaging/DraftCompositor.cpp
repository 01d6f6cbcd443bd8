/*
 * Replaces the sky of a photo in linear light and encodes the blend back to 8-bit sRGB.
 * LinearImage::fromImage decodes a picture once and keeps its bytes beside the float pixels.
 * composite() then does the cheap part: it places the sky, works out the recolouring gains and
 * stores both with the mask in a shared plan. renderDraft() does the per-pixel work from that plan
 * and needs a photo of the same size again, because the plan holds the sky but not the photo. The
 * mask is scaled and feathered by one helper, which the draft and the mask outputs share.
 */
#include "DraftCompositor.h"

#include "LinearLight.h"
#include "MaskUpsampling.h"
#include "Resampling.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How the edge-preserving upsample weighs the photo: neighbourhood spread in photo
// pixels, and the luma difference (0…1) beyond which it keeps an edge.
constexpr double kEdgeSpatialSigma = 3.0;
constexpr double kEdgeLumaSigma = 0.15;

// Means below this are treated as this, so that ratios stay finite.
constexpr float kMeanFloor = 0.002f;

// Below this share of foreground the photo is taken as all sky.
constexpr float kMinimumForegroundWeight = 0.01f;

double stripesFor(int rows)
{
    // Gives cv::parallel_for_ about one stripe per 64 rows and at least one, so small images are
    // not split: 1920 rows make 30 stripes.
    return std::max(1.0, rows / 64.0);
}

// A Grayscale8 copy of the mask (shared, not copied, when it already is one).
QImage greyMask(const QImage &mask)
{
    return mask.format() == QImage::Format_Grayscale8 ? mask : mask.convertToFormat(QImage::Format_Grayscale8);
}

// Wraps the image without copying. The QImage has to outlive the returned matrix, and the matrix
// is for reading only, since the const_cast drops the protection of pixels that other QImages may
// share.
cv::Mat bytesOf(const QImage &grey)
{
    return {grey.height(), grey.width(), CV_8U, const_cast<uchar *>(grey.constBits()), size_t(grey.bytesPerLine())};
}

// The mask brought to the photo's size and feathered, written into `prepared` (a
// CV_8U view of the photo's size, 255 = sky). False when there is no mask.
bool prepareMask(const QImage &mask, const cv::Mat &photo, bool refineEdges, double feather, cv::Mat &prepared)
{
    // Held in a local because the matrix made below points into its memory.
    const QImage grey = greyMask(mask);
    if (grey.isNull() || photo.empty())
        return false;
    const cv::Mat small = bytesOf(grey);
    cv::Mat upsampled;
    if (refineEdges) {
        try {
            upsampled = edgePreservingUpsample(small, photo, kEdgeSpatialSigma, kEdgeLumaSigma);
        } catch (const cv::Exception &) {
            upsampled.release(); // falls back to plain scaling below
        }
    }
    // Reached with an empty result both when refinement is off and when it threw, so a failed
    // refinement still yields a mask.
    if (upsampled.empty())
        upsampled = scaledMask(small, photo.size());
    // With no feathering, copyTo fills the buffer that prepared already has, as size and type
    // match. renderMask depends on this: its matrix is a view of a QImage, and a reallocation
    // would leave that image unwritten.
    if (feather > 0)
        featherMask(upsampled, prepared, feather);
    else
        upsampled.copyTo(prepared);
    return true;
}

// The photo itself as the draft.
QImage plainPhoto(const LinearImage &photo)
{
    const QImage &source = photo.source();
    return source.format() == QImage::Format_RGBX8888 ? source : source.convertToFormat(QImage::Format_RGBX8888);
}

} // namespace

// What composite() decided; rendered by renderDraft().
struct DraftComposite::Plan {
    // renderDraft refuses a photo whose size differs, because the scale and offset below were
    // worked out for this one.
    cv::Size photoSize;
    // The blend cannot be made (no mask or no sky): the draft is the plain photo.
    bool photoOnly = false;

    // Kept as it was handed in; scaling and feathering wait until the draft is rendered.
    QImage mask;
    bool refineEdges = true;
    double feather = 0;

    // The sky layer: the sky scaled by skyScale, its left edge at skyOffsetX, its
    // top on the photo's top, mirrored first when flipped.
    cv::Mat sky;
    // Photo pixels per sky pixel, the same on both axes so that the sky is not distorted.
    double skyScale = 1;
    double skyOffsetX = 0;
    bool flip = false;
};

// Decodes 8-bit sRGB to three linear floats per pixel. Alpha is ignored, and a null image gives a
// null result.
LinearImage LinearImage::fromImage(const QImage &image)
{
    LinearImage linear;
    if (image.isNull())
        return linear;
    const bool fourBytes = image.format() == QImage::Format_RGBX8888 || image.format() == QImage::Format_RGBA8888;
    const bool threeBytes = image.format() == QImage::Format_RGB888;
    // The formats let through all store red, green and blue as the first three bytes, so the loop
    // below differs just in its step; others are converted to four bytes first.
    const QImage source = fourBytes || threeBytes ? image : image.convertToFormat(QImage::Format_RGBX8888);
    const int step = threeBytes ? 3 : 4;

    const int width = source.width();
    linear.m_pixels.create(source.height(), width, CV_32FC3);
    const std::array<float, 256> &decode = srgbDecodingTable();
    cv::parallel_for_(
        cv::Range(0, source.height()),
        [&](const cv::Range &rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const uchar *in = source.constScanLine(y);
                float *out = linear.m_pixels.ptr<float>(y);
                for (int x = 0; x < width; ++x, in += step, out += 3) {
                    out[0] = decode[in[0]];
                    out[1] = decode[in[1]];
                    out[2] = decode[in[2]];
                }
            }
        },
        stripesFor(source.height()));
    // The bytes stay with the floats because renderDraft looks up foreground pixels by their
    // stored codes and relies on a step of 3 or 4 bytes.
    linear.m_source = source;
    return linear;
}

// Splits the sky-to-foreground ratio into a brightness part and a tint part, each raised to its
// own strength, so a strength of 0 gives a factor of 1. With a ratio of 4 in each channel and an
// exposure strength of 0.5, tint is 1, exposure is 2 and each gain is 2, if maxGain allows it.
// maxGain has to be at least 1, or the clamp's bounds would cross.
ColorGains colorGains(const MeanColor &skyMean, const MeanColor &foregroundMean, const DraftSettings &settings)
{
    std::array<float, 3> ratio{};
    for (size_t c = 0; c < 3; ++c)
        ratio[c] = std::max(skyMean[c], kMeanFloor) / std::max(foregroundMean[c], kMeanFloor);
    const float luminance = 0.2126f * ratio[0] + 0.7152f * ratio[1] + 0.0722f * ratio[2];

    const float tintStrength = float(settings.tintStrength);
    const float exposureStrength = float(settings.exposureStrength);
    const float maxGain = float(settings.maxGain);
    const float exposure = std::pow(luminance, exposureStrength);
    ColorGains gains{};
    for (size_t c = 0; c < 3; ++c) {
        // Dividing by the luminance leaves just the colour cast: a neutral ratio gives 1 whatever
        // its brightness.
        const float tint = std::pow(ratio[c] / std::max(luminance, kMeanFloor), tintStrength);
        // NaN passes through std::clamp unchanged; composite() checks for that before it keeps the
        // gains.
        gains[c] = std::clamp(tint * exposure, 1.0f / maxGain, maxGain);
    }
    return gains;
}

MeanColor DraftCompositor::meanColor(const LinearImage &image) const
{
    if (image.isNull())
        return {0, 0, 0};
    const cv::Scalar mean = cv::mean(image.pixels());
    return {float(mean[0]), float(mean[1]), float(mean[2])};
}

cv::Mat DraftCompositor::preparedMask(const QImage &mask, const LinearImage &photo, bool refineEdges,
                                      double feather) const
{
    // Allocated at the photo's size first, as prepareMask expects. A null photo or mask ends in an
    // empty matrix, otherwise the result is 0 to 1 with 1 for sky.
    cv::Mat bytes(photo.pixels().size(), CV_8U);
    if (!prepareMask(mask, photo.pixels(), refineEdges, feather, bytes))
        return {};
    cv::Mat unit;
    bytes.convertTo(unit, CV_32F, 1.0 / 255.0);
    return unit;
}

// Averages the photo with each pixel weighted by one minus its mask value, using the mask without
// edge refinement or feathering. Without a mask the whole photo is averaged; a null photo gives
// black.
MeanColor DraftCompositor::foregroundMean(const LinearImage &photo, const QImage &mask) const
{
    const QImage grey = greyMask(mask);
    if (grey.isNull() || photo.isNull())
        return meanColor(photo);
    cv::Mat unit;
    bytesOf(grey).convertTo(unit, CV_32F, 1.0 / 255.0);

    // The photo weighted by the plainly scaled, inverted mask, summed a row at a time
    // so that the full-size mask is never stored.
    const cv::Mat &pixels = photo.pixels();
    const int width = pixels.cols;
    const int height = pixels.rows;
    // Each axis has its own scale, so the mask need not share the photo's proportions: a 1000-wide
    // mask on a 4000-wide photo gives 4.
    const double scaleX = double(width) / unit.cols;
    const double scaleY = double(height) / unit.rows;
    const AxisSamples columns = axisSamples(width, unit.cols, scaleX);

    struct Sums {
        double red = 0, green = 0, blue = 0, weight = 0;
    };
    // Each band writes its own slot in bandSums, so the workers need no lock, and adding the slots
    // in order afterwards keeps the total independent of which band finishes first. Eight threads
    // make 32 bands, or fewer if the photo has fewer rows.
    const int bands = std::max(1, std::min(height, cv::getNumThreads() * 4));
    std::vector<Sums> bandSums(static_cast<size_t>(bands));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range &range) {
        std::vector<float> maskBuffer(static_cast<size_t>(unit.cols));
        std::vector<float> maskRow(static_cast<size_t>(width));
        for (int band = range.start; band < range.end; ++band) {
            Sums sums;
            // Rows with no sky at all are summed in runs by OpenCV's vector code;
            // rows that are all sky add nothing and are not read.
            int foregroundRun = 0;
            // Adds the pending rows that finish just before end, at full weight, and resets the
            // run. It has to be called before a row that breaks the run and once more after the
            // last row, or those rows would be lost.
            const auto addForegroundRun = [&](int end) {
                if (foregroundRun == 0)
                    return;
                const cv::Scalar sum = cv::sum(pixels.rowRange(end - foregroundRun, end));
                sums.red += sum[0];
                sums.green += sum[1];
                sums.blue += sum[2];
                sums.weight += double(foregroundRun) * width;
                foregroundRun = 0;
            };
            // Consecutive bands share this rounded boundary, so no row is skipped or counted
            // twice: 100 rows in 3 bands split at 33 and 66.
            const int first = height * band / bands;
            const int end = height * (band + 1) / bands;
            for (int y = first; y < end; ++y) {
                const float *source = interpolatedRow(unit, axisSample(y, unit.rows, scaleY), maskBuffer.data());
                // Tested at the mask's own width, before the costlier widening to the photo: if
                // the samples are all 0 or all 1, interpolating between them changes nothing.
                const auto [lowest, highest] = std::minmax_element(source, source + unit.cols);
                if (*highest == 0.0f) {
                    ++foregroundRun;
                    continue;
                }
                addForegroundRun(y);
                if (*lowest == 1.0f)
                    continue;
                resampleRow(source, columns, maskRow.data(), width);
                const float *pixel = pixels.ptr<float>(y);
                // Float sums stay within one row and are then added to doubles, which limits the
                // rounding error over millions of pixels.
                float red = 0, green = 0, blue = 0, weight = 0;
                for (int x = 0; x < width; ++x, pixel += 3) {
                    const float foreground = 1.0f - maskRow[size_t(x)];
                    red += pixel[0] * foreground;
                    green += pixel[1] * foreground;
                    blue += pixel[2] * foreground;
                    weight += foreground;
                }
                sums.red += red;
                sums.green += green;
                sums.blue += blue;
                sums.weight += weight;
            }
            addForegroundRun(end);
            bandSums[size_t(band)] = sums;
        }
    });

    Sums total;
    for (const Sums &sums : bandSums) {
        total.red += sums.red;
        total.green += sums.green;
        total.blue += sums.blue;
        total.weight += sums.weight;
    }
    const double count = double(width) * height;
    const float weight = float(total.weight / count);
    // Written as a negated comparison so that NaN also takes the fallback.
    if (!(weight > kMinimumForegroundWeight))
        return meanColor(photo); // almost all sky: the whole photo stands in
    // Dividing by count and then by weight equals dividing by the total weight. If half the photo
    // is foreground with red 0.2, the sum over count is 0.1, and 0.1 / 0.5 gives back 0.2.
    return {float(total.red / count) / weight, float(total.green / count) / weight,
            float(total.blue / count) / weight};
}

// Returns the scaled and feathered mask as an image, without the thin-line step that renderDraft
// adds. A null photo, a missing mask, a failed allocation or an OpenCV error gives nullopt.
std::optional<QImage> DraftCompositor::renderMask(const QImage &mask, const LinearImage &photo,
                                                  const DraftSettings &settings) const
{
    if (photo.isNull())
        return std::nullopt;
    try {
        QImage image(photo.width(), photo.height(), QImage::Format_Grayscale8);
        if (image.isNull())
            return std::nullopt;
        // A view of the image's own bytes, including its row padding, so prepareMask writes
        // straight into the result.
        cv::Mat bytes(image.height(), image.width(), CV_8U, image.bits(), size_t(image.bytesPerLine()));
        if (!prepareMask(mask, photo.pixels(), settings.refineEdges, settings.feather, bytes))
            return std::nullopt;
        return image;
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

// Renders nothing. The sky's mean is computed here if the caller has none, which reads the whole
// sky, so passing a known mean saves that work.
DraftComposite DraftCompositor::composite(const LinearImage &photo, const QImage &mask, double coverage,
                                          const LinearImage &sky, std::optional<MeanColor> skyMean,
                                          std::optional<MeanColor> foregroundMean, bool flip,
                                          const DraftSettings &settings) const
{
    DraftComposite composite;
    composite.skyMean = skyMean ? *skyMean : meanColor(sky);

    auto plan = std::make_shared<DraftComposite::Plan>();
    plan->photoSize = photo.pixels().size();
    plan->mask = mask;
    plan->refineEdges = settings.refineEdges;
    plan->feather = settings.feather;
    // Shares the reference-counted pixels, so the plan keeps the sky alive after the caller lets
    // go of its LinearImage.
    plan->sky = sky.pixels();
    plan->flip = flip;
    plan->photoOnly = mask.isNull() || sky.isNull();

    if (!sky.isNull() && !photo.isNull()) {
        const double width = photo.width();
        const double height = photo.height();
        // The height the sky has to fill: the covered share plus a margin, at most the whole
        // photo.
        const double band = height * std::min(coverage + settings.horizonMargin, 1.0);
        // The larger scale covers both the width and the band. For a 4000 × 3000 photo with a band
        // of 1500 and a 3000 × 1000 sky, the scales are 1.33 and 1.5; 1.5 makes the sky 4500 wide,
        // and the offset of -250 below crops both sides equally.
        plan->skyScale = std::max(width / sky.width(), band / sky.height());
        plan->skyOffsetX = (width - sky.width() * plan->skyScale) * 0.5;
    }

    // Otherwise the gains stay unset, which renderDraft reads as 1 for each channel.
    if (foregroundMean && (settings.tintStrength > 0 || settings.exposureStrength > 0)) {
        const ColorGains gains = colorGains(composite.skyMean, *foregroundMean, settings);
        // Gains that are not finite recolour nothing: the background stays the photo.
        if (std::all_of(gains.begin(), gains.end(), [](float gain) { return std::isfinite(gain); }))
            composite.gains = gains;
    }
    composite.plan = std::move(plan);
    return composite;
}

// Cancellation is asked about once, before the work starts; a render under way runs to its end.
// The result is nullopt if the plan is missing, the photo does not fit it or rendering fails, and
// the plain photo if there is nothing to blend.
std::optional<QImage> DraftCompositor::renderDraft(const DraftComposite &composite, const LinearImage &photo,
                                                   const std::function<bool()> &isCancelled) const
{
    // A superseded draft never renders.
    if (isCancelled && isCancelled())
        return std::nullopt;
    const DraftComposite::Plan *plan = composite.plan.get();
    if (plan == nullptr || photo.isNull() || photo.pixels().size() != plan->photoSize)
        return std::nullopt;

    try {
        const cv::Mat &pixels = photo.pixels();
        if (plan->photoOnly)
            return plainPhoto(photo);
        const int width = pixels.cols;
        const int height = pixels.rows;
        cv::Mat mask(pixels.size(), CV_8U);
        if (!prepareMask(plan->mask, pixels, plan->refineEdges, plan->feather, mask))
            return plainPhoto(photo); // no blend: the plain photo
        // Cables and wires across the sky stay in front of the new sky.
        keepThinDarkLines(mask, pixels);
        QImage draft(width, height, QImage::Format_RGBX8888);
        if (draft.isNull())
            return std::nullopt;

        const cv::Mat &sky = plan->sky;
        // The last argument is the channel count: the resulting positions are float offsets into a
        // sky row, so the loop adds them to the row pointer without multiplying by 3.
        const AxisSamples columns = axisSamples(width, sky.cols, plan->skyScale, plan->skyOffsetX, plan->flip, 3);
        const ColorGains gains = composite.gains.value_or(ColorGains{1, 1, 1});
        const SrgbEncoder &encode = SrgbEncoder::shared();
        // Foreground pixels only change by the gains: one table per channel from the
        // photo's own codes to the recoloured ones.
        std::array<std::array<uchar, 256>, 3> recoloured{};
        const std::array<float, 256> &decode = srgbDecodingTable();
        for (size_t c = 0; c < 3; ++c) {
            for (size_t code = 0; code < 256; ++code)
                recoloured[c][code] = encode(decode[code] * gains[c]);
        }
        const QImage &source = photo.source();
        // Matches the two layouts fromImage keeps.
        const int sourceStep = source.format() == QImage::Format_RGB888 ? 3 : 4;
        // Row pointers come from these, taken once: the workers must not detach the image.
        uchar *const draftBits = draft.bits();
        const qsizetype draftStride = draft.bytesPerLine();

        // Sky placement, recolouring, blend and encoding in one pass over the rows.
        cv::parallel_for_(
            cv::Range(0, height),
            [&](const cv::Range &rows) {
                // Locals, so that the byte stores below cannot force these to be reloaded.
                const int *lower = columns.lower.data();
                const int *upper = columns.upper.data();
                const float *between = columns.weight.data();
                const uchar *redCodes = recoloured[0].data();
                const uchar *greenCodes = recoloured[1].data();
                const uchar *blueCodes = recoloured[2].data();
                const float redGain = gains[0];
                const float greenGain = gains[1];
                const float blueGain = gains[2];
                const int step = sourceStep;
                std::vector<float> skyBuffer(size_t(sky.cols) * 3);
                for (int y = rows.start; y < rows.end; ++y) {
                    const uchar *maskRow = mask.ptr<uchar>(y);
                    const uchar *in = source.constScanLine(y);
                    uchar *out = draftBits + y * draftStride;
                    // Below a short sky its bottom row repeats.
                    const float *skyRow =
                        cv::countNonZero(mask.row(y)) == 0
                            ? nullptr
                            : interpolatedRow(sky, axisSample(y, sky.rows, plan->skyScale), skyBuffer.data());
                    // Needed just for partly covered pixels; full foreground is looked up from the
                    // stored bytes instead.
                    const float *pixel = pixels.ptr<float>(y);
                    for (int x = 0; x < width; ++x, in += step, out += 4) {
                        const int coverage = maskRow[x];
                        // skyRow is null for a row without sky. Each pixel of such a row leaves
                        // through this branch, so it has to stay ahead of the sky reads below.
                        if (coverage == 0) {
                            out[0] = redCodes[in[0]];
                            out[1] = greenCodes[in[1]];
                            out[2] = blueCodes[in[2]];
                            out[3] = 255;
                            continue;
                        }
                        const float *left = skyRow + lower[x];
                        const float *right = skyRow + upper[x];
                        const float weight = between[x];
                        float red = left[0] + weight * (right[0] - left[0]);
                        float green = left[1] + weight * (right[1] - left[1]);
                        float blue = left[2] + weight * (right[2] - left[2]);
                        // Full sky skips the photo altogether. Otherwise the recoloured photo and
                        // the sky are mixed in linear light: coverage 51 gives alpha 0.2, so photo
                        // 0.1 and sky 0.6 become 0.1 + 0.2 × 0.5 = 0.2. The gains apply to the
                        // photo and leave the sky as it is.
                        if (coverage != 255) {
                            const float alpha = float(coverage) * (1.0f / 255.0f);
                            const float photoRed = pixel[3 * x] * redGain;
                            const float photoGreen = pixel[3 * x + 1] * greenGain;
                            const float photoBlue = pixel[3 * x + 2] * blueGain;
                            red = photoRed + alpha * (red - photoRed);
                            green = photoGreen + alpha * (green - photoGreen);
                            blue = photoBlue + alpha * (blue - photoBlue);
                        }
                        out[0] = encode(red);
                        out[1] = encode(green);
                        out[2] = encode(blue);
                        out[3] = 255;
                    }
                }
            },
            stripesFor(height));
        return draft;
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}
