/*
 * Turns a recipe into a synthetic photograph and its exact sky mask. makeSkyScene seeds one
 * generator, places the horizon, paints the sky and then the ground over it, and lets develop turn
 * the float colours into an 8-bit photo. The truth comes from the ground mask, not from the
 * finished picture, so blur and noise cannot touch it. The steps share one Scene and its
 * generator, so their order is part of the result.
 */
#include "SkyScenes.h"

#include "SceneParts.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace scenes;

QString name(SceneSky sky)
{
    // No default case, so compilers can warn when a new kind lacks a name. The text ends up in
    // scene names and in the keys of the evaluation's per-kind means.
    switch (sky) {
    case SceneSky::clear: return QStringLiteral("clear");
    case SceneSky::cloudy: return QStringLiteral("cloudy");
    case SceneSky::overcast: return QStringLiteral("overcast");
    case SceneSky::sunset: return QStringLiteral("sunset");
    case SceneSky::dusk: return QStringLiteral("dusk");
    case SceneSky::night: return QStringLiteral("night");
    case SceneSky::hazy: return QStringLiteral("hazy");
    }
    return {};
}

QString name(SceneGround ground)
{
    switch (ground) {
    case SceneGround::ridges: return QStringLiteral("ridges");
    case SceneGround::city: return QStringLiteral("city");
    case SceneGround::trees: return QStringLiteral("trees");
    case SceneGround::canopy: return QStringLiteral("canopy");
    case SceneGround::lake: return QStringLiteral("lake");
    case SceneGround::sea: return QStringLiteral("sea");
    case SceneGround::field: return QStringLiteral("field");
    case SceneGround::snow: return QStringLiteral("snow");
    case SceneGround::interior: return QStringLiteral("interior");
    case SceneGround::closeUp: return QStringLiteral("closeup");
    case SceneGround::forestFloor: return QStringLiteral("forestfloor");
    case SceneGround::wall: return QStringLiteral("wall");
    case SceneGround::snowSlope: return QStringLiteral("snowslope");
    case SceneGround::pond: return QStringLiteral("pond");
    }
    return {};
}

bool showsSky(SceneGround ground)
{
    // Relies on the order of the enum: kinds with sky must stand before `interior`, those without
    // from there on.
    return int(ground) < int(SceneGround::interior);
}

namespace {

// Where the horizon lies, as a fraction of the height, for each kind of ground.
float horizonFor(SceneGround ground, cv::RNG &rng)
{
    // Counted from the top, so 0.35 of 512 rows puts the horizon near row 179. Values above 1 lie
    // below the frame.
    switch (ground) {
    case SceneGround::ridges: return uniform(rng, 0.35f, 0.75f);
    case SceneGround::city: return uniform(rng, 0.65f, 0.92f);
    case SceneGround::trees: return uniform(rng, 0.55f, 0.85f);
    case SceneGround::canopy: return uniform(rng, 1.3f, 2.5f); // looking up: the horizon is far below the frame
    case SceneGround::lake: return uniform(rng, 0.3f, 0.55f);
    case SceneGround::sea: return uniform(rng, 0.35f, 0.7f);
    case SceneGround::field: return uniform(rng, 0.45f, 0.75f);
    case SceneGround::snow: return uniform(rng, 0.35f, 0.65f);
    // Kinds without sky still need a horizon, because paintSky runs for them too.
    default: return uniform(rng, 0.3f, 0.7f);
    }
}

// What a camera does to the light: lens blur, exposure, white balance, vignetting,
// a gentle highlight shoulder, sensor noise and 8-bit quantisation.
QImage develop(Scene &scene)
{
    cv::RNG &rng = scene.rng;
    cv::Mat3f image = scene.colour;
    // The Mat shares its data with scene.colour, so the blur changes the scene itself. An empty
    // size lets OpenCV derive the kernel from sigma.
    cv::GaussianBlur(image, image, cv::Size(), uniform(rng, 0.5f, 1.1f));

    const float exposure = uniform(rng, 0.85f, 1.15f);
    // Green stays fixed; shifting red and blue against it is enough to make the picture warmer or
    // cooler.
    const Colour balance(uniform(rng, 0.94f, 1.06f), 1.0f, uniform(rng, 0.94f, 1.06f));
    const float vignette = uniform(rng, 0.0f, 0.3f);
    const float readNoise = uniform(rng, 0.003f, 0.012f);
    const float shotNoise = uniform(rng, 0.004f, 0.02f);
    cv::Mat3f noise(image.size());
    rng.fill(noise, cv::RNG::NORMAL, 0.0f, 1.0f);
    cv::Mat1f lumaNoise(image.size());
    rng.fill(lumaNoise, cv::RNG::NORMAL, 0.0f, 1.0f);

    const float cx = float(image.cols) / 2, cy = float(image.rows) / 2;
    const float corner = std::hypot(cx, cy);
    QImage photo(image.cols, image.rows, QImage::Format_RGBX8888);
    for (int y = 0; y < image.rows; ++y) {
        uchar *out = photo.scanLine(y);
        for (int x = 0; x < image.cols; ++x) {
            const float r = std::hypot(float(x) - cx, float(y) - cy) / corner;
            // r is 0 in the centre and 1 in the corner: a vignette of 0.3 leaves 92.5% of the
            // light halfway out and 70% in the corner.
            const float gain = exposure * (1.0f - vignette * r * r);
            for (int c = 0; c < 3; ++c) {
                float v = std::max(0.0f, image(y, x)[c] * balance[c] * gain);
                // The curve joins at 0.8 with the same slope and approaches 1.0 without reaching
                // it: 1.0 becomes about 0.93.
                if (v > 0.8f) // highlight shoulder instead of a hard clip
                    v = 0.8f + 0.2f * (1.0f - std::exp(-(v - 0.8f) / 0.2f));
                // Noise grows with the root of the brightness: with both factors at 0.01, a value
                // of 0.25 gets 0.015, about 4 of 255 levels. The max above keeps sqrt off negative
                // values.
                const float sigma = readNoise + shotNoise * std::sqrt(v);
                // One part is common to the three channels, the other separate for each. As 0.6² +
                // 0.8² = 1, the total spread remains sigma.
                v += sigma * (0.6f * lumaNoise(y, x) + 0.8f * noise(y, x)[c]);
                // Noise can push a value below 0 or above 1, and without the clamp the cast to
                // uchar would wrap around.
                out[4 * x + c] = uchar(std::clamp(std::lround(v * 255.0f), 0L, 255L));
            }
            out[4 * x + 3] = 255;
        }
    }
    return photo;
}

} // namespace

SkyScene makeSkyScene(const SceneRecipe &recipe)
{
    Scene scene;
    scene.size = cv::Size(recipe.size.width(), recipe.size.height());
    // The factors keep combinations apart: sky adds at most 786, less than one step of ground, and
    // both together less than one step of seed. Seed 1 with ridges and sunset gives 1000003 + 0 +
    // 393 + 1 = 1000397. The final 1 keeps the state from being zero. Reordering either enum
    // changes the scenes; the size is not part of the seed.
    scene.rng = cv::RNG(quint64(recipe.seed) * 1000003ull + quint64(recipe.ground) * 7919ull + quint64(recipe.sky) * 131ull + 1);
    scene.skyKind = recipe.sky;
    cv::RNG &rng = scene.rng;
    scene.horizon = horizonFor(recipe.ground, rng) * float(scene.size.height);
    // Must come before the ground painters, since it creates the colour image and clears the
    // ground mask.
    paintSky(scene);

    const bool hazyAir = recipe.sky == SceneSky::hazy || recipe.sky == SceneSky::overcast;
    // Drawn for every scene, even where the painter takes no haze.
    const float haze = hazyAir ? uniform(rng, 0.4f, 0.8f) : uniform(rng, 0.1f, 0.5f);
    switch (recipe.ground) {
    case SceneGround::ridges: paintRidges(scene, haze, chance(rng, 0.5f), uniformInt(rng, 1, 3)); break;
    case SceneGround::city: paintCity(scene, haze); break;
    case SceneGround::trees: paintTrees(scene, haze); break;
    case SceneGround::canopy: paintCanopy(scene); break;
    case SceneGround::lake: paintLake(scene, haze); break;
    case SceneGround::sea: paintSea(scene); break;
    case SceneGround::field: paintField(scene, haze); break;
    case SceneGround::snow: paintSnowfield(scene, haze); break;
    case SceneGround::interior: paintInterior(scene); break;
    case SceneGround::closeUp: paintCloseUp(scene); break;
    case SceneGround::forestFloor: paintForestFloor(scene); break;
    case SceneGround::wall: paintWall(scene); break;
    case SceneGround::snowSlope: paintSnowSlope(scene); break;
    case SceneGround::pond: paintPond(scene); break;
    }

    SkyScene result;
    result.recipe = recipe;
    result.name = QStringLiteral("%1-%2-%3").arg(name(recipe.ground), name(recipe.sky)).arg(recipe.seed);
    result.photo = develop(scene);
    result.truth = QImage(recipe.size, QImage::Format_Grayscale8);
    for (int y = 0; y < scene.size.height; ++y) {
        uchar *row = result.truth.scanLine(y);
        const uchar *ground = scene.ground.ptr<uchar>(y);
        for (int x = 0; x < scene.size.width; ++x)
            row[x] = ground[x] != 0 ? 0 : 255;
    }
    return result;
}

// With the defaults this yields 154 recipes: 8 grounds with sky x 7 skies x 2 seeds, plus 6
// without sky x 7 x 1.
std::vector<SceneRecipe> benchmarkRecipes(int seedsPerPair, int firstSeed)
{
    static const QSize sizes[] = {{768, 512}, {768, 576}, {768, 432}, {512, 768}, {640, 640}};
    const SceneSky skies[] = {SceneSky::clear, SceneSky::cloudy, SceneSky::overcast, SceneSky::sunset,
                              SceneSky::dusk, SceneSky::night, SceneSky::hazy};
    std::vector<SceneRecipe> recipes;
    int variant = 0;
    // Walks the enum by value, so `pond` must remain its last entry.
    for (int g = 0; g <= int(SceneGround::pond); ++g) {
        const auto ground = SceneGround(g);
        for (SceneSky sky : skies) {
            // Scenes without sky only take their light from the sky kind: fewer of them suffice.
            const int seeds = showsSky(ground) ? seedsPerPair : std::max(1, seedsPerPair / 2);
            for (int s = 0; s < seeds; ++s) {
                // Sizes follow the position in the list, not the seed, so another seedsPerPair can
                // give the same ground, sky and seed a different size. The 5 must match the length
                // of `sizes`.
                recipes.push_back({ground, sky, quint32(firstSeed + s), sizes[variant % 5]});
                ++variant;
            }
        }
    }
    return recipes;
}
