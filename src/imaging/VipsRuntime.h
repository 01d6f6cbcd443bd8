#pragma once

#include <QtGlobal>

#include <string_view>

namespace vips { class VImage; }

// libvips is started once per process, limited to the loaders of the image types a
// user opens, with its untrusted operations blocked. Every function that touches
// libvips calls ensureVipsStarted() first; it is cheap after the first call.
void ensureVipsStarted();

// True when the loader (an operation nickname such as "jpegload_source", as the
// running libvips names it) reads one of the image types a user opens: JPEG, PNG,
// WebP, TIFF, HEIC/HEIF and GIF.
[[nodiscard]] bool isAllowedLoader(std::string_view nickname);
