// The strip of renders, the one on the canvas with its live adjustment preview, and
// export.

#include "EditorModel.h"

#include "BackgroundWork.h"
#include "ErrorText.h"
#include "core/Async.h"
#include "imaging/ImageFiles.h"
#include "imaging/PostProcessor.h"
#include "imaging/Thumbnail.h"
#include "library/RenderLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <array>

namespace {

// The adjustment preview is made on a base no larger than this.
constexpr int kPreviewBaseSize = 2048;

// What the preview worker hands back. The base is filled on every path, even a cancelled one, so
// the scaling need not be repeated; preview stays empty when the task was cancelled or the
// adjustment gave no image.
struct PreviewOutcome {
    QImage base;
    std::optional<QImage> preview;
};

struct ExportOutcome {
    QString error; // empty when the file was written
};

// Two absent renders give equal empty ids, so going from no render to no render does not count as
// a change.
std::optional<QUuid> idOf(const std::optional<Render> &render)
{
    return render ? std::optional<QUuid>(render->id) : std::nullopt;
}

// The one table behind both directions: setAdjustments reads these keys from a map and
// currentAdjustmentsValue writes them. A field missing here can be neither set nor read by name,
// and adding one means raising the array size too.
const std::array<std::pair<const char *, double Adjustments::*>, 7> kAdjustmentFields{{
    {"exposure", &Adjustments::exposure},
    {"contrast", &Adjustments::contrast},
    {"gamma", &Adjustments::gamma},
    {"saturation", &Adjustments::saturation},
    {"vibrance", &Adjustments::vibrance},
    {"temperature", &Adjustments::temperature},
    {"tint", &Adjustments::tint},
}};

// The adjusted full image encoded and written; a partly written file is left as it is.
ExportOutcome writeExport(const Render &render, const QString &path)
{
    // The suffix is compared in lower case, so "Sky.PNG" is written as PNG; any other suffix, or
    // none, gives JPEG.
    const bool png = QFileInfo(path).suffix().toLower() == QLatin1String("png");
    QImage image = render.image;
    // When the adjustment yields no image, the unadjusted one is written.
    if (!render.adjustments.isNeutral())
        image = PostProcessor::shared().apply(render.adjustments, render.image).value_or(render.image);
    try {
        // Encoded before the file is opened: opening truncates, so an encoder that throws leaves
        // an existing file of that name untouched.
        const QByteArray bytes = encodeImage(image, png ? ImageFileType::png : ImageFileType::jpeg, 0.95);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {file.errorString()};
        if (file.write(bytes) != bytes.size())
            return {file.errorString()};
        // QFile buffers what it is given, so a full disk may show only here, after write() has
        // reported every byte as taken.
        if (!file.flush())
            return {file.errorString()};
    } catch (...) {
        return {describeError(std::current_exception())};
    }
    return {};
}

} // namespace

// Everything that changes the canvas render comes through here, adjustment changes included, as
// setAdjustments passes a changed copy with the same id. The preview is then refreshed from the
// new state.
void EditorModel::setDisplayedRender(const std::optional<Render> &render)
{
    if (render == m_displayedRender)
        return; // same id, file and adjustments: nothing to show differently
    // Worked out before the assignment below, which overwrites the render it is compared with.
    const bool otherRender = idOf(render) != idOf(m_displayedRender);
    m_displayedRender = render;
    Q_EMIT displayedRenderChanged();
    // Preview and base were made from the previous render's pixels. With the same id the base
    // stays, so moving a slider does not scale the image again, and the old preview remains until
    // its successor is ready.
    if (otherRender) {
        setAdjustedPreview(QImage());
        setAdjustPreviewBase(QImage());
    }
    // Equal renders with other ids, or the same render with other adjustments.
    refreshAdjustedPreview();
}

// Remakes the preview for the displayed render on a worker. Each new task takes the next token and
// sets the cancel flag of the one before it, so quick slider moves do not queue up finished
// previews.
void EditorModel::refreshAdjustedPreview()
{
    if (!m_displayedRender) {
        setAdjustedPreview(QImage());
        return;
    }
    const Render &render = *m_displayedRender;
    // With a preview on show, a return to neutral still runs the task, because the old preview has
    // to be replaced.
    if (render.adjustments.isNeutral() && m_adjustedPreview.isNull())
        return; // the render's own image shows it as it is

    const qint64 token = m_adjustGeneration + 1;
    m_adjustGeneration = token;
    Q_EMIT adjustGenerationChanged();

    if (m_adjustCancelled)
        m_adjustCancelled->store(true);
    // A fresh flag for each task: the previous worker still holds the old one, which must stay
    // true.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_adjustCancelled = cancelled;

    // The base is scaled once per displayed render, on the worker the first time.
    const QImage base = m_adjustPreviewBase;
    m_adjustTask =
        runInBackground(m_workPool, TaskPriority::userInitiated,
                        [base, image = render.image, adjustments = render.adjustments, cancelled] {
                            PreviewOutcome outcome;
                            outcome.base = base.isNull() ? makeThumbnail(kPreviewBaseSize, image).value_or(image) : base;
                            // Checked between the two costly steps; the base made so far is still
                            // returned for later tasks.
                            if (cancelled->load())
                                return outcome;
                            outcome.preview = PostProcessor::shared().apply(adjustments, outcome.base);
                            return outcome;
                        })
            .then(this, [model = QPointer<EditorModel>(this), token, cancelled, id = render.id](PreviewOutcome outcome) {
                if (!model)
                    return;
                // Tested ahead of the stale-preview guard, because a base depends on the render
                // alone and not on its adjustments: even a superseded task may supply it, if that
                // render is still shown and no base came first.
                if (model->m_displayedRender && model->m_displayedRender->id == id && model->m_adjustPreviewBase.isNull())
                    model->setAdjustPreviewBase(outcome.base);
                // Stale-preview guard: only the newest preview task, not cancelled, shows.
                if (cancelled->load() || token != model->m_adjustGeneration)
                    return;
                model->setAdjustedPreview(outcome.preview.value_or(QImage()));
            });
}

// The cache key tells whether two images share the same data without comparing pixels. Null images
// share one key, so clearing an empty preview emits nothing.
void EditorModel::setAdjustedPreview(const QImage &preview)
{
    if (preview.cacheKey() == m_adjustedPreview.cacheKey())
        return;
    m_adjustedPreview = preview;
    Q_EMIT adjustedPreviewChanged();
}

void EditorModel::setAdjustPreviewBase(const QImage &base)
{
    if (base.cacheKey() == m_adjustPreviewBase.cacheKey())
        return;
    m_adjustPreviewBase = base;
    Q_EMIT adjustPreviewBaseChanged();
}

Adjustments EditorModel::currentAdjustments() const
{
    return m_displayedRender ? m_displayedRender->adjustments : Adjustments::neutral();
}

// The displayed render is a copy of its entry in the strip, so both are changed together. One that
// is not in the strip, such as a render loaded by showRecord, matches nothing in the loop and
// changes only on the canvas.
void EditorModel::setAdjustments(const Adjustments &adjustments)
{
    if (!m_displayedRender || m_displayedRender->adjustments == adjustments)
        return;
    Render copy = *m_displayedRender;
    copy.adjustments = adjustments;
    QList<Render> renders = m_renders;
    for (Render &render : renders) {
        if (render.id == copy.id)
            render = copy;
    }
    setRenders(renders);
    setDisplayedRender(copy);
}

// Starts from the current values, so a map holding only "gamma" leaves the other fields alone;
// unknown keys are ignored. The fields are applied in one step, which starts at most one preview
// task.
void EditorModel::setAdjustments(const QVariantMap &values)
{
    Adjustments adjustments = currentAdjustments();
    for (const auto &[name, field] : kAdjustmentFields) {
        const auto found = values.constFind(QLatin1String(name));
        if (found != values.constEnd())
            adjustments.*field = found->toDouble();
    }
    setAdjustments(adjustments);
}

// An unknown name changes no field, and the equality check in the setter then ends the call.
void EditorModel::setAdjustment(const QString &name, double value)
{
    setAdjustments(QVariantMap{{name, value}});
}

QVariantMap EditorModel::currentAdjustmentsValue() const
{
    const Adjustments adjustments = currentAdjustments();
    QVariantMap values;
    for (const auto &[name, field] : kAdjustmentFields)
        values.insert(QLatin1String(name), adjustments.*field);
    return values;
}

// An id missing from the strip leaves the list as it was, yet still clears the canvas if that
// render is displayed.
void EditorModel::removeRender(const QUuid &id)
{
    QList<Render> renders = m_renders;
    renders.removeIf([&](const Render &render) { return render.id == id; });
    setRenders(renders);
    if (m_displayedRender && m_displayedRender->id == id)
        setDisplayedRender(std::nullopt);
}

void EditorModel::removeRender(const QString &id)
{
    removeRender(QUuid::fromString(id));
}

void EditorModel::showRecord(const RenderRecord &record)
{
    // Decoding a large file is done on a worker; only the last record asked for shows.
    const qint64 token = ++m_showRecordToken;
    whenFinished(renderLibrary().loadRender(record), this, [this, token](QFuture<std::optional<Render>> loaded) {
        // The count is tested before result(), which needs a result to exist.
        if (token != m_showRecordToken || loaded.resultCount() == 0 || !loaded.result())
            return; // a later record was asked for, or the file could not be read
        setDisplayedRender(*loaded.result());
    });
}

void EditorModel::showRecord(const QVariant &record)
{
    if (record.canConvert<RenderRecord>())
        showRecord(record.value<RenderRecord>());
}

// A render already saved keeps its file name. Otherwise the name comes from the photo, losing only
// the last suffix: "beach.raw.jpg" starts it with "beach.raw". The .png ending makes writeExport
// choose PNG.
QString EditorModel::proposedExportName(const Render &render) const
{
    if (render.savedURL)
        return render.savedURL->fileName();
    const QString base =
        m_photoURL.isEmpty() ? QStringLiteral("render") : QFileInfo(m_photoURL.fileName()).completeBaseName();
    return base + QLatin1Char('-') + fileTag(render) + QLatin1Char('-') + render.detail + QStringLiteral(".png");
}

QString EditorModel::proposedExportName(const QVariant &render) const
{
    const std::optional<Render> value = renderFrom(render);
    return value ? proposedExportName(*value) : QString();
}

// Writes on a worker, then marks the render as saved, records it in the library and emits
// exportFinished, in that order. A cancelled dialog emits nothing.
void EditorModel::exportRender(const Render &render, const QUrl &file)
{
    if (file.isEmpty() || !file.isLocalFile())
        return; // the dialog was cancelled
    // The full-size adjustment and the encoding take seconds for a large render.
    // Watched rather than continued with then(): an export is often done before a
    // continuation could be attached, and a continuation attached to a future that
    // had already finished was now and then never called.
    const QFuture<ExportOutcome> written = runInBackground(
        m_workPool, TaskPriority::userInitiated, [render, path = file.toLocalFile()] { return writeExport(render, path); });
    whenFinished(written, this, [model = QPointer<EditorModel>(this), render, file](QFuture<ExportOutcome> done) {
            if (!model)
                return;
            // A task that ended without a result is reported as a failure with its own text.
            const ExportOutcome outcome = done.resultCount() > 0 ? done.result() : ExportOutcome{QStringLiteral("The export was stopped.")};
            if (!outcome.error.isEmpty()) {
                model->setPhase(GenerationPhase::failed(QStringLiteral("Export failed: ") + outcome.error));
                Q_EMIT model->exportFinished(false);
                return;
            }
            model->markExported(render, file);
            const std::optional<QUrl> photo =
                model->m_photoURL.isEmpty() ? std::nullopt : std::optional<QUrl>(model->m_photoURL);
            model->renderLibrary().recordInBackground(render, file, photo);
            Q_EMIT model->exportFinished(true);
        });
}

void EditorModel::exportRender(const QVariant &render, const QUrl &file)
{
    if (const std::optional<Render> value = renderFrom(render))
        exportRender(*value, file);
}

// Updates the strip's own entry, found by id, and not the copy captured when the export began, so
// adjustments made while the file was being written are kept.
void EditorModel::markExported(const Render &render, const QUrl &file)
{
    QList<Render> renders = m_renders;
    const auto found =
        std::find_if(renders.begin(), renders.end(), [&](const Render &candidate) { return candidate.id == render.id; });
    if (found == renders.end())
        return;
    found->savedURL = file;
    const Render updated = *found;
    setRenders(renders);
    if (m_displayedRender && m_displayedRender->id == updated.id)
        setDisplayedRender(updated);
}

// Accepts a whole Render, returned as it is, or an id as text, looked up among the renders held
// here. Text that is no UUID parses to the null id and finds nothing.
std::optional<Render> EditorModel::renderFrom(const QVariant &value) const
{
    if (value.canConvert<Render>())
        return value.value<Render>();
    // An id given as text: the strip's render, or the displayed one.
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    for (const Render &render : m_renders) {
        if (render.id == id)
            return render;
    }
    // Needed for a render shown from the library, which never joined the strip.
    if (m_displayedRender && m_displayedRender->id == id)
        return m_displayedRender;
    return std::nullopt;
}

QVariantList EditorModel::renderItems() const
{
    QVariantList items;
    items.reserve(m_renders.size());
    for (const Render &render : m_renders)
        items.append(QVariant::fromValue(render));
    return items;
}

// An invalid or null value clears the canvas, while an id that finds no render leaves the current
// one showing.
void EditorModel::setDisplayedRenderValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        setDisplayedRender(std::nullopt);
        return;
    }
    if (const std::optional<Render> render = renderFrom(value))
        setDisplayedRender(render);
}
