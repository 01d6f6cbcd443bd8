#pragma once

// The image-model provider an operator may put behind the render service: a hosted
// model API of the queue kind (submit a job, poll its status, read its response).
// It renders "edit" calls, and "sky" calls when the operator forwards them.

#include "engines/Engine.h"

#include <QString>

#include <chrono>
#include <memory>

namespace Velmora::Engines {

struct ProviderSettings {
    QString baseUrl; // e.g. "https://queue.example.org"
    QString keyFile; // holds the provider key; read for every job, never logged
    QString defaultModel = QStringLiteral("fal-ai/nano-banana-2/edit");
    // The instruction a sky call carries; the call's notes follow it.
    QString skyInstruction = QStringLiteral(
        "Replace first image sky with second image sky. Match the color grading and lighting of the first "
        "image to the new sky so the scene looks naturally lit by it.");
    std::chrono::milliseconds pollInterval{1000};
    std::chrono::milliseconds timeout{std::chrono::seconds(280)};
    std::int64_t maxDownloadBytes = std::int64_t(256) << 20;
};

[[nodiscard]] std::unique_ptr<Engine> makeProviderEngine(ProviderSettings settings);

// The edit renderer of a service without a provider: every call fails with
// FAILED_PRECONDITION and says so.
[[nodiscard]] std::unique_ptr<Engine> makeUnconfiguredEditEngine();

// The JSON input the provider is sent for one job (exposed for tests).
[[nodiscard]] QByteArray providerInput(const EngineJob &job, const ProviderSettings &settings);

} // namespace Velmora::Engines
