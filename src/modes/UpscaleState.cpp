/*
 * Keeps the chosen upscaling approach and factor in memory and in QSettings, and works out what a
 * factor gives for a photo of a given size. The constructor reads both values back; each setter
 * writes to the settings first and then signals only if the value really changed. The sizing
 * methods return an empty optional for an unusable size, and the wrappers for the views turn that
 * into an invalid QVariant. The approaches come from a fixed list whose first entry is the
 * fallback.
 */
#include "UpscaleState.h"

#include <QLocale>

#include <cmath>

namespace {

const QString kApproachKey = QStringLiteral("upscale.approach");
const QString kFactorKey = QStringLiteral("upscale.factor");
constexpr double kDefaultFactor = 2;

// A missing entry or text that is no number fails the conversion, and "inf" or "nan" can pass it,
// so both tests are needed before the stored value is used.
double storedFactor(const QSettings &settings)
{
    bool isNumber = false;
    const double factor = settings.value(kFactorKey).toDouble(&isNumber);
    return isNumber && std::isfinite(factor) ? factor : kDefaultFactor;
}

// A default-constructed QSizeF is -1 by -1, so a view without a photo ends up here as invalid,
// just like an empty optional.
bool isValidSize(const std::optional<QSizeF> &size)
{
    return size && size->width() > 0 && size->height() > 0;
}

} // namespace

// m_settings is declared before the two values, so it is already constructed when their
// initializers read from it. Keep that order in the class.
UpscaleState::UpscaleState(QObject *parent)
    : QObject(parent)
    , m_approachID(m_settings.value(kApproachKey, QStringLiteral("best")).toString())
    , m_factor(storedFactor(m_settings))
{
}

void UpscaleState::setApproachID(const QString &approachID)
{
    // Stored even when nothing changes, so a default the user picks explicitly is written down
    // too.
    m_settings.setValue(kApproachKey, approachID);
    if (approachID == m_approachID)
        return;
    m_approachID = approachID;
    Q_EMIT approachIDChanged();
}

// The id may come from the settings and match no entry. The fallback then covers only the returned
// approach; m_approachID keeps the unmatched text.
Approach UpscaleState::approach() const
{
    for (const Approach &candidate : approaches()) {
        if (candidate.id == m_approachID)
            return candidate;
    }
    return approaches().constFirst();
}

void UpscaleState::setFactor(double factor)
{
    m_settings.setValue(kFactorKey, factor);
    if (factor == m_factor)
        return;
    m_factor = factor;
    Q_EMIT factorChanged();
}

QString UpscaleState::factorLabel() const
{
    if (m_factor == std::round(m_factor))
        return QString::number(m_factor, 'f', 0) + QLatin1Char('x');
    return QString::number(m_factor, 'g', QLocale::FloatingPointShortest) + QLatin1Char('x');
}

QString UpscaleState::factorTitle(double factor)
{
    const int decimals = factor == std::round(factor) ? 0 : 1;
    return QString::number(factor, 'f', decimals) + QChar(0x00D7);
}

std::optional<UpscaleEstimate> UpscaleState::estimate(std::optional<QSizeF> sourceSize) const
{
    if (!isValidSize(sourceSize))
        return std::nullopt;
    UpscaleEstimate estimate;
    // std::llround rounds halves away from zero.
    estimate.outputWidth = std::llround(sourceSize->width() * m_factor);
    estimate.outputHeight = std::llround(sourceSize->height() * m_factor);
    // The product is formed in 64-bit integers before the division. A 4000 × 3000 photo at factor
    // 3 gives 12000 × 9000, or 108 megapixels, which is over the limit of 96; at factor 2 it gives
    // 48.
    estimate.megapixels = double(estimate.outputWidth * estimate.outputHeight) / 1'000'000.0;
    estimate.tooLarge = estimate.megapixels > kMaxOutputMegapixels;
    return estimate;
}

std::optional<double> UpscaleState::suggestedFactor(std::optional<QSizeF> sourceSize)
{
    if (!isValidSize(sourceSize))
        return std::nullopt;
    const double sourceMegapixels = sourceSize->width() * sourceSize->height() / 1'000'000.0;
    // The output area grows with the square of the factor, hence the root. For 12 megapixels it is
    // sqrt(96 / 12), about 2.83, so 2 is suggested; for 50 megapixels it is about 1.39, below
    // every offered factor, so there is no suggestion.
    const double largest = std::sqrt(kMaxOutputMegapixels / sourceMegapixels);
    const QList<double> offered = factors();
    // Walking backwards finds the largest fitting factor first, which relies on factors() being in
    // ascending order.
    for (auto it = offered.crbegin(); it != offered.crend(); ++it) {
        if (largest >= *it)
            return *it;
    }
    return std::nullopt;
}

QVariant UpscaleState::estimateFor(const QSizeF &sourceSize) const
{
    const std::optional<UpscaleEstimate> result = estimate(sourceSize);
    return result ? QVariant::fromValue(*result) : QVariant();
}

QVariant UpscaleState::suggestedFactorFor(const QSizeF &sourceSize) const
{
    const std::optional<double> result = suggestedFactor(sourceSize);
    return result ? QVariant(*result) : QVariant();
}

const QList<Approach> &UpscaleState::approaches()
{
    // "best" is also the constructor's default. The last text of each entry has to match a name in
    // upscaleModels() of the service, which refuses others.
    static const QList<Approach> list{
        {QStringLiteral("best"), QStringLiteral("Best Quality"),
         QStringLiteral("Wonder 3.5 — realistic detail for any photo"), QStringLiteral("sparkles"),
         QStringLiteral("Wonder 3.5")},
        {QStringLiteral("recover"), QStringLiteral("Old or Damaged"),
         QStringLiteral("Recover 3 — scans, prints, heavy compression"), QStringLiteral("photo.badge.arrow.down"),
         QStringLiteral("Recover 3")},
        {QStringLiteral("faithful"), QStringLiteral("Faithful"),
         QStringLiteral("Standard MAX — enlarge without inventing"), QStringLiteral("checkmark.seal"),
         QStringLiteral("Standard MAX")},
        {QStringLiteral("creative"), QStringLiteral("Creative Detail"),
         QStringLiteral("Redefine — adds texture, more interpretive"), QStringLiteral("paintbrush.pointed"),
         QStringLiteral("Redefine")},
    };
    return list;
}

QVariantList UpscaleState::approachValues() const
{
    QVariantList values;
    for (const Approach &approach : approaches())
        values.append(QVariant::fromValue(approach));
    return values;
}
