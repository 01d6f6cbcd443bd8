#pragma once

// The adjustment stages turned into tables and matrices once per image, so that the
// per-pixel work is a few lookups and multiply-adds. For imaging/ only.

#include "imaging/Adjustments.h"
#include "imaging/TransferCurve.h"

#include <QColorSpace>

#include <opencv2/core/matx.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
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
    // values and linearise() follows the colour controls.
    [[nodiscard]] bool mixesChannels() const { return colourControls && m_saturation != 1.0; }

    // Stage 1 read from a stored byte: the encoded value after the exposure when
    // the colour controls mix channels; otherwise linear light after stages 1 to 3.
    std::array<float, 256> entry{};

    // Stage 2 on encoded values: rgb' = controls * (r, g, b, 1).
    cv::Matx34f controls;

    // Stage 3 and the return to linear light, for encoded values after stage 2.
    void linearise(const float *__restrict encoded, float *__restrict linear, int count) const
    {
        constexpr int kRun = 256;
        alignas(32) int index[kRun];
        const float *table = m_linearTable.data();
        for (int start = 0; start < count; start += kRun) {
            const int n = std::min(kRun, count - start);
            const float *e = encoded + start;
            int outside = 0;
            for (int i = 0; i < n; ++i) {
                // Plain selects, so that the loop runs as vector code; values out of
                // the table's range (NaN included) are looked up at 0 and redone below.
                const bool inRange = e[i] < EncodedTable::kTop;
                index[i] = EncodedTable::position(inRange && e[i] > 0.0f ? e[i] : 0.0f);
                outside |= inRange ? 0 : 1;
            }
            float *out = linear + start;
            for (int i = 0; i < n; ++i)
                out[i] = table[index[i]];
            for (int i = 0; outside && i < n; ++i) {
                if (!(e[i] < EncodedTable::kTop)) // NaN and the rare very bright value
                    out[i] = float(exactLinearised(e[i]));
            }
        }
    }

    // Stage 4: a saturation change weighted toward less saturated pixels (see the
    // formula where the amount is set).
    void vibrate(float *__restrict r, float *__restrict g, float *__restrict b, int count) const
    {
        for (int i = 0; i < count; ++i) {
            const float high = std::max(r[i], std::max(g[i], b[i]));
            const float low = std::min(r[i], std::min(g[i], b[i]));
            const float divisor = high > kDarkest ? high : kDarkest;
            const float spread = (high - low) / divisor;
            const float saturation = high > kDarkest ? (spread < 1.0f ? spread : 1.0f) : 0.0f;
            const float muted = 1.0f - saturation;
            const float scale = std::max(1.0f + m_vibranceAmount * muted * muted, 0.0f);
            const float luma = kLuma[0] * r[i] + kLuma[1] * g[i] + kLuma[2] * b[i];
            r[i] = luma + scale * (r[i] - luma);
            g[i] = luma + scale * (g[i] - luma);
            b[i] = luma + scale * (b[i] - luma);
        }
    }

    // Stage 5, on linear light.
    cv::Matx33f balance;

    // Linear light to a stored byte, in two steps: the table position, then the byte.
    void outputIndices(const float *__restrict linear, int *__restrict index, int count) const
    {
        for (int i = 0; i < count; ++i) {
            const float v = linear[i];
            index[i] = OutputTable::position(v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f); // NaN gives 0
        }
    }
    [[nodiscard]] uchar outputByte(int index) const { return m_outputTable[index]; }

    // Rec. 709 luma weights, for the grey a saturation change pivots on.
    static constexpr float kLuma[3] = {0.2126f, 0.7152f, 0.0722f};
    // Below this linear level a pixel counts as black, with no saturation to speak of.
    static constexpr float kDarkest = 1e-6f;

private:
    [[nodiscard]] double exactLinearised(double encoded) const;
    [[nodiscard]] double exactEntry(int byte) const;

    // Encoded values from 2^-20 (far below one level, even through a power of 0.5)
    // up to 4, as bright as an exposure push with strong contrast gets in practice.
    using EncodedTable = OctaveTable<-20, 22>;
    // Linear light from 2^-24, which every curve stores as 0, up to white.
    using OutputTable = OctaveTable<-24, 24>;

    TransferCurve m_curve;
    double m_exposureGain = 1;
    double m_contrast = 1;
    double m_saturation = 1;
    double m_gamma = 1;
    float m_vibranceAmount = 0;
    std::vector<float> m_linearTable;
    std::array<uchar, OutputTable::kSize> m_outputTable{};
};
