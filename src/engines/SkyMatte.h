#pragma once

// The sky's matte at the photo's full size, refined from the segmentation model's coarse
// mask: soft where the photo mixes sky and land (branches, cables, hair-thin detail),
// with the land's own colours recovered in those mixed pixels.

#include <opencv2/core.hpp>

namespace Velmora::Engines {

struct SkyMatte {
    cv::Mat alpha;      // CV_32F, photo size: 1 where the sky is, 0 on land
    cv::Mat foreground; // CV_32FC3 linear light: the photo with the old sky's colour taken out
                        // of mixed pixels; undefined where alpha is 1
    cv::Mat distance;   // CV_32F: photo pixels from the nearest sky pixel (0 in the sky)
    int skylineRow = 0; // the lowest row that still holds a noticeable amount of sky
    cv::Vec3f oldSkyMean; // the photo's mean colour where it is clearly sky
};

// Tuning of the refinement. Distances in photo pixels are derived from the photo's size.
struct MatteSettings {
    double bandCells = 2.0;         // mixed-pixel band on each side of the coarse edge, in model cells
    double colourFieldSpread = 0.03; // local sky and land colour estimates, fraction of the longer side
    double minimumContrast = 0.04;  // sky and land colours closer than this (linear) are not told apart by colour
    double thinContrast = 0.2;      // a line this much darker than the sky around it is kept as land
};

// photo: CV_32FC3 linear light; coarseMask: CV_8U at the model's size, 255 = sky.
[[nodiscard]] SkyMatte refineSkyMatte(const cv::Mat &photo, const cv::Mat &coarseMask,
                                      const MatteSettings &settings = {});

// Fraction of the mask that is sky, below which a photo is taken to have none.
inline constexpr double kMinimumSkyFraction = 0.005;

} // namespace Velmora::Engines
