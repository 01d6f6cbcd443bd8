#pragma once

#include <QColorSpace>

#include <opencv2/core/matx.hpp>

// The white-balance transform in linear RGB with the given primaries (sRGB's when
// they are custom): the colour of a light at `temperature` kelvin, moved by `tint`
// across the Planckian locus, is taken for the neutral of the picture and mapped to
// white at `targetTemperature` kelvin with no tint. Positive tints assume a greenish
// source light, so correcting it moves the picture toward magenta. The same source
// and target give the identity.
[[nodiscard]] cv::Matx33d whiteBalanceMatrix(double temperature, double tint, double targetTemperature,
                                             QColorSpace::Primaries primaries);
