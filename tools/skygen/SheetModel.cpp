#include "CloudModel.h"

namespace skygen::clouds {

namespace {

// Sheets (stratocumulus, altocumulus, cirrus, veils): thin layers evaluated once where the ray crosses their middle, with the
// optical depth of the slant path through them and a short look toward the sun.

class SheetModel : public LayerModel
{
public:
    SheetModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed) : LayerModel(layer, light, seed)
    {
        switch (layer.kind) {
        case CloudKind::stratocumulus: m_sigma = 14.0f; break;
        case CloudKind::altocumulus:
            m_sigma = 5.0f;
            m_coreShade = 1.0f;
            break;
        case CloudKind::cirrus: m_sigma = 1.6f; break;
        case CloudKind::veil: m_sigma = 0.5f; break;
        default: m_sigma = 22.0f; break;
        }
        m_sigma *= layer.density;
        // How far toward the sun to look for shading cloud: about one cloudlet.
        switch (layer.kind) {
        case CloudKind::stratocumulus: m_lightReach = layer.scaleKm * 0.25f; break;
        case CloudKind::altocumulus: m_lightReach = layer.scaleKm * 0.09f; break;
        case CloudKind::cirrus: m_lightReach = layer.scaleKm * 0.15f; break;
        default: m_lightReach = layer.scaleKm * 0.15f; break;
        }
    }

    [[nodiscard]] LayerResult trace(const RaySample &ray) const override
    {
        if (ray.dir.y <= -0.01f)
            return {};
        const float thickness = m_layer.topKm - m_layer.baseKm;
        const float middle = 0.5f * (m_layer.baseKm + m_layer.topKm);
        const float t = m_light.atmosphere->distanceToAltitude(std::max(ray.dir.y, 0.0f), middle);
        if (t > 400.0f)
            return {};
        const Vec3 p = ray.dir * t;
        // The slope of the ray where it crosses the layer (the Earth curves away).
        const float slope = std::max(ray.dir.y + t / kEarthRadiusKm, 0.004f);
        // A pixel's footprint on the layer, stretched toward the horizon; finer octaves
        // than that would only alias, and far cloud looks smooth anyway.
        const float footprint = t * ray.footprint * std::sqrt(1.0f / slope);
        const float d = sheetDensity(p.x, p.z, footprint);
        if (d <= 0.0f)
            return {};
        const float path = std::min(thickness / slope, 40.0f);
        const float viewDepth = m_sigma * d * path;
        const float alpha = 1.0f - std::exp(-viewDepth);

        // Toward the sun: the same layer a little way along the sun's azimuth, so the
        // side of a cloudlet that faces the sun is lit and the far side shaded.
        const Vec3 sun = m_light.sun;
        const float sunSlope = std::max(sun.y + t / kEarthRadiusKm, 0.06f);
        const float reach = std::min(thickness / sunSlope, m_lightReach);
        const float horizontal = std::hypot(sun.x, sun.z);
        const float sx = horizontal > 1e-4f ? sun.x / horizontal : 0.0f;
        const float sz = horizontal > 1e-4f ? sun.z / horizontal : 0.0f;
        const float coarse = std::max(footprint, reach * 0.2f);
        const float d1 = sheetDensity(p.x + sx * reach * 0.3f, p.z + sz * reach * 0.3f, coarse);
        const float d2 = sheetDensity(p.x + sx * reach, p.z + sz * reach, coarse);
        const float sunDepth = m_sigma * std::min(thickness / sunSlope, 2.0f * reach + thickness) * 0.5f
                               * (0.4f * d + 0.35f * d1 + 0.25f * d2);
        const float verticalDepth = m_sigma * thickness * d;

        // A sheet is seen from below: what reaches the eye is the sunlight and skylight
        // that diffused through it (less through thicker parts), the forward-scattered
        // glow near the sun, and ground light the sheet sends back down.
        auto diffuse = [](float depth) { return 1.0f / (1.0f + 0.1f * depth); };
        const float mu = dot(ray.dir, sun);
        const Vec3 sunColour = sunColourAt(p);
        // Seen from below, a thick cloudlet's core lets through far less sunlight than its
        // thin rim, the more so on the side away from the sun: that shading, filled in
        // by the blue of the sky, is what gives each cloudlet its volume.
        const float core = mix(1.0f, 0.15f, m_coreShade * (1.0f - std::exp(-0.3f * verticalDepth - 0.6f * sunDepth)));
        const float sunTerm = (phaseClouds(mu, 1.0f) * std::exp(-sunDepth) + 0.22f * diffuse(sunDepth)) * core;
        const Vec3 light = sunColour * sunTerm
                           + m_light.ambientTop * (0.3f * diffuse(verticalDepth))
                           + m_light.ambientBottom * (0.25f * (1.0f - 0.7f * saturate(m_layer.coverage))
                                                      * (1.0f - diffuse(verticalDepth)));
        const Vec3 source = light * m_light.intensity;
        const AirPath air = m_light.atmosphere->airPath(ray.dir, t);
        LayerResult result;
        result.radiance = (source * air.transmittance + ray.skyBehind * air.scatteredShare) * alpha;
        result.transmittance = 1.0f - alpha;
        result.depth = t;
        return result;
    }

private:
    float octavesFor(float featureKm, float footprint) const
    {
        // Zero octaves (the noise's mean) once even the first is finer than a pixel.
        return std::clamp(std::log2(featureKm / std::max(footprint, 1e-4f)) + 0.5f, 0.0f, 7.0f);
    }

    float sheetDensity(float x, float z, float footprint) const
    {
        float u = 0.0f;
        float v = 0.0f;
        windFrame(x, z, u, v);
        const float scale = m_layer.scaleKm;
        const float stretch = m_layer.stretch;
        const float cover = saturate(m_layer.coverage);
        switch (m_layer.kind) {
        case CloudKind::stratocumulus: {
            // Rolls across the wind broken into cells, thick in their middles, with a
            // patchy large-scale cover and a fine texture on top.
            const float patches = m_noise.fbm(u / (scale * 3.0f) + m_offsetX, v / (scale * 3.0f) + m_offsetZ, 3.0f) * 0.5f + 0.5f;
            const float cellSize = scale * 0.3f;
            const float warp = cellSize * 0.6f * m_noise.fbm(u / cellSize + 4.0f, v / cellSize, 2.0f);
            const float cell = 1.0f - cellular((u + warp) / (cellSize * stretch) + m_offsetX, (v - warp) / cellSize, m_cellSeed);
            const float fine = m_noise.fbm(u / (cellSize * 0.4f), v / (cellSize * 0.4f) + 3.1f,
                                           octavesFor(cellSize * 0.4f, footprint), 0.55f);
            const float blur = saturate(footprint / cellSize - 0.2f);
            const float n = mix(cell * cell, 0.3f, blur) * 0.55f + 0.45f * patches + 0.12f * fine;
            const float threshold = 0.75f - 0.55f * cover;
            const float body = saturate((n - threshold) / 0.4f);
            return body * body * (0.75f + 0.25f * fine);
        }
        case CloudKind::altocumulus: {
            // Rows of small cloudlets, each thickest in its middle, with ragged edges.
            // Two cell sizes mix patch by patch, and a gentle wave across the wind lines
            // the cloudlets up in the ripples of a mackerel sky.
            const float cellSize = scale * 0.07f;
            const float warpU = u + cellSize * 0.45f * m_noise.fbm(u / (cellSize * 4.0f), v / (cellSize * 4.0f), 2.0f);
            const float warpV = v + cellSize * 0.45f * m_noise.fbm(u / (cellSize * 4.0f) + 9.0f, v / (cellSize * 4.0f), 2.0f);
            const float small = 1.0f - cellular(warpU / (cellSize * stretch) + m_offsetX, warpV / cellSize + m_offsetZ, m_cellSeed);
            const float large = 1.0f - cellular(warpU / (cellSize * stretch * 1.7f) + 17.0f, warpV / (cellSize * 1.7f), m_cellSeed + 1U);
            const float sizes = smoothstep(-0.25f, 0.35f, m_noise.fbm(u / (scale * 0.6f) + 5.0f, v / (scale * 0.6f), 2.0f));
            const float cell = mix(small, large, sizes);
            const float ripple = 0.5f + 0.5f * std::sin(warpV / (cellSize * 1.25f) * 2.0f * kPi);
            const float patches = m_noise.fbm(u / (scale * 1.5f) + m_offsetX, v / (scale * 1.5f) + m_offsetZ, 3.0f) * 0.5f + 0.5f;
            // Some cloudlets grow thick, others stay thin wisps.
            const float vigour = m_noise.fbm(u / (cellSize * 2.5f) + 2.0f, v / (cellSize * 2.5f) + 7.0f, 2.0f);
            const float fine = m_noise.fbm(u / (cellSize * 0.35f), v / (cellSize * 0.35f), octavesFor(cellSize * 0.35f, footprint), 0.6f);
            const float peak = cell * cell * (1.3f + 0.6f * vigour) * (0.8f + 0.3f * ripple);
            const float amount = smoothstep(1.0f - cover - 0.2f, 1.0f - cover + 0.25f, patches);
            // A soft shoulder: thin, ragged rims around thicker middles.
            const float body = saturate(peak * (0.55f + 0.5f * amount) - 0.3f + 0.22f * fine);
            // Far away the cells merge into a smooth band rather than flicker: the band
            // carries the cells' average density, so a broad field still reaches the
            // horizon as a deck instead of ending in clear sky.
            const float blur = saturate(footprint / cellSize * 1.5f - 0.3f);
            const float average = std::max(0.0f, 0.2f * amount - 0.03f);
            return mix(body * body * 1.6f, average, blur) * amount;
        }
        case CloudKind::cirrus: {
            // Fine parallel fibres along curving flow lines, gathered into soft streaks.
            const float bend = scale * 0.35f * m_noise.fbm(u / (scale * 6.0f) + m_offsetX, v / (scale * 6.0f), 2.0f);
            const float flowV = v + bend;
            const float su = u / (scale * stretch) + m_offsetX;
            // Elongated patches of ice; inside them, streaks and very fine fibres, all
            // combed along the flow. Most of the sky stays clear.
            const float patches = m_noise.fbm(u / (scale * 4.0f) + 11.0f, v / (scale * 1.2f), 3.0f) * 0.5f + 0.5f;
            const float body = m_noise.fbm(su, flowV / (scale * 0.8f) + m_offsetZ, std::min(4.0f, octavesFor(scale * 0.8f, footprint)), 0.5f) * 0.5f + 0.5f;
            const float wisps = m_noise.fbm(su * 3.0f, flowV / (scale * 0.2f) + 5.0f, octavesFor(scale * 0.2f, footprint), 0.55f);
            const float fibres = m_noise.fbm(su * 2.0f + 3.0f, flowV / (scale * 0.04f), octavesFor(scale * 0.04f, footprint * 0.5f), 0.65f);
            const float threshold = 0.78f - 0.45f * cover;
            const float streak = saturate((patches * 0.65f + body * 0.35f + 0.12f * wisps - threshold) / 0.25f);
            const float fibrous = saturate(0.45f + 0.9f * fibres);
            return streak * streak * (0.2f + 0.8f * fibrous * fibrous) * (0.7f + 0.3f * wisps);
        }
        case CloudKind::veil: {
            const float n = m_noise.fbm(u / (scale * stretch) + m_offsetX, v / scale + m_offsetZ, octavesFor(scale, footprint));
            const float streaks = m_noise.fbm(u / (scale * stretch * 3.0f), v / (scale * 0.15f), octavesFor(scale * 0.15f, footprint));
            return saturate(cover * (0.7f + 0.3f * n + 0.15f * streaks));
        }
        default: { // overcast
            // A deck with soft lumps and rolls: thicker parts show darker from below.
            const float n = m_noise.fbm(u / (scale * stretch) + m_offsetX, v / scale + m_offsetZ, octavesFor(scale, footprint), 0.55f);
            const float lumpSize = scale * 0.25f;
            const float blur = saturate(footprint / lumpSize - 0.2f);
            const float lumps = mix(1.0f - cellular(u / (lumpSize * stretch) + m_offsetX, v / lumpSize, m_cellSeed), 0.5f, blur);
            const float fine = m_noise.fbm(u / (lumpSize * 0.3f), v / (lumpSize * 0.3f), octavesFor(lumpSize * 0.3f, footprint));
            return saturate(cover * (0.35f + 0.45f * n + 0.45f * lumps * lumps + 0.1f * fine));
        }
        }
    }

    float m_sigma = 20.0f;
    float m_lightReach = 1.0f;
    float m_coreShade = 0.0f;
};

} // namespace

std::unique_ptr<LayerModel> makeSheetModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
{
    return std::make_unique<SheetModel>(layer, light, seed);
}

} // namespace skygen::clouds
