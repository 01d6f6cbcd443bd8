#pragma once

// A clear-sky model: Rayleigh and aerosol (Mie) scattering with ozone absorption over
// a spherical Earth, single scattering plus an isotropic multiple-scattering term, all
// tabulated once per sun position. Radiance is in units of the solar irradiance at the
// top of the atmosphere, so a sky and its sun, clouds and stars share one scale.

#include "SkyMath.h"

#include <vector>

namespace skygen {

inline constexpr float kEarthRadiusKm = 6360.0f;
inline constexpr float kAtmosphereTopKm = 6420.0f;
// Angular radius of the sun (and the moon), radians.
inline constexpr float kSunAngularRadius = 0.00465f;

struct AtmosphereSettings {
    float haze = 1.0f;          // aerosol amount; 1 is clear continental air, 4 is thick haze
    float mieG = 0.76f;         // forward scattering of the aerosol (the sun's aureole)
    float ozone = 1.0f;         // ozone amount; its absorption keeps twilight skies blue
    float groundAlbedo = 0.2f;
    float observerAltitudeKm = 0.1f;
};

// How much air lies between the viewer and a point along one view ray: its
// transmittance and the share of the ray's sky light that is scattered in front of it.
struct AirPath {
    Vec3 transmittance{1.0f};
    Vec3 scatteredShare{0.0f};
};

class Atmosphere
{
public:
    Atmosphere(const AtmosphereSettings &settings, Vec3 sunDirection);

    [[nodiscard]] Vec3 sunDirection() const { return m_sun; }
    [[nodiscard]] const AtmosphereSettings &settings() const { return m_settings; }

    // Sky radiance toward dir (unit vector, y up), without the sun's disc.
    [[nodiscard]] Vec3 skyRadiance(Vec3 dir) const;
    // Radiance of the sun's disc toward dir: zero outside it, limb darkened, dimmed by
    // the air in front.
    [[nodiscard]] Vec3 sunDiscRadiance(Vec3 dir) const;
    // Transmittance from the viewer to space along dir.
    [[nodiscard]] Vec3 viewTransmittance(Vec3 dir) const;
    // Sunlight arriving at a point at altitudeKm where the sun's zenith cosine is
    // cosSunZenith: the transmittance of the air toward the sun, fading smoothly to
    // zero as the Earth's shadow covers the disc.
    [[nodiscard]] Vec3 sunlight(float altitudeKm, float cosSunZenith) const;
    // Sunlight at a point given relative to the viewer (km; y up).
    [[nodiscard]] Vec3 sunlightAt(Vec3 offsetKm) const;
    // The air between the viewer and a point distanceKm along dir.
    [[nodiscard]] AirPath airPath(Vec3 dir, float distanceKm) const;
    // Irradiance of the whole sky on an upward-facing surface, and the irradiance the
    // lit ground sends up into a downward-facing one.
    [[nodiscard]] Vec3 skyIrradiance() const { return m_skyIrradiance; }
    [[nodiscard]] Vec3 groundIrradiance() const { return m_groundIrradiance; }

    // Distance along a ray from the viewer (elevation sine sinElevation) to the
    // altitude altitudeKm above a curved Earth; the viewer is below that altitude.
    [[nodiscard]] float distanceToAltitude(float sinElevation, float altitudeKm) const;

private:
    struct ScatterSample {
        Vec3 rayleigh;
        Vec3 mie;
        Vec3 multiple;
    };

    Vec3 opticalDepthToTop(float radius, float mu) const;
    Vec3 transmittanceLookup(float altitudeKm, float mu) const;
    Vec3 multipleScatteringLookup(float altitudeKm, float cosSunZenith) const;
    void buildTransmittance();
    void buildMultipleScattering();
    void buildSkyTable();
    void buildIrradiance();
    void buildViewTransmittance();

    AtmosphereSettings m_settings;
    Vec3 m_sun;
    Vec3 m_sunHorizontal;
    float m_observerRadius;

    std::vector<Vec3> m_transmittance; // optical depth, altitude x zenith cosine
    std::vector<Vec3> m_multiple;      // multiple-scattering transfer
    std::vector<ScatterSample> m_sky;  // per view elevation x azimuth from the sun
    std::vector<Vec3> m_view;          // viewer-to-space transmittance per elevation sine
    Vec3 m_skyIrradiance;
    Vec3 m_groundIrradiance;
};

} // namespace skygen
