#pragma once

// The description of one bundled sky: where it is filed and everything its look
// depends on. A recipe plus its seed fully determines the pixels.

#include "Atmosphere.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace skygen {

enum class CloudKind {
    cumulus,       // fair-weather heaps with flat bases
    towering,      // tall cumulus congestus, hard cauliflower tops
    stratocumulus, // a low sheet broken into rolls and cells
    altocumulus,   // mid-level rows of small cloudlets (a mackerel sky)
    cirrus,        // high ice streaks and hooks
    veil,          // a thin high sheet (cirrostratus) that milks the blue
    overcast,      // a thick low deck with darker and lighter patches
    cumulonimbus,  // one storm tower with an anvil
    shelf,         // the tiered wedge at a storm's leading edge
};

struct CloudLayer {
    CloudKind kind = CloudKind::cumulus;
    float baseKm = 1.4f;
    float topKm = 3.0f;
    float coverage = 0.4f;      // share of the sky the layer fills, 0…1
    float density = 1.0f;       // multiplies the kind's usual optical thickness
    float scaleKm = 4.0f;       // size of the larger features
    float windDegrees = 0.0f;   // azimuth streaks and rolls run along
    float stretch = 1.0f;       // how much longer than wide features are along the wind
    float sunShadow = 0.0f;     // share of the sunlight that layers above take away
    float distanceKm = 40.0f;   // for a single storm cell: how far away it stands
    float azimuthDegrees = 0.0f; // and in which direction (0 = frame centre)
};

struct NightSettings {
    float starBrightness = 0.0f;    // 0 = no stars; 1 = a dark-site long exposure
    float milkyWay = 0.0f;          // brightness of the galactic band, 0…1
    float milkyWayTiltDegrees = 60.0f; // angle of the band against the horizon
    float milkyWayAzimuthDegrees = 0.0f; // where the band crosses the horizon
    float galacticCentreDegrees = 20.0f; // position of the bright core along the band
    float airglow = 1.0f;
    float lightPollution = 0.0f;    // warm glow of distant towns low in the sky
};

struct AuroraSettings {
    float intensity = 0.0f;    // 0 = none
    int curtains = 3;
    float distanceKm = 250.0f; // of the nearest curtain
    float green = 1.0f;        // strength of the green main band
    float red = 0.3f;          // strength of the high red fringe
    float pink = 0.2f;         // strength of the pink lower border
    float activity = 1.0f;     // how strongly the curtains fold and ray out
};

struct SkyRecipe {
    QString category; // folder name, numbering prefix included
    QString name;     // file base name
    std::uint64_t seed = 1;

    // Sky light: the sun, or the moon when lightIsMoon (its intensity relative to the
    // sun's is lightIntensity).
    float sunElevationDegrees = 30.0f;
    float sunAzimuthDegrees = 0.0f; // 0 = frame centre, positive to the right
    bool lightIsMoon = false;
    float lightIntensity = 1.0f;
    float moonPhase = 1.0f; // lit fraction of the moon's disc

    float fieldOfViewDegrees = 80.0f;
    float bottomElevationDegrees = 0.4f; // elevation of the frame's lower edge

    AtmosphereSettings air;
    std::vector<CloudLayer> clouds;
    NightSettings night;
    AuroraSettings aurora;

    float exposure = 0.0f;     // stops above the automatic exposure
    float sunbeams = 0.0f;     // strength of crepuscular rays through cloud gaps
    float warmth = 0.0f;       // white-balance shift, -1 cool … 1 warm
    float saturation = 1.0f;
    float contrast = 1.0f;
};

// A stable text of every field of the recipe: two recipes render alike exactly when
// their keys are equal (given the same generator version).
[[nodiscard]] QByteArray recipeKey(const SkyRecipe &recipe);

} // namespace skygen
