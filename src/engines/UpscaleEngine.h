#pragma once

#include "engines/Engine.h"
#include "TiledUpscaler.h"

#include <QString>

#include <optional>

namespace Velmora::Engines {

// How each upscale model of the protocol is made locally.
enum class UpscaleModel {
    standardMax, // "Standard MAX": faithful resampling in linear light, mildly sharpened
    recover,     // "Recover 3": blocking and noise removed first
    wonder,      // "Wonder 3.5": realistic detail
    redefine,    // "Redefine": more texture, more interpretive
};

// The model a call names; nothing for a name the service does not offer.
[[nodiscard]] std::optional<UpscaleModel> upscaleModelNamed(const QString &name);

// The resampler settings that stand in for a model.
[[nodiscard]] UpscaleSettings upscaleSettingsFor(UpscaleModel model);

// Outputs above this many pixels are refused.
inline constexpr qint64 kMaxUpscalePixels = 96'000'000;

// The local upscaler: the photo upright, enlarged by the call's factor in strips,
// written as PNG (transparency kept).
class UpscaleEngine : public Engine
{
public:
    explicit UpscaleEngine(QString resourceDirectory);

    [[nodiscard]] EngineOutput run(const EngineJob &job, const EngineContext &context) override;

private:
    QString m_resourceDirectory;
};

} // namespace Velmora::Engines
