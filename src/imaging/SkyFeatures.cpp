// What the sky detector measures: colour, gradients, texture, and what colours a
// sky may have.

#include "SkyDetectorParts.h"

#include <opencv2/imgproc.hpp>

namespace skydetector {
namespace {

// The gradient level of the flattest parts of the photo: what its noise alone makes.
float noiseFloor(const cv::Mat1f &gradient)
{
    const int block = 16;
    std::vector<float> medians;
    std::vector<float> values;
    for (int y = 0; y + block <= gradient.rows; y += block) {
        for (int x = 0; x + block <= gradient.cols; x += block) {
            values.clear();
            for (int by = 0; by < block; ++by) {
                const float *row = gradient.ptr<float>(y + by) + x;
                values.insert(values.end(), row, row + block);
            }
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            medians.push_back(values[values.size() / 2]);
        }
    }
    if (medians.empty())
        return 0.0f;
    const size_t low = medians.size() / 10;
    std::nth_element(medians.begin(), medians.begin() + low, medians.end());
    return medians[low];
}

} // namespace

Features measure(const cv::Mat &rgb)
{
    Features f;
    cv::Mat rgb8;
    if (rgb.channels() == 4)
        cv::cvtColor(rgb, rgb8, cv::COLOR_RGBA2RGB);
    else
        rgb8 = rgb;
    // A median removes stars, grain and dust before anything looks at edges.
    cv::Mat denoised;
    cv::medianBlur(rgb8, denoised, 3);
    cv::Mat3f linear;
    denoised.convertTo(linear, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(linear, f.lab, cv::COLOR_RGB2Lab);

    cv::GaussianBlur(f.lab, f.labSmooth, cv::Size(), 1.0);
    const cv::Mat3f &smooth = f.labSmooth;
    cv::Mat3f dx, dy;
    cv::Sobel(smooth, dx, CV_32F, 1, 0, 3, 1.0 / 8.0);
    cv::Sobel(smooth, dy, CV_32F, 0, 1, 3, 1.0 / 8.0);
    f.gradient.create(smooth.size());
    for (int y = 0; y < smooth.rows; ++y) {
        const cv::Vec3f *gx = dx.ptr<cv::Vec3f>(y);
        const cv::Vec3f *gy = dy.ptr<cv::Vec3f>(y);
        float *out = f.gradient.ptr<float>(y);
        for (int x = 0; x < smooth.cols; ++x)
            out[x] = std::sqrt(gx[x].dot(gx[x]) + gy[x].dot(gy[x]));
    }
    cv::GaussianBlur(f.gradient, f.texture, cv::Size(), 1.5);
    cv::GaussianBlur(f.gradient, f.density, cv::Size(), 5.0);
    f.smoothLimit = std::clamp(3.0f * noiseFloor(f.gradient), 0.9f, 2.5f);
    return f;
}

float skyColourPrior(const cv::Vec3f &lab)
{
    const float l = lab[0], a = lab[1], b = lab[2];
    const float chroma = std::hypot(a, b);
    if (chroma < 8.0f)
        return 0.6f;
    const float hue = std::atan2(b, a) * float(180.0 / CV_PI); // 0 red, 90 yellow, ±180 green, -90 blue
    if (hue >= -140.0f && hue <= -60.0f)
        return 1.0f; // blue
    if (hue > -60.0f && hue <= 25.0f)
        return l > 20.0f ? 0.7f : 0.4f; // violet, pink
    if (hue > 25.0f && hue <= 80.0f)
        return l > 55.0f ? 0.6f : 0.1f; // orange and gold of a low sun; brown and ochre when dark
    if (hue < -140.0f)
        return chroma < 15.0f ? 0.5f : 0.2f; // cyan, teal
    return chroma < 12.0f ? 0.4f : 0.0f; // yellow-green to green
}

// How clearly the colour steps between row b-1 and row b: the colour difference
// (ΔE) of the two rows above and the two rows below, scaled so that a step of
// 8 ΔE counts fully (more counts up to one and a half).
cv::Mat1f colourSteps(const Features &f)
{
    const cv::Mat3f &lab = f.labSmooth;
    cv::Mat1f steps(lab.size(), 0.0f);
    for (int b = 2; b + 1 < lab.rows; ++b) {
        const cv::Vec3f *a1 = lab.ptr<cv::Vec3f>(b - 2);
        const cv::Vec3f *a2 = lab.ptr<cv::Vec3f>(b - 1);
        const cv::Vec3f *b1 = lab.ptr<cv::Vec3f>(b);
        const cv::Vec3f *b2 = lab.ptr<cv::Vec3f>(b + 1);
        float *out = steps.ptr<float>(b);
        for (int x = 0; x < lab.cols; ++x) {
            const cv::Vec3f d = (b1[x] + b2[x] - a1[x] - a2[x]) * 0.5f;
            out[x] = std::min(std::sqrt(d.dot(d)) / 8.0f, 1.5f);
        }
    }
    return steps;
}

} // namespace skydetector
