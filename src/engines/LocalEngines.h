#pragma once

// The renderers the render service runs on its own machine, without any provider.

#include "engines/Engine.h"

#include <QString>

#include <memory>

namespace Velmora::Engines {

// Replaces the sky of the photo with the sky sent along, at the photo's size. Finds the
// sky with the segmentation model described in the resource folder.
std::unique_ptr<Engine> makeLocalSkyEngine(const QString &resourceDirectory);

// Enlarges the photo by the call's factor with the call's upscale model. Learned
// models are looked for in the resource folder.
std::unique_ptr<Engine> makeLocalUpscaleEngine(const QString &resourceDirectory);

} // namespace Velmora::Engines
