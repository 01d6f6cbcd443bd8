#pragma once

// Ray-marched cloud volumes lit by a short march toward the sun; each volume model
// supplies its density. For the cloud renderer only.

#include "CloudModel.h"

namespace skygen::clouds {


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

} // namespace skygen::clouds
