#pragma once

#include <opencv2/core.hpp>

// Finds the sky in a photo without a learned model. Takes 8-bit red, green, blue
// (CV_8UC3, or CV_8UC4 with the fourth byte ignored) and returns a CV_8U mask of
// the same size, 255 where the sky is.
[[nodiscard]] cv::Mat detectSky(const cv::Mat &rgb);
