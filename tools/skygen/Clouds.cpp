#include "Clouds.h"

#include "Noise.h"
#include "ParallelRows.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>

namespace skygen {

namespace {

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

float phaseClouds(float mu, float spread)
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
Vec3 scatteredLight(const LightContext &light, Vec3 sunColour, float mu, float sunDepth, float heightFraction,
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

float curvedAltitude(Vec3 p, float observerAltitude)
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

// ---------------------------------------------------------------------------------
// Volumes: ray-marched densities lit by a short march toward the sun.

class VolumeModel : public LayerModel
{
public:
    using LayerModel::LayerModel;

    [[nodiscard]] LayerResult trace(const RaySample &ray) const override
    {
        float t0 = 0.0f;
        float t1 = 0.0f;
        if (!range(ray.dir, t0, t1))
            return {};
        const float observer = m_light.atmosphere->settings().observerAltitudeKm;
        const float mu = dot(ray.dir, m_light.sun);
        LayerResult result;
        float transmittance = 1.0f;
        float depthSum = 0.0f;
        float weightSum = 0.0f;
        bool haveAir = false;
        AirPath air;
        // Long steps through clear air; on meeting cloud, one step back and short steps
        // until the ray has been clear for a while. Step lengths follow the pixel's
        // footprint, which grows with distance.
        bool fine = false;
        int clearRun = 0;
        int litSteps = 0;
        float sunDepth = 0.0f;
        Vec3 sunColour{0.0f};
        float t = t0 + std::max(m_minStep * 4.0f, t0 * ray.footprint * 8.0f) * unitFloat(ray.hash);
        for (int step = 0; step < kMaxSteps && t < t1 && transmittance > 0.02f; ++step) {
            const float footprint = t * ray.footprint;
            const float coarse = std::max(m_minStep * 4.0f, footprint * 6.0f);
            const Vec3 p = ray.dir * t;
            const float h = curvedAltitude(p, observer);
            const float dt = fine ? std::max(m_minStep, footprint * 1.5f * fineStride(h)) : coarse;
            float skip = 0.0f;
            // Long steps ask a widened, coarse version of the cloud, so that thin parts
            // between two samples are not stepped over.
            const float d = density(p, h, fine ? footprint : kProbe, &skip);
            if (!fine) {
                if (d > 0.0f) {
                    fine = true;
                    clearRun = 0;
                    // A fresh random phase for the short steps: where many rays enter at
                    // the same flat base, a common phase would draw contour bands.
                    const float fineStep = std::max(m_minStep, footprint * 1.5f);
                    t = std::max(t0, t - coarse) + fineStep * unitFloat(hash32(ray.hash + std::uint32_t(step)));
                } else {
                    t += std::max(coarse, skip);
                }
                continue;
            }
            if (d <= 0.0f) {
                if (++clearRun > 6)
                    fine = false;
                t += dt;
                continue;
            }
            clearRun = 0;
            // Thin media (rain, wisps) need no short steps: stretch them toward the long
            // step as the density falls.
            const float thin = saturate(1.0f - d / 0.15f);
            const float stride = dt + (coarse - dt) * thin * thin;
            if (!haveAir) {
                air = m_light.atmosphere->airPath(ray.dir, t * m_airReach);
                haveAir = true;
            }
            const float alpha = 1.0f - std::exp(-d * m_sigma * stride);
            // Light changes slowly between neighbouring short steps: march toward the
            // sun on every other one (always on the first, which shows most).
            if (litSteps++ % 2 == 0) {
                sunDepth = lightDepth(p, h) + smallShadow(p, h, footprint);
                sunColour = sunColourAt(p);
            }
            const Vec3 source = scatteredLight(m_light, sunColour, mu, sunDepth, heightFraction(p, h), ambientShade(p, h),
                                                m_multipleFalloff);
            const Vec3 seen = source * air.transmittance + ray.skyBehind * air.scatteredShare;
            result.radiance += seen * (transmittance * alpha);
            depthSum += t * transmittance * alpha;
            weightSum += transmittance * alpha;
            transmittance *= 1.0f - alpha;
            t += stride;
        }
        result.transmittance = transmittance;
        result.depth = weightSum > 0.0f ? depthSum / weightSum : 1e9f;
        return result;
    }

protected:
    static constexpr int kMaxSteps = 320;
    // The footprint value that asks density() for the widened probe.
    static constexpr float kProbe = -1.0f;

    // Density 0…1 at p (relative to the viewer, km) of altitude h, for a pixel covering
    // footprint km there (0 = coarse shape only, for lighting; kProbe = a widened shape
    // for long steps). Where it is clear, `skip` may be set to a distance (km) within
    // which there is certainly no cloud, so the march can jump over it.
    virtual float density(Vec3 p, float h, float footprint, float *skip) const = 0;
    virtual bool range(Vec3 dir, float &t0, float &t1) const
    {
        if (dir.y <= -0.02f)
            return false;
        t0 = m_light.atmosphere->distanceToAltitude(dir.y, m_layer.baseKm);
        t1 = m_light.atmosphere->distanceToAltitude(dir.y, m_layer.topKm);
        t1 = std::min(t1, t0 + m_maxSpan);
        return t0 < m_maxDistance;
    }
    virtual float heightFraction(Vec3, float h) const
    {
        return saturate((h - m_layer.baseKm) / (m_layer.topKm - m_layer.baseKm));
    }
    virtual float ambientShade(Vec3 p, float h) const { return 0.6f + 0.4f * heightFraction(p, h); }
    // How many times the usual short step the march may take at altitude h, where the
    // cloud has no detail at the pixel scale.
    virtual float fineStride(float /*h*/) const { return 1.0f; }
    // Optical depth toward the sun added by features too small for the light march,
    // for a pixel of size footprint (km) at p.
    virtual float smallShadow(Vec3 /*p*/, float /*h*/, float /*footprint*/) const { return 0.0f; }

    float lightDepth(Vec3 p, float h) const
    {
        static constexpr float kSteps[] = {0.04f, 0.1f, 0.25f, 0.6f};
        float depth = 0.0f;
        float travelled = 0.0f;
        for (float step : kSteps) {
            const float length = step * m_lightScale;
            travelled += length;
            const Vec3 q = p + m_light.sun * (travelled - 0.5f * length);
            const float hq = h + m_light.sun.y * (travelled - 0.5f * length);
            depth += density(q, hq, 0.0f, nullptr) * length;
        }
        return depth * m_sigma;
    }

    float m_sigma = 40.0f;         // extinction per km at density 1
    float m_lightScale = 1.0f;     // length of the march toward the sun
    float m_minStep = 0.02f;
    float m_maxSpan = 60.0f;
    float m_maxDistance = 220.0f;
    float m_multipleFalloff = 1.0f;
    // Scales the air between the viewer and the cloud: low heaps sit in the hazy
    // boundary layer, which veils them more than the clear-air model alone would.
    float m_airReach = 1.0f;
};

// Fair-weather cumulus and towering cumulus: a weather field says where cells stand and
// how tall they grow; the billowy volume shapes them, round on top with flat bases.
class CumulusModel : public VolumeModel
{
public:
    CumulusModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed) : VolumeModel(layer, light, seed)
    {
        const bool towering = layer.kind == CloudKind::towering;
        m_sigma = 42.0f * layer.density;
        m_shapeTile = towering ? 4.5f : 2.8f;
        m_detailTile = towering ? 0.9f : 0.6f;
        m_lightScale = towering ? 1.6f : 1.0f;
        m_erosion = towering ? 0.28f : 0.36f;
        m_domeSpan = towering ? 0.45f : 0.55f;
        m_shoulder = towering ? 0.4f : 0.3f;
        // The towers' larger lobes would read as blotches at full strength.
        m_lobeShadow = towering ? 20.0f : 30.0f;
        m_multipleFalloff = 2.0f;
        m_airReach = 2.6f;
        m_weather.build([this](float x, float z) { return weatherAt(x, z); }, m_pixelAngle);
    }

protected:
    float weatherAt(float x, float z) const
    {
        float u = 0.0f;
        float v = 0.0f;
        windFrame(x, z, u, v);
        const float scale = m_layer.scaleKm;
        // One heap per cell, of a size that varies from cell to cell and with a patchy
        // larger-scale field, so clouds stand apart with blue between them.
        const float cu = u / (scale * m_layer.stretch) + m_offsetX;
        const float cv = v / scale + m_offsetZ;
        const float cellular = 1.0f - skygen::cellular(cu * 1.3f, cv * 1.3f, m_cellSeed);
        const float patches = m_noise.fbm(cu * 0.35f, cv * 0.35f, 2.0f) * 0.5f + 0.5f;
        const float lumpy = m_noise.fbm(cu * 2.0f + 7.0f, cv * 2.0f, 2.0f) * 0.5f + 0.5f;
        const float n = cellular * (0.55f + 0.9f * patches) * (0.8f + 0.4f * lumpy);
        const float threshold = 0.95f - 0.7f * saturate(m_layer.coverage);
        return n - threshold;
    }

    // Each small lobe shades the ones behind it: where the smoothed lobe field rises
    // toward the sun, the point lies in a crease or behind a bulge. The smoothed field
    // varies gently, where a march through the thresholded cloud would speckle.
    float smallShadow(Vec3 p, float h, float footprint) const override
    {
        const float weight = saturate(1.5f - footprint / (m_shapeTile * 0.013f));
        if (weight <= 0.0f)
            return 0.0f;
        const auto &soft = CloudVolumes::instance().softShape;
        const float small = m_shapeTile * 0.31f;
        const Vec3 q = p + m_light.sun * (small * 0.06f);
        const float here = soft.sample(p.x / small + 0.37f, h / small + m_offsetY, p.z / small + 0.71f);
        const float there = soft.sample(q.x / small + 0.37f, (h + m_light.sun.y * small * 0.06f) / small + m_offsetY,
                                        q.z / small + 0.71f);
        return m_lobeShadow * weight * std::max(0.0f, there - here);
    }

    float density(Vec3 p, float h, float footprint, float *skip) const override
    {
        const float hf = (h - m_layer.baseKm) / (m_layer.topKm - m_layer.baseKm);
        if (hf <= 0.0f || hf >= 1.0f)
            return 0.0f;
        const float strength = m_weather.sample(p.x, p.z);
        if (strength <= 0.0f) {
            // The weather field changes by at most about one unit per cell width.
            if (skip)
                *skip = -strength * m_layer.scaleKm * 0.3f;
            return 0.0f;
        }
        // The cell's footprint fills quickly from its rim; its height keeps growing
        // toward the middle, so only the middle of a strong cell reaches the layer's top
        // and every heap is a dome with a flat base.
        const float w = saturate(strength / 0.3f);
        // The weather rises roughly linearly toward a cell's middle; mapping it through a
        // circle's profile turns that cone into a dome.
        const float x = saturate(strength / m_domeSpan);
        const float top = 0.1f + 0.9f * std::sqrt(x * (2.0f - x));
        // The base is level but not ruled: it sags and lifts a little from place to
        // place and fades over a short height instead of ending on a cut line.
        const float aboveBase = h - m_layer.baseKm;
        float floor = 0.0f;
        if (aboveBase < 0.25f) {
            const float sag = m_noise.fbm(p.x / 0.35f + m_offsetZ, p.z / 0.35f + m_offsetX, footprint > 0.0f ? 3.0f : 1.0f);
            floor = 0.055f + 0.05f * sag;
        }
        const float profile = smoothstep(floor, floor + 0.11f, aboveBase) * (1.0f - smoothstep(top * m_shoulder, top, hf));
        if (profile <= 0.0f)
            return 0.0f;
        const auto &volumes = CloudVolumes::instance();
        // Billows on two scales (cauliflower lobes on lobes); the smaller scale is only
        // asked where a pixel can show it.
        float shape = volumes.shape.sample(p.x / m_shapeTile + m_offsetX, h / m_shapeTile + m_offsetY,
                                           p.z / m_shapeTile + m_offsetZ);
        if (footprint > 0.0f && footprint < m_shapeTile * 0.02f) {
            const float small = m_shapeTile * 0.31f;
            const float lobes = volumes.shape.sample(p.x / small + 0.37f, h / small + m_offsetY, p.z / small + 0.71f);
            shape = mix(shape, shape * (0.6f + 0.8f * lobes), saturate(1.5f - footprint / (m_shapeTile * 0.013f)));
        }
        const float threshold = 1.0f - 0.85f * std::sqrt(w) * profile;
        if (footprint == kProbe)
            return shape > threshold - 0.12f ? 1.0f : 0.0f;
        float d = remap(shape, threshold, 1.0f, 0.0f, 1.0f);
        if (d <= 0.0f)
            return 0.0f;
        // Fine erosion only where a pixel is small enough to show it; beyond that it
        // would only sparkle.
        const float detailWeight = footprint > 0.0f ? saturate(1.4f - footprint / (m_detailTile * 0.05f)) : 0.0f;
        if (detailWeight > 0.0f) {
            const float detail = volumes.detail.sample(p.x / m_detailTile, h / m_detailTile + m_offsetY,
                                                       p.z / m_detailTile);
            // Puffy on top, wispy underneath.
            const float modifier = mix(1.0f - detail, detail, saturate(hf * 6.0f));
            d = remap(d, modifier * m_erosion * detailWeight, 1.0f, 0.0f, 1.0f);
        }
        // Weak cells and the thin outskirts of a heap stay soft and wispy; strong cores
        // end in a firm surface.
        // Lobes may push the shape past the layer's top: round them off before it, so
        // no turret ends on a flat cut.
        return saturate(d * (1.3f + 1.2f * w)) * (1.0f - smoothstep(0.82f, 1.0f, hf));
    }

    float ambientShade(Vec3 p, float h) const override
    {
        const float hf = heightFraction(p, h);
        return 0.45f + 0.55f * hf;
    }

private:
    FieldGrid m_weather;
    float m_shapeTile = 2.8f;
    float m_detailTile = 0.6f;
    float m_erosion = 0.35f;
    float m_domeSpan = 0.9f;  // weather strength at which a heap reaches the layer top
    float m_shoulder = 0.3f;  // share of its height a heap keeps its full width
    float m_lobeShadow = 30.0f;
};

float smoothUnion(float a, float b, float k)
{
    const float h = saturate(0.5f + 0.5f * (a - b) / k);
    return mix(b, a, h) + k * h * (1.0f - h);
}

// One thunderstorm: a cluster of convective turrets, the tallest rising into a flat
// anvil that spreads downwind. Built from signed distances (km, positive inside) and
// roughened by billow noise: large lobes on the towers, a smooth, fibrous anvil.
class CumulonimbusModel : public VolumeModel
{
public:
    CumulonimbusModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
        : VolumeModel(layer, light, seed)
    {
        const float azimuth = layer.azimuthDegrees * kDegree;
        m_centreX = std::sin(azimuth) * layer.distanceKm;
        m_centreZ = std::cos(azimuth) * layer.distanceKm;
        m_radius = layer.scaleKm;
        m_sigma = 45.0f * layer.density;
        m_lightScale = 3.0f;
        m_maxSpan = 160.0f;
        m_maxDistance = 320.0f;
        m_minStep = 0.05f;
        // The main tower and younger flanking turrets, upwind and to the sides.
        Random random(seed + 5U);
        const float height = layer.topKm - layer.baseKm;
        // The main tower ends inside the anvil; the overshooting dome is the anvil's.
        m_turrets.push_back({0.0f, 0.0f, m_radius, layer.topKm - 0.6f});
        for (int i = 0; i < 5; ++i) {
            const float angle = float(random.uniform(0.6, 2.6)) * (i % 2 == 0 ? 1.0f : -1.0f);
            const float reach = m_radius * float(random.uniform(0.7, 1.5));
            // Flanking line: turrets stand on the upwind side, lower the farther out.
            const float along = -std::cos(angle) * reach;
            const float across = std::sin(angle) * reach;
            const float x = along * m_windX + across * m_windZ;
            const float z = along * m_windZ - across * m_windX;
            const float turretTop = layer.baseKm + height * float(random.uniform(0.35, 0.75));
            m_turrets.push_back({x, z, m_radius * float(random.uniform(0.45, 0.7)), turretTop});
        }
        m_anvilBase = layer.baseKm + height * 0.7f;
        m_anvilLength = m_radius * 4.5f;
        m_anvilWidth = m_radius * 2.8f;
    }

protected:
    struct Turret {
        float x;
        float z;
        float radius;
        float top;
    };
    static constexpr float kNoiseReach = 1.8f;

    bool range(Vec3 dir, float &t0, float &t1) const override
    {
        // Intersect the vertical cylinder that holds the towers and the anvil.
        const float reach = m_anvilLength + m_radius * 1.5f;
        const float cx = m_centreX + m_windX * m_anvilLength * 0.4f;
        const float cz = m_centreZ + m_windZ * m_anvilLength * 0.4f;
        const float a = dir.x * dir.x + dir.z * dir.z;
        if (a < 1e-8f)
            return false;
        const float b = -(dir.x * cx + dir.z * cz);
        const float c = cx * cx + cz * cz - reach * reach;
        const float disc = b * b - a * c;
        if (disc <= 0.0f)
            return false;
        const float root = std::sqrt(disc);
        t0 = std::max(0.0f, (-b - root) / a);
        t1 = (-b + root) / a;
        const float tTop = m_light.atmosphere->distanceToAltitude(std::max(dir.y, 1e-4f), m_layer.topKm + 1.0f);
        t1 = std::min(t1, tTop);
        return t1 > t0;
    }

    // thinning, where given, receives how much the anvil's rim thins the density (1 = not).
    float signedDistance(Vec3 p, float h, float footprint, float *thinning = nullptr) const
    {
        const float base = m_layer.baseKm;
        if (h < base - 0.3f || h > m_layer.topKm + 1.0f)
            return -10.0f;
        const float dx = p.x - m_centreX;
        const float dz = p.z - m_centreZ;
        // Towers: columns with domed tops that widen slightly with height.
        float towers = -100.0f;
        for (const Turret &turret : m_turrets) {
            const float rx = dx - turret.x;
            const float rz = dz - turret.z;
            const float r = std::sqrt(rx * rx + rz * rz);
            const float capStart = turret.top - turret.radius;
            float radius = turret.radius * (0.85f + 0.15f * saturate((h - base) / (capStart - base + 0.01f)));
            // The main updraft flares out as it meets the anvil.
            if (turret.top >= m_layer.topKm - 1.0f)
                radius += turret.radius * 0.6f * smoothstep(m_anvilBase - 3.0f, m_anvilBase + 0.5f, h);
            // Flanking turrets end in domes; the main one simply runs into the anvil,
            // since a narrowing cap there would be bridged to the anvil as a thin neck.
            if (h > capStart && turret.top < m_layer.topKm - 1.0f) {
                const float y = (h - capStart) / turret.radius;
                radius *= std::sqrt(std::max(0.0f, 1.0f - y * y));
            } else if (h > turret.top) {
                radius = -1.0f;
            }
            towers = smoothUnion(towers, radius - r, m_radius * 0.4f);
        }
        // The anvil: a flat-topped plate drifting downwind, thickest above the main
        // tower, its underside rising toward the edges.
        const float along = dx * m_windX + dz * m_windZ;
        const float across = -dx * m_windZ + dz * m_windX;
        // Short on the upwind side, drawn out downwind.
        const float fromCore = along - m_anvilLength * 0.45f;
        const float ax = fromCore / (fromCore < 0.0f ? m_anvilLength * 0.55f : m_anvilLength);
        const float az = across / (m_anvilWidth * (0.55f + 0.45f * saturate(0.5f + ax)));
        // A ragged outline, and an underside that rises toward the rim so the anvil
        // thins to a wedge instead of ending in a wall. Ice spreads out from the tower
        // top in radial fibres that reach past the body, and the top runs out farther
        // than the underside, so the rim overhangs.
        const float radial = std::sqrt(ax * ax + az * az);
        const bool detailed = footprint != 0.0f;
        // The fibres only reach the outline near the rim; the angle is only needed there.
        const float fringe = detailed ? smoothstep(0.4f, 0.6f, radial) : 0.0f;
        const float angle = fringe > 0.0f ? std::atan2(az, ax) : 0.0f;
        float outline = detailed ? 0.2f * m_noise.fbm(ax * 2.0f + m_offsetX, az * 2.0f, 2.0f) : 0.0f;
        // Long fibres of uneven length: finer than the outline's lobes and drawn out
        // radially, so the rim frays instead of ending in a regular comb.
        const float fibres = fringe > 0.0f ? m_noise.fbm(angle * 19.0f + m_offsetZ, radial * 1.2f, 3.0f) : 0.5f;
        if (fringe > 0.0f)
            outline += 0.07f * fringe * fibres;
        const float top = m_layer.topKm;
        // The underside sags in broad lumps and streaks drawn out downwind, which the
        // light from below picks out.
        float underside = m_anvilBase - 0.8f + (top - m_anvilBase + 0.8f) * 0.75f * smoothstep(0.05f, 1.0f, radial);
        const float sagWeight = detailed ? 1.0f - smoothstep(underside + 0.8f, underside + 1.6f, h) : 0.0f;
        if (sagWeight > 0.0f)
            underside += sagWeight * 0.7f * m_noise.fbm(along / 9.0f + m_offsetZ, across / 4.0f + m_offsetX, 2.0f);
        const float lowness = saturate((top - h) / std::max(top - underside, 0.3f));
        const float spread = radial * (1.0f + outline) * (1.0f + 0.22f * lowness);
        const float edge = (1.0f - spread) * m_anvilWidth * 0.5f;
        float anvil = std::min(edge, std::min(top - h, h - underside));
        if (thinning) {
            // Toward the rim the ice thins out to a translucent veil combed into fibres
            // (the light toward the sun sees the veil without its fibres).
            const float rim = smoothstep(0.0f, 0.4f, 1.0f - spread);
            const float veil = rim * (0.55f + 0.45f * rim) * mix(saturate(0.75f + 1.2f * fibres), 1.0f, rim) + 0.12f;
            *thinning = mix(1.0f, saturate(veil), smoothstep(m_anvilBase - 1.0f, m_anvilBase + 0.5f, h));
        }
        // An overshooting dome above the updraft.
        const float domeRadius = (dx * dx + dz * dz) / (m_radius * m_radius * 1.4f);
        const float dome = top + 0.5f * (1.0f - domeRadius) - h;
        anvil = std::max(anvil, std::min(dome, h - (top - 1.0f)));
        float sd = smoothUnion(towers, anvil, 1.2f);
        sd = std::min(sd, (h - base) * 3.0f); // flat base
        // The noise below moves the surface by less than this; farther out it cannot
        // make cloud, and the march may jump.
        if (sd < -kNoiseReach)
            return sd;

        const auto &volumes = CloudVolumes::instance();
        // Towers boil in cauliflower lobes; the anvil is smooth, with soft streaks
        // drawn out along the wind.
        const float towerWeight = 1.0f - smoothstep(m_anvilBase - 1.5f, m_anvilBase + 0.5f, h);
        if (towerWeight > 0.0f) {
            const float big = volumes.shape.sample(p.x / 6.0f + m_offsetX, h / 6.0f, p.z / 6.0f + m_offsetZ);
            float billow = (big - 0.55f) * 2.4f;
            if (footprint > 0.0f && footprint < 0.12f) {
                const float lobes = volumes.shape.sample(p.x / 1.7f, h / 1.7f + m_offsetY, p.z / 1.7f);
                billow += (lobes - 0.55f) * 0.9f * saturate(1.5f - footprint / 0.08f);
            }
            sd += billow * towerWeight;
        }
        const float streakWeight = (1.0f - towerWeight) * smoothstep(0.5f, 1.0f, spread);
        if (streakWeight > 0.0f && footprint != 0.0f) {
            // Only ever thins the anvil: nothing may float above its flat top.
            const float streak = m_noise.fbm(along / 20.0f + m_offsetX, across / 3.0f, 3.0f);
            sd -= std::abs(streak) * 0.35f * streakWeight;
        }
        return sd;
    }

    float density(Vec3 p, float h, float footprint, float *skip) const override
    {
        float thinning = 1.0f;
        const float sd = signedDistance(p, h, footprint, &thinning);
        if (sd < -kNoiseReach) {
            if (skip)
                *skip = (-sd - kNoiseReach) * 0.6f;
            return 0.0f;
        }
        if (footprint == kProbe)
            return sd > -0.6f ? 1.0f : 0.0f;
        if (sd <= -0.3f)
            return 0.0f;
        float d = saturate(sd / 0.35f + 0.15f);
        if (d > 0.0f && footprint > 0.0f && footprint < 0.06f && h < m_anvilBase) {
            const float detail = CloudVolumes::instance().detail.sample(p.x / 0.9f, h / 0.9f, p.z / 0.9f);
            d = saturate(remap(d, detail * 0.45f * saturate(1.5f - footprint / 0.04f), 1.0f, 0.0f, 1.0f));
        }
        return d * thinning;
    }

    // The anvil is smooth at the pixel scale, and its thin rim would otherwise be
    // crossed in hundreds of short steps.
    float fineStride(float h) const override { return h > m_anvilBase ? 3.0f : 1.0f; }

    float ambientShade(Vec3, float h) const override
    {
        // Light from the sky hardly reaches the base of a deep storm.
        const float hf = saturate((h - m_layer.baseKm) / (m_layer.topKm - m_layer.baseKm));
        return mix(0.25f, 1.0f, std::sqrt(hf));
    }

private:
    float m_centreX = 0.0f;
    float m_centreZ = 40.0f;
    float m_radius = 5.0f;
    float m_anvilBase = 9.0f;
    float m_anvilLength = 25.0f;
    float m_anvilWidth = 13.0f;
    std::vector<Turret> m_turrets;
};

// The shelf at a storm's gust front: a wedge whose underside is nearly level and whose
// face rises away from the viewer in smooth horizontal tiers, with the dark storm base
// and curtains of rain behind it.
class ShelfModel : public VolumeModel
{
public:
    ShelfModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed) : VolumeModel(layer, light, seed)
    {
        const float azimuth = layer.azimuthDegrees * kDegree;
        m_frontX = std::sin(azimuth) * layer.distanceKm;
        m_frontZ = std::cos(azimuth) * layer.distanceKm;
        m_sigma = 30.0f * layer.density;
        m_lightScale = 2.0f;
        m_maxSpan = 90.0f;
        m_maxDistance = 200.0f;
        // The finest tiers are about a tenth of the layer's feature size.
        m_tierSpacing = 0.105f * layer.scaleKm;
        Random random(seed + 3U);
        for (float &phase : m_tierPhase)
            phase = float(random.uniform(0.0, 2.0 * kPi));
        m_wander.build(-300.0f, 300.0f, 0.1f, [this](float along) {
            return 1.6f * m_noise.fbm(along / 14.0f + m_offsetX, m_offsetZ, 2.0f);
        });
        for (std::size_t i = 0; i < m_tierBend.size(); ++i) {
            m_tierBend[i].build(-300.0f, 300.0f, 0.1f, [this, i](float along) {
                return 0.45f * m_noise.fbm(along / (6.0f + 4.0f * float(i)), float(i) * 3.0f, 2.0f);
            });
        }
        m_tierStrength.build(-300.0f, 300.0f, 0.1f, [this](float along) {
            return m_noise.fbm(along / 9.0f + 40.0f, m_offsetZ + 7.0f, 2.0f);
        });
        m_rain.build([this](float x, float z) {
            float behind = 0.0f;
            float along = 0.0f;
            frontFrame(Vec3(x, 0.0f, z), behind, along);
            const float curtains = m_noise.fbm(along / 3.0f + 20.0f, behind / 6.0f, 3.0f) * 0.5f + 0.5f;
            return smoothstep(0.45f, 0.75f, curtains) * smoothstep(3.0f, 8.0f, behind);
        }, m_pixelAngle);
    }

protected:
    bool range(Vec3 dir, float &t0, float &t1) const override
    {
        if (dir.y <= -0.02f)
            return false;
        t0 = 0.5f;
        t1 = m_light.atmosphere->distanceToAltitude(dir.y, m_layer.topKm);
        t1 = std::min(t1, m_maxDistance);
        return true;
    }

    // Distance behind the front line (positive away from the viewer) and along it.
    void frontFrame(Vec3 p, float &behind, float &along) const
    {
        const float dx = p.x - m_frontX;
        const float dz = p.z - m_frontZ;
        along = dx * m_windZ - dz * m_windX;
        behind = dx * m_windX + dz * m_windZ;
        // The front line wanders.
        behind += m_wander(along);
    }

    float density(Vec3 p, float h, float footprint, float *skip) const override
    {
        float behind = 0.0f;
        float along = 0.0f;
        frontFrame(p, behind, along);
        if (behind < -1.2f) {
            if (skip)
                *skip = (-behind - 1.2f) * 0.8f;
            return 0.0f;
        }
        const float depth = std::max(behind, 0.0f);
        // The base rises slowly into the storm; much faster and it would run parallel to
        // the low lines of sight, which would then graze it for tens of kilometres.
        const float base = m_layer.baseKm + 0.015f * depth - 0.15f * saturate(1.0f - depth / 1.5f);
        // The face: steep at the lip, flattening as it climbs into the storm, in stacked
        // tiers. Each tier juts out at its foot and leans back above it, so its lip
        // catches the light and the groove under the next lip lies in shade. The light
        // march asks for the tiers too: they make the shading.
        const float height = m_layer.topKm - m_layer.baseKm;
        const float face = m_layer.baseKm + height * (1.0f - std::exp(-depth * 0.22f));
        const float fade = saturate(1.0f - depth / 12.0f);
        // Tiers come and go along the front rather than running its whole length.
        const float strength = 0.35f + 0.65f * smoothstep(-0.3f, 0.35f, m_tierStrength(along));
        const float tiers = tierOffset(h, along) * fade * strength;
        const auto &volumes = CloudVolumes::instance();
        // Broad turbulent bulges on the face and lip.
        const float bulge = volumes.shape.sample(along / 6.0f + m_offsetX, h / 1.6f, behind / 2.5f + m_offsetZ) - 0.55f;
        float sd = std::min(face + tiers - h + 0.35f * bulge, h - base + 0.15f * bulge);
        sd = std::min(sd, behind + 0.4f + 0.8f * tiers + 0.6f * bulge);
        // Ragged scud hangs under the lip where the outflow lifts moist air.
        if (footprint != 0.0f && behind > -0.6f && behind < 2.5f && h < base && h > base - 0.3f) {
            // Only in stretches of the front, as loose fragments rather than a fringe.
            const float stretches = smoothstep(0.1f, 0.4f, m_tierStrength(along + 37.0f));
            const float scud = volumes.shape.sample(along / 0.8f + 3.3f, h / 0.3f, behind / 0.6f) - 0.72f;
            sd = std::max(sd, (scud * 2.0f - (base - h) * 1.5f) * stretches - 0.3f * (1.0f - stretches));
        }
        if (sd < -1.0f && h >= base) {
            if (skip)
                *skip = (-sd - 1.0f) * 0.8f;
            return 0.0f;
        }
        if (footprint == kProbe)
            return sd > -0.4f ? 1.0f : 0.0f;

        // Rain: grey curtains under the base farther back, streaked vertically.
        float rain = 0.0f;
        if (h < base && depth > 3.0f && footprint != 0.0f) {
            const float curtains = m_rain.sample(p.x, p.z);
            if (curtains > 0.0f) {
                const float streaks = m_noise.at(along / 0.3f, h / 2.0f) * 0.5f + 0.5f;
                rain = 0.035f * curtains * (0.6f + 0.4f * streaks);
            }
        }
        if (sd <= -0.25f)
            return rain;
        float d = saturate(sd / 0.25f);
        const float shape = volumes.shape.sample(along / 9.0f + m_offsetX, h / 2.5f, behind / 3.0f + m_offsetZ);
        d = saturate(remap(d, 0.6f - 0.7f * shape, 1.0f, 0.0f, 1.0f));
        if (footprint > 0.0f && footprint < 0.06f && d > 0.0f) {
            const float detail = volumes.detail.sample(along / 2.5f, h / 0.6f, behind / 1.0f);
            d = saturate(remap(d, detail * 0.3f * saturate(1.5f - footprint / 0.04f), 1.0f, 0.0f, 1.0f));
        }
        return std::max(d, rain);
    }

    float heightFraction(Vec3, float h) const override
    {
        return saturate((h - m_layer.baseKm) / (m_layer.topKm - m_layer.baseKm));
    }

    float ambientShade(Vec3 p, float h) const override
    {
        float behind = 0.0f;
        float along = 0.0f;
        frontFrame(p, behind, along);
        // Deep under the storm the light fades; the leading edge catches the open sky.
        // The groove under each lip sees little of it; the ledge above a lip, much.
        const float grooves = mix(1.0f, tierShade(h, along), saturate(1.0f - behind / 12.0f));
        // Scud below the base sees the dark underside above it, not the sky.
        const float underneath = mix(0.5f, 1.0f, smoothstep(m_layer.baseKm - 0.35f, m_layer.baseKm - 0.1f, h));
        return mix(0.9f, 0.12f, saturate(behind / 10.0f)) * mix(0.7f, 1.0f, heightFraction(p, h)) * grooves * underneath;
    }

    float sunShadowAt(Vec3 p) const override
    {
        float behind = 0.0f;
        float along = 0.0f;
        frontFrame(p, behind, along);
        // The storm's anvil overhangs the front: the leading tiers still catch a low sun
        // under its edge, the core behind them is in its shadow.
        return m_layer.sunShadow * mix(0.85f, 1.0f, smoothstep(-1.0f, 7.0f, behind));
    }

private:
    // How far (km of height) the face stands proud of its smooth slope at height h.
    float tierOffset(float h, float along) const
    {
        float offset = 0.0f;
        for (std::size_t i = 0; i < m_tierPhase.size(); ++i) {
            const float spacing = m_tierSpacing * (1.0f + 0.9f * float(i));
            float f = (h - m_layer.baseKm) / spacing + m_tierPhase[i] + m_tierBend[i](along);
            f -= std::floor(f);
            // A sawtooth with a rounded lip: out at the foot, leaning back above it.
            const float lip = smoothstep(0.0f, 0.12f, f) * (1.0f - f);
            offset += lip * 0.32f / (1.0f + 1.2f * float(i));
        }
        return offset - 0.2f;
    }

    // Share of the open sky a point of the face at height h sees, from the two largest
    // tiers: little right under a jutting lip, most on the ledge that leans back above.
    float tierShade(float h, float along) const
    {
        float shade = 1.0f;
        for (std::size_t i = 0; i < 2; ++i) {
            const float spacing = m_tierSpacing * (1.0f + 0.9f * float(i));
            float f = (h - m_layer.baseKm) / spacing + m_tierPhase[i] + m_tierBend[i](along);
            f -= std::floor(f);
            const float underLip = smoothstep(0.6f, 1.0f, f) + (1.0f - smoothstep(0.0f, 0.1f, f));
            shade *= 1.0f - (i == 0 ? 0.65f : 0.4f) * saturate(underLip);
        }
        return shade;
    }

    float m_frontX = 0.0f;
    float m_frontZ = 8.0f;
    float m_tierSpacing = 0.42f;
    std::array<float, 3> m_tierPhase{};
    FieldLine m_wander;
    std::array<FieldLine, 3> m_tierBend;
    FieldLine m_tierStrength;
    FieldGrid m_rain;
};

// ---------------------------------------------------------------------------------
// Sheets: thin layers evaluated once where the ray crosses their middle, with the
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

std::unique_ptr<LayerModel> makeLayer(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
{
    switch (layer.kind) {
    case CloudKind::cumulus:
    case CloudKind::towering:
        return std::make_unique<CumulusModel>(layer, light, seed);
    case CloudKind::cumulonimbus:
        return std::make_unique<CumulonimbusModel>(layer, light, seed);
    case CloudKind::shelf:
        return std::make_unique<ShelfModel>(layer, light, seed);
    default:
        return std::make_unique<SheetModel>(layer, light, seed);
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
    for (std::size_t i = 0; i < recipe.clouds.size(); ++i)
        layers.push_back(makeLayer(recipe.clouds[i], light, recipe.seed * 7919U + i * 104729U + 1U));

    const float footprint = camera.pixelAngle();
    const std::uint32_t seed = std::uint32_t(recipe.seed);
    parallelRows(height, [&](int y) {
        auto *radiance = image.radiance.ptr<cv::Vec3f>(y);
        auto *transmittance = image.transmittance.ptr<float>(y);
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
