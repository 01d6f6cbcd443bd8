/*
 * Paints the sky that the rest of a scene is built on, in floating-point colours where 1.0 is full
 * brightness. paintSky gets a random palette from lookFor, fills the frame row by row through
 * gradientAt, adds the glow, clouds or stars of the sky kind, caps the result and stores it in the
 * scene. All draws advance the one generator in scene.rng, so adding, removing or moving a draw
 * changes whatever is drawn after it. Size, sky kind, horizon (in pixels from the top) and
 * generator must be set before paintSky runs.
 */
#include "SceneParts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace scenes {
namespace {

// The palette of one sky, filled once by lookFor; paintSky reads it for the gradient and for the
// light it hands on to the scene.
struct SkyLook {
    Colour zenith;
    Colour middle;   // colour halfway up; used by warm skies
    Colour horizon;
    // Compared with the elevation after the curve is applied: with a curve of 0.5, a value of 0.35
    // is reached at a real elevation of 0.1225. It must stay below 1, because gradientAt divides
    // by 1 - middleHeight.
    float middleHeight = 0.35f; // elevation of the middle colour
    bool useMiddle = false;
    // An exponent: at 0.5, an elevation of 0.25 is already halfway to the zenith colour; above 1
    // the horizon colour lingers.
    float curve = 0.6f;         // how fast the zenith colour takes over with elevation
    Colour light;               // light on the ground
};

Colour gradientAt(const SkyLook &look, float elevation)
{
    // The clamp gives rows below the horizon the plain horizon colour and keeps a negative base
    // out of pow, which would return NaN.
    const float e = std::pow(std::clamp(elevation, 0.0f, 1.0f), look.curve);
    if (!look.useMiddle)
        return mix(look.horizon, look.zenith, e);
    // Two blends that meet at the middle colour: with middleHeight 0.4, e = 0.2 is halfway from
    // horizon to middle and e = 0.7 halfway from middle to zenith.
    if (e < look.middleHeight)
        return mix(look.horizon, look.middle, e / look.middleHeight);
    return mix(look.middle, look.zenith, (e - look.middleHeight) / (1.0f - look.middleHeight));
}

// Needs a mutable scene because it draws from its generator and, for night, sets artificialLight.
// What a case leaves alone keeps its SkyLook default, such as the curve of 0.6 under overcast.
SkyLook lookFor(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    SkyLook look;
    switch (scene.skyKind) {
    case SceneSky::clear:
    case SceneSky::cloudy:
        look.zenith = jitter(rng, {0.16f, 0.36f, 0.78f}, 0.12f);
        look.horizon = jitter(rng, {0.70f, 0.80f, 0.93f}, 0.06f);
        look.curve = uniform(rng, 0.4f, 0.8f);
        look.light = jitter(rng, {1.0f, 0.98f, 0.93f}, 0.05f);
        break;
    case SceneSky::overcast: {
        // One grey level drives both ends, so the sky stays nearly flat: 0.8 gives a zenith factor
        // of 0.68 to 0.82 and a horizon factor of 0.8 to 0.9.
        const float grey = uniform(rng, 0.62f, 0.9f);
        const Colour tint = jitter(rng, {1.0f, 1.0f, 1.03f}, 0.03f);
        look.zenith = (tint * grey) * uniform(rng, 0.85f, 1.02f);
        look.horizon = tint * std::min(1.0f, grey * uniform(rng, 1.0f, 1.12f));
        look.light = Colour(0.8f, 0.8f, 0.82f) * uniform(rng, 0.8f, 1.0f);
        break;
    }
    case SceneSky::hazy:
        look.zenith = jitter(rng, {0.62f, 0.72f, 0.86f}, 0.05f);
        look.horizon = jitter(rng, {0.86f, 0.87f, 0.88f}, 0.04f);
        look.curve = uniform(rng, 0.6f, 1.2f);
        look.light = jitter(rng, {0.92f, 0.9f, 0.86f}, 0.05f);
        break;
    case SceneSky::sunset:
        look.zenith = jitter(rng, {0.13f, 0.16f, 0.38f}, 0.15f);
        look.middle = jitter(rng, {0.62f, 0.38f, 0.45f}, 0.15f);
        look.horizon = jitter(rng, {1.0f, 0.62f, 0.28f}, 0.08f);
        // Without this flag gradientAt would ignore both the middle colour and its height.
        look.useMiddle = true;
        look.middleHeight = uniform(rng, 0.25f, 0.45f);
        look.curve = uniform(rng, 0.5f, 0.9f);
        look.light = jitter(rng, {0.55f, 0.4f, 0.3f}, 0.15f);
        break;
    case SceneSky::dusk:
        look.zenith = jitter(rng, {0.05f, 0.08f, 0.2f}, 0.2f);
        look.horizon = chance(rng, 0.5f) ? jitter(rng, {0.42f, 0.32f, 0.32f}, 0.15f)
                                         : jitter(rng, {0.22f, 0.28f, 0.45f}, 0.15f);
        look.curve = uniform(rng, 0.35f, 0.7f);
        look.light = jitter(rng, {0.2f, 0.2f, 0.25f}, 0.2f);
        break;
    case SceneSky::night:
        // As a camera in night mode exposes it: the sky a deep blue (or the murky
        // glow over a city), the ground dim but readable.
        look.zenith = chance(rng, 0.7f) ? jitter(rng, {0.06f, 0.09f, 0.2f}, 0.3f) : jitter(rng, {0.12f, 0.1f, 0.1f}, 0.3f);
        look.horizon = jitter(rng, {0.26f, 0.21f, 0.19f}, 0.3f);
        look.curve = uniform(rng, 0.3f, 0.6f);
        look.light = jitter(rng, {0.16f, 0.16f, 0.2f}, 0.3f);
        scene.artificialLight = true;
        break;
    }
    return look;
}

// The centre may lie outside the frame, since each pixel only measures its distance to it. The
// radius must not be zero. Sums may pass 1.0 here; paintSky caps them at the end.
void addSunGlow(Scene &scene, cv::Mat3f &sky, cv::Point2f sun, float radius, Colour tint, float strength)
{
    for (int y = 0; y < sky.rows; ++y) {
        Colour *row = sky.ptr<Colour>(y);
        for (int x = 0; x < sky.cols; ++x) {
            const float d = std::hypot(float(x) - sun.x, float(y) - sun.y);
            // A tight core plus a wide halo, with weights adding up to 1 so that the centre gets
            // exactly `strength`. One radius out about 0.49 of it is left, four radii out about
            // 0.11, nearly all from the halo.
            const float glow = strength * (std::exp(-(d * d) / (radius * radius)) * 0.7f + std::exp(-d / (4 * radius)) * 0.3f);
            row[x] += tint * glow;
        }
    }
    (void)scene;
}

// Cumulus: fuzzy-edged heaps with bright tops and grey undersides.
void addCumulus(Scene &scene, cv::Mat3f &sky, float elevationSpan, Colour sunlit, Colour shadow)
{
    cv::RNG &rng = scene.rng;
    const float cells = uniform(rng, 2.5f, 6.0f);
    const cv::Mat1f density = fractalNoise(scene.size, rng, cells, cells * uniform(rng, 1.2f, 2.2f), 6, 0.55f);
    const cv::Mat1f detail = fractalNoise(scene.size, rng, cells * 6, cells * 8, 3, 0.5f);
    const float threshold = uniform(rng, 0.46f, 0.62f);
    const float softness = uniform(rng, 0.04f, 0.14f);
    const float opacity = uniform(rng, 0.75f, 1.0f);
    // The distance in rows for comparing densities grows with the picture: 8 rows at a height of
    // 512, never fewer than 2.
    const int lift = std::max(2, scene.size.height / 60);
    for (int y = 0; y < sky.rows; ++y) {
        const float elevation = (scene.horizon - float(y)) / elevationSpan;
        const float fade = smoothstep(-0.02f, 0.12f, elevation); // clouds thin out toward the horizon
        Colour *row = sky.ptr<Colour>(y);
        for (int x = 0; x < sky.cols; ++x) {
            const float d = density(y, x);
            // Density up to the threshold leaves the sky bare and density past threshold +
            // softness gives full cover, so softness sets the width of the fuzzy edge.
            const float cover = smoothstep(threshold, threshold + softness, d) * fade * opacity;
            if (cover <= 0.0f)
                continue;
            // Lit from above: where density grows upward the cloud faces the sun.
            const float above = density(std::max(0, y - lift), x);
            const float lit = std::clamp(0.6f + (above - d) * 6.0f + (detail(y, x) - 0.5f) * 0.6f, 0.0f, 1.0f);
            const Colour cloud = mix(shadow, sunlit, lit);
            row[x] = mix(row[x], cloud, cover);
        }
    }
}

// Stratus bands, stretched along the horizon.
void addStratus(Scene &scene, cv::Mat3f &sky, float elevationSpan, Colour lit, Colour dark, float amount)
{
    cv::RNG &rng = scene.rng;
    // Far fewer noise cells across than down is what stretches the bands sideways.
    const cv::Mat1f bands = fractalNoise(scene.size, rng, uniform(rng, 1.5f, 3.0f), uniform(rng, 8.0f, 16.0f), 5, 0.55f);
    const cv::Mat1f shade = fractalNoise(scene.size, rng, 8, 20, 3, 0.5f);
    const float threshold = uniform(rng, 0.5f, 0.62f);
    for (int y = 0; y < sky.rows; ++y) {
        const float elevation = (scene.horizon - float(y)) / elevationSpan;
        const float fade = smoothstep(0.0f, 0.08f, elevation);
        Colour *row = sky.ptr<Colour>(y);
        for (int x = 0; x < sky.cols; ++x) {
            // `amount` limits the cover: at 0.3 even the densest band replaces only 30% of the sky
            // behind it.
            const float cover = smoothstep(threshold, threshold + 0.12f, bands(y, x)) * fade * amount;
            if (cover > 0.0f)
                row[x] = mix(row[x], mix(dark, lit, shade(y, x)), cover);
        }
    }
}

void addStars(Scene &scene, cv::Mat3f &sky, float elevationSpan)
{
    cv::RNG &rng = scene.rng;
    // Scales with the area: 768 x 512 gives 262 to 1310 tries. Fewer stars appear, as those near
    // or below the horizon are dropped.
    const int count = scene.size.area() / uniformInt(rng, 300, 1500);
    for (int i = 0; i < count; ++i) {
        const int x = uniformInt(rng, 0, sky.cols - 1);
        const int y = uniformInt(rng, 0, sky.rows - 1);
        const float elevation = (scene.horizon - float(y)) / elevationSpan;
        if (elevation < 0.05f)
            continue;
        // The cube makes most stars faint: a draw of 0.5 gives 0.16, and only draws above about
        // 0.85 pass the 0.6 needed for the larger shape below.
        const float brightness = std::pow(uniform(rng, 0.0f, 1.0f), 3.0f) * 0.9f + 0.05f;
        sky(y, x) += Colour(1.0f, 1.0f, 1.0f) * brightness;
        // Bright stars spill into the pixels to the right and below, so both neighbours must be
        // inside the frame.
        if (brightness > 0.6f && x + 1 < sky.cols && y + 1 < sky.rows) {
            sky(y, x + 1) += Colour(0.5f, 0.5f, 0.55f) * brightness;
            sky(y + 1, x) += Colour(0.5f, 0.5f, 0.55f) * brightness;
        }
    }
    if (chance(rng, 0.4f)) { // the moon
        const cv::Point2f moon(uniform(rng, 0.1f, 0.9f) * float(sky.cols), uniform(rng, 0.05f, 0.3f) * float(sky.rows));
        const float radius = float(scene.size.width) * uniform(rng, 0.008f, 0.018f);
        // The glow comes first because the disc is then painted over it in a flat colour.
        addSunGlow(scene, sky, moon, radius * 4, Colour(0.15f, 0.16f, 0.2f), 0.4f);
        cv::circle(sky, moon, int(radius), cv::Scalar(0.92, 0.92, 0.86), cv::FILLED, cv::LINE_AA);
    }
}

} // namespace

void paintSky(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    const SkyLook look = lookFor(scene);
    // The height that counts as elevation 1. The lower limit keeps the gradient from being
    // squeezed when the horizon is high in the frame: at 0.3 of the height, the top row only
    // reaches 0.3 / 0.35 = 0.86.
    const float span = std::max(scene.horizon, 0.35f * float(scene.size.height));
    // A slight brightness slope across the frame: 0.12 gives a factor of 0.94 at the left edge and
    // nearly 1.06 at the right.
    const float sideways = uniform(rng, -0.12f, 0.12f);

    cv::Mat3f sky(scene.size);
    for (int y = 0; y < sky.rows; ++y) {
        const Colour base = gradientAt(look, (scene.horizon - float(y)) / span);
        Colour *row = sky.ptr<Colour>(y);
        for (int x = 0; x < sky.cols; ++x)
            row[x] = base * (1.0f + sideways * (float(x) / float(sky.cols) - 0.5f));
    }

    const float w = float(scene.size.width);
    const float h = float(scene.size.height);
    switch (scene.skyKind) {
    case SceneSky::clear:
        if (chance(rng, 0.5f))
            addSunGlow(scene, sky, {uniform(rng, -0.2f, 1.2f) * w, uniform(rng, -0.3f, 0.4f) * h},
                       w * uniform(rng, 0.05f, 0.2f), {0.5f, 0.45f, 0.35f}, uniform(rng, 0.2f, 0.6f));
        if (chance(rng, 0.3f))
            addStratus(scene, sky, span, {0.95f, 0.95f, 0.97f}, {0.8f, 0.84f, 0.9f}, uniform(rng, 0.2f, 0.5f));
        break;
    case SceneSky::cloudy:
        addCumulus(scene, sky, span, jitter(rng, {0.97f, 0.97f, 0.96f}, 0.03f), jitter(rng, {0.55f, 0.58f, 0.65f}, 0.1f));
        break;
    case SceneSky::overcast: {
        const cv::Mat1f mottle = fractalNoise(scene.size, rng, uniform(rng, 2, 5), uniform(rng, 3, 8), 5, 0.55f);
        const float depth = uniform(rng, 0.08f, 0.25f);
        // Noise of 0.5 leaves a pixel as it is; 0.9 at a depth of 0.25 brightens it by 10%.
        for (int y = 0; y < sky.rows; ++y)
            for (int x = 0; x < sky.cols; ++x)
                sky(y, x) *= 1.0f + (mottle(y, x) - 0.5f) * depth;
        break;
    }
    case SceneSky::hazy:
        addSunGlow(scene, sky, {uniform(rng, 0.0f, 1.0f) * w, uniform(rng, -0.1f, 0.4f) * h}, w * uniform(rng, 0.1f, 0.3f),
                   {0.3f, 0.28f, 0.22f}, uniform(rng, 0.1f, 0.4f));
        break;
    case SceneSky::sunset: {
        // The sun sits on the horizon or up to 0.15 of the height above it. With a horizon far
        // below the frame it is out of view, and only its glow can reach in.
        const cv::Point2f sun(uniform(rng, 0.1f, 0.9f) * w, scene.horizon - uniform(rng, 0.0f, 0.15f) * h);
        addSunGlow(scene, sky, sun, w * uniform(rng, 0.04f, 0.12f), {1.0f, 0.75f, 0.4f}, uniform(rng, 0.4f, 0.9f));
        addStratus(scene, sky, span, jitter(rng, {1.0f, 0.55f, 0.35f}, 0.1f), jitter(rng, {0.3f, 0.18f, 0.28f}, 0.2f),
                   uniform(rng, 0.4f, 1.0f));
        break;
    }
    case SceneSky::dusk:
        if (chance(rng, 0.5f))
            addStratus(scene, sky, span, jitter(rng, {0.35f, 0.25f, 0.3f}, 0.2f), jitter(rng, {0.06f, 0.06f, 0.1f}, 0.2f),
                       uniform(rng, 0.3f, 0.8f));
        break;
    case SceneSky::night:
        addStars(scene, sky, span);
        break;
    }

    cv::min(sky, 1.0, sky);
    scene.sky = sky;
    // A deep copy, so that painting on scene.colour leaves scene.sky intact.
    scene.colour = sky.clone();
    // All zero means that everything is still sky; makeSkyScene later reads each nonzero pixel as
    // ground.
    scene.ground = cv::Mat1b::zeros(scene.size);
    // Elevation 0 yields the plain horizon colour, without glow, clouds or the sideways slope.
    scene.horizonColour = gradientAt(look, 0.0f);
    scene.light = look.light;
}

} // namespace scenes
