/*
 * Renders a recipe's cloud layers into one radiance image and one transmittance image. The
 * atmosphere supplies the light the layers share, and makeLayer turns each recipe entry into a
 * model. Each pixel's view ray is traced through every model, then the results are sorted by depth
 * and composited front to back.
 */
#include "Clouds.h"

#include "CloudModel.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace skygen {

namespace {

using namespace clouds;

// Kinds without a case of their own, including any added to the enum later, become sheets.
std::unique_ptr<LayerModel> makeLayer(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
{
    switch (layer.kind) {
    case CloudKind::cumulus:
    case CloudKind::towering:
        return makeCumulusModel(layer, light, seed);
    case CloudKind::cumulonimbus:
        return makeCumulonimbusModel(layer, light, seed);
    case CloudKind::shelf:
        return makeShelfModel(layer, light, seed);
    default:
        return makeSheetModel(layer, light, seed);
    }
}

} // namespace

CloudImage renderClouds(const SkyRecipe &recipe, const Atmosphere &atmosphere, const Camera &camera)
{
    const int width = camera.width();
    const int height = camera.height();
    CloudImage image{cv::Mat(height, width, CV_32FC3, cv::Scalar::all(0.0)),
                     cv::Mat(height, width, CV_32F, cv::Scalar::all(1.0))};
    if (recipe.clouds.empty())
        return image;

    LightContext light;
    light.atmosphere = &atmosphere;
    light.sun = atmosphere.sunDirection();
    light.intensity = recipe.lightIntensity;
    light.ambientTop = atmosphere.skyIrradiance();
    light.ambientBottom = atmosphere.groundIrradiance();
    light.pixelAngle = camera.pixelAngle();

    std::vector<std::unique_ptr<LayerModel>> layers;
    // The index enters the seed so that two layers with equal settings still get different noise
    // offsets.
    for (std::size_t i = 0; i < recipe.clouds.size(); ++i)
        layers.push_back(makeLayer(recipe.clouds[i], light, recipe.seed * 7919U + i * 104729U + 1U));

    const float footprint = camera.pixelAngle();
    const std::uint32_t seed = std::uint32_t(recipe.seed);
    parallelRows(height, [&](int y) {
        auto *radiance = image.radiance.ptr<cv::Vec3f>(y);
        auto *transmittance = image.transmittance.ptr<float>(y);
        // Each row has its own buffer, refilled for every pixel because sorting loses the link
        // between position and layer.
        std::vector<LayerResult> results(layers.size());
        for (int x = 0; x < width; ++x) {
            RaySample ray;
            ray.dir = camera.direction(float(x) + 0.5f, float(y) + 0.5f);
            ray.skyBehind = atmosphere.skyRadiance(ray.dir) * recipe.lightIntensity;
            ray.hash = hash32(std::uint32_t(x), std::uint32_t(y), seed);
            ray.footprint = footprint;
            for (std::size_t i = 0; i < layers.size(); ++i)
                results[i] = layers[i]->trace(ray);
            // Nearest first.
            std::sort(results.begin(), results.end(),
                      [](const LayerResult &a, const LayerResult &b) { return a.depth < b.depth; });
            Vec3 sum{0.0f};
            float through = 1.0f;
            // A near layer with transmittance 0.25 lets 0.2 of a farther layer's 0.8 through; if
            // that one transmits 0.5, 0.125 of the sky remains.
            for (const LayerResult &r : results) {
                sum += r.radiance * through;
                through *= r.transmittance;
            }
            radiance[x] = cv::Vec3f(sum.x, sum.y, sum.z);
            transmittance[x] = through;
        }
    });
    return image;
}

} // namespace skygen
