// Choosing the edge-preserving mask upsampler: a guided filter and a joint-bilateral
// upsampler, both with spatial sigma 3 photo pixels and luma sigma 0.15, against
// plain bilinear scaling, on a skyline whose true sky is known to the pixel.
// Each case reports its time and, as counters, its error along the skyline.

#include "Fixtures.h"

#include "imaging/DraftCompositor.h"
#include "imaging/LinearLight.h"
#include "imaging/MaskUpsampling.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

constexpr double kSpatialSigma = 3.0;
constexpr double kLumaSigma = 0.15;

struct Skyline {
    QImage photo;
    cv::Mat truth; // CV_8U, 255 = sky, at the photo's size
};

// A sky above hills with conifers, poles and wires-thin masts: edges at every scale,
// some dark against the sky, some nearly as bright as the haze behind them.
Skyline makeSkyline(int width, int height)
{
    Skyline skyline;
    cv::RNG rng(11);
    std::vector<float> horizon(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const double t = double(x) / width;
        horizon[size_t(x)] = float(height * (0.55 + 0.06 * std::sin(t * 9.0) + 0.03 * std::sin(t * 31.0 + 1.0)));
    }
    for (int tree = 0; tree < 90; ++tree) {
        const int centre = rng.uniform(0, width);
        const int halfWidth = rng.uniform(4, 22);
        const float tall = float(rng.uniform(30, 160));
        for (int x = std::max(0, centre - halfWidth); x < std::min(width, centre + halfWidth); ++x) {
            const float top = horizon[size_t(centre)] - tall * (1.0f - float(std::abs(x - centre)) / halfWidth);
            horizon[size_t(x)] = std::min(horizon[size_t(x)], top);
        }
    }
    for (int pole = 0; pole < 12; ++pole) {
        const int x0 = rng.uniform(0, width - 4);
        const float top = horizon[size_t(x0)] - float(rng.uniform(60, 220));
        for (int x = x0; x < x0 + rng.uniform(2, 5); ++x)
            horizon[size_t(x)] = std::min(horizon[size_t(x)], top);
    }

    const QImage sky = makeSkyLikeImage(width, height, 5);
    const QImage ground = makePhotoLikeImage(width, height, 9);
    skyline.photo = QImage(width, height, QImage::Format_RGBX8888);
    skyline.truth = cv::Mat(height, width, CV_8U);
    for (int y = 0; y < height; ++y) {
        const uchar *skyRow = sky.constScanLine(y);
        const uchar *groundRow = ground.constScanLine(height - 1 - y / 3);
        uchar *out = skyline.photo.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const bool isSky = float(y) < horizon[size_t(x)];
            skyline.truth.at<uchar>(y, x) = isSky ? 255 : 0;
            // Distant hills fade toward the haze; trees stay dark.
            const float haze = std::clamp((horizon[size_t(x)] - float(height) * 0.45f) / (float(height) * 0.3f), 0.0f, 0.6f);
            for (int c = 0; c < 4; ++c) {
                out[4 * x + c] = isSky ? skyRow[4 * x + c]
                                       : uchar(float(groundRow[4 * x + c]) * (1.0f - haze) + 200.0f * haze);
            }
            out[4 * x + 3] = 255;
        }
    }
    return skyline;
}

// The truth as a segmentation model would give it: area-averaged to its
// resolution and cut at one half.
cv::Mat modelMask(const cv::Mat &truth, cv::Size size)
{
    cv::Mat small;
    cv::resize(truth, small, size, 0, 0, cv::INTER_AREA);
    cv::threshold(small, small, 127, 255, cv::THRESH_BINARY);
    return small;
}

// Guided-filter upsampling: at the mask's resolution, a linear model of the mask in
// the guide's luma over windows matching the spatial sigma, regularised by the
// squared luma sigma; the averaged coefficients are interpolated bilinearly and
// applied to the photo's own luma. Like the joint-bilateral upsampler it skips
// pixels whose whole neighbourhood of samples agrees.
cv::Mat guidedUpsample(const cv::Mat &mask, const cv::Mat &photo, double spatialSigma, double lumaSigma)
{
    const cv::Size small = mask.size();
    const cv::Size size = photo.size();
    const double scaleX = double(size.width) / small.width;
    const double scaleY = double(size.height) / small.height;

    // A box of 2r + 1 samples has the variance r (r + 1) / 3 of a Gaussian to match.
    const double sigma = spatialSigma / std::sqrt(scaleX * scaleY);
    const int radius = std::max(1, int(std::lround((std::sqrt(1.0 + 12.0 * sigma * sigma) - 1.0) / 2.0)));
    // Two box filters and the bilinear step reach this far.
    const int reach = 2 * radius + 1;
    const cv::Mat uniform = uniformCells(mask, reach);
    cv::Mat sampled;
    cv::dilate(uniform == 0, sampled, cv::Mat::ones(2 * reach, 2 * reach, CV_8U), cv::Point(reach, reach));
    cv::Mat guide;
    cellLuma(photo, small, sampled).convertTo(guide, CV_32F, 1.0 / 255.0);
    cv::Mat p;
    mask.convertTo(p, CV_32F, 1.0 / 255.0);

    const cv::Size window(2 * radius + 1, 2 * radius + 1);
    const auto boxMean = [&window](const cv::Mat &input) {
        cv::Mat mean;
        cv::boxFilter(input, mean, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
        return mean;
    };
    const cv::Mat meanGuide = boxMean(guide);
    const cv::Mat meanMask = boxMean(p);
    const cv::Mat variance = boxMean(guide.mul(guide)) - meanGuide.mul(meanGuide);
    const cv::Mat covariance = boxMean(guide.mul(p)) - meanGuide.mul(meanMask);
    const cv::Mat slope = covariance / (variance + lumaSigma * lumaSigma);
    const cv::Mat meanSlope = boxMean(slope);
    const cv::Mat meanIntercept = boxMean(meanMask - slope.mul(meanGuide));

    // Per photo column: its cell, and the two coefficient samples around it.
    std::vector<int> cellColumn(static_cast<size_t>(size.width));
    std::vector<int> leftColumn(static_cast<size_t>(size.width));
    std::vector<int> rightColumn(static_cast<size_t>(size.width));
    std::vector<float> across(static_cast<size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
        const double raw = (x + 0.5) / scaleX - 0.5;
        const double position = std::clamp(raw, 0.0, small.width - 1.0);
        cellColumn[size_t(x)] = std::clamp(int(std::floor(raw)), 0, small.width - 1);
        leftColumn[size_t(x)] = int(position);
        rightColumn[size_t(x)] = std::min(int(position) + 1, small.width - 1);
        across[size_t(x)] = float(position - int(position));
    }

    const SrgbEncoder &encode = SrgbEncoder::shared();
    cv::Mat upsampled(size, CV_8U);
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range &rows) {
        const int width = size.width;
        const int *cells = cellColumn.data();
        const int *lefts = leftColumn.data();
        const int *rights = rightColumn.data();
        const float *acrosses = across.data();
        std::vector<float> slopeRow(static_cast<size_t>(small.width));
        std::vector<float> interceptRow(static_cast<size_t>(small.width));
        for (int y = rows.start; y < rows.end; ++y) {
            const double raw = (y + 0.5) / scaleY - 0.5;
            const double position = std::clamp(raw, 0.0, small.height - 1.0);
            const int top = int(position);
            const int bottom = std::min(top + 1, small.height - 1);
            const float down = float(position - top);
            for (int i = 0; i < small.width; ++i) {
                slopeRow[size_t(i)] = meanSlope.at<float>(top, i) + down * (meanSlope.at<float>(bottom, i) - meanSlope.at<float>(top, i));
                interceptRow[size_t(i)] = meanIntercept.at<float>(top, i)
                                          + down * (meanIntercept.at<float>(bottom, i) - meanIntercept.at<float>(top, i));
            }
            const int cellRow = std::clamp(int(std::floor(raw)), 0, small.height - 1);
            const uchar *uniformRow = uniform.ptr<uchar>(cellRow);
            const uchar *maskRow = mask.ptr<uchar>(cellRow);
            const float *pixel = photo.ptr<float>(y);
            const float *slopes = slopeRow.data();
            const float *intercepts = interceptRow.data();
            uchar *out = upsampled.ptr<uchar>(y);
            for (int x = 0; x < width; ++x) {
                const int cellX = cells[x];
                if (uniformRow[cellX] != 0) {
                    out[x] = maskRow[cellX];
                    continue;
                }
                const int left = lefts[x];
                const int right = rights[x];
                const float a = slopes[left] + acrosses[x] * (slopes[right] - slopes[left]);
                const float b = intercepts[left] + acrosses[x] * (intercepts[right] - intercepts[left]);
                const float luma =
                    float(encode(0.2126f * pixel[3 * x] + 0.7152f * pixel[3 * x + 1] + 0.0722f * pixel[3 * x + 2]))
                    / 255.0f;
                out[x] = cv::saturate_cast<uchar>(255.0f * (a * luma + b));
            }
        }
    });
    return upsampled;
}

struct Skyline2048 {
    Skyline skyline;
    LinearImage photo;
    cv::Mat mask;
    cv::Mat nearEdge; // CV_8U, non-zero within 8 pixels of the true skyline
};

const Skyline2048 &skyline2048()
{
    static const Skyline2048 inputs = [] {
        Skyline2048 made;
        made.skyline = makeSkyline(2048, 1536);
        made.photo = LinearImage::fromImage(made.skyline.photo);
        made.mask = modelMask(made.skyline.truth, cv::Size(448, 448));
        cv::Mat edges;
        cv::morphologyEx(made.skyline.truth, edges, cv::MORPH_GRADIENT, cv::Mat());
        cv::dilate(edges, made.nearEdge, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(17, 17)));
        return made;
    }();
    return inputs;
}

enum Upsampler { plain, guided, jointBilateral };

cv::Mat upsample(Upsampler upsampler, const Skyline2048 &inputs)
{
    switch (upsampler) {
    case plain:
        return scaledMask(inputs.mask, inputs.photo.pixels().size());
    case guided:
        return guidedUpsample(inputs.mask, inputs.photo.pixels(), kSpatialSigma, kLumaSigma);
    case jointBilateral:
        return edgePreservingUpsample(inputs.mask, inputs.photo.pixels(), kSpatialSigma, kLumaSigma);
    }
    return {};
}

} // namespace

// Counters: edgeError, the mean |mask - truth| within 8 pixels of the skyline;
// edgeWrong, the share of those pixels on the wrong side of one half.
static void BM_MaskUpsample(benchmark::State &state)
{
    const Skyline2048 &inputs = skyline2048();
    const auto upsampler = Upsampler(state.range(0));
    for (auto _ : state) {
        cv::Mat result = upsample(upsampler, inputs);
        benchmark::DoNotOptimize(result.data);
    }
    const cv::Mat result = upsample(upsampler, inputs);
    cv::Mat error;
    cv::absdiff(result, inputs.skyline.truth, error);
    error.convertTo(error, CV_32F, 1.0 / 255.0);
    const cv::Mat wrong = (error > 0.5f) & inputs.nearEdge;
    state.counters["edgeError"] = cv::mean(error, inputs.nearEdge)[0];
    state.counters["edgeWrong"] = cv::countNonZero(wrong) / double(cv::countNonZero(inputs.nearEdge));
    state.SetLabel(upsampler == plain ? "plain" : upsampler == guided ? "guided" : "joint-bilateral");
}
BENCHMARK(BM_MaskUpsample)
    ->Arg(plain)
    ->Arg(guided)
    ->Arg(jointBilateral)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
