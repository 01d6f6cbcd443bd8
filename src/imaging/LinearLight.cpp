/*
 * Fills two lookup tables, sRGB code to linear light and back, by evaluating the piecewise sRGB
 * curve and its inverse in double precision; each is built once, on first use, and then shared.
 */
#include "LinearLight.h"

#include <cmath>

namespace {

double decodeSrgb(double code)
{
    return code <= 0.04045 ? code / 12.92 : std::pow((code + 0.055) / 1.055, 2.4);
}

double encodeSrgb(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

} // namespace

const std::array<float, 256> &srgbDecodingTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int code = 0; code < 256; ++code)
            values[code] = float(decodeSrgb(code / 255.0));
        return values;
    }();
    return table;
}

const SrgbEncoder &SrgbEncoder::shared()
{
    static const SrgbEncoder encoder;
    return encoder;
}

SrgbEncoder::SrgbEncoder()
{
    // The last step counts too: full light 1.0 gives index int(1.0 * 16383 + 0.5) = 16383, which
    // is kSteps itself.
    for (int step = 0; step <= kSteps; ++step)
        m_codes[step] = std::uint8_t(std::lround(255.0 * encodeSrgb(double(step) / kSteps)));
}
