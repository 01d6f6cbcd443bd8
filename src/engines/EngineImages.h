#pragma once

// Decoding a call's images and encoding a result, with failures as EngineError.

#include "engines/Engine.h"

#include <QImage>

namespace Velmora::Engines {

// The image upright (its orientation tag applied), Format_RGBX8888 when opaque and
// Format_RGBA8888 with transparency. `what` names the image in the error message
// ("photo", "sky"): INVALID_ARGUMENT "The <what> could not be read."
[[nodiscard]] QImage decodeUpright(const EncodedInput &input, const QString &what);

// PNG bytes of the result. INTERNAL when encoding fails.
[[nodiscard]] EngineOutput encodedPng(const QImage &image);

} // namespace Velmora::Engines
