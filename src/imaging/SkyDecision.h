#pragma once

// Turning a sky network's per-class scores into its class map. A network this small
// mistakes smooth backgrounds, water and haze for sky in patches; the patches it is
// unsure of, the small ones and the ones that never reach the upper part of the frame
// are what it gets wrong, so they are not called sky.

#include "SkySegmenter.h"

#include <opencv2/core.hpp>

#include <optional>

// The photo's own colours, learnt where the network is sure, pull the unsure pixels
// their way: the lower sky a network leaves out beside a tower or under clouds has the
// colours of the sky above it.
struct ColourRefinement {
    // Pixels whose lead is beyond +-sure teach the sky's and the ground's colours.
    float sure = 3;
    // The lead gains weight times the log-ratio of how often the sky and the ground
    // show the pixel's colour (clamped to +-4).
    float weight = 1;
};

// The per-class score planes of a network output shaped [..., classes, H, W], leading
// dimensions taken at index 0, in one continuous block. Throws
// SegmentationException(badOutput) for fewer than three dimensions, a non-float or
// multi-channel output, or an empty class or plane.
struct ScorePlanes {
    cv::Mat dense;
    int classes = 0;
    int height = 0;
    int width = 0;

    [[nodiscard]] size_t area() const { return size_t(height) * size_t(width); }
    [[nodiscard]] const float *plane(int c) const { return reinterpret_cast<const float *>(dense.data) + size_t(c) * area(); }
};
[[nodiscard]] ScorePlanes scorePlanesOf(const cv::Mat &scores);

struct SkyDecision {
    // The network also runs on the mirrored photo and the two score maps are averaged:
    // a small network's mistakes are often not symmetric.
    bool mirrorAverage = false;
    std::optional<ColourRefinement> colourRefinement;
    // Sky where its score beats every other class's by more than this.
    float margin = 0;
    // Sky regions (8-connected) smaller than this share of the frame are dropped.
    double minRegion = 0;
    // Sky regions whose highest row lies below this share of the height are dropped.
    double reachTop = 1;
    // "No sky here": when the kept sky whose score leads by more than confidentMargin
    // covers less than minConfident of the frame, nothing is called sky.
    std::optional<float> confidentMargin;
    // Or the confident lead as this share of the frame's best lead (the 99th percentile of
    // how far any class leads, sky or not): networks trained on harder samples are less
    // sure of everything, so a fixed confidentMargin that suits one zeroes the real sky of
    // another.
    std::optional<float> confidentShare;
    double minConfident = 0;
};

// The class map of scores shaped [..., classes, H, W] (leading dimensions taken at
// index 0) as int32 [H, W]: skyClass where the decision finds sky, elsewhere the
// highest-scoring other class (the first on ties). Throws SegmentationException(badOutput)
// for fewer than three dimensions, a non-float output, or a skyClass beyond the classes.
// The colour refinement reads `pixels` (8-bit, 3 or 4 channels, red first, any size:
// taken at the scores' size); without pixels it is left out.
[[nodiscard]] LabelMap decideSky(const cv::Mat &scores, int skyClass, const SkyDecision &decision,
                                 const cv::Mat &pixels = cv::Mat());
