#pragma once

// Reading the body of a "generate" call into an engine job, refusing with
// INVALID_ARGUMENT and a message that names the field and what is wrong.

#include "engines/Engine.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>

namespace Velmora::Service {

struct PayloadLimits {
    std::int64_t maxInputPixels = 100'000'000;  // per decoded image
    std::int64_t maxUpscalePixels = 96'000'000; // of the upscaled output
    int maxReferences = 4;
};

struct ParsedCall {
    Engines::EngineJob job;
    QSize photoSize;
};

// Throws Engines::EngineError("INVALID_ARGUMENT", …).
[[nodiscard]] ParsedCall parseGeneratePayload(const QByteArray &body, const PayloadLimits &limits = {});

// The upscale models the local engine knows, in the order the application lists them.
[[nodiscard]] const QStringList &upscaleModels();

} // namespace Velmora::Service
