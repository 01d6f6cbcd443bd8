#pragma once

#include "engines/Engine.h"
#include "TiledUpscaler.h"

#include <QString>

#include <memory>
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

// Where the learned models live inside the resource folder, and their file names:
// <model>-x<factor>.onnx with model "wonder" or "recover".
inline constexpr char kUpscaleModelFolder[] = "Models/upscale";

// The learned models found in a resource folder.
struct LearnedModels {
    std::shared_ptr<const LearnedModel> wonder2, wonder4, recover2;

    [[nodiscard]] static LearnedModels load(const QString &resourceDirectory);
    // The model a call uses for a factor: the nearest factor a model has (the larger
    // on a tie, so that Lanczos then shrinks rather than enlarges); nothing for the
    // faithful model or when none was found.
    [[nodiscard]] std::shared_ptr<const LearnedModel> forCall(UpscaleModel model, double factor) const;
};

// The local upscaler: the photo upright, enlarged by the call's factor in strips,
// written as PNG (transparency kept). Uses the learned models when they are there and a
// detail-enhancing resampler when not.
class UpscaleEngine : public Engine
{
public:
    explicit UpscaleEngine(const QString &resourceDirectory);

    [[nodiscard]] EngineOutput run(const EngineJob &job, const EngineContext &context) override;

private:
    LearnedModels m_models;
};

} // namespace Velmora::Engines
