#pragma once

// Putting the new sky into the photo: its placement against the skyline, its grain,
// the land relit toward it and a faint haze where the two meet.

#include "SkyMatte.h"

#include <QImage>

#include <opencv2/core.hpp>

namespace Velmora::Engines {

struct SkyLookSettings {
    double reachBelowSkyline = 0.02; // the sky layer reaches this far (fraction of height) past the skyline
    double verticalAnchor = 0.5;     // 0: sky's top on the photo's top; 1: sky's bottom on the skyline
    double tintStrength = 0.25;      // exponent on the new-to-old sky colour ratio (chroma part)
    double exposureStrength = 0.3;   // exponent on its luminance
    double maxGain = 1.4;            // relighting gains are kept within [1/maxGain, maxGain]
    double minimumExposure = 0.5;    // a darker sky dims the land at most this much
    double farRelight = 0.6;         // share of the relighting far from the horizon (1 at it)
    double relightFalloff = 0.12;    // fraction of the height over which it falls to farRelight
    double hazeStrength = 0.1;       // the horizon colour's share right at the skyline
    double hazeFalloff = 0.025;      // fraction of the height over which the haze fades
    double hazeBand = 0.15;          // fraction of the height above the skyline where land still takes haze
};

// The sky (CV_32FC3 linear) scaled to cover the photo's width and at least down to
// just past the skyline, centred across; its bottom row repeats below itself.
[[nodiscard]] cv::Mat placedSky(const cv::Mat &sky, cv::Size photoSize, int skylineRow,
                                const SkyLookSettings &settings = {});

// Per-channel gains that move the land's light from the old sky's colour toward the
// new one's; 1 where they agree. Never pushes a channel the other way from the skies'
// own difference.
[[nodiscard]] cv::Vec3f relightGains(const cv::Vec3f &oldSky, const cv::Vec3f &newSky,
                                     const SkyLookSettings &settings = {});

// Robust estimate of the grain (standard deviation in 8-bit code values of the
// encoded luma) of `image` where `where` is non-zero.
[[nodiscard]] double grainLevel(const cv::Mat &image, const cv::Mat &where);

// The finished photo: the new sky through the matte, the land relit and hazed, grain
// added to the new sky up to the photo's own. Format_RGBX8888.
[[nodiscard]] QImage composeSky(const SkyMatte &matte, const cv::Mat &photo, const cv::Mat &skyLayer,
                                const SkyLookSettings &settings = {});

} // namespace Velmora::Engines
