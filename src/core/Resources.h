#pragma once

#include <QString>

// The application's resource folder (skies, the segmentation model description,
// textures). In order: $VELMORA_RESOURCES; share/velmora beside the installed
// program (<prefix>/bin/../share/velmora); the build tree's generated resources.
[[nodiscard]] QString resourceDirectory();

// A path under the installation prefix of the running program (<prefix>/bin/../relative),
// or nothing when it is not there or no application object exists yet.
[[nodiscard]] QString installedPath(const QString &relative);
