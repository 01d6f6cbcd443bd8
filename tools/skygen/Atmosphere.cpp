/*
 * Precomputes how air, haze and ozone scatter and absorb sunlight for one sun direction and one
 * observer altitude, then answers queries by direction from the tables. Optical depth comes first;
 * sunlight at a point is derived from it and feeds the table of repeated scattering, and both feed
 * the sky table around the sun. The light reaching the ground is summed last from that sky. The
 * two-dimensional tables are filled in parallel, each row writing its own entries. Distances are
 * in kilometres, y points up, and mu is the cosine of an angle, from the vertical or between view
 * and sun.
 */
#include "Atmosphere.h"

#include "ParallelRows.h"

namespace skygen {

namespace {

// Scattering and absorption coefficients per kilometre for the red, green and blue
// channels (wavelengths about 680, 550 and 440 nm).
constexpr Vec3 kRayleighScattering{5.802e-3f, 13.558e-3f, 33.1e-3f};
// Density falls by a factor of e per scale height: at 8 km the air is down to 0.37 of its ground
// value, but haze, with 1.2 km, to about 0.0013.
constexpr float kRayleighScaleHeight = 8.0f;
constexpr float kMieScattering = 3.996e-3f;
// Extinction is scattering plus absorption, so it must not drop below kMieScattering; here 0.9 of
// the light that haze removes is scattered on.
constexpr float kMieExtinction = 4.44e-3f;
constexpr float kMieScaleHeight = 1.2f;
// Ozone's Chappuis band, averaged over each camera channel rather than sampled at one
// wavelength: it takes orange-red as much as green, which keeps twilight skies blue
// instead of magenta.
constexpr Vec3 kOzoneAbsorption{1.45e-3f, 1.3e-3f, 0.1e-3f};

// The table sizes are shared by the build functions and the lookups, which must also invert each
// other's spacing; change both sides together.
constexpr int kTransmittanceRows = 64;
constexpr int kTransmittanceColumns = 256;
constexpr int kMultipleSize = 32;
constexpr int kSkyRows = 160;
constexpr int kSkyColumns = 72;
// At -0.3 this is 0.09 * 90 = 8.1 degrees below the horizontal; skyRadiance clamps lower
// directions to the first row.
constexpr float kSkyRowMin = -0.3f; // the table's elevation parameter, s: e = sign(s) s^2 pi/2

struct Densities {
    float rayleigh;
    float mie;
    float ozone;
};

// Densities relative to each constituent's peak. Ozone is a tent: 1 at 25 km, falling to 0 at 10
// and 40 km. Altitudes below the ground count as 0, so rounding at a ground hit cannot push a
// density above 1.
Densities densitiesAt(float altitudeKm)
{
    const float h = std::max(altitudeKm, 0.0f);
    return {std::exp(-h / kRayleighScaleHeight), std::exp(-h / kMieScaleHeight),
            std::max(0.0f, 1.0f - std::abs(h - 25.0f) / 15.0f)};
}

// Solves |origin + t * dir| = top radius for the far root, with mu the cosine between the ray and
// the local vertical. The clamps absorb rounding when the start lies at the top itself.
float distanceToTop(float radius, float mu)
{
    const float d = radius * radius * (mu * mu - 1.0f) + kAtmosphereTopKm * kAtmosphereTopKm;
    return std::max(0.0f, -radius * mu + std::sqrt(std::max(d, 0.0f)));
}

// Distance to the ground, or a negative value when the ray misses it.
float distanceToGround(float radius, float mu)
{
    const float d = radius * radius * (mu * mu - 1.0f) + kEarthRadiusKm * kEarthRadiusKm;
    if (mu > 0.0f || d < 0.0f)
        return -1.0f;
    // The nearer of the two crossings, where the ray enters the sphere; the farther one lies on
    // the other side of the Earth.
    return -radius * mu - std::sqrt(d);
}

// Cosine of the zenith angle at which the horizon appears: 0 on the ground and negative above it,
// because the horizon dips as the viewer rises. Radii below the ground are treated as on it, which
// keeps the ratio at most 1.
float horizonCosine(float radius)
{
    const float ratio = kEarthRadiusKm / std::max(radius, kEarthRadiusKm);
    return -std::sqrt(std::max(0.0f, 1.0f - ratio * ratio));
}

// Integrates to 1 over the sphere, so it only redistributes light: about 0.119 straight ahead or
// back and half of that sideways.
float phaseRayleigh(float mu)
{
    return 3.0f / (16.0f * kPi) * (1.0f + mu * mu);
}

float phaseMie(float mu, float g)
{
    // Cornette-Shanks: Henyey-Greenstein with a Rayleigh-like back lobe.
    const float g2 = g * g;
    // For g = 0.8 this runs from 0.04 towards the sun to 3.24 away from it, which makes the glow
    // sharp. g must stay below 1, or it reaches zero at mu = 1.
    const float denom = 1.0f + g2 - 2.0f * g * mu;
    return 3.0f / (8.0f * kPi) * (1.0f - g2) * (1.0f + mu * mu) / ((2.0f + g2) * denom * std::sqrt(denom));
}

// Gives source * (1 - T) / extinction per channel, the exact integral when stepTransmittance is
// exp(-extinction * dt) for the same extinction. However long the step, the result stays at or
// below source / extinction. A channel with almost no extinction yields 0 instead of a division by
// zero.
Vec3 integrate(Vec3 source, Vec3 extinction, Vec3 stepTransmittance)
{
    // Energy-conserving integration of a constant source over one step.
    auto channel = [](float s, float e, float t) { return e > 1e-9f ? s * (1.0f - t) / e : 0.0f; };
    return {channel(source.x, extinction.x, stepTransmittance.x), channel(source.y, extinction.y, stepTransmittance.y),
            channel(source.z, extinction.z, stepTransmittance.z)};
}

} // namespace

Atmosphere::Atmosphere(const AtmosphereSettings &settings, Vec3 sunDirection)
    : m_settings(settings), m_sun(normalize(sunDirection)),
      m_observerRadius(kEarthRadiusKm + settings.observerAltitudeKm)
{
    // A sun straight overhead has no azimuth, and normalizing its horizontal part would divide by
    // zero; the sky is then the same all round, so a fixed direction serves.
    const float horizontal = std::hypot(m_sun.x, m_sun.z);
    m_sunHorizontal = horizontal > 1e-6f ? Vec3(m_sun.x / horizontal, 0.0f, m_sun.z / horizontal) : Vec3(0, 0, 1);
    // Keep this order: the lookups index their tables without checking that they have been filled.
    buildTransmittance();
    buildViewTransmittance();
    buildMultipleScattering();
    buildSkyTable();
    buildIrradiance();
}

// Sums densities at the midpoints of 64 equal steps and applies the coefficients and step length
// once at the end. The result is optical depth, not transmittance; transmittanceLookup takes the
// exponential.
Vec3 Atmosphere::opticalDepthToTop(float radius, float mu) const
{
    constexpr int kSteps = 64;
    const float length = distanceToTop(radius, mu);
    const float dt = length / float(kSteps);
    float rayleigh = 0.0f;
    float mie = 0.0f;
    float ozone = 0.0f;
    for (int i = 0; i < kSteps; ++i) {
        const float t = (float(i) + 0.5f) * dt;
        // Law of cosines for the distance from the Earth's centre after t kilometres, so no
        // vectors are needed.
        const float r = std::sqrt(t * t + 2.0f * radius * mu * t + radius * radius);
        const Densities d = densitiesAt(r - kEarthRadiusKm);
        rayleigh += d.rayleigh;
        mie += d.mie;
        ozone += d.ozone;
    }
    const float haze = m_settings.haze;
    return (kRayleighScattering * rayleigh + Vec3(kMieExtinction * haze * mie)
            + kOzoneAbsorption * (m_settings.ozone * ozone))
           * dt;
}

void Atmosphere::buildTransmittance()
{
    m_transmittance.resize(std::size_t(kTransmittanceRows) * kTransmittanceColumns);
    parallelRows(kTransmittanceRows, [&](int row) {
        const float xr = float(row) / float(kTransmittanceRows - 1);
        // Squaring packs rows near the ground, where density changes fastest: row 32 of 0 to 63
        // lies at only about 26% of the atmosphere's height.
        const float radius = kEarthRadiusKm + (kAtmosphereTopKm - kEarthRadiusKm) * xr * xr;
        const float muHorizon = horizonCosine(radius);
        for (int column = 0; column < kTransmittanceColumns; ++column) {
            const float xm = float(column) / float(kTransmittanceColumns - 1);
            // Columns run from the horizon to the zenith, again squared to be dense at the
            // horizon. Directions that hit the ground are not stored.
            const float mu = muHorizon + (1.0f - muHorizon) * xm * xm;
            m_transmittance[std::size_t(row) * kTransmittanceColumns + std::size_t(column)]
                = opticalDepthToTop(radius, mu);
        }
    });
}

Vec3 Atmosphere::transmittanceLookup(float altitudeKm, float mu) const
{
    const float h = std::clamp(altitudeKm, 0.0f, kAtmosphereTopKm - kEarthRadiusKm);
    const float radius = kEarthRadiusKm + h;
    const float muHorizon = horizonCosine(radius);
    // Below the horizon this returns the horizon's value, not darkness, so callers must handle
    // blocking by the Earth themselves, as sunlight and viewTransmittance do.
    mu = std::clamp(mu, muHorizon, 1.0f);
    // The square roots undo the squared spacing used in buildTransmittance.
    const float fr = std::sqrt(h / (kAtmosphereTopKm - kEarthRadiusKm)) * float(kTransmittanceRows - 1);
    const float fm = std::sqrt((mu - muHorizon) / (1.0f - muHorizon)) * float(kTransmittanceColumns - 1);
    // Stopping one short of the last row keeps r0 + 1 in range: at the top, fr = 63 gives r0 = 62
    // and tr = 1.
    const int r0 = std::min(int(fr), kTransmittanceRows - 2);
    const int m0 = std::min(int(fm), kTransmittanceColumns - 2);
    const float tr = fr - float(r0);
    const float tm = fm - float(m0);
    auto at = [&](int r, int m) { return m_transmittance[std::size_t(r) * kTransmittanceColumns + std::size_t(m)]; };
    const Vec3 depth = mix(mix(at(r0, m0), at(r0, m0 + 1), tm), mix(at(r0 + 1, m0), at(r0 + 1, m0 + 1), tm), tr);
    // Depth is interpolated before the exponential because it varies more evenly than
    // transmittance: halfway between depths 1 and 3 this gives exp(-2) = 0.135, where averaging
    // transmittances would give 0.209.
    return expNeg(depth);
}

// Sunlight arriving at a point, relative to 1 above the atmosphere: the transmittance towards the
// sun times the visible part of its disc.
Vec3 Atmosphere::sunlight(float altitudeKm, float cosSunZenith) const
{
    const float radius = kEarthRadiusKm + std::max(altitudeKm, 0.0f);
    const float muHorizon = horizonCosine(radius);
    // The disc sinks behind the horizon over about its own diameter; a slightly wider
    // ramp keeps the Earth's shadow on clouds soft.
    const float halfWidth = 1.5f * kSunAngularRadius * std::sqrt(1.0f - muHorizon * muHorizon) + 1e-4f;
    // The square root in halfWidth is the horizon's sine, which turns an angle into a change of
    // cosine. With the sun's centre exactly on the horizon, half the light remains; the added 1e-4
    // keeps the ramp from having zero width.
    const float visible = smoothstep(muHorizon - halfWidth, muHorizon + halfWidth, cosSunZenith);
    if (visible <= 0.0f)
        return Vec3(0.0f);
    return transmittanceLookup(altitudeKm, cosSunZenith) * visible;
}

// Takes an offset from the observer. Altitude and sun angle are measured from the Earth's centre,
// so a point far away at the same y is higher up and has a different local vertical.
Vec3 Atmosphere::sunlightAt(Vec3 offsetKm) const
{
    const Vec3 p{offsetKm.x, offsetKm.y + m_observerRadius, offsetKm.z};
    const float r = length(p);
    return sunlight(r - kEarthRadiusKm, dot(p, m_sun) / r);
}

void Atmosphere::buildMultipleScattering()
{
    // For each altitude and sun angle: the light scattered twice toward a point from all
    // directions, and the share f of light that the surroundings send back; repeated
    // orders sum to L2 / (1 - f).
    constexpr int kDirections = 48;
    constexpr int kSteps = 16;
    std::vector<Vec3> directions;
    directions.reserve(kDirections);
    // Turning by the golden angle while y falls in equal steps spreads the directions evenly.
    // Equal steps in y cover equal solid angles, so a plain average over the directions stands for
    // the mean over the sphere.
    const float golden = kPi * (3.0f - std::sqrt(5.0f));
    for (int i = 0; i < kDirections; ++i) {
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(kDirections);
        const float ring = std::sqrt(1.0f - y * y);
        directions.emplace_back(ring * std::cos(golden * float(i)), y, ring * std::sin(golden * float(i)));
    }
    const float haze = m_settings.haze;
    const float isotropic = 1.0f / (4.0f * kPi);
    m_multiple.resize(std::size_t(kMultipleSize) * kMultipleSize);
    parallelRows(kMultipleSize, [&](int row) {
        const float xr = float(row) / float(kMultipleSize - 1);
        const float radius = kEarthRadiusKm + (kAtmosphereTopKm - kEarthRadiusKm) * xr * xr;
        for (int column = 0; column < kMultipleSize; ++column) {
            // Linear in the cosine from -1 to 1, unlike the transmittance columns;
            // multipleScatteringLookup relies on that.
            const float muSun = -1.0f + 2.0f * float(column) / float(kMultipleSize - 1);
            // Only the sun's angle from the vertical matters to a round atmosphere, so the sun can
            // be kept in the x-y plane.
            const Vec3 sun{std::sqrt(std::max(0.0f, 1.0f - muSun * muSun)), muSun, 0.0f};
            const Vec3 origin{0.0f, radius, 0.0f};
            Vec3 secondOrder{0.0f};
            Vec3 transfer{0.0f};
            for (const Vec3 &dir : directions) {
                const float ground = distanceToGround(radius, dir.y);
                const float tMax = ground > 0.0f ? ground : distanceToTop(radius, dir.y);
                const float dt = tMax / float(kSteps);
                Vec3 throughput{1.0f};
                for (int step = 0; step < kSteps; ++step) {
                    const Vec3 p = origin + dir * ((float(step) + 0.5f) * dt);
                    const float r = length(p);
                    const Densities d = densitiesAt(r - kEarthRadiusKm);
                    const Vec3 scattering = kRayleighScattering * d.rayleigh + Vec3(kMieScattering * haze * d.mie);
                    const Vec3 extinction = kRayleighScattering * d.rayleigh + Vec3(kMieExtinction * haze * d.mie)
                                            + kOzoneAbsorption * (m_settings.ozone * d.ozone);
                    const Vec3 stepT = expNeg(extinction * dt);
                    const Vec3 source = sunlight(r - kEarthRadiusKm, dot(p, sun) / r) * scattering * isotropic;
                    secondOrder += throughput * integrate(source, extinction, stepT);
                    // The same march with light of strength 1 in place of the sun gives the share
                    // f.
                    transfer += throughput * integrate(scattering, extinction, stepT);
                    throughput *= stepT;
                }
                if (ground > 0.0f) {
                    const Vec3 p = origin + dir * ground;
                    // The ground reflects evenly in all directions: albedo / pi times the cosine
                    // of the sun's angle, dimmed by the air back to the point. A sun below the
                    // local horizontal adds nothing.
                    const float mu = dot(p, sun) / length(p);
                    secondOrder += throughput * sunlight(0.0f, mu) * (std::max(mu, 0.0f) * m_settings.groundAlbedo / kPi);
                }
            }
            // Averaging also applies the even phase function of the last scattering, 1 / (4 pi),
            // so users of this table multiply by the scattering coefficient alone.
            secondOrder = secondOrder / float(kDirections);
            transfer = transfer / float(kDirections);
            // Sum of the series 1 + f + f^2 and so on: f = 0.5 doubles the light. The cap at 0.99
            // limits the gain to 100 and keeps the divisor above zero.
            const Vec3 orders{1.0f / (1.0f - std::min(transfer.x, 0.99f)), 1.0f / (1.0f - std::min(transfer.y, 0.99f)),
                              1.0f / (1.0f - std::min(transfer.z, 0.99f))};
            m_multiple[std::size_t(row) * kMultipleSize + std::size_t(column)] = secondOrder * orders;
        }
    });
}

Vec3 Atmosphere::multipleScatteringLookup(float altitudeKm, float cosSunZenith) const
{
    const float h = std::clamp(altitudeKm, 0.0f, kAtmosphereTopKm - kEarthRadiusKm);
    const float fr = std::sqrt(h / (kAtmosphereTopKm - kEarthRadiusKm)) * float(kMultipleSize - 1);
    // Maps the cosine from -1..1 to 0..31; a sun on the horizontal gives 15.5, midway between
    // columns 15 and 16.
    const float fm = (std::clamp(cosSunZenith, -1.0f, 1.0f) * 0.5f + 0.5f) * float(kMultipleSize - 1);
    const int r0 = std::min(int(fr), kMultipleSize - 2);
    const int m0 = std::min(int(fm), kMultipleSize - 2);
    const float tr = fr - float(r0);
    const float tm = fm - float(m0);
    auto at = [&](int r, int m) { return m_multiple[std::size_t(r) * kMultipleSize + std::size_t(m)]; };
    return mix(mix(at(r0, m0), at(r0, m0 + 1), tm), mix(at(r0 + 1, m0), at(r0 + 1, m0 + 1), tm), tr);
}

void Atmosphere::buildSkyTable()
{
    // The table is laid out around the sun: rows are view elevations (dense near the
    // horizon, where colour changes fastest), columns the azimuth away from the sun.
    constexpr int kSteps = 40;
    const float sunElevationSine = m_sun.y;
    const float sunCos = std::sqrt(std::max(0.0f, 1.0f - sunElevationSine * sunElevationSine));
    // The sun is turned to azimuth 0. The sky is mirrored about the sun's vertical plane, so
    // columns for 0 to 180 degrees are enough, and skyRadiance must measure azimuth from
    // m_sunHorizontal.
    const Vec3 sun{0.0f, sunElevationSine, sunCos};
    const Vec3 origin{0.0f, m_observerRadius, 0.0f};
    const float haze = m_settings.haze;
    m_sky.resize(std::size_t(kSkyRows) * kSkyColumns);
    parallelRows(kSkyRows, [&](int row) {
        const float s = kSkyRowMin + (1.0f - kSkyRowMin) * float(row) / float(kSkyRows - 1);
        // s = 0.5 gives 22.5 degrees, so half of the rows above the horizontal cover its lowest
        // quarter.
        const float elevation = (s < 0.0f ? -1.0f : 1.0f) * s * s * kPi * 0.5f;
        for (int column = 0; column < kSkyColumns; ++column) {
            const float azimuth = kPi * float(column) / float(kSkyColumns - 1);
            const Vec3 dir{std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                           std::cos(elevation) * std::cos(azimuth)};
            const float ground = distanceToGround(m_observerRadius, dir.y);
            const float tMax = ground > 0.0f ? ground : distanceToTop(m_observerRadius, dir.y);
            ScatterSample sample{Vec3(0.0f), Vec3(0.0f), Vec3(0.0f)};
            Vec3 throughput{1.0f};
            for (int step = 0; step < kSteps; ++step) {
                // Quadratic spacing: short steps in the dense air near the viewer.
                const float u0 = float(step) / float(kSteps);
                const float u1 = float(step + 1) / float(kSteps);
                // With 40 steps the first covers 1/1600 of the ray and the last 79/1600.
                const float t0 = tMax * u0 * u0;
                const float t1 = tMax * u1 * u1;
                const float dt = t1 - t0;
                const Vec3 p = origin + dir * (0.5f * (t0 + t1));
                const float r = length(p);
                const float h = r - kEarthRadiusKm;
                const Densities d = densitiesAt(h);
                const Vec3 rayleigh = kRayleighScattering * d.rayleigh;
                const float mie = kMieScattering * haze * d.mie;
                const Vec3 extinction = rayleigh + Vec3(kMieExtinction * haze * d.mie)
                                        + kOzoneAbsorption * (m_settings.ozone * d.ozone);
                const Vec3 stepT = expNeg(extinction * dt);
                const float muSun = dot(p, sun) / r;
                const Vec3 light = sunlight(h, muSun);
                // The single-scattered parts are stored without their phase functions, and apart
                // from each other, because skyRadiance applies a different one to each.
                sample.rayleigh += throughput * integrate(light * rayleigh, extinction, stepT);
                sample.mie += throughput * integrate(light * mie, extinction, stepT);
                // Repeated scattering has lost its direction and already includes the even phase
                // function, so it is final here.
                sample.multiple += throughput
                                   * integrate(multipleScatteringLookup(h, muSun) * (rayleigh + Vec3(mie)), extinction, stepT);
                throughput *= stepT;
            }
            m_sky[std::size_t(row) * kSkyColumns + std::size_t(column)] = sample;
        }
    });
}

// Blends the four table entries around a direction and applies the phase functions. dir must have
// unit length, since its y is read as the sine of the elevation. The sun's disc is not included;
// sunDiscRadiance gives it.
Vec3 Atmosphere::skyRadiance(Vec3 dir) const
{
    const float elevation = std::asin(std::clamp(dir.y, -1.0f, 1.0f));
    const float horizontal = std::hypot(dir.x, dir.z);
    // Straight up or down the azimuth is undefined; 1 picks the column towards the sun and avoids
    // dividing by zero.
    const float cosAzimuth = horizontal > 1e-6f
                                 ? std::clamp((dir.x * m_sunHorizontal.x + dir.z * m_sunHorizontal.z) / horizontal, -1.0f, 1.0f)
                                 : 1.0f;
    const float azimuth = std::acos(cosAzimuth);
    // Inverts the signed square of buildSkyTable: 22.5 degrees gives 0.5, and a negative elevation
    // gives a negative s.
    const float s = std::sqrt(std::abs(elevation) / (kPi * 0.5f)) * (elevation < 0.0f ? -1.0f : 1.0f);
    const float fr = std::clamp((s - kSkyRowMin) / (1.0f - kSkyRowMin), 0.0f, 1.0f) * float(kSkyRows - 1);
    const float fc = azimuth / kPi * float(kSkyColumns - 1);
    const int r0 = std::min(int(fr), kSkyRows - 2);
    const int c0 = std::min(int(fc), kSkyColumns - 2);
    const float tr = fr - float(r0);
    const float tc = fc - float(c0);
    auto at = [&](int r, int c) -> const ScatterSample & { return m_sky[std::size_t(r) * kSkyColumns + std::size_t(c)]; };
    const ScatterSample &a = at(r0, c0);
    const ScatterSample &b = at(r0, c0 + 1);
    const ScatterSample &c = at(r0 + 1, c0);
    const ScatterSample &d = at(r0 + 1, c0 + 1);
    const float wa = (1.0f - tr) * (1.0f - tc);
    const float wb = (1.0f - tr) * tc;
    const float wc = tr * (1.0f - tc);
    const float wd = tr * tc;
    const Vec3 rayleigh = a.rayleigh * wa + b.rayleigh * wb + c.rayleigh * wc + d.rayleigh * wd;
    const Vec3 mie = a.mie * wa + b.mie * wb + c.mie * wc + d.mie * wd;
    const Vec3 multiple = a.multiple * wa + b.multiple * wb + c.multiple * wc + d.multiple * wd;
    // Taken from the true direction rather than the table, so the haze glow around the sun is not
    // blurred by the column spacing.
    const float mu = dot(dir, m_sun);
    return rayleigh * phaseRayleigh(mu) + mie * phaseMie(mu, m_settings.mieG) + multiple;
}

// Stars, the sun's disc and night glows all ask for it per pixel; it depends on the
// elevation alone, so it is tabulated (densely near the horizon, where it changes fast).
constexpr int kViewEntries = 2048;

void Atmosphere::buildViewTransmittance()
{
    // One extra entry stores the zenith itself, so interpolation in the last interval has both
    // ends.
    m_view.resize(kViewEntries + 1);
    for (int i = 0; i <= kViewEntries; ++i) {
        const float u = float(i) / float(kViewEntries);
        // Entry 1024 holds sine 0.25, about 14.5 degrees of elevation. Directions below the
        // horizontal are left to viewTransmittance.
        const float sine = u * u;
        m_view[std::size_t(i)] = transmittanceLookup(m_settings.observerAltitudeKm, sine);
    }
}

Vec3 Atmosphere::viewTransmittance(Vec3 dir) const
{
    if (dir.y < 0.0f) {
        // A raised observer sees some sky below the horizontal. Only rays that meet the ground are
        // black; the rest need the full lookup, as m_view starts at sine 0.
        if (distanceToGround(m_observerRadius, dir.y) > 0.0f)
            return Vec3(0.0f);
        return transmittanceLookup(m_settings.observerAltitudeKm, dir.y);
    }
    const float f = std::sqrt(std::min(dir.y, 1.0f)) * float(kViewEntries);
    const int i = std::min(int(f), kViewEntries - 1);
    return mix(m_view[std::size_t(i)], m_view[std::size_t(i) + 1], f - float(i));
}

// Radiance of the disc as seen through the air, zero outside it. It is scaled to match sunlight,
// where the whole unobstructed sun counts as 1.
Vec3 Atmosphere::sunDiscRadiance(Vec3 dir) const
{
    const float cosAngle = dot(dir, m_sun);
    const float cosRadius = std::cos(kSunAngularRadius);
    if (cosAngle < cosRadius)
        return Vec3(0.0f);
    const float angle = std::acos(std::min(cosAngle, 1.0f));
    const float rho = angle / kSunAngularRadius;
    // Darkens the disc towards its edge, from 1 at the centre to 0.4 at the rim.
    const float limb = 1.0f - 0.6f * (1.0f - std::sqrt(std::max(0.0f, 1.0f - rho * rho)));
    // The darkening averages 1 - 0.6 / 3 = 0.8 over the disc, so dividing by 0.8 restores a total
    // of 1. Change both constants together.
    const float radiance = 1.0f / (kPi * kSunAngularRadius * kSunAngularRadius) / 0.8f;
    return viewTransmittance(dir) * (radiance * limb);
}

AirPath Atmosphere::airPath(Vec3 dir, float distanceKm) const
{
    // Closed-form optical depth for exponential layers along a ray whose altitude rises
    // by its mean slope (elevation plus the Earth's curvature over the path).
    const float slope = std::max(dir.y, 0.0f) + 0.5f * distanceKm / kEarthRadiusKm;
    // Length of air at starting density that equals the path: scale height 8, slope 0.1 and
    // distance 80 give 80 * (1 - 1/e), about 50.6 km.
    auto columnDepth = [](float scaleHeight, float slopeValue, float distance) {
        const float x = distance * slopeValue / scaleHeight;
        // On a nearly level path the density hardly changes, and the formula below would divide by
        // a slope that may be zero.
        if (x < 1e-3f)
            return distance;
        return scaleHeight / slopeValue * (1.0f - std::exp(-x));
    };
    // columnDepth assumes a density of 1 at the start, so its results are scaled to the observer's
    // altitude.
    const float base = std::exp(-m_settings.observerAltitudeKm / kRayleighScaleHeight);
    const float baseMie = std::exp(-m_settings.observerAltitudeKm / kMieScaleHeight);
    const float rayleighNear = columnDepth(kRayleighScaleHeight, slope, distanceKm) * base;
    const float mieNear = columnDepth(kMieScaleHeight, slope, distanceKm) * baseMie;
    // Stands for the whole atmosphere in this direction. The curvature term is fixed at that of a
    // 300 km path, because using the 1e5 km below would make the slope far too steep.
    const float farSlope = std::max(dir.y, 0.0f) + 0.5f * 300.0f / kEarthRadiusKm;
    const float rayleighAll = columnDepth(kRayleighScaleHeight, farSlope, 1e5f) * base;
    const float mieAll = columnDepth(kMieScaleHeight, farSlope, 1e5f) * baseMie;
    const float haze = m_settings.haze;
    const Vec3 depthNear = kRayleighScattering * rayleighNear + Vec3(kMieExtinction * haze * mieNear);
    const Vec3 depthAll = kRayleighScattering * rayleighAll + Vec3(kMieExtinction * haze * mieAll);
    AirPath path;
    path.transmittance = expNeg(depthNear);
    const Vec3 all = Vec3(1.0f) - expNeg(depthAll);
    const Vec3 near = Vec3(1.0f) - path.transmittance;
    // Share of the direction's full scattered light that arises before distanceKm. Below 300 km
    // the slope is smaller than farSlope, so near can slightly exceed all; saturate holds the
    // share at 1. The floor avoids dividing by zero.
    path.scatteredShare = {saturate(near.x / std::max(all.x, 1e-6f)), saturate(near.y / std::max(all.y, 1e-6f)),
                           saturate(near.z / std::max(all.z, 1e-6f))};
    return path;
}

float Atmosphere::distanceToAltitude(float sinElevation, float altitudeKm) const
{
    const float r = m_observerRadius;
    const float target = kEarthRadiusKm + altitudeKm;
    const float b = r * sinElevation;
    // The far crossing of the sphere at that altitude, the only one ahead of an observer below it.
    // If the ray's line misses the sphere, the clamp leaves -b, the point of closest approach.
    return -b + std::sqrt(std::max(0.0f, b * b + target * target - r * r));
}

void Atmosphere::buildIrradiance()
{
    constexpr int kRings = 16;
    constexpr int kSegments = 32;
    Vec3 sky{0.0f};
    for (int ring = 0; ring < kRings; ++ring) {
        // Cosine-weighted rings over the upper hemisphere.
        const float u = (float(ring) + 0.5f) / float(kRings);
        // Even steps in the squared sine give each sample the same cosine-weighted share of the
        // hemisphere, so no weight is needed in the sum.
        const float sinElevation = std::sqrt(u);
        const float cosElevation = std::sqrt(1.0f - u);
        for (int segment = 0; segment < kSegments; ++segment) {
            const float azimuth = 2.0f * kPi * (float(segment) + 0.5f) / float(kSegments);
            sky += skyRadiance({cosElevation * std::sin(azimuth), sinElevation, cosElevation * std::cos(azimuth)});
        }
    }
    // A uniform sky of radiance 1 gives pi, the irradiance on level ground.
    m_skyIrradiance = sky * (kPi / float(kRings * kSegments));
    // skyRadiance leaves out the disc, so adding the direct sun here does not count it twice. The
    // cosine spreads it over level ground, and a sun below the horizontal adds nothing.
    const Vec3 direct = sunlight(m_settings.observerAltitudeKm, m_sun.y) * std::max(m_sun.y, 0.0f);
    // This is the light the ground sends back, with the albedo already applied but no division by
    // pi.
    m_groundIrradiance = (direct + m_skyIrradiance) * m_settings.groundAlbedo;
}

} // namespace skygen
