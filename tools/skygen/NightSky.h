#pragma once

#include "Atmosphere.h"
#include "Camera.h"
#include "Noise.h"
#include "SkyRecipe.h"

#include <opencv2/core.hpp>

namespace skygen {

// What shines in a sky besides sunlight scattered by air: airglow, the glow of distant
// towns, the Milky Way, stars, the moon's disc and aurora. Radiance uses the same unit
// as the atmosphere (the sun's irradiance), so twilight hands over to stars naturally.
class NightSky
{
public:
    NightSky(const SkyRecipe &recipe, const Atmosphere &atmosphere);

    // Diffuse light toward dir: airglow, light pollution and the Milky Way's glow.
    [[nodiscard]] Vec3 glow(Vec3 dir) const;
    // The moon's disc (when the recipe's light is the moon).
    [[nodiscard]] Vec3 moonDisc(Vec3 dir) const;
    // Adds point stars to a radiance image seen through camera.
    void addStars(cv::Mat &radiance, const Camera &camera) const;
    // Aurora radiance for every pixel of camera (float RGB); empty without aurora.
    [[nodiscard]] cv::Mat aurora(const Camera &camera) const;
    [[nodiscard]] bool hasAurora() const { return m_recipe.aurora.intensity > 0.0f; }

private:
    [[nodiscard]] float milkyWay(Vec3 dir, float *core) const;
    [[nodiscard]] Vec3 auroraRadiance(Vec3 dir) const;

    const SkyRecipe &m_recipe;
    const Atmosphere &m_atmosphere;
    GradientNoise m_noise;
    Vec3 m_galacticPole;
    Vec3 m_galacticCentre;
    Vec3 m_galacticSide;
    Vec3 m_moonRight; // disc axes for the moon's lit side
    Vec3 m_moonUp;
};

} // namespace skygen
