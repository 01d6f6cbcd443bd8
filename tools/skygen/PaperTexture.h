#pragma once

#include <QImage>

#include <cstdint>

namespace skygen {

// A light, seamlessly tiling paper-and-grain texture (Format_RGBX8888), laid over the
// rough sky preview so it reads as a print rather than a finished image.
[[nodiscard]] QImage paperTexture(int size, std::uint64_t seed);

} // namespace skygen
