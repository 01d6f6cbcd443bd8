#include "Resampling.h"

#include <algorithm>
#include <cmath>

AxisSample axisSample(int outputIndex, int sourceLength, double scale, double offset, bool mirrored)
{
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
    if (sample.weight == 0.0f || sample.lower == sample.upper)
        return top;
    const float *bottom = source.ptr<float>(sample.upper);
    const int length = source.cols * source.channels();
    const float weight = sample.weight;
    for (int i = 0; i < length; ++i)
        row[i] = top[i] + weight * (bottom[i] - top[i]);
    return row;
}
