#pragma once

// Enlarges an image strip by strip, so that a 96-megapixel result needs little memory
// beyond the result itself: each strip of output rows is made from the few source rows
// it reads, in linear light, and finished before the next begins. Strips overlap by the
// context their filters need, so the result does not depend on where strips are cut.

#include "engines/Engine.h"
#include "UpscaleFilters.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <memory>

namespace Velmora::Engines {

class LearnedModel;

// Each side times the factor, rounded to the nearest pixel, halves away from zero.
[[nodiscard]] cv::Size upscaledSize(cv::Size source, double factor);

struct UpscaleSettings {
    bool cleanSource = false; // remove JPEG blocking and noise before enlarging
    DetailSettings detail;
    int stripRows = 256;      // output rows made at a time
    // Enlarges first by its own factor; Lanczos then takes that to the output size.
    std::shared_ptr<const LearnedModel> model;
};

// The enlarged image: Format_RGBX8888 for an opaque source, Format_RGBA8888 when it has
// transparency (kept, not flattened; learned models are not used then). Checks for
// cancellation before every strip and reports progress after each. Throws EngineError
// (CANCELLED) or cv::Exception.
[[nodiscard]] QImage upscaleTiled(const QImage &source, cv::Size output, const UpscaleSettings &settings,
                                  const EngineContext &context);

} // namespace Velmora::Engines
