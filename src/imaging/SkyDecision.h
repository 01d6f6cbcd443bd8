#pragma once

// Turning a sky network's per-class scores into its class map. A network this small
// mistakes smooth backgrounds, water and haze for sky in patches; the patches it is
// unsure of, the small ones and the ones that never reach the upper part of the frame
// are what it gets wrong, so they are not called sky.

#include "SkySegmenter.h"

#include <opencv2/core.hpp>

#include <optional>

struct SkyDecision {
    // Sky where its score beats every other class's by more than this.
    float margin = 0;
    // Sky regions (8-connected) smaller than this share of the frame are dropped.
    double minRegion = 0;
    // Sky regions whose highest row lies below this share of the height are dropped.
    double reachTop = 1;
    // "No sky here": when the kept sky whose score leads by more than confidentMargin
    // covers less than minConfident of the frame, nothing is called sky.
    std::optional<float> confidentMargin;
    double minConfident = 0;
};

// The class map of scores shaped [..., classes, H, W] (leading dimensions taken at
// index 0) as int32 [H, W]: skyClass where the decision finds sky, elsewhere the
// highest-scoring other class (the first on ties). Throws SegmentationException(badOutput)
// for fewer than three dimensions, a non-float output, or a skyClass beyond the classes.
[[nodiscard]] LabelMap decideSky(const cv::Mat &scores, int skyClass, const SkyDecision &decision);
