#pragma once

#include <QtGlobal>

namespace vips { class VImage; }

// libvips is started once per process, limited to the loaders of the image types a
// user opens, with its untrusted operations blocked. Every function that touches
// libvips calls ensureVipsStarted() first; it is cheap after the first call.
void ensureVipsStarted();

// Images whose header claims more pixels than this are refused before any decoding.
// Well above the 100-megapixel sources the upscaler reads, well below what a
// hostile header can claim.
inline constexpr qint64 kMaxImagePixels = 400'000'000;
