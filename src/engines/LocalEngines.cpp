/*
 * Builds the sky and upscale renderers behind the Engine interface, so callers need neither
 * concrete class nor its header.
 */
#include "LocalEngines.h"

#include "SkyEngine.h"
#include "UpscaleEngine.h"

namespace Velmora::Engines {

std::unique_ptr<Engine> makeLocalSkyEngine(const QString &resourceDirectory)
{
    return std::make_unique<SkyEngine>(resourceDirectory);
}

std::unique_ptr<Engine> makeLocalUpscaleEngine(const QString &resourceDirectory)
{
    return std::make_unique<UpscaleEngine>(resourceDirectory);
}

} // namespace Velmora::Engines
