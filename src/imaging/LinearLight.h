#pragma once

// Conversions between 8-bit sRGB and the linear light the draft is computed in.

#include <array>
#include <cstdint>

// Linear light of each 8-bit sRGB code.
[[nodiscard]] const std::array<float, 256> &srgbDecodingTable();

// Linear light (0…1, clamped) to the nearest 8-bit sRGB code through a table fine
// enough that every code decoded by srgbDecodingTable() encodes back to itself.
class SrgbEncoder
{
public:
    [[nodiscard]] static const SrgbEncoder &shared();

    [[nodiscard]] std::uint8_t operator()(float linear) const
    {
        const float clamped = linear > 0.0f ? (linear < 1.0f ? linear : 1.0f) : 0.0f;
        return m_codes[static_cast<int>(clamped * float(kSteps) + 0.5f)];
    }

private:
    SrgbEncoder();

    // Fine enough at the dark end, where one code spans about 0.0003 of linear light.
    static constexpr int kSteps = 16383;
    std::array<std::uint8_t, kSteps + 1> m_codes{};
};
