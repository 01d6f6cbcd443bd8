#pragma once

#include <QImage>

#include <optional>

// A copy no larger than longestSide on its longer side (never enlarged, sides at
// least 1), or nothing when it cannot be made.
[[nodiscard]] std::optional<QImage> makeThumbnail(int longestSide, const QImage &image);
