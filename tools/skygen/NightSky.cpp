#include "NightSky.h"

#include "ParallelRows.h"

#include <opencv2/imgproc.hpp>

namespace skygen {

namespace {

// The dark-site night sky background (airglow, about 22 magnitudes per square
// arcsecond) in units of the sun's irradiance per steradian.
constexpr float kNightBackground = 1.35e-9f;
constexpr Vec3 kAirglowColour{0.45f, 0.7f, 1.0f};
constexpr Vec3 kTownGlowColour{1.0f, 0.6f, 0.32f};

// Irradiance of a star of the given visual magnitude relative to the sun's.
float starIrradiance(float magnitude)
{
    return std::pow(10.0f, -0.4f * (magnitude + 26.74f));
}

// Linear RGB of a star from its colour index, normalised to unit luminance and kept
// gentle, as a photograph shows star colours.
Vec3 starColour(float colourIndex)
{
    const float temperature = 4600.0f * (1.0f / (0.92f * colourIndex + 1.7f) + 1.0f / (0.92f * colourIndex + 0.62f));
    const float t = temperature / 100.0f;
    float r;
    float g;
    float b;
    if (t <= 66.0f) {
        r = 1.0f;
        g = saturate((99.47f * std::log(t) - 161.12f) / 255.0f);
        b = t <= 19.0f ? 0.0f : saturate((138.52f * std::log(t - 10.0f) - 305.04f) / 255.0f);
    } else {
        r = saturate(329.7f * std::pow(t - 60.0f, -0.1332f) / 255.0f);
        g = saturate(288.12f * std::pow(t - 60.0f, -0.0755f) / 255.0f);
        b = 1.0f;
    }
    auto linear = [](float v) { return std::pow(v, 2.2f); };
    Vec3 c{linear(r), linear(g), linear(b)};
    c = mix(Vec3(1.0f), c / std::max(luminance(c), 1e-3f), 0.6f);
    return c / luminance(c);
}

} // namespace

NightSky::NightSky(const SkyRecipe &recipe, const Atmosphere &atmosphere)
    : m_recipe(recipe), m_atmosphere(atmosphere), m_noise(recipe.seed ^ 0x6a09e667f3bcc908ULL)
{
    const NightSettings &n = recipe.night;
    const Vec3 crossing = directionFromAngles(0.0f, n.milkyWayAzimuthDegrees);
    const Vec3 across = directionFromAngles(0.0f, n.milkyWayAzimuthDegrees + 90.0f);
    const float tilt = n.milkyWayTiltDegrees * kDegree;
    const Vec3 rising = across * std::cos(tilt) + Vec3(0.0f, std::sin(tilt), 0.0f);
    m_galacticPole = normalize(cross(crossing, rising));
    const float centre = n.galacticCentreDegrees * kDegree;
    m_galacticCentre = normalize(crossing * std::cos(centre) + rising * std::sin(centre));
    m_galacticSide = cross(m_galacticPole, m_galacticCentre);

    // The moon's lit limb faces the sun, which is below the horizon at night: lit from
    // the lower right.
    const Vec3 moon = atmosphere.sunDirection();
    const Vec3 right = normalize(cross(Vec3(0.0f, 1.0f, 0.0f), moon));
    const Vec3 up = cross(moon, right);
    m_moonRight = normalize(right * 0.8f - up * 0.6f);
    m_moonUp = cross(moon, m_moonRight);
}

float NightSky::milkyWay(Vec3 dir, float *core) const
{
    const float latitude = std::asin(std::clamp(dot(dir, m_galacticPole), -1.0f, 1.0f));
    const float longitude = std::atan2(dot(dir, m_galacticSide), dot(dir, m_galacticCentre));
    const float towardCentre = std::exp(-longitude * longitude / (0.7f * 0.7f));
    const float width = (5.0f + 7.0f * towardCentre) * kDegree;
    const float band = std::exp(-latitude * latitude / (width * width));
    if (core)
        *core = towardCentre * std::exp(-latitude * latitude / (0.25f * 0.25f));
    if (band < 0.01f)
        return 0.0f;
    // Star clouds: lumpy brightness along the band.
    const Vec3 q = dir * 9.0f;
    const float clouds = m_noise.fbm3(q.x + 3.0f, q.y, q.z, 5.0f, 0.55f) * 0.5f + 0.5f;
    // Dust lanes: dark, branching ridges hugging the plane (the Great Rift).
    const Vec3 r = dir * 14.0f;
    const float ridge = 1.0f - std::abs(m_noise.fbm3(r.x - 7.0f, r.y + 2.0f, r.z, 5.0f, 0.6f));
    const float laneLatitude = latitude + 1.2f * kDegree * m_noise.fbm3(q.x, q.y - 4.0f, q.z + 1.0f, 3.0f);
    const float lane = std::exp(-laneLatitude * laneLatitude / (2.2f * kDegree * 2.2f * kDegree));
    const float dust = saturate(smoothstep(0.45f, 0.85f, ridge) * 0.8f + lane * 0.8f * (0.5f + 0.5f * towardCentre));
    // Granular star clouds: countless unresolved stars give the band a fine, mottled
    // texture rather than a smooth glow.
    const Vec3 g = dir * 70.0f;
    const float grain = m_noise.fbm3(g.x, g.y + 11.0f, g.z, 3.0f, 0.6f) * 0.5f + 0.5f;
    const float brightness = (0.3f + 0.7f * towardCentre) * band * (0.1f + 1.5f * clouds * clouds * clouds)
                             * (0.45f + 1.1f * grain * grain) * (1.0f - 0.95f * dust);
    return std::max(brightness, 0.0f);
}

Vec3 NightSky::glow(Vec3 dir) const
{
    const NightSettings &n = m_recipe.night;
    if (n.airglow <= 0.0f && n.lightPollution <= 0.0f && n.milkyWay <= 0.0f)
        return Vec3(0.0f);
    const float elevation = std::max(dir.y, 0.0f);
    const Vec3 through = m_atmosphere.viewTransmittance(Vec3(dir.x, std::max(dir.y, 0.002f), dir.z));
    const float cosE = std::sqrt(1.0f - elevation * elevation);
    // Airglow brightens toward the horizon, where the line of sight crosses more of the
    // glowing layer.
    const float slant = 1.0f / std::sqrt(1.0f - 0.96f * cosE * cosE);
    Vec3 light = kAirglowColour * (kNightBackground * n.airglow * slant) * mix(Vec3(1.0f), through, 0.6f);
    const float angle = std::asin(elevation);
    light += kTownGlowColour * (kNightBackground * n.lightPollution
                                * (10.0f * std::exp(-angle / 0.06f) + 2.5f * std::exp(-angle / 0.35f)));
    if (n.milkyWay > 0.0f) {
        float core = 0.0f;
        const float band = milkyWay(dir, &core);
        const Vec3 colour = mix(Vec3(0.75f, 0.84f, 1.0f), Vec3(1.0f, 0.92f, 0.86f), saturate(core));
        // The bulge's smooth glow stays faint beside the band, or it reads as haze.
        light += colour * through * (kNightBackground * 5.0f * n.milkyWay * (band + 0.25f * core * (1.0f - 0.5f * band)));
    }
    return light;
}

Vec3 NightSky::moonDisc(Vec3 dir) const
{
    const Vec3 moon = m_atmosphere.sunDirection();
    const float cosAngle = dot(dir, moon);
    if (cosAngle < std::cos(kSunAngularRadius * 1.02f))
        return Vec3(0.0f);
    const float a = dot(dir, m_moonRight) / kSunAngularRadius;
    const float b = dot(dir, m_moonUp) / kSunAngularRadius;
    const float rr = a * a + b * b;
    if (rr >= 1.0f)
        return Vec3(0.0f);
    const Vec3 n{a, b, std::sqrt(1.0f - rr)};
    const float phaseAngle = std::acos(std::clamp(2.0f * m_recipe.moonPhase - 1.0f, -1.0f, 1.0f));
    const Vec3 lightDir{std::sin(phaseAngle), 0.0f, std::cos(phaseAngle)};
    const float lit = smoothstep(-0.02f, 0.08f, dot(n, lightDir));
    // Maria: darker patches over the bright highlands.
    const float maria = smoothstep(0.05f, 0.45f, m_noise.fbm3(n.x * 2.2f + 5.0f, n.y * 2.2f, n.z * 2.2f, 3.0f));
    const float albedo = 1.0f - 0.38f * maria;
    const float radiance = 1.0f / (kPi * kSunAngularRadius * kSunAngularRadius);
    return m_atmosphere.viewTransmittance(dir) * (radiance * m_recipe.lightIntensity * lit * albedo * 0.9f);
}

void NightSky::addStars(cv::Mat &radiance, const Camera &camera) const
{
    const NightSettings &n = m_recipe.night;
    if (n.starBrightness <= 0.0f)
        return;
    const int width = radiance.cols;
    const int height = radiance.rows;
    // The part of the sphere the frame can show: the camera's corners bound it.
    float topElevation = -1.0f;
    float sideAzimuth = 0.0f;
    for (float px : {0.0f, float(width) * 0.5f, float(width)}) {
        for (float py : {0.0f, float(height)}) {
            const Vec3 d = camera.direction(px, py);
            topElevation = std::max(topElevation, std::asin(d.y));
            sideAzimuth = std::max(sideAzimuth, std::abs(std::atan2(d.x, d.z)));
        }
    }
    const float lowSine = std::sin(-1.0f * kDegree);
    const float highSine = std::sin(std::min(topElevation + 2.0f * kDegree, kPi * 0.5f));
    sideAzimuth = std::min(sideAzimuth + 2.0f * kDegree, kPi);
    const float areaShare = (highSine - lowSine) * (2.0f * sideAzimuth) / (4.0f * kPi);

    // Counts of stars brighter than m over the whole sky grow about 2.9 times per
    // magnitude; the faintest a long exposure records is about 10.5.
    constexpr float kLimit = 10.5f;
    const float allSky = 5000.0f * std::pow(10.0f, 0.46f * (kLimit - 6.0f));
    const int plain = int(allSky * areaShare);
    const int banded = n.milkyWay > 0.0f ? int(allSky * areaShare * 3.0f * n.milkyWay) : 0;

    const float pixelSolidAngle = camera.pixelAngle() * camera.pixelAngle();
    const float scale = m_recipe.night.starBrightness / pixelSolidAngle;
    // A star's image: a sharp core about a pixel wide plus a faint halo (lens and air).
    const float sigma = std::max(0.55f, 0.5f * float(width) / 3000.0f);
    Random random(m_recipe.seed * 31U + 17U);
    auto splat = [&](Vec3 dir, float magnitude, float colourIndex) {
        float px = 0.0f;
        float py = 0.0f;
        if (!camera.project(dir, px, py) || px < -4.0f || py < -4.0f || px > float(width) + 4.0f
            || py > float(height) + 4.0f)
            return;
        const Vec3 through = m_atmosphere.viewTransmittance(Vec3(dir.x, std::max(dir.y, 0.001f), dir.z));
        const Vec3 energy = starColour(colourIndex) * through * (starIrradiance(magnitude) * scale);
        const float bright = saturate((6.0f - magnitude) / 6.0f);
        const float core = sigma * (1.0f + 0.6f * bright);
        const float halo = core * 3.5f;
        const float haloShare = 0.06f * bright;
        const int reach = int(std::ceil((haloShare > 0.0f ? halo : core) * 3.0f));
        const int cx = int(std::floor(px));
        const int cy = int(std::floor(py));
        const float coreNorm = 1.0f / (2.0f * kPi * core * core);
        const float haloNorm = 1.0f / (2.0f * kPi * halo * halo);
        for (int y = cy - reach; y <= cy + reach; ++y) {
            if (y < 0 || y >= height)
                continue;
            auto *row = radiance.ptr<cv::Vec3f>(y);
            for (int x = cx - reach; x <= cx + reach; ++x) {
                if (x < 0 || x >= width)
                    continue;
                const float dx = float(x) + 0.5f - px;
                const float dy = float(y) + 0.5f - py;
                const float r2 = dx * dx + dy * dy;
                float w = (1.0f - haloShare) * coreNorm * std::exp(-r2 / (2.0f * core * core));
                if (haloShare > 0.0f)
                    w += haloShare * haloNorm * std::exp(-r2 / (2.0f * halo * halo));
                const Vec3 add = energy * w;
                row[x] += cv::Vec3f(add.x, add.y, add.z);
            }
        }
    };
    auto randomDirection = [&] {
        const float s = float(random.uniform(lowSine, highSine));
        const float azimuth = float(random.uniform(-sideAzimuth, sideAzimuth));
        const float c = std::sqrt(1.0f - s * s);
        return Vec3(c * std::sin(azimuth), s, c * std::cos(azimuth));
    };
    auto randomMagnitude = [&] {
        const float u = float(std::max(random.uniform(), 1e-9));
        return std::max(-1.4f, kLimit + std::log10(u) / 0.46f);
    };
    auto randomColourIndex = [&] { return std::clamp(float(0.65 + 0.45 * random.normal()), -0.3f, 2.0f); };
    for (int i = 0; i < plain; ++i) {
        const Vec3 dir = randomDirection();
        const float magnitude = randomMagnitude();
        splat(dir, magnitude, randomColourIndex());
    }
    // More, fainter stars crowd into the Milky Way's star clouds.
    for (int i = 0; i < banded; ++i) {
        const Vec3 dir = randomDirection();
        const float magnitude = std::max(randomMagnitude(), 7.0f);
        const float colourIndex = randomColourIndex();
        const float accept = float(random.uniform());
        if (milkyWay(dir, nullptr) > accept * 0.9f)
            splat(dir, magnitude, colourIndex);
    }
}

Vec3 NightSky::auroraRadiance(Vec3 dir) const
{
    const AuroraSettings &a = m_recipe.aurora;
    const float horizontal = std::hypot(dir.x, dir.z);
    if (horizontal < 1e-4f || dir.z <= 0.05f)
        return Vec3(0.0f);
    const float hx = dir.x / horizontal;
    const float hz = dir.z / horizontal;
    const float tanElevation = dir.y / horizontal;
    const Vec3 green{0.12f, 1.0f, 0.38f};
    const Vec3 red{1.0f, 0.08f, 0.22f};
    const Vec3 pink{1.0f, 0.25f, 0.75f};
    Vec3 sum{0.0f};
    for (int c = 0; c < a.curtains; ++c) {
        const float fc = float(c);
        const float distance = a.distanceKm * (1.0f + 0.55f * fc);
        const float meander = 60.0f * a.activity * (1.0f + 0.3f * fc);
        // An active display folds into tight ribbons; a quiet one is a long, smooth arc.
        const float wavelength = (260.0f + 70.0f * fc) / (0.5f + 0.5f * a.activity);
        const float offset = 37.0f * fc + 5.0f;
        auto line = [&](float x) {
            // Big slow bends plus sharper folds.
            return meander * m_noise.fbm(x / wavelength + offset, fc * 3.7f, 3.0f, 0.45f);
        };
        // Where the ray's ground track crosses the curtain's base line z = distance + line(x).
        float s = distance / hz;
        for (int iteration = 0; iteration < 5; ++iteration)
            s = std::max(10.0f, (distance + line(s * hx)) / hz);
        const float x = s * hx;
        const float slopeLine = (line(x + 2.0f) - line(x - 2.0f)) / 4.0f;
        // Looking along a fold, the line of sight runs through more of the sheet.
        const float incidence = std::abs(hz - hx * slopeLine) / std::sqrt(1.0f + slopeLine * slopeLine);
        const float grazing = std::min(1.0f / std::max(incidence, 0.12f), 5.0f);
        const float altitude = s * tanElevation + s * s / (2.0f * kEarthRadiusKm);
        const float base = 100.0f + 12.0f * std::min(a.activity, 1.0f) * m_noise.fbm(x / 80.0f + offset, 1.5f, 2.0f);
        if (altitude < base - 60.0f)
            continue;
        const float above = altitude - base;
        // A sharp lower border, with a faint diffuse glow spilling below it, so the sky
        // under a curtain does not read as a dark silhouette.
        const float onset = smoothstep(-6.0f, 3.0f, above) + 0.05f * std::exp(std::min(above, 0.0f) / 10.0f);
        const float greenProfile = onset * std::exp(-std::max(above, 0.0f) / (38.0f + 15.0f * fc));
        const float redProfile = smoothstep(50.0f, 120.0f, above) * std::exp(-std::max(above - 120.0f, 0.0f) / 90.0f);
        const float pinkProfile = smoothstep(-5.0f, 0.0f, above) * (1.0f - smoothstep(0.0f, 6.0f, above));
        // Vertical rays: fine brightness variation along the curtain, nearly constant
        // with height.
        const float rays = m_noise.fbm(x / 3.2f + offset * 3.0f, altitude / 140.0f, 4.0f, 0.6f) * 0.5f + 0.5f;
        const float rayed = mix(1.0f, 0.2f + 1.6f * rays * rays, std::clamp(0.15f + 0.45f * a.activity, 0.0f, 0.95f));
        // Active curtains brighten and fade in patches along their length; a quiet arc
        // glows evenly from end to end.
        const float along = m_noise.fbm(x / 120.0f - offset, 7.0f + fc, 3.0f) * 0.5f + 0.5f;
        const float patches = mix(0.75f + 0.5f * along, smoothstep(0.3f, 0.75f, along), saturate(a.activity - 0.2f));
        const float strength = rayed * grazing * patches / (1.0f + 0.6f * fc);
        sum += (green * (greenProfile * a.green) + red * (redProfile * a.red) + pink * (pinkProfile * a.pink)) * strength;
    }
    const Vec3 through = m_atmosphere.viewTransmittance(Vec3(dir.x, std::max(dir.y, 0.002f), dir.z));
    return sum * through * (kNightBackground * 25.0f * a.intensity);
}

cv::Mat NightSky::aurora(const Camera &camera) const
{
    if (!hasAurora())
        return {};
    cv::Mat image(camera.height(), camera.width(), CV_32FC3);
    parallelRows(camera.height(), [&](int y) {
        auto *row = image.ptr<cv::Vec3f>(y);
        for (int x = 0; x < camera.width(); ++x) {
            const Vec3 r = auroraRadiance(camera.direction(float(x) + 0.5f, float(y) + 0.5f));
            row[x] = cv::Vec3f(r.x, r.y, r.z);
        }
    });
    // Long exposures and the curtains' own motion soften the finest rays slightly.
    cv::GaussianBlur(image, image, cv::Size(0, 0), 0.8);
    return image;
}

} // namespace skygen
