#include "VolumeModel.h"

namespace skygen::clouds {

namespace {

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

} // namespace

std::unique_ptr<LayerModel> makeCumulonimbusModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
{
    return std::make_unique<CumulonimbusModel>(layer, light, seed);
}

} // namespace skygen::clouds
