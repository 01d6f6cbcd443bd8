/*
 * Turns a seed into repeatable random numbers, noise fields that can be queried at a point, and
 * tiling volumes of puffy cloud texture. A small counter-based generator shuffles the permutation
 * table behind the gradient noise, whose octaves fbm and fbm3 then sum. The volumes take another
 * path: periodic gradient and cellular lattices are laid out from hashes, evaluated at each voxel
 * centre by fillVolume, and kept in a TiledVolume that sample() reads with wrapping and
 * interpolation. Because those lattices repeat a whole number of times across the tile, opposite
 * faces join without a seam. The lookups change no state; only the random generator advances as it
 * is used.
 */
#include "Noise.h"

#include "ParallelRows.h"
#include "SkyMath.h"

#include <cmath>

namespace skygen {

// SplitMix64: the state is a plain counter with an odd step, so it visits all 2^64 values before
// repeating, and the shifts and multiplies scramble it into the output. The arithmetic relies on
// unsigned wraparound. A seed of zero works like any other, since the step is added before mixing.
std::uint64_t Random::next()
{
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result lies
// in [0, 1): zero can occur, one cannot, so a caller taking a logarithm has to guard against zero.
double Random::uniform()
{
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Random::normal()
{
    // Box-Muller; the second value is dropped to keep the sequence simple.
    const double u1 = std::max(uniform(), 1e-300);
    // Drawn in its own statement so the order of the two draws is fixed; inside one expression the
    // compiler could swap them and change the sequence for a given seed. Each call uses up exactly
    // two draws.
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
}

namespace {

// Quintic ease from 0 to 1, with fade(0.5) = 0.5. Its first and second derivatives vanish at both
// ends, so neighbouring lattice cells meet without visible creases.
inline float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Dot product of the offset with one of eight gradients. The axis directions carry a factor of
// sqrt(2) to match the length of the diagonals such as (1, 1).
inline float grad2(std::uint8_t hash, float x, float y)
{
    // Eight directions, evenly spread, so no axis is preferred.
    switch (hash & 7) {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return 1.41421356f * x;
    case 5: return -1.41421356f * x;
    case 6: return 1.41421356f * y;
    default: return -1.41421356f * y;
    }
}

// Dot product with one of the twelve cube-edge directions, picked by the low four bits without a
// table. Sixteen codes cover twelve edges, so 12 to 15 repeat earlier ones: 12 gives y + x, the
// same as code 0.
inline float grad3(std::uint32_t hash, float x, float y, float z)
{
    const std::uint32_t h = hash & 15;
    const float u = h < 8 ? x : y;
    const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

// Each octave is rotated and shifted so that lattice directions never line up.
constexpr float kOctaveCos = 0.8f;
// 0.8² + 0.6² = 1, so the pair is a pure rotation of about 37 degrees; changing one without the
// other would also scale the octaves.
constexpr float kOctaveSin = 0.6f;

} // namespace

GradientNoise::GradientNoise(std::uint64_t seed)
{
    std::array<std::uint8_t, 256> p{};
    for (int i = 0; i < 256; ++i)
        p[std::size_t(i)] = std::uint8_t(i);
    Random random(seed);
    // Fisher-Yates shuffle: each step fixes the entry at i with a pick from 0 to i, so the table
    // stays a permutation of 0 to 255. The seed alone decides the order.
    for (int i = 255; i > 0; --i) {
        const int j = int(random.next() % std::uint64_t(i + 1));
        std::swap(p[std::size_t(i)], p[std::size_t(j)]);
    }
    // The second copy spares the lookups a wrap. An index such as p[xi] + yi + 1 reaches at most
    // 255 + 255 + 1 = 511, the last entry.
    for (int i = 0; i < 512; ++i)
        m_perm[std::size_t(i)] = p[std::size_t(i & 255)];
}

// Blends the gradient contributions of the four corners around the point. The value is zero at
// whole-number coordinates, where the offset to the nearest corner is zero, and the pattern
// repeats every 256 units. The floored coordinates must fit in an int.
float GradientNoise::at(float x, float y) const
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    // Masking after floor also wraps negative cells correctly: -1 becomes 255, so the pattern runs
    // on across zero.
    const int xi = int(fx) & 255;
    const int yi = int(fy) & 255;
    x -= fx;
    y -= fy;
    const float u = fade(x);
    const float v = fade(y);
    const auto &p = m_perm;
    const int a = p[std::size_t(xi)] + yi;
    const int b = p[std::size_t(xi + 1)] + yi;
    const float n00 = grad2(p[std::size_t(a)], x, y);
    // Offsets are measured from each corner, so the right-hand corners see x - 1 and the upper
    // ones y - 1.
    const float n10 = grad2(p[std::size_t(b)], x - 1.0f, y);
    const float n01 = grad2(p[std::size_t(a + 1)], x, y - 1.0f);
    const float n11 = grad2(p[std::size_t(b + 1)], x - 1.0f, y - 1.0f);
    return 1.2f * lerp(lerp(n00, n10, u), lerp(n01, n11, u), v);
}

// The same scheme over eight corners, hashing x, then y, then z through the table. Unlike the flat
// version it applies no extra gain to the result.
float GradientNoise::at(float x, float y, float z) const
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float fz = std::floor(z);
    const int xi = int(fx) & 255;
    const int yi = int(fy) & 255;
    const int zi = int(fz) & 255;
    x -= fx;
    y -= fy;
    z -= fz;
    const float u = fade(x);
    const float v = fade(y);
    const float w = fade(z);
    const auto &p = m_perm;
    // In the names below, the first letter stands for the x side and the second for the y side;
    // adding 1 to the final index steps to the far z side.
    const int a = p[std::size_t(xi)] + yi;
    const int aa = p[std::size_t(a)] + zi;
    const int ab = p[std::size_t(a + 1)] + zi;
    const int b = p[std::size_t(xi + 1)] + yi;
    const int ba = p[std::size_t(b)] + zi;
    const int bb = p[std::size_t(b + 1)] + zi;
    const float r = lerp(lerp(lerp(grad3(p[std::size_t(aa)], x, y, z), grad3(p[std::size_t(ba)], x - 1, y, z), u),
                              lerp(grad3(p[std::size_t(ab)], x, y - 1, z), grad3(p[std::size_t(bb)], x - 1, y - 1, z), u), v),
                         lerp(lerp(grad3(p[std::size_t(aa + 1)], x, y, z - 1), grad3(p[std::size_t(ba + 1)], x - 1, y, z - 1), u),
                              lerp(grad3(p[std::size_t(ab + 1)], x, y - 1, z - 1),
                                   grad3(p[std::size_t(bb + 1)], x - 1, y - 1, z - 1), u),
                              v),
                         w);
    return r;
}

// Sums octaves of rising frequency, each weaker than the last by gain. An octave count of zero or
// less skips the loop and returns 0. The result is not clamped, so a caller that needs a fixed
// range has to clamp it.
float GradientNoise::fbm(float x, float y, float octaves, float gain) const
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    const int whole = int(std::ceil(octaves));
    for (int i = 0; i < whole; ++i) {
        // A fractional count gives the last octave part of its strength: 2.5 octaves weigh 1, 1
        // and 0.5.
        const float weight = std::min(1.0f, octaves - float(i));
        sum += amplitude * weight * at(x, y);
        norm += amplitude;
        amplitude *= gain;
        // Both rotated coordinates must come from the old x and y, hence the temporaries. The
        // shift matters at the origin, where an unshifted lattice would give zero in each octave.
        const float rx = kOctaveCos * x - kOctaveSin * y;
        const float ry = kOctaveSin * x + kOctaveCos * y;
        x = rx * 2.03f + 17.13f;
        y = ry * 2.03f - 9.71f;
    }
    return norm > 0.0f ? sum / norm * 1.35f : 0.0f;
}

float GradientNoise::fbm3(float x, float y, float z, float octaves, float gain) const
{
    float sum = 0.0f;
    float amplitude = 1.0f;
    float norm = 0.0f;
    const int whole = int(std::ceil(octaves));
    for (int i = 0; i < whole; ++i) {
        const float weight = std::min(1.0f, octaves - float(i));
        sum += amplitude * weight * at(x, y, z);
        norm += amplitude;
        amplitude *= gain;
        // Only x and z turn; y is just scaled and shifted, so the rotation is about the vertical
        // axis.
        const float rx = kOctaveCos * x - kOctaveSin * z;
        const float rz = kOctaveSin * x + kOctaveCos * z;
        x = rx * 2.03f + 17.13f;
        z = rz * 2.03f - 9.71f;
        y = y * 2.03f + 5.37f;
    }
    return norm > 0.0f ? sum / norm * 1.35f : 0.0f;
}

// Distance from the point to the closest of the jittered points in its own cell and the eight
// around it. The result can exceed 1, so one minus it may be negative.
float cellular(float x, float y, std::uint32_t seed)
{
    const int cx = int(std::floor(x));
    const int cy = int(std::floor(y));
    // A start value above any real result: with jitter between 0 and 1, the point in the sample's
    // own cell is at a squared distance of at most 2.
    float best = 8.0f;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            // Casting negative cell numbers to unsigned wraps them to distinct large values, so
            // cells left of zero get their own hashes.
            const std::uint32_t h = hash32(std::uint32_t(cx + i), std::uint32_t(cy + j), seed);
            const float px = float(cx + i) + unitFloat(h);
            const float py = float(cy + j) + unitFloat(hash32(h));
            const float dx = px - x;
            const float dy = py - y;
            best = std::min(best, dx * dx + dy * dy);
        }
    }
    return std::sqrt(best);
}

namespace {

// Periodic gradient noise: the lattice wraps every `period` cells. The gradient index of
// every lattice point is laid out once.
class PeriodicGradient
{
public:
    PeriodicGradient(int period, std::uint32_t seed) : m_period(period), m_hashes(std::size_t(period) * period * period)
    {
        for (int z = 0; z < period; ++z)
            for (int y = 0; y < period; ++y)
                for (int x = 0; x < period; ++x)
                    m_hashes[index(x, y, z)] = hash32(std::uint32_t(x), std::uint32_t(y), std::uint32_t(z) ^ seed);
    }

    // u, v, w in [0, 1): one period.
    float operator()(float u, float v, float w) const
    {
        // Truncation stands in for floor here, which holds only for inputs that are not negative.
        // An input of 1 would put x0 at m_period, outside the lattice, because only the far corner
        // is wrapped.
        const float x = u * float(m_period);
        const float y = v * float(m_period);
        const float z = w * float(m_period);
        const int x0 = int(x);
        const int y0 = int(y);
        const int z0 = int(z);
        const float fx = x - float(x0);
        const float fy = y - float(y0);
        const float fz = z - float(z0);
        // With a period of 4, cell 3 takes its far corner from cell 0, while the offset stays fx -
        // 1. That shared corner is what closes the seam.
        const int x1 = (x0 + 1) % m_period;
        const int y1 = (y0 + 1) % m_period;
        const int z1 = (z0 + 1) % m_period;
        const float su = fade(fx);
        const float sv = fade(fy);
        const float sw = fade(fz);
        auto g = [&](int xi, int yi, int zi, float dx, float dy, float dz) {
            return grad3(m_hashes[index(xi, yi, zi)], dx, dy, dz);
        };
        return lerp(lerp(lerp(g(x0, y0, z0, fx, fy, fz), g(x1, y0, z0, fx - 1, fy, fz), su),
                         lerp(g(x0, y1, z0, fx, fy - 1, fz), g(x1, y1, z0, fx - 1, fy - 1, fz), su), sv),
                    lerp(lerp(g(x0, y0, z1, fx, fy, fz - 1), g(x1, y0, z1, fx - 1, fy, fz - 1), su),
                         lerp(g(x0, y1, z1, fx, fy - 1, fz - 1), g(x1, y1, z1, fx - 1, fy - 1, fz - 1), su), sv),
                    sw);
    }

private:
    std::size_t index(int x, int y, int z) const
    {
        return (std::size_t(z) * std::size_t(m_period) + std::size_t(y)) * std::size_t(m_period) + std::size_t(x);
    }

    int m_period;
    std::vector<std::uint32_t> m_hashes;
};

// Periodic cellular noise: one jittered feature point per cell, cells wrap every
// `cells`. The feature points are laid out once, so the lookups do no hashing.
class PeriodicCells
{
public:
    PeriodicCells(int cells, std::uint32_t seed) : m_cells(cells), m_points(std::size_t(cells) * cells * cells)
    {
        for (int z = 0; z < cells; ++z) {
            for (int y = 0; y < cells; ++y) {
                for (int x = 0; x < cells; ++x) {
                    const std::uint32_t h = hash32(std::uint32_t(x), std::uint32_t(y), std::uint32_t(z) ^ seed);
                    // Rehashing gives three separate jitters from one cell hash.
                    m_points[index(x, y, z)] = {unitFloat(h), unitFloat(hash32(h)), unitFloat(hash32(h ^ 0x5bd1e995U))};
                }
            }
        }
    }

    // Distance to the nearest feature point, in cell units, for u, v, w in [0, 1).
    float distance(float u, float v, float w) const
    {
        const float x = u * float(m_cells);
        const float y = v * float(m_cells);
        const float z = w * float(m_cells);
        const int cx = int(x);
        const int cy = int(y);
        const int cz = int(z);
        float best = 8.0f;
        for (int k = -1; k <= 1; ++k) {
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    // The lookup wraps but the position below does not: with 4 cells and x = 0.2,
                    // the left neighbour reads cell 3 yet is placed at -1 plus its jitter, next to
                    // the sample.
                    const Vec3 &p = m_points[index(wrap(cx + i), wrap(cy + j), wrap(cz + k))];
                    const float dx = float(cx + i) + p.x - x;
                    const float dy = float(cy + j) + p.y - y;
                    const float dz = float(cz + k) + p.z - z;
                    best = std::min(best, dx * dx + dy * dy + dz * dz);
                }
            }
        }
        // Capped at 1 so that CellularOctaves can invert it without going negative.
        return std::min(1.0f, std::sqrt(best));
    }

private:
    // Corrects by one period at most, which is enough because the search goes a single cell past
    // either end.
    int wrap(int v) const { return v < 0 ? v + m_cells : (v >= m_cells ? v - m_cells : v); }
    std::size_t index(int x, int y, int z) const
    {
        return (std::size_t(z) * std::size_t(m_cells) + std::size_t(y)) * std::size_t(m_cells) + std::size_t(x);
    }

    int m_cells;
    std::vector<Vec3> m_points;
};

// Three octaves of inverted cellular noise, which read as packed round puffs.
class CellularOctaves
{
public:
    // Cell counts double per octave and are whole numbers, so all three repeat on the same tile;
    // the different seeds keep their points unrelated.
    CellularOctaves(int baseCells, std::uint32_t seed)
        : m_a(baseCells, seed), m_b(baseCells * 2, seed + 1), m_c(baseCells * 4, seed + 2)
    {
    }
    float operator()(float u, float v, float w) const
    {
        // The weights add up to 1, which keeps the sum between 0 and 1.
        return (1.0f - m_a.distance(u, v, w)) * 0.625f + (1.0f - m_b.distance(u, v, w)) * 0.25f
               + (1.0f - m_c.distance(u, v, w)) * 0.125f;
    }

private:
    PeriodicCells m_a;
    PeriodicCells m_b;
    PeriodicCells m_c;
};

// Evaluates voxel at voxel centres and stores x fastest, then y, then z, the layout TiledVolume
// reads. Each z slice writes only its own part of values, so slices can run side by side without a
// lock as long as voxel changes no shared state.
template <typename Voxel>
std::vector<float> fillVolume(int size, Voxel voxel)
{
    std::vector<float> values(std::size_t(size) * std::size_t(size) * std::size_t(size));
    parallelRows(size, [&](int z) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const float u = (float(x) + 0.5f) / float(size);
                const float v = (float(y) + 0.5f) / float(size);
                const float w = (float(z) + 0.5f) / float(size);
                values[(std::size_t(z) * std::size_t(size) + std::size_t(y)) * std::size_t(size) + std::size_t(x)]
                    = voxel(u, v, w);
            }
        }
    });
    return values;
}

} // namespace

// The size must be a power of two, because m_mask replaces the modulo: 128 gives 127, which keeps
// exactly the low seven bits. values must hold size³ entries with x fastest.
TiledVolume::TiledVolume(int size, std::vector<float> values)
    : m_size(size), m_mask(size - 1), m_values(std::move(values))
{
}

// Averages each 2×2×2 block into one voxel, for a coarser copy with the same mean and the same
// tile. Needs a size of at least 2; a single voxel would halve to an empty volume that cannot be
// sampled.
TiledVolume TiledVolume::halved() const
{
    const int half = m_size / 2;
    const auto s = std::size_t(m_size);
    const auto h = std::size_t(half);
    std::vector<float> values(h * h * h);
    for (std::size_t z = 0; z < h; ++z)
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < h; ++x) {
                float sum = 0.0f;
                for (std::size_t dz = 0; dz < 2; ++dz)
                    for (std::size_t dy = 0; dy < 2; ++dy)
                        for (std::size_t dx = 0; dx < 2; ++dx)
                            sum += m_values[((2 * z + dz) * s + 2 * y + dy) * s + 2 * x + dx];
                values[(z * h + y) * h + x] = sum * 0.125f;
            }
    return TiledVolume(half, std::move(values));
}

// Trilinear lookup in which one unit of x, y or z spans the whole tile; any offset, negative ones
// included, wraps around.
float TiledVolume::sample(float x, float y, float z) const
{
    // Voxel centres sit at half steps, matching fillVolume. At x = 0 this gives -0.5, so the
    // result is an even mix of the last and first voxels.
    x = x * float(m_size) - 0.5f;
    y = y * float(m_size) - 0.5f;
    z = z * float(m_size) - 0.5f;
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const float fz = std::floor(z);
    const float tx = x - fx;
    const float ty = y - fy;
    const float tz = z - fz;
    const int x0 = int(fx) & m_mask;
    const int y0 = int(fy) & m_mask;
    const int z0 = int(fz) & m_mask;
    const int x1 = (x0 + 1) & m_mask;
    const int y1 = (y0 + 1) & m_mask;
    const int z1 = (z0 + 1) & m_mask;
    const std::size_t s = std::size_t(m_size);
    auto at = [&](int xi, int yi, int zi) {
        return m_values[(std::size_t(zi) * s + std::size_t(yi)) * s + std::size_t(xi)];
    };
    const float c00 = lerp(at(x0, y0, z0), at(x1, y0, z0), tx);
    const float c10 = lerp(at(x0, y1, z0), at(x1, y1, z0), tx);
    const float c01 = lerp(at(x0, y0, z1), at(x1, y0, z1), tx);
    const float c11 = lerp(at(x0, y1, z1), at(x1, y1, z1), tx);
    return lerp(lerp(c00, c10, ty), lerp(c01, c11, ty), tz);
}

TiledVolume TiledVolume::cloudShape(int size, std::uint64_t seed)
{
    // Only the low 32 bits of the seed count; seeds that differ just in the upper half give the
    // same volume.
    const auto s = std::uint32_t(seed);
    const CellularOctaves cells(4, s + 7U);
    std::vector<PeriodicGradient> octaves;
    // Periods of 4, 8, 16 and 32 cells all fit the tile a whole number of times.
    for (int octave = 0; octave < 4; ++octave)
        octaves.emplace_back(4 << octave, s + std::uint32_t(octave) * 101U);
    return TiledVolume(size, fillVolume(size, [&cells, &octaves](float u, float v, float w) {
        // Four octaves of periodic gradient noise, mapped to [0, 1].
        float perlin = 0.0f;
        float amplitude = 1.0f;
        float norm = 0.0f;
        for (const PeriodicGradient &octave : octaves) {
            perlin += amplitude * octave(u, v, w);
            norm += amplitude;
            amplitude *= 0.5f;
        }
        // norm is 1.875 here. The noise swings around zero, so 0.5 recentres it, and the clamp
        // cuts off rare peaks before the remap.
        perlin = saturate(perlin / norm * 0.9f + 0.5f);
        const float worley = cells(u, v, w);
        // Gradient noise remapped onto the cellular floor: billows with soft links.
        const float billows = remap(perlin, 0.0f, 1.0f, worley, 1.0f);
        return saturate(billows);
    }));
}

// Cellular octaves alone, already between 0 and 1 and so left unclamped. The seed offset differs
// from the one in cloudShape, so both volumes can share a seed without their puffs lining up.
TiledVolume TiledVolume::cloudDetail(int size, std::uint64_t seed)
{
    const CellularOctaves cells(4, std::uint32_t(seed) + 31U);
    return TiledVolume(size, fillVolume(size, [&cells](float u, float v, float w) { return cells(u, v, w); }));
}

} // namespace skygen
