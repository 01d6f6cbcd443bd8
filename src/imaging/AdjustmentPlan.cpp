#include "AdjustmentPlan.h"

#include "imaging/WhiteBalance.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {

constexpr double kVibranceScale = 2.5;
constexpr double kNeutralTemperature = 6500.0;
constexpr double kTemperaturePerUnit = 2500.0;
constexpr double kTintPerUnit = 80.0;

// The few most recently used tables of one kind, shared by every thread.
template <typename Key, typename Table>
class RecentTables
{
public:
    template <typename Build>
    std::shared_ptr<const Table> get(const Key &key, Build &&build)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (const auto &[cached, table] : m_tables) {
                if (cached == key)
                    return table;
            }
        }
        auto table = std::make_shared<const Table>(build());
        const std::lock_guard lock(m_mutex);
        m_tables.emplace_front(key, table);
        if (m_tables.size() > kKept)
            m_tables.pop_back();
        return table;
    }

private:
    static constexpr size_t kKept = 4;
    std::mutex m_mutex;
    std::deque<std::pair<Key, std::shared_ptr<const Table>>> m_tables;
};

} // namespace

AdjustmentPlan::AdjustmentPlan(const Adjustments &a, const QColorSpace &space)
    : m_curve(TransferCurve::of(space))
{
    // The conditions are written as inequalities so that NaN runs its stage.
    exposure = a.exposure != 0;
    colourControls = a.contrast != 1 || a.saturation != 1;
    gamma = a.gamma != 1;
    vibrance = a.vibrance != 0;
    whiteBalance = a.temperature != 0 || a.tint != 0;

    // Stage 1, exposure: linear light times 2^EV.
    m_exposureGain = exposure ? std::exp2(a.exposure) : 1.0;

    // Stage 2, colour controls on encoded values (so the pivot sits at a perceptual
    // middle grey): saturation blends each pixel with its luma grey,
    //   c' = luma + saturation × (c − luma),
    // contrast scales about one half, c'' = (c' − 0.5) × contrast + 0.5, and the
    // brightness offset is 0.
    m_contrast = colourControls ? a.contrast : 1.0;
    m_saturation = colourControls ? a.saturation : 1.0;
    const double k = m_contrast, s = m_saturation;
    const double luma[3] = {kLuma[0], kLuma[1], kLuma[2]};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            controls(row, column) = float(k * ((row == column ? s : 0.0) + (1.0 - s) * luma[column]));
        controls(row, 3) = float(0.5 * (1.0 - k));
    }

    // Stage 3, gamma: the encoded value raised to the power `gamma`.
    m_gamma = gamma ? a.gamma : 1.0;
    static RecentTables<std::pair<TransferCurve, double>, std::vector<float>> linearTables;
    m_linearTable = linearTables.get({m_curve, m_gamma}, [this] {
        std::vector<float> table(EncodedTable::kSize);
        for (int i = 0; i < EncodedTable::kSize; ++i)
            table[i] = float(exactLinearised(EncodedTable::valueAt(i)));
        return table;
    });

    // Stage 4, vibrance, in linear light: with saturation measured as
    // (max − min) ÷ max, each pixel's colour is scaled about its luma by
    // 1 + amount × (1 − saturation)², never below grey, where amount = vibrance × 2.5.
    // Muted colours move most; already vivid ones barely move.
    m_vibranceAmount = float(a.vibrance * kVibranceScale);

    // Stage 5, temperature and tint: a white-balance transform in linear light that
    // takes the light of (6500 + 2500 × temperature K, 80 × tint) for neutral and
    // maps it to 6500 K without tint.
    const cv::Matx33d wb = whiteBalance
                               ? whiteBalanceMatrix(kNeutralTemperature + kTemperaturePerUnit * a.temperature,
                                                    kTintPerUnit * a.tint, kNeutralTemperature,
                                                    space.isValid() ? space.primaries()
                                                                    : QColorSpace::Primaries::SRgb)
                               : cv::Matx33d::eye();
    balance = cv::Matx33f(wb);

    for (int i = 0; i < 256; ++i) {
        if (mixesChannels()) {
            entry[i] = float(exactEntry(i));
        } else {
            const double encoded = exactEntry(i);
            entry[i] = float(exactLinearised(colourControls ? (encoded - 0.5) * k + 0.5 : encoded));
        }
    }

    static RecentTables<TransferCurve, std::array<uchar, OutputTable::kSize>> outputTables;
    m_outputTable = outputTables.get(m_curve, [this] {
        std::array<uchar, OutputTable::kSize> table{};
        for (int i = 0; i < OutputTable::kSize; ++i) {
            const double encoded = m_curve.toEncoded(OutputTable::valueAt(i));
            table[i] = uchar(std::clamp(std::lround(encoded * 255.0), 0L, 255L));
        }
        return table;
    });
}

double AdjustmentPlan::exactEntry(int byte) const
{
    if (!exposure)
        return byte / 255.0;
    return m_curve.toEncoded(m_curve.toLinear(byte / 255.0) * m_exposureGain);
}

double AdjustmentPlan::exactLinearised(double encoded) const
{
    // Below black after the colour controls is black.
    const double base = encoded > 0 ? encoded : (encoded <= 0 ? 0.0 : encoded);
    return m_curve.toLinear(gamma ? std::pow(base, m_gamma) : base);
}

std::array<uchar, 256> AdjustmentPlan::perChannelTable() const
{
    std::array<uchar, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double linear = entry[i];
        const double clamped = linear > 0 ? std::min(linear, 1.0) : 0.0; // NaN gives 0
        table[i] = uchar(std::clamp(std::lround(m_curve.toEncoded(clamped) * 255.0), 0L, 255L));
    }
    return table;
}
