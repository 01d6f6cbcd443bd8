#pragma once

// The pieces of the local upscaler that work on a few rows at a time: Lanczos weights
// along one axis, the clean-up of damaged sources and the detail passes.

#include <opencv2/core.hpp>

#include <vector>

namespace Velmora::Engines {

// For every output sample along one axis: the first source sample it reads and `taps`
// weights (summing to 1) for it and the samples after it. Output sample i has its
// centre at source position (i + 0.5) / scale - 0.5; indices past either end are
// clamped to the end.
struct AxisKernel {
    int taps = 0;
    std::vector<int> first;                // may be negative or run past the end; see index()
    std::vector<float> weights;            // taps per output sample
    int sourceLength = 0;

    [[nodiscard]] int index(int output, int tap) const
    {
        const int i = first[size_t(output)] + tap;
        return i < 0 ? 0 : (i >= sourceLength ? sourceLength - 1 : i);
    }
};

// Lanczos with `lobes` lobes; widened when shrinking so that it also filters.
[[nodiscard]] AxisKernel lanczosKernel(int outputLength, int sourceLength, double scale, int lobes = 3);

// How many stripes cv::parallel_for_ cuts `rows` rows into: about 16 rows each.
[[nodiscard]] double stripesFor(int rows);

// Output rows [begin, end) enlarged with the kernels from `rows` (CV_32FC1-4), which holds
// the source rows starting at `firstSourceRow`; negative results are clamped to 0.
[[nodiscard]] cv::Mat resampleRows(const cv::Mat &rows, int firstSourceRow, int begin, int end, const AxisKernel &across,
                                   const AxisKernel &down, int outputWidth);

// Removes 8 × 8 JPEG blocking and light noise from 8-bit RGB rows (CV_8UC3) in place.
// `firstRow` and `firstColumn` place the rows in the whole image, so that block edges
// are found where the encoder put them.
void cleanDamagedRows(cv::Mat &rgb, int firstRow);

// Rows of clean-up context a strip needs on each side.
inline constexpr int kCleanupMargin = 4;

// How the enlarged rows are finished.
struct DetailSettings {
    double fineAmount = 0;   // unsharp mask at fineSigma (output pixels)
    double fineSigma = 0.8;
    double coarseAmount = 0; // unsharp mask at coarseSigma: local contrast
    double coarseSigma = 3.0;
    double haloLimit = 1.0;  // keep results within the 3 × 3 neighbourhood's range widened
                             // by this share of it; large values do not limit
};

// Rows of context the detail passes need on each side.
[[nodiscard]] int detailMargin(const DetailSettings &settings);

// Sharpens `rows` (CV_32FC3 or CV_32FC4, linear light; alpha left alone) and writes
// the result into `finished` for rows [begin, end) of `rows`.
void enhanceDetail(const cv::Mat &rows, int begin, int end, const DetailSettings &settings, cv::Mat &finished);

} // namespace Velmora::Engines
