#pragma once

#include "core/Adjustments.h"

#include <QImage>

#include <optional>

// Applies a render's tone and colour adjustments. Five stages run in this order,
// each only when its condition holds (a NaN value counts as a change):
//   1. exposure ≠ 0                        exposure, EV = exposure
//   2. contrast ≠ 1 or saturation ≠ 1       colour controls (brightness 0)
//   3. gamma ≠ 1                            gamma, power = gamma
//   4. vibrance ≠ 0                         vibrance, amount = vibrance × 2.5
//   5. temperature ≠ 0 or tint ≠ 0          white balance from the neutral
//                                           (6500 + 2500 × temperature K, 80 × tint)
//                                           to 6500 K without tint
// The result always has the input's size. Thread-safe: the one shared instance
// serves the editor's preview worker and exports at the same time.
class PostProcessor
{
public:
    [[nodiscard]] static PostProcessor &shared();

    // The adjusted image; for neutral adjustments the input itself, untouched.
    [[nodiscard]] QImage filtered(const QImage &image, const Adjustments &adjustments) const;

    // A newly rendered image, even for neutral adjustments: 8 bits per channel,
    // Format_RGBX8888 for opaque input and Format_RGBA8888 (straight alpha, kept as
    // it was) otherwise, in the input's colour space or sRGB when it has none.
    // Nothing when the input is empty or the result cannot be allocated.
    [[nodiscard]] std::optional<QImage> apply(const Adjustments &adjustments, const QImage &image) const;
};
