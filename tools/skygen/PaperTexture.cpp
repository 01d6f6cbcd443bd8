#include "PaperTexture.h"

#include "Noise.h"
#include "SkyMath.h"

#include <opencv2/imgproc.hpp>

namespace skygen {

namespace {

// Gradient noise that repeats every `period` lattice cells in x and y.
float periodicNoise(float x, float y, int period, std::uint32_t seed)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    auto wrap = [period](int v) { return std::uint32_t(((v % period) + period) % period); };
    auto corner = [&](int dx, int dy) {
        const std::uint32_t h = hash32(wrap(x0 + dx), wrap(y0 + dy), seed);
        const float angle = unitFloat(h) * 2.0f * kPi;
        return std::cos(angle) * (fx - float(dx)) + std::sin(angle) * (fy - float(dy));
    };
    auto fade = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
    const float u = fade(fx);
    const float v = fade(fy);
    return mix(mix(corner(0, 0), corner(1, 0), u), mix(corner(0, 1), corner(1, 1), u), v) * 1.4f;
}

// Blur with wrap-around, so the blur itself keeps the tile seamless.
void blurWrapped(cv::Mat &image, double sigma)
{
    const int pad = int(std::ceil(sigma * 4.0));
    cv::Mat padded;
    cv::copyMakeBorder(image, padded, pad, pad, pad, pad, cv::BORDER_WRAP);
    cv::GaussianBlur(padded, padded, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
    padded(cv::Rect(pad, pad, image.cols, image.rows)).copyTo(image);
}

} // namespace

QImage paperTexture(int size, std::uint64_t seed)
{
    const auto s = std::uint32_t(seed);
    // Formation: the cloudy unevenness of paper pulp, a few octaves that all divide the
    // tile exactly.
    cv::Mat formation(size, size, CV_32F);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float sum = 0.0f;
            float amplitude = 1.0f;
            for (int octave = 0; octave < 5; ++octave) {
                const int period = 4 << octave;
                const float fx = float(x) / float(size) * float(period);
                const float fy = float(y) / float(size) * float(period);
                sum += amplitude * periodicNoise(fx, fy, period, s + std::uint32_t(octave) * 977U);
                amplitude *= 0.55f;
            }
            formation.at<float>(y, x) = sum;
        }
    }

    // Fibres: short, gently curved strokes, some darker and some lighter than the sheet,
    // drawn with wrap-around.
    cv::Mat fibres(size, size, CV_32F, cv::Scalar::all(0.0));
    Random random(seed * 7U + 3U);
    const int fibreCount = size * size / 180;
    for (int i = 0; i < fibreCount; ++i) {
        float x = float(random.uniform(0.0, size));
        float y = float(random.uniform(0.0, size));
        float angle = float(random.uniform(0.0, 2.0 * kPi));
        const float bend = float(random.normal() * 0.04);
        const int length = 6 + int(random.uniform() * random.uniform() * 40.0);
        const float tone = random.uniform() < 0.7 ? -1.0f : 0.8f;
        const float strength = float(0.3 + 0.7 * random.uniform()) * tone;
        for (int step = 0; step < length; ++step) {
            const int px = ((int(std::floor(x)) % size) + size) % size;
            const int py = ((int(std::floor(y)) % size) + size) % size;
            fibres.at<float>(py, px) += strength;
            x += std::cos(angle);
            y += std::sin(angle);
            angle += bend;
        }
    }
    blurWrapped(fibres, 0.6);

    // Grain: independent per pixel (so it tiles by construction), softened a little.
    cv::Mat grain(size, size, CV_32F);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint32_t h = hash32(std::uint32_t(x), std::uint32_t(y), s ^ 0xa5a5a5a5U);
            grain.at<float>(y, x) = unitFloat(h) + unitFloat(hash32(h)) - 1.0f;
        }
    }
    blurWrapped(grain, 0.7);

    QImage image(size, size, QImage::Format_RGBX8888);
    for (int y = 0; y < size; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < size; ++x) {
            const float value = 0.915f + 0.03f * formation.at<float>(y, x) + 0.05f * fibres.at<float>(y, x)
                                + 0.06f * grain.at<float>(y, x);
            // Paper is faintly warm; the tint is too slight to shift a preview's colour.
            const float v = saturate(value);
            row[4 * x + 0] = uchar(std::lround(255.0f * saturate(v * 1.0f)));
            row[4 * x + 1] = uchar(std::lround(255.0f * saturate(v * 0.993f)));
            row[4 * x + 2] = uchar(std::lround(255.0f * saturate(v * 0.978f)));
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

} // namespace skygen
