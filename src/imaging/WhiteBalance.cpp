#include "WhiteBalance.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

struct Chromaticities {
    cv::Vec2d red, green, blue, white;
};

Chromaticities chromaticitiesOf(QColorSpace::Primaries primaries)
{
    const cv::Vec2d d65{0.3127, 0.3290};
    switch (primaries) {
    case QColorSpace::Primaries::AdobeRgb:
        return {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, d65};
    case QColorSpace::Primaries::DciP3D65:
        return {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, d65};
    case QColorSpace::Primaries::ProPhotoRgb:
        return {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}, {0.3457, 0.3585}};
    case QColorSpace::Primaries::SRgb:
    case QColorSpace::Primaries::Custom:
        break;
    }
    return {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65};
}

cv::Vec3d xyzOf(const cv::Vec2d &xy)
{
    return {xy[0] / xy[1], 1.0, (1.0 - xy[0] - xy[1]) / xy[1]};
}

// Linear RGB to CIE XYZ for a set of primaries: each primary's XYZ scaled so that
// RGB (1, 1, 1) lands on the white point.
cv::Matx33d rgbToXyz(const Chromaticities &c)
{
    const cv::Vec3d r = xyzOf(c.red), g = xyzOf(c.green), b = xyzOf(c.blue);
    const cv::Matx33d primaries(r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]);
    const cv::Vec3d scale = primaries.inv() * xyzOf(c.white);
    return primaries * cv::Matx33d::diag(scale);
}

// CIE 1931 xy of a black body at a temperature, by the cubic fits of Kim et al.,
// valid from 1667 K to 25000 K; temperatures outside are held at the ends.
cv::Vec2d planckianXy(double kelvin)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000.0
                         ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                         : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    double y;
    if (t <= 2222.0)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000.0)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

cv::Vec2d uvOf(const cv::Vec2d &xy)
{
    const double d = -2.0 * xy[0] + 12.0 * xy[1] + 3.0;
    return {4.0 * xy[0] / d, 6.0 * xy[1] / d};
}

cv::Vec2d xyOf(const cv::Vec2d &uv)
{
    const double d = 2.0 * uv[0] - 8.0 * uv[1] + 4.0;
    return {3.0 * uv[0] / d, 2.0 * uv[1] / d};
}

// One tint unit moves the neutral 1/3000 across the locus in CIE 1960 uv, so the
// full ±80 is about five times the just-noticeable step of a white balance.
constexpr double kTintPerUnit = 1.0 / 3000.0;

// The XYZ (Y = 1) of the light at a temperature and tint: the locus point moved
// along the locus normal, toward green for positive tints.
cv::Vec3d neutralXyz(double kelvin, double tint)
{
    const cv::Vec2d uv = uvOf(planckianXy(kelvin));
    const cv::Vec2d along = uvOf(planckianXy(kelvin + 10.0)) - uvOf(planckianXy(kelvin - 10.0));
    cv::Vec2d normal(-along[1], along[0]);
    const double length = std::hypot(normal[0], normal[1]);
    if (length > 0)
        normal /= length;
    else
        normal = {0.0, 1.0}; // beyond the fitted range the locus is held still
    if (normal[1] < 0) // green lies above the locus
        normal = -normal;
    return xyzOf(xyOf(uv + normal * (tint * kTintPerUnit)));
}

// Bradford cone responses, the usual basis for a von Kries white-point adaptation.
const cv::Matx33d kBradford(0.8951, 0.2664, -0.1614,
                            -0.7502, 1.7135, 0.0367,
                            0.0389, -0.0685, 1.0296);

} // namespace

cv::Matx33d whiteBalanceMatrix(double temperature, double tint, double targetTemperature,
                               QColorSpace::Primaries primaries)
{
    const cv::Vec3d source = kBradford * neutralXyz(temperature, tint);
    const cv::Vec3d target = kBradford * neutralXyz(targetTemperature, 0.0);
    const cv::Matx33d adapt = kBradford.inv()
                              * cv::Matx33d::diag({target[0] / source[0], target[1] / source[1],
                                                   target[2] / source[2]})
                              * kBradford;
    const cv::Matx33d toXyz = rgbToXyz(chromaticitiesOf(primaries));
    return toXyz.inv() * adapt * toXyz;
}
