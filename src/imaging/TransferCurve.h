#pragma once

#include <QColorSpace>

// The tone curve of an image's colour space: encoded values to linear light and back.
// Both directions accept values beyond 0…1 (an exposure push runs past white) and
// are odd-symmetric below 0. A colour space without a known curve (none, or an ICC
// table) is read as sRGB, the device's own curve.
class TransferCurve
{
public:
    [[nodiscard]] static TransferCurve of(const QColorSpace &space);

    [[nodiscard]] double toLinear(double encoded) const;
    [[nodiscard]] double toEncoded(double linear) const;

    friend bool operator==(const TransferCurve &, const TransferCurve &) = default;

private:
    enum class Kind { sRGB, linear, power, proPhoto };

    TransferCurve(Kind kind, double gamma) : m_kind(kind), m_gamma(gamma) {}

    Kind m_kind;
    double m_gamma;
};
