#include "VolumeModel.h"

namespace skygen::clouds {

namespace {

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
        // A heap's rim follows one contour of the weather field, which on its own rises
        // straight up: where it runs along the line of sight the heap ends on a sheer
        // wall. Reading the weather a little aside, differently at every height, lets
        // the flanks bulge and lean.
        const auto &soft = CloudVolumes::instance().softShape;
        const float ws = m_flankScale;
        const float wx = p.x + m_flankReach * (soft.sample(p.x / ws + 0.13f, h / ws + m_offsetY, p.z / ws + 0.61f) - kSoftMean);
        const float wz = p.z + m_flankReach * (soft.sample(p.x / ws + 0.57f, h / ws + m_offsetY + 0.5f, p.z / ws + 0.29f) - kSoftMean);
        const float strength = m_weather.sample(wx, wz);
        if (strength <= 0.0f) {
            // The weather field changes by at most about one unit per cell width; the
            // sideways read can move by twice its reach between two points.
            if (skip)
                *skip = std::max(0.0f, -strength * m_layer.scaleKm * 0.3f - 2.0f * m_flankReach * kSoftSpan);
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
    float m_flankScale = 1.4f;  // km over which a flank changes its lean
    float m_flankReach = 1.6f;  // km per unit of the soft shape's deviation
    // The soft shape's values lie around this mean and within this distance of it.
    static constexpr float kSoftMean = 0.74f;
    static constexpr float kSoftSpan = 0.42f;
};

} // namespace

std::unique_ptr<LayerModel> makeCumulusModel(const CloudLayer &layer, const LightContext &light, std::uint64_t seed)
{
    return std::make_unique<CumulusModel>(layer, light, seed);
}

} // namespace skygen::clouds
