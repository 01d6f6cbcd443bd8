/*
 * Fits a replacement sky behind a photo's land and blends the two into an 8-bit picture. placedSky
 * makes a layer of the photo's size, which composeSky takes together with the matte. composeSky
 * measures mean colours and grain over the clearly sky pixels, turns them into gains, a haze
 * colour and a noise plane, and then mixes pixel by pixel. Colours are mixed in linear light,
 * while grain is measured and added in encoded 0 to 255 values. The measuring ends before the
 * parallel loop starts, so its stripes share read-only inputs and write separate rows.
 */
#include "SkyRelight.h"

#include "imaging/LinearLight.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmora::Engines {

namespace {

// Lower bound for both colours in relightGains' ratio: a black old sky still gives a finite ratio,
// and two nearly black skies give 1 instead of an arbitrary tint.
constexpr float kColourFloor = 0.002f;

double stripesFor(int rows)
{
    // About 64 rows go to a stripe, so 3000 rows ask for some 47, and an image under 64 rows still
    // asks for one.
    return std::max(1.0, rows / 64.0);
}

float luminance(const cv::Vec3f &c)
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

float encodedValue(float linear)
{
    // Light outside 0 to 1 is clipped as it would be in an 8-bit picture, so variation that cannot
    // be seen there does not count as grain. The result stays unrounded, which lets differences
    // below one code value reach the estimate.
    linear = std::clamp(linear, 0.0f, 1.0f);
    return 255.0f * (linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f);
}

// Encoded luma (0…255) of a linear image, on a grid thinned to at most ~1.5 MP so that
// the estimate stays cheap; grain is a per-pixel property, so thinning rows and
// columns by whole pixels keeps it.
cv::Mat encodedLuma(const cv::Mat &image)
{
    cv::Mat lumaPlane(image.size(), CV_32F);
    cv::transform(image, lumaPlane, cv::Matx13f(0.2126f, 0.7152f, 0.0722f));
    for (int y = 0; y < lumaPlane.rows; ++y) {
        float *row = lumaPlane.ptr<float>(y);
        for (int x = 0; x < lumaPlane.cols; ++x)
            row[x] = encodedValue(row[x]);
    }
    return lumaPlane;
}

cv::Vec3f meanWhere(const cv::Mat &image, const cv::Mat &where)
{
    // With an empty mask cv::mean would return zero, which would read as a black sky, so the whole
    // image's mean stands in.
    const cv::Scalar mean = cv::countNonZero(where) > 0 ? cv::mean(image, where) : cv::mean(image);
    return {float(mean[0]), float(mean[1]), float(mean[2])};
}

} // namespace

cv::Mat placedSky(const cv::Mat &sky, cv::Size photoSize, int skylineRow, const SkyLookSettings &settings)
{
    CV_Assert(sky.type() == CV_32FC3 && !sky.empty());
    const double width = photoSize.width;
    const double height = photoSize.height;
    // Rows the sky has to cover. With a photo of 4000x3000 and skylineRow 1499 the band is 1500 +
    // 60 = 1560 rows. A 2000x1000 sky then needs max(2.0, 1.56) = 2 and becomes 4000x2000: the
    // larger ratio wins, so neither the width nor the band is left uncovered.
    const double band = std::min(height, skylineRow + 1 + settings.reachBelowSkyline * height);
    const double scale = std::max(width / sky.cols, band / sky.rows);
    // Rounding up, and never below the photo's width, keeps the crop below inside the scaled image
    // when the scale is not exact.
    const cv::Size scaledSize(std::max(photoSize.width, int(std::ceil(sky.cols * scale))),
                              std::max(1, int(std::ceil(sky.rows * scale))));
    cv::Mat scaled;
    cv::resize(sky, scaled, scaledSize, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
    cv::max(scaled, 0.0, scaled); // cubic overshoot

    const int left = (scaledSize.width - photoSize.width) / 2;
    // Scaled rows beyond the band, which verticalAnchor divides between top and bottom. In the
    // 4000x2000 example 440 are spare, so an anchor of 0.5 cuts 220 from the top; the remaining
    // 1780 rows are copied and the last one is repeated for the other 1220.
    const int spare = std::max(0, scaledSize.height - int(std::ceil(band)));
    const int top = int(std::lround(spare * std::clamp(settings.verticalAnchor, 0.0, 1.0)));
    const int rows = std::min(photoSize.height, scaledSize.height - top);
    cv::Mat layer;
    cv::copyMakeBorder(scaled(cv::Rect(left, top, photoSize.width, rows)), layer, 0, photoSize.height - rows, 0, 0,
                       cv::BORDER_REPLICATE);
    return layer;
}

cv::Vec3f relightGains(const cv::Vec3f &oldSky, const cv::Vec3f &newSky, const SkyLookSettings &settings)
{
    cv::Vec3f ratio;
    for (int c = 0; c < 3; ++c)
        ratio[c] = std::max(newSky[c], kColourFloor) / std::max(oldSky[c], kColourFloor);
    // The weighted mean of the channel ratios splits the change into brightness and tint. For
    // ratios (1, 1, 2) it is 1.072; with the default exponents exposure is about 1.02, blue's tint
    // (2 / 1.072)^0.25 is about 1.17, and blue's gain comes to about 1.19 while red stays near 1.
    const float light = luminance(ratio);
    const float exposure = std::clamp(std::pow(light, float(settings.exposureStrength)),
                                      float(settings.minimumExposure), float(settings.maxGain));
    cv::Vec3f gains;
    for (int c = 0; c < 3; ++c) {
        const float tint = std::pow(ratio[c] / std::max(light, kColourFloor), float(settings.tintStrength));
        // Exposure was already limited, but its product with the tint can leave the range again,
        // hence a second clamp on the final gain.
        gains[c] = std::clamp(tint * exposure, 1.0f / float(settings.maxGain), float(settings.maxGain));
    }
    return gains;
}

double grainLevel(const cv::Mat &image, const cv::Mat &where)
{
    const cv::Mat lumaPlane = encodedLuma(image);
    cv::Mat smooth;
    // Subtracting a slightly blurred copy leaves pixel-scale variation and removes gradients and
    // clouds, which would otherwise count as grain.
    cv::GaussianBlur(lumaPlane, smooth, cv::Size(), 1.0, 1.0, cv::BORDER_REPLICATE);
    cv::Mat detail = cv::abs(lumaPlane - smooth);
    std::vector<float> values;
    values.reserve(size_t(cv::countNonZero(where)));
    for (int y = 0; y < detail.rows; ++y) {
        const float *row = detail.ptr<float>(y);
        // The mask is read at the image's own coordinates through a byte pointer, so it must be
        // 8-bit, single-channel and of the same size.
        const uchar *inside = where.ptr<uchar>(y);
        for (int x = 0; x < detail.cols; ++x) {
            if (inside[x])
                values.push_back(row[x]);
        }
    }
    if (values.empty())
        return 0;
    // The median ignores the few large values that edges leave behind, where a mean would rise
    // with them. nth_element finds it without a full sort but reorders the values. A median of 2
    // gives 1.4826 * 2 * 1.25, about 3.7 code values.
    auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    // Median absolute deviation of the fine detail, as a standard deviation; the blur
    // takes part of the grain with it, so the detail underestimates it by about that.
    return 1.4826 * double(*middle) * 1.25;
}

QImage composeSky(const SkyMatte &matte, const cv::Mat &photo, const cv::Mat &skyLayer,
                  const SkyLookSettings &settings)
{
    const cv::Size size = photo.size();
    // The foreground and distance planes are read by row pointer in the loop below as well, so
    // they need this same size although only these two are checked.
    CV_Assert(matte.alpha.size() == size && skyLayer.size() == size);
    const int height = size.height;

    // Mixed pixels are left out, since land showing through would shift the mean colour and add
    // texture to the grain estimates.
    const cv::Mat clearSky = matte.alpha >= 0.999f;
    const cv::Vec3f newSkyMean = meanWhere(skyLayer, clearSky);
    const cv::Vec3f gains = relightGains(matte.oldSkyMean, newSkyMean, settings);

    // The haze takes the new sky's colour just above the skyline.
    const int hazeTop = std::max(0, matte.skylineRow - int(0.04 * height));
    // For a height of 3000 and skylineRow 1500 this spans rows 1380 to 1500. It holds at least one
    // row even with the skyline at row 0, and skylineRow must lie inside the image for the crops
    // to be valid.
    const cv::Rect nearHorizon(0, hazeTop, size.width, std::max(1, matte.skylineRow - hazeTop + 1));
    const cv::Vec3f haze = meanWhere(skyLayer(nearHorizon), matte.alpha(nearHorizon) >= 0.5f);

    // Grain: the new sky gets what it lacks of the photo's own.
    const double photoGrain = grainLevel(photo, clearSky);
    const double skyGrain = grainLevel(skyLayer, clearSky);
    // Independent noise adds by variance, not by strength: a photo at 5 and a sky at 3 need
    // sqrt(25 - 9) = 4 more. A sky already grainier than the photo gives 0.
    const float addedGrain = float(std::sqrt(std::max(0.0, photoGrain * photoGrain - skyGrain * skyGrain)));
    cv::Mat grain;
    if (addedGrain > 0.05f) {
        grain.create(size, CV_32F);
        // The fixed seed makes the same input give the same picture, and filling the plane before
        // the parallel loop keeps it independent of how rows are shared out.
        cv::RNG random(0x5eed);
        random.fill(grain, cv::RNG::NORMAL, 0.0, 1.0);
        // Camera and JPEG grain is a little soft; keep its strength after softening.
        cv::GaussianBlur(grain, grain, cv::Size(), 0.6, 0.6, cv::BORDER_REPLICATE);
        cv::Scalar mean, deviation;
        cv::meanStdDev(grain, mean, deviation);
        grain *= addedGrain / std::max(1e-6, deviation[0]);
    }

    const float relightFar = float(settings.farRelight);
    const float relightReach = float(settings.relightFalloff * height);
    const float hazeStrength = float(settings.hazeStrength);
    const float hazeReach = float(settings.hazeFalloff * height);
    const float hazeBand = float(settings.hazeBand * height);
    const SrgbEncoder &encode = SrgbEncoder::shared();

    QImage result(size.width, size.height, QImage::Format_RGBX8888);
    // Fetched once, outside the loop, because the non-const bits() may detach the image, which
    // must not happen while several threads write to it.
    uchar *const bits = result.bits();
    const qsizetype stride = result.bytesPerLine();
    cv::parallel_for_(
        cv::Range(0, height),
        [&](const cv::Range &rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const float *alphaRow = matte.alpha.ptr<float>(y);
                const cv::Vec3f *land = matte.foreground.ptr<cv::Vec3f>(y);
                const cv::Vec3f *sky = skyLayer.ptr<cv::Vec3f>(y);
                const float *distance = matte.distance.ptr<float>(y);
                const float *grainRow = grain.empty() ? nullptr : grain.ptr<float>(y);
                // Reaches 1 at the skyline and below it, and fades to 0 at hazeBand rows above.
                // With a band of 450 rows, land 225 rows above the skyline gets half.
                const float nearHorizonRow =
                    std::clamp(1.0f - float(matte.skylineRow - y) / std::max(1.0f, hazeBand), 0.0f, 1.0f);
                uchar *out = bits + y * stride;
                for (int x = 0; x < size.width; ++x, out += 4) {
                    const float alpha = alphaRow[x];
                    cv::Vec3f colour = sky[x];
                    // The matte's foreground is undefined where alpha is 1, so it must not be read
                    // there.
                    if (alpha < 1.0f) {
                        const float d = distance[x];
                        // Full relighting beside the sky, falling toward relightFar. With a gain
                        // of 1.2 and the default 0.6, land touching the sky is multiplied by 1.2
                        // and distant land by about 1.12.
                        const float relight = relightFar + (1.0f - relightFar) * std::exp(-d / relightReach);
                        cv::Vec3f lit;
                        for (int c = 0; c < 3; ++c)
                            lit[c] = land[x][c] * (1.0f + relight * (gains[c] - 1.0f));
                        // Haze lies along the horizon, not up the sides of trees and towers.
                        const float hazeShare = hazeStrength * std::exp(-d / hazeReach) * nearHorizonRow;
                        lit += hazeShare * (haze - lit);
                        colour = alpha * colour + (1.0f - alpha) * lit;
                    }
                    for (int c = 0; c < 3; ++c) {
                        int code = encode(colour[c]);
                        // One grain value serves all three channels, so it changes brightness
                        // rather than adding coloured specks. Weighting by alpha keeps it off the
                        // land, which still has the photo's own grain.
                        if (grainRow != nullptr && alpha > 0.0f)
                            code += int(std::lround(grainRow[x] * alpha));
                        out[c] = uchar(std::clamp(code, 0, 255));
                    }
                    out[3] = 255;
                }
            }
        },
        stripesFor(height));
    return result;
}

} // namespace Velmora::Engines
