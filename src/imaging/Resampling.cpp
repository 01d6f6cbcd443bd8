/*
 * Bilinear resampling is prepared one axis at a time. axisSample turns an output index into two
 * source indices and a weight, axisSamples tabulates that for a whole axis, and interpolatedRow
 * blends two source rows with one such sample.
 */
#include "Resampling.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

AxisSample axisSample(int outputIndex, int sourceLength, double scale, double offset, bool mirrored)
{
    // At scale 2 and offset 0, output 1 gives 1.5 / 2 - 0.5 = 0.25: lower 0, upper 1, weight 0.25.
    // Output 0 gives -0.25, which the clamp turns into 0.
    double position = (outputIndex + 0.5 - offset) / scale - 0.5;
    if (mirrored)
        position = sourceLength - 1 - position;
    position = std::clamp(position, 0.0, double(sourceLength - 1));
    const int lower = std::min(int(position), sourceLength - 1);
    const int upper = std::min(lower + 1, sourceLength - 1);
    return {lower, upper, float(position - lower)};
}

AxisSamples axisSamples(int outputLength, int sourceLength, double scale, double offset, bool mirrored,
                        int channels)
{
    AxisSamples samples;
    samples.lower.resize(size_t(outputLength));
    samples.upper.resize(size_t(outputLength));
    samples.weight.resize(size_t(outputLength));
    for (int i = 0; i < outputLength; ++i) {
        const AxisSample sample = axisSample(i, sourceLength, scale, offset, mirrored);
        samples.lower[size_t(i)] = sample.lower * channels;
        samples.upper[size_t(i)] = sample.upper * channels;
        samples.weight[size_t(i)] = sample.weight;
    }
    return samples;
}

const float *interpolatedRow(const cv::Mat &source, const AxisSample &sample, float *row)
{
    const float *top = source.ptr<float>(sample.lower);
    // This path leaves `row` unwritten, so callers must read through the returned pointer.
    if (sample.weight == 0.0f || sample.lower == sample.upper)
        return top;
    // A header over the caller's buffer with matching size and type, so addWeighted writes there
    // without allocating.
    cv::Mat interpolated(1, source.cols, source.type(), row);
    cv::addWeighted(source.row(sample.lower), 1.0 - sample.weight, source.row(sample.upper), sample.weight, 0.0,
                    interpolated);
    return row;
}
