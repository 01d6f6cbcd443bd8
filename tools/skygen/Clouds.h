#pragma once

#include "Atmosphere.h"
#include "Camera.h"
#include "SkyRecipe.h"

#include <opencv2/core.hpp>

namespace skygen {

// The clouds of a recipe seen through a camera: radiance already including the air in
// front of them (float RGB), and how much of the sky behind still shows (float).
struct CloudImage {
    cv::Mat radiance;
    cv::Mat transmittance;
};

[[nodiscard]] CloudImage renderClouds(const SkyRecipe &recipe, const Atmosphere &atmosphere, const Camera &camera);

} // namespace skygen
