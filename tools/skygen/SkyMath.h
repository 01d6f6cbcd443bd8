#pragma once

// Small vector and interpolation helpers shared by the sky generator's models.

#include <algorithm>
#include <cmath>

namespace skygen {

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kDegree = kPi / 180.0f;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr explicit Vec3(float v) : x(v), y(v), z(v) {}

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    constexpr Vec3 operator/(Vec3 o) const { return {x / o.x, y / o.y, z / o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 &operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3 &operator*=(Vec3 o) { x *= o.x; y *= o.y; z *= o.z; return *this; }
    Vec3 &operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
};

inline constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 v) { return std::sqrt(dot(v, v)); }
inline Vec3 normalize(Vec3 v) { return v / length(v); }
// exp(-v) per channel; the argument is capped so that deep shadow never reaches the
// slow underflow paths of the maths library.
inline Vec3 expNeg(Vec3 v)
{
    return {std::exp(-std::min(v.x, 60.0f)), std::exp(-std::min(v.y, 60.0f)), std::exp(-std::min(v.z, 60.0f))};
}
inline Vec3 mix(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline float luminance(Vec3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
inline Vec3 maxv(Vec3 a, float m) { return {std::max(a.x, m), std::max(a.y, m), std::max(a.z, m)}; }

inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline float saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float smoothstep(float edge0, float edge1, float v)
{
    const float t = saturate((v - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}
// Maps v from [lo, hi] to [newLo, newHi] without clamping.
inline float remap(float v, float lo, float hi, float newLo, float newHi)
{
    return newLo + (v - lo) / (hi - lo) * (newHi - newLo);
}

// A direction from elevation above the horizon and azimuth (0 = straight ahead,
// positive to the right), both in degrees. y is up, z ahead, x to the right.
inline Vec3 directionFromAngles(float elevationDegrees, float azimuthDegrees)
{
    const float e = elevationDegrees * kDegree;
    const float a = azimuthDegrees * kDegree;
    return {std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a)};
}

// Henyey-Greenstein phase function.
inline float phaseHG(float cosTheta, float g)
{
    const float g2 = g * g;
    const float denom = 1.0f + g2 - 2.0f * g * cosTheta;
    return (1.0f - g2) / (4.0f * kPi * denom * std::sqrt(denom));
}

} // namespace skygen
