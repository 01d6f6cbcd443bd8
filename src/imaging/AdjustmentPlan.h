#pragma once

// The adjustment stages turned into tables and matrices once per image, so that the
// per-pixel work is a few lookups and multiply-adds. For imaging/ only.

#include "core/Adjustments.h"
#include "imaging/TransferCurve.h"

#include <QColorSpace>

#include <opencv2/core/matx.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

// Positions in a table of a positive range spaced by a constant ratio (512 steps per
// octave, 0.14 % apart) from 2^lowest up to 2^(lowest + octaves): every tone, from
// deep shadow to white, gets the same relative precision. The position comes from
// the float's own exponent and top mantissa bits, with no square root or logarithm.
template <int kLowest, int kOctaves>
struct OctaveTable {
    static constexpr int kStepBits = 9;
    static constexpr int kSize = (kOctaves << kStepBits) + 1;
    static constexpr float kTop = float(1 << (kLowest + kOctaves >= 0 ? kLowest + kOctaves : 0));

    // For 0 ≤ value ≤ kTop; values below 2^lowest share position 0.
    [[nodiscard]] static int position(float value)
    {
        const int bits = std::bit_cast<int>(value);
        const int position = (bits >> (23 - kStepBits)) - ((127 + kLowest) << kStepBits);
        return position > 0 ? position : 0;
    }

    // The value a position stands for: the middle of its step (the top one is kTop).
    [[nodiscard]] static double valueAt(int position)
    {
        if (position == kSize - 1)
            return kTop;
        const int steps = 1 << kStepBits;
        return std::ldexp(1.0 + (double(position % steps) + 0.5) / steps, kLowest + position / steps);
    }
};

class AdjustmentPlan
{
public:
    AdjustmentPlan(const Adjustments &adjustments, const QColorSpace &space);

    // Which stages change the picture.
    bool exposure = false;
    bool colourControls = false;
    bool gamma = false;
    bool vibrance = false;
    bool whiteBalance = false;

    // True when every output channel depends on the same input channel alone, so
    // the whole chain is one table of 256 bytes (perChannelTable).
    [[nodiscard]] bool isPerChannel() const { return !mixesChannels() && !vibrance && !whiteBalance; }
    [[nodiscard]] std::array<uchar, 256> perChannelTable() const;

    // True when stage 2 mixes channels (saturation), so that `entry` holds encoded
    // values and the return to linear light follows the colour controls.
    [[nodiscard]] bool mixesChannels() const { return colourControls && m_saturation != 1.0; }

    // Stage 1 read from a stored byte: the encoded value after the exposure when
    // the colour controls mix channels; otherwise linear light after stages 1 to 3.
    std::array<float, 256> entry{};

    // Stage 2 on encoded values: rgb' = controls * (r, g, b, 1).
    cv::Matx34f controls;

    // Stage 3 and the return to linear light: a table over encoded values up to
    // EncodedTable::kTop; exactLinearised() beyond it.
    [[nodiscard]] const float *linearTable() const { return m_linearTable->data(); }
    [[nodiscard]] double exactLinearised(double encoded) const;

    // Stage 4: the vibrance amount (see the formula where it is set).
    [[nodiscard]] float vibranceAmount() const { return m_vibranceAmount; }

    // Stage 5, on linear light.
    cv::Matx33f balance;

    // Linear light to a stored byte, through a table over OutputTable positions.
    [[nodiscard]] const uchar *outputTable() const { return m_outputTable->data(); }

    // Encoded values from 2^-20 (far below one level, even through a power of 0.5)
    // up to 4, as bright as an exposure push with strong contrast gets in practice.
    using EncodedTable = OctaveTable<-20, 22>;
    // Linear light from 2^-24, which every curve stores as 0, up to white.
    using OutputTable = OctaveTable<-24, 24>;

    // Rec. 709 luma weights, for the grey a saturation change pivots on.
    static constexpr float kLuma[3] = {0.2126f, 0.7152f, 0.0722f};

private:
    [[nodiscard]] double exactEntry(int byte) const;

    TransferCurve m_curve;
    double m_exposureGain = 1;
    double m_contrast = 1;
    double m_saturation = 1;
    double m_gamma = 1;
    float m_vibranceAmount = 0;
    // Shared between plans with the same curve (and gamma): building them costs
    // milliseconds, and a dragged slider asks for a new plan many times a second.
    std::shared_ptr<const std::vector<float>> m_linearTable;
    std::shared_ptr<const std::array<uchar, OutputTable::kSize>> m_outputTable;
};
