/*
 * Chooses a tone curve from a colour space and applies it in either direction. The formulas are
 * written for values from 0 up, and oddExtension mirrors them for negative ones.
 */
#include "TransferCurve.h"

#include <cmath>

namespace {

// std::pow of a negative base with a fractional exponent is NaN, so -0.5 is computed as minus the
// curve at 0.5.
template <typename Curve>
double oddExtension(double value, Curve &&curve)
{
    return value < 0 ? -curve(-value) : curve(value);
}

} // namespace

TransferCurve TransferCurve::of(const QColorSpace &space)
{
    if (!space.isValid())
        return {Kind::sRGB, 1};
    switch (space.transferFunction()) {
    case QColorSpace::TransferFunction::Linear:
        return {Kind::linear, 1};
    case QColorSpace::TransferFunction::Gamma:
        // toEncoded divides by the gamma, so one that is not positive falls back to sRGB.
        // Elsewhere m_gamma is not used in the formulas, but it does count in operator==.
        return space.gamma() > 0 ? TransferCurve(Kind::power, space.gamma()) : TransferCurve(Kind::sRGB, 1);
    case QColorSpace::TransferFunction::ProPhotoRgb:
        return {Kind::proPhoto, 1.8};
    case QColorSpace::TransferFunction::SRgb:
    case QColorSpace::TransferFunction::Custom:
        break;
    }
    return {Kind::sRGB, 1};
}

double TransferCurve::toLinear(double encoded) const
{
    return oddExtension(encoded, [this](double e) {
        switch (m_kind) {
        case Kind::sRGB:
            return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        case Kind::linear:
            return e;
        case Kind::power:
            return std::pow(e, m_gamma);
        case Kind::proPhoto:
            // The two pieces meet at 1/32, where both give 1/512, the break point toEncoded uses.
            return e < 16.0 / 512.0 ? e / 16.0 : std::pow(e, 1.8);
        }
        return e;
    });
}

double TransferCurve::toEncoded(double linear) const
{
    return oddExtension(linear, [this](double l) {
        switch (m_kind) {
        case Kind::sRGB:
            return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        case Kind::linear:
            return l;
        case Kind::power:
            return std::pow(l, 1 / m_gamma);
        case Kind::proPhoto:
            return l < 1.0 / 512.0 ? l * 16.0 : std::pow(l, 1 / 1.8);
        }
        return l;
    });
}
