#pragma once

// Deterministic random numbers and noise for the sky generator. Everything here is
// a pure function of its seed, so the same recipe always gives the same pixels.

#include <array>
#include <cstdint>
#include <vector>

namespace skygen {

// 32-bit integer hash with good avalanche (used for per-pixel and per-cell values).
inline std::uint32_t hash32(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline std::uint32_t hash32(std::uint32_t a, std::uint32_t b) { return hash32(a ^ hash32(b + 0x9e3779b9U)); }
inline std::uint32_t hash32(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return hash32(a ^ hash32(b ^ hash32(c + 0x632be5abU)));
}
// [0, 1)
inline float unitFloat(std::uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }

// SplitMix64: small, fast and fully specified, unlike the standard distributions.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    double uniform();                         // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double normal();                          // mean 0, deviation 1

private:
    std::uint64_t m_state;
};

// Gradient noise on an integer lattice, with octave sums. Values are roughly in
// [-1, 1]. The lattice repeats every 256 units, far beyond any feature we draw.
class GradientNoise
{
public:
    explicit GradientNoise(std::uint64_t seed);

    [[nodiscard]] float at(float x, float y) const;
    [[nodiscard]] float at(float x, float y, float z) const;
    // Octave sum; a fractional octave count fades the last octave in, so distance-based
    // level of detail changes smoothly instead of popping.
    [[nodiscard]] float fbm(float x, float y, float octaves, float gain = 0.5f) const;
    [[nodiscard]] float fbm3(float x, float y, float z, float octaves, float gain = 0.5f) const;

private:
    std::array<std::uint8_t, 512> m_perm{};
};

// 2D cellular noise: distance to the nearest jittered feature point, in cell units
// (about 0 at a feature point, up to about 1 between them).
[[nodiscard]] float cellular(float x, float y, std::uint32_t seed);

// A periodic 3D texture, sampled trilinearly with wrap-around. Coordinates are in
// periods (1.0 = one tile). Precomputed once, it gives several octaves of cloud noise
// for the price of one lookup.
class TiledVolume
{
public:
    TiledVolume() = default;
    TiledVolume(int size, std::vector<float> values);

    [[nodiscard]] float sample(float x, float y, float z) const;
    [[nodiscard]] int size() const { return m_size; }
    // The same texture at half the resolution (each voxel the mean of eight): read at
    // the same coordinates, it shows only the broader features.
    [[nodiscard]] TiledVolume halved() const;

    // Billowy cloud-shape noise: gradient noise remapped by inverted cellular noise,
    // which gives the round, cauliflower lobes of convective cloud.
    static TiledVolume cloudShape(int size, std::uint64_t seed);
    // Inverted cellular octaves that erode the edges of the shape into small puffs.
    static TiledVolume cloudDetail(int size, std::uint64_t seed);

private:
    int m_size = 0;
    int m_mask = 0;
    std::vector<float> m_values;
};

} // namespace skygen
