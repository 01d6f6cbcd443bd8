#pragma once

// The small values that travel between the editor, the backend, the render library
// and the views: modes, tasks, output sizes, aspect ratios, the progress of a run,
// and one generation's request and result.

#include "core/EncodedImage.h"

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <utility>

namespace Velmora {
Q_NAMESPACE

enum class Mode { skyReplace, aiEdit, upscale };
Q_ENUM_NS(Mode)

enum class GenerationTask { sky, edit, upscale };
Q_ENUM_NS(GenerationTask)

enum class OutputResolution { half, one, two, four };
Q_ENUM_NS(OutputResolution)

// The aspect ratios (width:height) the image model accepts, in the order that
// breaks ties in closest().
enum class NB2AspectRatio {
    r21x9, r16x9, r3x2, r4x3, r5x4, r1x1, r4x5, r3x4, r2x3, r9x16, r4x1, r1x4, r8x1, r1x8,
};
Q_ENUM_NS(NB2AspectRatio)

} // namespace Velmora

using Velmora::GenerationTask;
using Velmora::Mode;
using Velmora::NB2AspectRatio;
using Velmora::OutputResolution;

// Each enumeration's cases in their iteration order with their raw values.
template <typename E> struct RawValueTable;

template <> struct RawValueTable<Mode> {
    static constexpr std::array<std::pair<Mode, const char *>, 3> cases{{
        {Mode::skyReplace, "skyReplace"},
        {Mode::aiEdit, "aiEdit"},
        {Mode::upscale, "upscale"},
    }};
};

template <> struct RawValueTable<GenerationTask> {
    static constexpr std::array<std::pair<GenerationTask, const char *>, 3> cases{{
        {GenerationTask::sky, "sky"},
        {GenerationTask::edit, "edit"},
        {GenerationTask::upscale, "upscale"},
    }};
};

template <> struct RawValueTable<OutputResolution> {
    static constexpr std::array<std::pair<OutputResolution, const char *>, 4> cases{{
        {OutputResolution::half, "0.5K"},
        {OutputResolution::one, "1K"},
        {OutputResolution::two, "2K"},
        {OutputResolution::four, "4K"},
    }};
};

template <> struct RawValueTable<NB2AspectRatio> {
    static constexpr std::array<std::pair<NB2AspectRatio, const char *>, 14> cases{{
        {NB2AspectRatio::r21x9, "21:9"}, {NB2AspectRatio::r16x9, "16:9"},
        {NB2AspectRatio::r3x2, "3:2"},   {NB2AspectRatio::r4x3, "4:3"},
        {NB2AspectRatio::r5x4, "5:4"},   {NB2AspectRatio::r1x1, "1:1"},
        {NB2AspectRatio::r4x5, "4:5"},   {NB2AspectRatio::r3x4, "3:4"},
        {NB2AspectRatio::r2x3, "2:3"},   {NB2AspectRatio::r9x16, "9:16"},
        {NB2AspectRatio::r4x1, "4:1"},   {NB2AspectRatio::r1x4, "1:4"},
        {NB2AspectRatio::r8x1, "8:1"},   {NB2AspectRatio::r1x8, "1:8"},
    }};
};

template <typename E>
[[nodiscard]] constexpr auto allCases()
{
    std::array<E, RawValueTable<E>::cases.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = RawValueTable<E>::cases[i].first;
    return values;
}

template <typename E>
[[nodiscard]] QString rawValue(E value)
{
    for (const auto &[candidate, raw] : RawValueTable<E>::cases) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    return {};
}

// The case whose raw value is exactly `raw` (case-sensitive), or nothing.
template <typename E>
[[nodiscard]] std::optional<E> fromRawValue(const QString &raw)
{
    for (const auto &[candidate, text] : RawValueTable<E>::cases) {
        if (raw == QLatin1String(text))
            return candidate;
    }
    return std::nullopt;
}

// The task made for a mode: the one at the same position.
[[nodiscard]] GenerationTask taskFor(Mode mode);

// Width ÷ height of the ratio's raw value ("16:9" gives 1.777…).
[[nodiscard]] double ratio(NB2AspectRatio aspect);

// The aspect ratio nearest to a pixel size in log space; ties go to the earlier case.
[[nodiscard]] NB2AspectRatio closest(int width, int height);

// Where a generation run stands.
class GenerationPhase
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(bool busy READ isBusy CONSTANT)
    Q_PROPERTY(bool hasPosition READ hasPosition CONSTANT)
    Q_PROPERTY(int position READ positionOrZero CONSTANT)
    Q_PROPERTY(double elapsed READ elapsed CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    enum class Kind { idle, encoding, queued, running, downloading, done, failed };
    Q_ENUM(Kind)

    GenerationPhase() = default;

    [[nodiscard]] static GenerationPhase idle() { return {}; }
    [[nodiscard]] static GenerationPhase encoding() { return GenerationPhase(Kind::encoding); }
    [[nodiscard]] static GenerationPhase queued(std::optional<int> position = std::nullopt);
    [[nodiscard]] static GenerationPhase running() { return GenerationPhase(Kind::running); }
    [[nodiscard]] static GenerationPhase downloading() { return GenerationPhase(Kind::downloading); }
    [[nodiscard]] static GenerationPhase done(double elapsedSeconds);
    [[nodiscard]] static GenerationPhase failed(const QString &message);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<int> position() const { return m_position; }
    [[nodiscard]] bool hasPosition() const { return m_position.has_value(); }
    [[nodiscard]] int positionOrZero() const { return m_position.value_or(0); }
    [[nodiscard]] double elapsed() const { return m_elapsed; }
    [[nodiscard]] QString message() const { return m_message; }

    // encoding, queued, running and downloading: no new run may start.
    [[nodiscard]] bool isBusy() const;

    friend bool operator==(const GenerationPhase &, const GenerationPhase &) = default;

private:
    explicit GenerationPhase(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::idle;
    std::optional<int> m_position;
    double m_elapsed = 0;
    QString m_message;
};

// Everything one generation sends.
struct GenerationRequest {
    GenerationTask task = GenerationTask::sky;
    QString prompt;
    QByteArray photoJPEG; // the PNG file's own bytes for an upscale of a PNG; see photoMIME
    QString photoMIME;
    std::optional<QByteArray> sky;
    std::optional<QString> skyMIME; // present exactly when sky is
    NB2AspectRatio aspect = NB2AspectRatio::r1x1;
    OutputResolution resolution = OutputResolution::one;
    std::optional<QString> notes;
    std::optional<QString> upscaleModel;
    std::optional<double> upscaleFactor;
    QList<EncodedImage> references;
};

// What the backend gives back.
struct GenerationResult {
    QImage image;
    QUrl remoteURL;
    double elapsed = 0;
    QString modelID;
};

Q_DECLARE_METATYPE(GenerationPhase)
