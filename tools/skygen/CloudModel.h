#pragma once

// What every cloud model shares: the noise volumes, the light reaching the clouds,
// one ray's sample and result, tabulated fields, and the model interface. For the
// cloud renderer only.

#include "Atmosphere.h"
#include "Noise.h"
#include "ParallelRows.h"
#include "SkyRecipe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace skygen::clouds {

// The shared, precomputed noise volumes (the same for every sky: each sky moves and
// scales its own view into them).
struct CloudVolumes {
    TiledVolume shape;
    TiledVolume detail;
    // The shape without its finest octaves: what the light toward the sun sees of the
    // small lobes (their finest creases would only speckle the lit faces).
    TiledVolume softShape;

    static const CloudVolumes &instance()
    {
        static const CloudVolumes volumes = [] {
            CloudVolumes v{TiledVolume::cloudShape(128, 0x51a7e5U), TiledVolume::cloudDetail(64, 0xde7a11U), {}};
            v.softShape = v.shape.halved().halved();
            return v;
        }();
        return volumes;
    }
};

// Light that reaches the clouds, shared by every layer.
struct LightContext {
    const Atmosphere *atmosphere = nullptr;
    Vec3 sun;
    float intensity = 1.0f;
    Vec3 ambientTop;
    Vec3 ambientBottom;
    float pixelAngle = 0.001f;
};

struct RaySample {
    Vec3 dir;
    Vec3 skyBehind;       // clear-sky radiance along the ray, without the sun
    std::uint32_t hash = 0;
    float footprint = 0.0f; // angle of one pixel, radians
};

struct LayerResult {
    Vec3 radiance{0.0f};
    float transmittance = 1.0f;
    float depth = 1e9f;
};

inline float phaseClouds(float mu, float spread)
{
    // Water droplets scatter strongly forward (the silver lining) with a weaker back
    // lobe; each higher scattering order is more even.
    return mix(phaseHG(mu, 0.82f * spread), phaseHG(mu, -0.25f * spread), 0.3f);
}

// Radiance scattered toward the viewer by a unit of cloud. Single scattering keeps the
// strong forward peak (the bright rims of a cloud seen against the sun); light that has
// scattered many times is nearly even in direction and reaches far deeper, which is
// why a sunlit cloud is brilliant and its shaded side grey rather than black. Sky and
// ground light add a soft fill, weighted by the height inside the cloud.
// falloff scales how quickly the many-times scattered light fades with depth.
inline Vec3 scatteredLight(const LightContext &light, Vec3 sunColour, float mu, float sunDepth, float heightFraction,
                    float ambientShade, float falloff = 1.0f)
{
    const float single = phaseClouds(mu, 1.0f) * std::exp(-sunDepth);
    const float multiple = 0.2f * (0.7f * std::exp(-0.12f * falloff * sunDepth) + 0.3f * std::exp(-0.035f * falloff * sunDepth))
                           * (0.8f + 0.4f * phaseClouds(mu, 0.3f) * 4.0f * kPi * 0.25f);
    const Vec3 ambient = (light.ambientTop * mix(0.3f, 1.0f, heightFraction)
                          + light.ambientBottom * mix(1.0f, 0.3f, heightFraction))
                         * (ambientShade / (2.0f * kPi));
    return (sunColour * (single + multiple) + ambient) * light.intensity;
}

inline float curvedAltitude(Vec3 p, float observerAltitude)
{
    return p.y + (p.x * p.x + p.z * p.z) * (0.5f / kEarthRadiusKm) + observerAltitude;
}

// A 2D field sampled once on a grid and read back bilinearly: a fine grid near the
// viewer and a coarse one out to the horizon. The cloud march reads the weather field
// many times per ray (and again for every step toward the sun), so tabulating it once
// per layer saves most of the render time.
class FieldGrid
{
public:
    // pixelAngle: what one pixel of the image spans (radians); a small preview needs
    // a much coarser table than a full-size sky.
    template <typename Field>
    void build(const Field &field, float pixelAngle)
    {
        const float coarsen = std::max(1.0f, pixelAngle / 0.0025f);
        m_near.fill(-45.0f, -6.0f, 45.0f, 42.0f, 0.08f * coarsen, field);
        m_far.fill(-230.0f, -6.0f, 230.0f, 240.0f, 0.3f * coarsen, field);
    }

    float sample(float x, float z) const
    {
        float value = 0.0f;
        if (m_near.sample(x, z, value) || m_far.sample(x, z, value))
            return value;
        return 0.0f;
    }

private:
    struct Grid {
        float x0 = 0.0f;
        float z0 = 0.0f;
        float cell = 1.0f;
        int columns = 0;
        int rows = 0;
        std::vector<float> values;

        template <typename Field>
        void fill(float ax0, float az0, float x1, float z1, float cellSize, const Field &field)
        {
            x0 = ax0;
            z0 = az0;
            cell = cellSize;
            columns = int((x1 - ax0) / cellSize) + 1;
            rows = int((z1 - az0) / cellSize) + 1;
            values.resize(std::size_t(columns) * std::size_t(rows));
            parallelRows(rows, [&](int row) {
                for (int column = 0; column < columns; ++column)
                    values[std::size_t(row) * std::size_t(columns) + std::size_t(column)]
                        = field(x0 + float(column) * cell, z0 + float(row) * cell);
            });
        }

        bool sample(float x, float z, float &value) const
        {
            const float fx = (x - x0) / cell;
            const float fz = (z - z0) / cell;
            if (fx < 0.0f || fz < 0.0f || fx >= float(columns - 1) || fz >= float(rows - 1))
                return false;
            const int ix = int(fx);
            const int iz = int(fz);
            const float tx = fx - float(ix);
            const float tz = fz - float(iz);
            const float *a = values.data() + std::size_t(iz) * std::size_t(columns) + std::size_t(ix);
            const float *b = a + columns;
            value = (a[0] + (a[1] - a[0]) * tx) * (1.0f - tz) + (b[0] + (b[1] - b[0]) * tx) * tz;
            return true;
        }
    };

    Grid m_near;
    Grid m_far;
};

// A 1D function tabulated over [x0, x1] and read back linearly (clamped at the ends).
class FieldLine
{
public:
    template <typename Field>
    void build(float x0, float x1, float step, const Field &field)
    {
        m_x0 = x0;
        m_step = step;
        m_values.resize(std::size_t((x1 - x0) / step) + 2);
        for (std::size_t i = 0; i < m_values.size(); ++i)
            m_values[i] = field(x0 + float(i) * step);
    }
    float operator()(float x) const
    {
        const float f = std::clamp((x - m_x0) / m_step, 0.0f, float(m_values.size() - 2));
        const auto i = std::size_t(f);
        return m_values[i] + (m_values[i + 1] - m_values[i]) * (f - float(i));
    }

private:
    float m_x0 = 0.0f;
    float m_step = 1.0f;
    std::vector<float> m_values;
};

class LayerModel
{
public:
    explicit LayerModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
        : m_layer(layer), m_light(light), m_noise(seed), m_pixelAngle(light.pixelAngle)
    {
        Random random(seed ^ 0x9e3779b97f4a7c15ULL);
        m_offsetX = float(random.uniform(-90.0, 90.0));
        m_offsetZ = float(random.uniform(-90.0, 90.0));
        m_offsetY = float(random.uniform(0.0, 1.0));
        m_cellSeed = std::uint32_t(seed >> 7);
        const float wind = layer.windDegrees * kDegree;
        m_windX = std::sin(wind);
        m_windZ = std::cos(wind);
    }
    virtual ~LayerModel() = default;
    LayerModel(const LayerModel &) = delete;
    LayerModel &operator=(const LayerModel &) = delete;

    [[nodiscard]] virtual LayerResult trace(const RaySample &ray) const = 0;

protected:
    // Horizontal coordinates turned so that u runs along the wind.
    void windFrame(float x, float z, float &u, float &v) const
    {
        u = x * m_windX + z * m_windZ;
        v = -x * m_windZ + z * m_windX;
    }

    Vec3 sunColourAt(Vec3 p) const
    {
        return m_light.atmosphere->sunlightAt(p) * (1.0f - sunShadowAt(p));
    }
    virtual float sunShadowAt(Vec3) const { return m_layer.sunShadow; }

    CloudLayer m_layer;
    LightContext m_light;
    GradientNoise m_noise;
    float m_offsetX = 0.0f;
    float m_offsetZ = 0.0f;
    float m_offsetY = 0.0f;
    float m_windX = 0.0f;
    float m_windZ = 1.0f;
    std::uint32_t m_cellSeed = 0;
    float m_pixelAngle = 0.001f;
};

// One model per family of clouds, each in its own file.
[[nodiscard]] std::unique_ptr<LayerModel> makeCumulusModel(const CloudLayer &layer, const LightContext &light,
                                                           std::uint64_t seed);
[[nodiscard]] std::unique_ptr<LayerModel> makeCumulonimbusModel(const CloudLayer &layer, const LightContext &light,
                                                                std::uint64_t seed);
[[nodiscard]] std::unique_ptr<LayerModel> makeShelfModel(const CloudLayer &layer, const LightContext &light,
                                                         std::uint64_t seed);
[[nodiscard]] std::unique_ptr<LayerModel> makeSheetModel(const CloudLayer &layer, const LightContext &light,
                                                         std::uint64_t seed);

} // namespace skygen::clouds
