#pragma once

#include "SkyRecipe.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace skygen {

// Bump whenever a change to the renderer changes how skies look: the build then
// regenerates every sky once. Recipe changes need no bump; their keys change anyway.
inline constexpr int kGeneratorVersion = 6;

struct OutputSettings {
    int width = 3000;
    int height = 1500;
    double jpegQuality = 0.93;
    int textureSize = 512;
};

inline const QString kTextureFile = QStringLiteral("Textures/pattern-bg-3.png");

// "Skies/<category folder>/<name>.jpg", relative to the resource folder.
[[nodiscard]] QString skyFilePath(const SkyRecipe &recipe);

struct GenerationSummary {
    QStringList written;   // resource-relative paths rendered this time
    QStringList reused;    // copied from the render cache instead of rendered
    QStringList unchanged; // already up to date
    QStringList removed;   // outputs of earlier runs no longer made
};

// Where rendered files are kept between builds and checkouts, one file per render key
// (which holds the generator version, the output settings and the recipe):
// $VELMORA_SKY_CACHE, else the user's cache folder ("velmora/skies").
[[nodiscard]] QString defaultCacheDirectory();

// Brings the resource folder up to date: renders each sky and the texture whose
// manifest entry (generator version, output settings and recipe) differs from what is
// on disk, removes files an earlier run made that are no longer wanted, and keeps the
// manifest current after every file so an interrupted build resumes where it stopped.
// With a cache folder, a file whose key was rendered before (by any build) is copied
// from there, and every new render is stored there; `force` renders all the same.
// Throws std::runtime_error when a file cannot be written.
GenerationSummary generateResources(const QString &resourceDirectory, const QString &manifestPath,
                                    const std::vector<SkyRecipe> &skies, const OutputSettings &settings, bool force,
                                    const std::function<void(const QString &)> &log = {},
                                    const QString &cacheDirectory = {});

} // namespace skygen
