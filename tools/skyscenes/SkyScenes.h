#pragma once

// Procedural photographs with exact sky masks, for measuring sky segmentation:
// skies of several kinds over landscapes, cities, trees and water, and scenes with
// no sky at all. Every scene is a pure function of its recipe.

#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

enum class SceneSky { clear, cloudy, overcast, sunset, dusk, night, hazy };

enum class SceneGround {
    // scenes with sky
    ridges,  // mountain ranges fading into haze, snow on some peaks
    city,    // blocks of buildings, sky in the gaps between them
    trees,   // trees on a horizon, sky through their crowns
    canopy,  // looking up into branches: the sky only through openings
    lake,    // a shore with its reflection in the water
    sea,     // an open sea horizon
    field,   // rolling fields with bushes and poles
    snow,    // a snowfield under the sky
    // scenes without sky
    interior,
    closeUp,
    forestFloor,
    wall,
    snowSlope,
    pond,
};

[[nodiscard]] QString name(SceneSky sky);
[[nodiscard]] QString name(SceneGround ground);
[[nodiscard]] bool showsSky(SceneGround ground);

struct SceneRecipe {
    SceneGround ground = SceneGround::ridges;
    SceneSky sky = SceneSky::clear; // the light of the scene when no sky shows
    quint32 seed = 1;
    QSize size{768, 512};
};

struct SkyScene {
    SceneRecipe recipe;
    QString name;  // "ridges-sunset-3"
    QImage photo;  // Format_RGBX8888
    QImage truth;  // Format_Grayscale8, 255 where the sky shows
};

[[nodiscard]] SkyScene makeSkyScene(const SceneRecipe &recipe);

// The fixed set of scenes the quality figures are measured on: every ground under
// every sky, seeds firstSeed… (several each), in several aspect ratios.
[[nodiscard]] std::vector<SceneRecipe> benchmarkRecipes(int seedsPerPair = 2, int firstSeed = 1);
