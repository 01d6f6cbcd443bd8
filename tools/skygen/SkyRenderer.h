#pragma once

#include "SkyRecipe.h"

#include <QImage>

#include <opencv2/core.hpp>

namespace skygen {

// Renders a recipe at the given size: scene radiance (linear, float RGB), before any
// exposure or tone curve.
[[nodiscard]] cv::Mat renderRadiance(const SkyRecipe &recipe, int width, int height);

// Turns scene radiance into a photograph: lens glare, automatic exposure with the
// recipe's bias, daylight white balance, a filmic tone curve, and dithered 8-bit output
// (Format_RGBX8888).
[[nodiscard]] QImage developPhotograph(const cv::Mat &radiance, const SkyRecipe &recipe);

// Both steps.
[[nodiscard]] QImage renderSky(const SkyRecipe &recipe, int width, int height);

} // namespace skygen
