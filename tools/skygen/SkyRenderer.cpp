#include "SkyRenderer.h"

#include "Camera.h"
#include "Clouds.h"
#include "NightSky.h"
#include "Noise.h"
#include "ParallelRows.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>

namespace skygen {

namespace {

Vec3 lightDirection(const SkyRecipe &recipe)
{
    return directionFromAngles(recipe.sunElevationDegrees, recipe.sunAzimuthDegrees);
}

// The colour a camera set to daylight balance treats as white: noon sun plus sky on a
// level surface, through clear air.
Vec3 daylightWhite()
{
    static const Vec3 white = [] {
        const Atmosphere reference(AtmosphereSettings{}, directionFromAngles(55.0f, 0.0f));
        const Vec3 direct = reference.sunlight(0.1f, reference.sunDirection().y) * reference.sunDirection().y;
        return direct + reference.skyIrradiance();
    }();
    return white;
}

void addSunbeams(cv::Mat &radiance, const cv::Mat &cloudTransmittance, const Camera &camera, const Atmosphere &atmosphere,
                 const SkyRecipe &recipe);
void addGlare(cv::Mat &scaled);

constexpr int kTable = 8192;
constexpr float kTableMax = 16.0f;

} // namespace

cv::Mat renderRadiance(const SkyRecipe &recipe, int width, int height)
{
    resetVectorState();
    const Atmosphere atmosphere(recipe.air, lightDirection(recipe));
    const Camera camera(width, height, recipe.fieldOfViewDegrees, recipe.bottomElevationDegrees);
    const float light = recipe.lightIntensity;

    // Clouds are evaluated at half resolution: their edges are soft at that scale, and
    // the upsampled result carries no visible grid.
    const int cloudWidth = std::max(2, (width + 1) / 2);
    const int cloudHeight = std::max(2, (height + 1) / 2);
    const Camera cloudCamera(cloudWidth, cloudHeight, recipe.fieldOfViewDegrees, recipe.bottomElevationDegrees);
    CloudImage clouds = renderClouds(recipe, atmosphere, cloudCamera);
    // A touch of softening hides the march's sampling grain; cloud edges are never
    // pixel-sharp anyway.
    cv::GaussianBlur(clouds.radiance, clouds.radiance, cv::Size(0, 0), 0.85);
    cv::GaussianBlur(clouds.transmittance, clouds.transmittance, cv::Size(0, 0), 0.85);
    cv::Mat cloudRadiance;
    cv::Mat cloudTransmittance;
    cv::resize(clouds.radiance, cloudRadiance, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::resize(clouds.transmittance, cloudTransmittance, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);

    const NightSky night(recipe, atmosphere);
    cv::Mat background(height, width, CV_32FC3);
    parallelRows(height, [&](int y) {
        auto *row = background.ptr<cv::Vec3f>(y);
        for (int x = 0; x < width; ++x) {
            const Vec3 dir = camera.direction(float(x) + 0.5f, float(y) + 0.5f);
            Vec3 sky = atmosphere.skyRadiance(dir) * light + night.glow(dir);
            row[x] = cv::Vec3f(sky.x, sky.y, sky.z);
        }
    });
    night.addStars(background, camera);
    if (night.hasAurora()) {
        // Aurora is soft: half resolution, like the clouds, is plenty.
        cv::Mat aurora;
        cv::resize(night.aurora(cloudCamera), aurora, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
        cv::max(aurora, 0.0, aurora);
        background += aurora;
    }

    cv::Mat radiance(height, width, CV_32FC3);
    parallelRows(height, [&](int y) {
        const auto *bg = background.ptr<cv::Vec3f>(y);
        const auto *cl = cloudRadiance.ptr<cv::Vec3f>(y);
        const auto *tr = cloudTransmittance.ptr<float>(y);
        auto *out = radiance.ptr<cv::Vec3f>(y);
        for (int x = 0; x < width; ++x) {
            const float t = saturate(tr[x]);
            const cv::Vec3f c = cl[x];
            out[x] = cv::Vec3f(std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)) + bg[x] * t;
            // The disc is thousands of times brighter than the sky: behind thick cloud the
            // softened cloud edges would still let a speck of it through, so it fades out
            // completely before the cloud is opaque.
            const Vec3 dir = camera.direction(float(x) + 0.5f, float(y) + 0.5f);
            const Vec3 disc = (recipe.lightIsMoon ? night.moonDisc(dir) : atmosphere.sunDiscRadiance(dir))
                              * (t * smoothstep(0.03f, 0.3f, t));
            out[x] += cv::Vec3f(disc.x, disc.y, disc.z);
        }
    });
    if (recipe.sunbeams > 0.0f)
        addSunbeams(radiance, cloudTransmittance, camera, atmosphere, recipe);
    return radiance;
}

QImage developPhotograph(const cv::Mat &radiance, const SkyRecipe &recipe)
{
    resetVectorState();
    const int width = radiance.cols;
    const int height = radiance.rows;

    // Automatic exposure from the log-average luminance, as a camera meters a scene.
    double logSum = 0.0;
    int samples = 0;
    for (int y = 2; y < height; y += 4) {
        const auto *row = radiance.ptr<cv::Vec3f>(y);
        for (int x = 2; x < width; x += 4) {
            const float l = 0.2126f * row[x][0] + 0.7152f * row[x][1] + 0.0722f * row[x][2];
            logSum += std::log(std::max(l, 1e-12f));
            ++samples;
        }
    }
    const float average = float(std::exp(logSum / std::max(samples, 1)));
    // Like a photographer, keep the brightest clouds from burning out: the exposure for
    // the average scene is lowered until the top half percent of the frame (not counting
    // the sun itself) lands on the shoulder of the curve rather than past it.
    std::vector<float> levels;
    levels.reserve(std::size_t(samples));
    for (int y = 2; y < height; y += 4) {
        const auto *row = radiance.ptr<cv::Vec3f>(y);
        for (int x = 2; x < width; x += 4)
            levels.push_back(std::max({row[x][0], row[x][1], row[x][2]}));
    }
    float highlight = 0.0f;
    if (!levels.empty()) {
        const auto rank = levels.begin() + std::ptrdiff_t(double(levels.size() - 1) * 0.995);
        std::nth_element(levels.begin(), rank, levels.end());
        highlight = *rank;
    }
    const float metered = 0.20f / average;
    const float protect = highlight > 0.0f ? 2.0f / highlight : metered;
    const float exposure = std::min(metered, std::max(protect, metered * 0.35f)) * std::exp2(recipe.exposure);

    const Vec3 white = daylightWhite();
    Vec3 balance{white.y / white.x, 1.0f, white.y / white.z};
    balance.x *= 1.0f + 0.12f * recipe.warmth;
    balance.z *= 1.0f - 0.12f * recipe.warmth;
    const cv::Scalar gain(balance.x * exposure, balance.y * exposure, balance.z * exposure);

    cv::Mat scaled;
    cv::multiply(radiance, gain, scaled);
    addGlare(scaled);

    // Filmic curve (a fit of the ACES reference rendering) followed by the sRGB
    // transfer function, tabulated finely enough that dithering stays exact.
    static const std::vector<float> table = [] {
        std::vector<float> values(kTable + 1);
        for (int i = 0; i <= kTable; ++i) {
            const float x = kTableMax * float(i) / float(kTable);
            const float filmic = saturate(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f));
            const float srgb = filmic <= 0.0031308f ? 12.92f * filmic : 1.055f * std::pow(filmic, 1.0f / 2.4f) - 0.055f;
            values[std::size_t(i)] = srgb;
        }
        return values;
    }();
    auto curve = [](float x) {
        const float f = std::clamp(x, 0.0f, kTableMax) * (float(kTable) / kTableMax);
        const int i = std::min(int(f), kTable - 1);
        const float t = f - float(i);
        return table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * t;
    };

    const float saturation = recipe.saturation;
    const float contrast = recipe.contrast;
    const std::uint32_t grainSeed = std::uint32_t(recipe.seed * 2654435761U);
    QImage image(width, height, QImage::Format_RGBX8888);
    parallelRows(height, [&](int y) {
        const auto *row = scaled.ptr<cv::Vec3f>(y);
        uchar *out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            float r = curve(row[x][0]);
            float g = curve(row[x][1]);
            float b = curve(row[x][2]);
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            r = luma + (r - luma) * saturation;
            g = luma + (g - luma) * saturation;
            b = luma + (b - luma) * saturation;
            if (contrast != 1.0f) {
                auto s = [contrast](float v) { return 0.5f + (v - 0.5f) * contrast; };
                r = s(r);
                g = s(g);
                b = s(b);
            }
            // Fine luminance grain like a camera sensor's, then triangular dither of
            // one step, so no gradient shows bands after quantisation.
            // Two hashes give the nine 8-bit random values a pixel needs.
            const std::uint32_t h1 = hash32(std::uint32_t(x), std::uint32_t(y), grainSeed);
            const std::uint32_t h2 = hash32(h1 ^ 0x1b873593U);
            const std::uint32_t h3 = hash32(h2 + 0x68e31da4U);
            auto byte = [](std::uint32_t h, int i) { return float((h >> (8 * i)) & 0xffU) * (1.0f / 255.0f); };
            const float grain = (byte(h1, 0) + byte(h1, 1) + byte(h1, 2) - 1.5f) * 1.1f;
            const std::array<float, 3> dither{byte(h1, 3) - byte(h2, 0), byte(h2, 1) - byte(h2, 2),
                                              byte(h2, 3) - byte(h3, 0)};
            out[4 * x + 0] = uchar(std::clamp(int(std::lround(r * 255.0f + grain + dither[0])), 0, 255));
            out[4 * x + 1] = uchar(std::clamp(int(std::lround(g * 255.0f + grain + dither[1])), 0, 255));
            out[4 * x + 2] = uchar(std::clamp(int(std::lround(b * 255.0f + grain + dither[2])), 0, 255));
            out[4 * x + 3] = 255;
        }
    });
    return image;
}

QImage renderSky(const SkyRecipe &recipe, int width, int height)
{
    return developPhotograph(renderRadiance(recipe, width, height), recipe);
}

namespace {

void addGlare(cv::Mat &scaled)
{
    // A lens spreads a little of every highlight around it: a tight bloom and a wide,
    // faint veil. Only the part above white feeds it, so the sun glows and a bright
    // cloud edge halos slightly, while the rest of the frame keeps its contrast.
    const int width = scaled.cols;
    const int height = scaled.rows;
    const int small = std::max(1, width / 400);
    cv::Mat excess;
    cv::subtract(scaled, cv::Scalar(1.0, 1.0, 1.0), excess);
    cv::max(excess, 0.0, excess);
    cv::min(excess, 2000.0, excess);
    cv::Mat reduced;
    cv::resize(excess, reduced, cv::Size(std::max(1, width / 4), std::max(1, height / 4)), 0, 0, cv::INTER_AREA);
    cv::Mat tight;
    cv::Mat wide;
    const double tightSigma = 2.0 * small;
    const double wideSigma = 12.0 * small;
    cv::GaussianBlur(reduced, tight, cv::Size(0, 0), tightSigma);
    cv::GaussianBlur(reduced, wide, cv::Size(0, 0), wideSigma);
    cv::Mat glare = tight * 0.04 + wide * 0.02;
    cv::Mat full;
    cv::resize(glare, full, scaled.size(), 0, 0, cv::INTER_LINEAR);
    scaled += full;
}

void addSunbeams(cv::Mat &radiance, const cv::Mat &cloudTransmittance, const Camera &camera, const Atmosphere &atmosphere,
                 const SkyRecipe &recipe)
{
    // Shafts of lit haze between cloud shadows: the cloud gaps, smeared along lines
    // that meet at the sun (which may lie outside the frame).
    float sx = 0.0f;
    float sy = 0.0f;
    if (!camera.project(atmosphere.sunDirection(), sx, sy))
        return;
    const int width = radiance.cols;
    const int height = radiance.rows;
    const int factor = 4;
    const int w = std::max(1, width / factor);
    const int h = std::max(1, height / factor);
    cv::Mat gaps;
    cv::resize(cloudTransmittance, gaps, cv::Size(w, h), 0, 0, cv::INTER_AREA);
    cv::Mat shafts(h, w, CV_32F);
    const float sunX = sx / float(factor);
    const float sunY = sy / float(factor);
    constexpr int kSamples = 96;
    parallelRows(h, [&](int y) {
        float *out = shafts.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            const float dx = sunX - float(x);
            const float dy = sunY - float(y);
            float sum = 0.0f;
            float weight = 0.0f;
            float decay = 1.0f;
            for (int i = 0; i < kSamples; ++i) {
                const float t = float(i) / float(kSamples);
                const int px = int(float(x) + dx * t);
                const int py = int(float(y) + dy * t);
                if (px >= 0 && py >= 0 && px < w && py < h) {
                    sum += gaps.at<float>(py, px) * decay;
                    weight += decay;
                }
                decay *= 0.985f;
            }
            out[x] = weight > 0.0f ? sum / weight : 0.0f;
        }
    });
    // What shows as shafts is the difference between neighbouring directions from the
    // sun, not the overall amount of lit haze: keep the streaks, drop the average.
    cv::Mat average;
    cv::GaussianBlur(shafts, average, cv::Size(0, 0), 12.0);
    shafts = shafts * 2.5 - average * 1.5;
    cv::max(shafts, 0.0, shafts);
    cv::GaussianBlur(shafts, shafts, cv::Size(0, 0), 1.2);
    cv::Mat full;
    cv::resize(shafts, full, radiance.size(), 0, 0, cv::INTER_CUBIC);
    const Vec3 sunColour = atmosphere.sunlight(0.5f, atmosphere.sunDirection().y) * recipe.lightIntensity;
    const float strength = recipe.sunbeams;
    parallelRows(height, [&](int y) {
        auto *row = radiance.ptr<cv::Vec3f>(y);
        const float *beam = full.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            const Vec3 dir = camera.direction(float(x) + 0.5f, float(y) + 0.5f);
            const float mu = dot(dir, atmosphere.sunDirection());
            // Forward-scattering haze: the shafts are strongest looking toward the sun.
            const float phase = phaseHG(mu, 0.7f) + 0.05f;
            const Vec3 add = sunColour * (strength * 0.08f * phase * beam[x] * (0.5f + 0.5f * (1.0f - dir.y)));
            row[x] += cv::Vec3f(add.x, add.y, add.z);
        }
    });
}

} // namespace

} // namespace skygen
