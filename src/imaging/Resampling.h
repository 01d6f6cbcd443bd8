#pragma once

// Bilinear sampling with clamped ends, split into its two axes so that kernels can
// work a row at a time without building full-size coordinate maps.

#include <opencv2/core.hpp>

#include <vector>

// Where output sample i reads its source: between `lower` and `upper`, `weight`
// being the share of `upper`.
struct AxisSample {
    int lower = 0;
    int upper = 0;
    float weight = 0;
};

// Output sample i, whose centre is i + 0.5, reads the source at
// (i + 0.5 - offset) / scale (source centres at k + 0.5). With `mirrored` the source
// is read right to left. Positions outside the source take its first or last sample.
[[nodiscard]] AxisSample axisSample(int outputIndex, int sourceLength, double scale, double offset = 0,
                                    bool mirrored = false);

// axisSample for every output index, with indices multiplied by `channels` so that
// they address interleaved pixels directly.
struct AxisSamples {
    std::vector<int> lower;
    std::vector<int> upper;
    std::vector<float> weight;
};
[[nodiscard]] AxisSamples axisSamples(int outputLength, int sourceLength, double scale, double offset = 0,
                                      bool mirrored = false, int channels = 1);

// Row `outputRow` of `source` (CV_32F with any channel count) interpolated vertically
// into `row` (source.cols × channels floats). Returns `row`, or the source row itself
// when no interpolation is needed.
const float *interpolatedRow(const cv::Mat &source, const AxisSample &sample, float *row);

// The bilinear enlargement of one row: `row` sampled at `columns` (single channel).
inline void resampleRow(const float *row, const AxisSamples &columns, float *output, int length)
{
    for (int x = 0; x < length; ++x) {
        const float low = row[columns.lower[x]];
        output[x] = low + columns.weight[x] * (row[columns.upper[x]] - low);
    }
}
