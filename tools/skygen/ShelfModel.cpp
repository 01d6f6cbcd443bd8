#include "VolumeModel.h"

namespace skygen::clouds {

namespace {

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

} // namespace

std::unique_ptr<LayerModel> makeShelfModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
{
    return std::make_unique<ShelfModel>(layer, light, seed);
}

} // namespace skygen::clouds
