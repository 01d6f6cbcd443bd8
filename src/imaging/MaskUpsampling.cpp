#include "MaskUpsampling.h"

#include "LinearLight.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Rows per parallel job: enough work to outweigh scheduling, few enough to balance.
double stripesFor(int rows)
{
    return std::max(1.0, rows / 64.0);
}

inline int lumaCode(const float *pixel, const SrgbEncoder &encode)
{
    return encode(0.2126f * pixel[0] + 0.7152f * pixel[1] + 0.0722f * pixel[2]);
}

} // namespace

cv::Mat scaledMask(const cv::Mat &mask, cv::Size size)
{
    cv::Mat scaled;
    cv::resize(mask, scaled, size, 0, 0, cv::INTER_LINEAR);
    return scaled;
}

cv::Mat cellLuma(const cv::Mat &photo, cv::Size cells, const cv::Mat &wanted)
{
    const SrgbEncoder &encode = SrgbEncoder::shared();
    const double scaleX = double(photo.cols) / cells.width;
    const double scaleY = double(photo.rows) / cells.height;
    // The two photo pixels nearest a cell centre along one axis.
    const auto nearest = [](int cell, double scale, int length) {
        const int first = std::clamp(int(std::floor((cell + 0.5) * scale - 0.5)), 0, length - 1);
        return std::pair{first, std::min(first + 1, length - 1)};
    };
    cv::Mat luma(cells, CV_8U, cv::Scalar(0));
    for (int j = 0; j < cells.height; ++j) {
        const auto [top, bottom] = nearest(j, scaleY, photo.rows);
        const float *upper = photo.ptr<float>(top);
        const float *lower = photo.ptr<float>(bottom);
        const uchar *wantedRow = wanted.empty() ? nullptr : wanted.ptr<uchar>(j);
        uchar *out = luma.ptr<uchar>(j);
        for (int i = 0; i < cells.width; ++i) {
            if (wantedRow != nullptr && wantedRow[i] == 0)
                continue;
            const auto [left, right] = nearest(i, scaleX, photo.cols);
            std::array<float, 3> mean{};
            for (int c = 0; c < 3; ++c) {
                mean[size_t(c)] = 0.25f * (upper[3 * left + c] + upper[3 * right + c] + lower[3 * left + c]
                                           + lower[3 * right + c]);
            }
            out[i] = uchar(lumaCode(mean.data(), encode));
        }
    }
    return luma;
}

cv::Mat uniformCells(const cv::Mat &mask, int reach)
{
    const cv::Mat window = cv::Mat::ones(2 * reach, 2 * reach, CV_8U);
    const cv::Point anchor(reach - 1, reach - 1);
    cv::Mat lowest;
    cv::Mat highest;
    cv::erode(mask, lowest, window, anchor, 1, cv::BORDER_REPLICATE);
    cv::dilate(mask, highest, window, anchor, 1, cv::BORDER_REPLICATE);
    return lowest == highest;
}

cv::Mat edgePreservingUpsample(const cv::Mat &mask, const cv::Mat &photo, double spatialSigma, double lumaSigma)
{
    const cv::Size small = mask.size();
    const cv::Size size = photo.size();
    const double scaleX = double(size.width) / small.width;
    const double scaleY = double(size.height) / small.height;
    // Samples beyond two sigmas weigh too little to matter.
    // A photo far smaller than the mask along one side (a strip 2 pixels high) would
    // ask for hundreds of cells each way, and the square of that for every pixel:
    // beyond a few dozen cells the result does not change.
    constexpr int kMaxReach = 32;
    const int reach = std::clamp(int(std::ceil(2.0 * spatialSigma / std::min(scaleX, scaleY))), 1, kMaxReach);
    const int taps = 2 * reach;

    const cv::Mat uniform = uniformCells(mask, reach);
    // The guide is read only at the samples of pixels whose samples disagree.
    cv::Mat sampled;
    cv::dilate(uniform == 0, sampled, cv::Mat::ones(2 * reach, 2 * reach, CV_8U), cv::Point(reach, reach), 1,
               cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Mat guide = cellLuma(photo, small, sampled);

    std::array<float, 256> lumaWeight{};
    for (size_t d = 0; d < lumaWeight.size(); ++d) {
        const double difference = double(d) / 255.0;
        lumaWeight[d] = float(std::exp(-difference * difference / (2 * lumaSigma * lumaSigma)));
    }
    const auto spatialWeight = [spatialSigma](double distance) {
        return float(std::exp(-distance * distance / (2 * spatialSigma * spatialSigma)));
    };

    // Per photo column: the cell it lies in, and each tap's sample and weight.
    std::vector<int> cellColumn(static_cast<size_t>(size.width));
    std::vector<int> tapColumn(static_cast<size_t>(size.width * taps));
    std::vector<float> tapColumnWeight(static_cast<size_t>(size.width * taps));
    for (int x = 0; x < size.width; ++x) {
        const double position = (x + 0.5) / scaleX - 0.5;
        const int cell = int(std::floor(position));
        cellColumn[size_t(x)] = std::clamp(cell, 0, small.width - 1);
        for (int t = 0; t < taps; ++t) {
            const int sample = cell - reach + 1 + t;
            tapColumn[size_t(x * taps + t)] = std::clamp(sample, 0, small.width - 1);
            tapColumnWeight[size_t(x * taps + t)] = spatialWeight((sample - position) * scaleX);
        }
    }

    const SrgbEncoder &encode = SrgbEncoder::shared();
    cv::Mat upsampled(size, CV_8U);
    cv::parallel_for_(
        cv::Range(0, size.height),
        [&](const cv::Range &rows) {
            // Locals, so that the byte stores below cannot force these to be reloaded.
            const int width = size.width;
            const int *cellOfColumn = cellColumn.data();
            const int *tapColumns = tapColumn.data();
            const float *tapColumnWeights = tapColumnWeight.data();
            const float *weightOfLuma = lumaWeight.data();
            std::vector<const uchar *> tapMask(static_cast<size_t>(taps));
            std::vector<const uchar *> tapGuide(static_cast<size_t>(taps));
            std::vector<float> tapRowWeight(static_cast<size_t>(taps));
            for (int y = rows.start; y < rows.end; ++y) {
                const double position = (y + 0.5) / scaleY - 0.5;
                const int cell = int(std::floor(position));
                const int cellRow = std::clamp(cell, 0, small.height - 1);
                for (int t = 0; t < taps; ++t) {
                    const int sample = std::clamp(cell - reach + 1 + t, 0, small.height - 1);
                    tapMask[size_t(t)] = mask.ptr<uchar>(sample);
                    tapGuide[size_t(t)] = guide.ptr<uchar>(sample);
                    tapRowWeight[size_t(t)] = spatialWeight((cell - reach + 1 + t - position) * scaleY);
                }
                const uchar *uniformRow = uniform.ptr<uchar>(cellRow);
                const uchar *maskRow = mask.ptr<uchar>(cellRow);
                const float *pixel = photo.ptr<float>(y);
                uchar *out = upsampled.ptr<uchar>(y);
                for (int x = 0; x < width; ++x) {
                    const int cellX = cellOfColumn[x];
                    if (uniformRow[cellX] != 0) {
                        out[x] = maskRow[cellX];
                        continue;
                    }
                    const int luma = lumaCode(pixel + 3 * x, encode);
                    const int *columns = tapColumns + x * taps;
                    const float *columnWeights = tapColumnWeights + x * taps;
                    float sum = 0;
                    float norm = 0;
                    for (int ty = 0; ty < taps; ++ty) {
                        const uchar *sampleMask = tapMask[size_t(ty)];
                        const uchar *sampleGuide = tapGuide[size_t(ty)];
                        const float rowWeight = tapRowWeight[size_t(ty)];
                        for (int tx = 0; tx < taps; ++tx) {
                            const int column = columns[tx];
                            const float weight = rowWeight * columnWeights[tx]
                                                 * weightOfLuma[std::abs(luma - int(sampleGuide[column]))];
                            sum += weight * float(sampleMask[column]);
                            norm += weight;
                        }
                    }
                    out[x] = norm > 0.0f ? uchar(std::lround(sum / norm)) : maskRow[cellX];
                }
            }
        },
        stripesFor(size.height));
    return upsampled;
}

void featherMask(const cv::Mat &mask, cv::Mat &feathered, double sigma)
{
    const int radius = std::max(1, int(std::ceil(3.0 * sigma)));
    const cv::Size kernel(2 * radius + 1, 2 * radius + 1);
    feathered.create(mask.size(), mask.type());
    // In bands of rows, each blurred as a copy holding `radius` real rows of context on
    // either side: OpenCV's exact fixed-point blur only runs on whole matrices, and
    // only the mask's own top and bottom rows are to be repeated outward.
    cv::parallel_for_(
        cv::Range(0, mask.rows),
        [&](const cv::Range &rows) {
            const int top = std::max(0, rows.start - radius);
            const int bottom = std::min(mask.rows, rows.end + radius);
            const cv::Mat band = mask.rowRange(top, bottom).clone();
            cv::Mat blurred;
            cv::GaussianBlur(band, blurred, kernel, sigma, sigma, cv::BORDER_REPLICATE);
            blurred.rowRange(rows.start - top, rows.end - top).copyTo(feathered.rowRange(rows.start, rows.end));
        },
        stripesFor(mask.rows));
}

void keepThinDarkLines(cv::Mat &mask, const cv::Mat &photo, int noStep, int fullStep)
{
    // Only the rows where the mask has sky, with room for the closing around them.
    int first = -1;
    int last = -1;
    for (int y = 0; y < mask.rows; ++y) {
        if (cv::countNonZero(mask.row(y)) > 0) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    if (first < 0 || fullStep <= noStep)
        return;
    constexpr int kReach = 2; // lines up to 2 × kReach pixels wide are filled by the closing
    constexpr int kVeryDark = 40; // luma below which a line counts whatever its colour
    const int top = std::max(0, first - kReach);
    const int bottom = std::min(mask.rows, last + 1 + kReach);

    const SrgbEncoder &encode = SrgbEncoder::shared();
    cv::Mat luma(bottom - top, photo.cols, CV_8U);
    cv::parallel_for_(
        cv::Range(top, bottom),
        [&](const cv::Range &rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const float *pixel = photo.ptr<float>(y);
                uchar *out = luma.ptr<uchar>(y - top);
                for (int x = 0; x < photo.cols; ++x)
                    out[x] = uchar(lumaCode(pixel + 3 * x, encode));
            }
        },
        stripesFor(bottom - top));
    // The closing lifts every dark line narrower than the window to the sky around it.
    cv::Mat closed;
    cv::morphologyEx(luma, closed, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kReach + 1, 2 * kReach + 1)),
                     cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);

    std::array<uchar, 256> kept{}; // the share of sky left, by depth below the closing
    for (int depth = 0; depth < 256; ++depth) {
        const double line = std::clamp(double(depth - noStep) / double(fullStep - noStep), 0.0, 1.0);
        kept[size_t(depth)] = uchar(std::lround(255.0 * (1.0 - line)));
    }
    for (int y = first; y <= last; ++y) {
        uchar *sky = mask.ptr<uchar>(y);
        const uchar *own = luma.ptr<uchar>(y - top);
        const uchar *around = closed.ptr<uchar>(y - top);
        const float *pixel = photo.ptr<float>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (sky[x] == 0 || around[x] <= own[x] + noStep)
                continue;
            // Cables are dark or grey; a sliver of blue (or sunset) sky between two
            // bright clouds is just as narrow and dark, but coloured.
            const int red = encode(pixel[3 * x]);
            const int green = encode(pixel[3 * x + 1]);
            const int blue = encode(pixel[3 * x + 2]);
            const int brightest = std::max({red, green, blue});
            const int dullest = std::min({red, green, blue});
            if (own[x] > kVeryDark && 10 * (brightest - dullest) > 3 * brightest)
                continue;
            sky[x] = uchar((int(sky[x]) * int(kept[size_t(around[x] - own[x])]) + 127) / 255);
        }
    }
}
