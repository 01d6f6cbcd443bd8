#pragma once

#include <opencv2/core.hpp>

// Finds the sky in a photo without a learned model: clear, overcast, evening and
// night skies, sky between buildings and through leaves; no sky at all in a photo
// without one, where it can tell. Deterministic. Takes 8-bit red, green, blue
// (CV_8UC3, or CV_8UC4 with the fourth byte ignored) and returns a CV_8U mask of
// the same size, 255 where the sky is. Runs at whatever size it is given; the
// built-in model gives it the photo stretched to 512 x 512.
[[nodiscard]] cv::Mat detectSky(const cv::Mat &rgb);
