// The sky draft: choosing and mirroring a sky, the sky caches, and the composites.

#include "EditorModel.h"

#include "BackgroundWork.h"
#include "EditorWork.h"

#include <QPointer>

namespace {

std::optional<QString> idOf(const std::optional<Sky> &sky)
{
    return sky ? std::optional<QString>(sky->id) : std::nullopt;
}

} // namespace

QString EditorModel::selectedSkyID() const
{
    return m_selectedSky ? m_selectedSky->id : QString();
}

void EditorModel::setSelectedSkyID(const QString &id)
{
    std::optional<Sky> chosen;
    const QList<Sky> skies = m_catalog.allSkies();
    for (const Sky &sky : skies) {
        if (sky.id == id)
            chosen = sky;
    }
    setSelectedSky(chosen);
}

void EditorModel::setSelectedSky(const std::optional<Sky> &sky)
{
    const std::optional<Sky> previous = m_selectedSky;
    if (sky != m_selectedSky) {
        m_selectedSky = sky;
        Q_EMIT selectedSkyChanged();
    }

    // Choosing a sky, even the same one again, brings the canvas back to the draft.
    setDisplayedRender(std::nullopt);
    if (idOf(previous) == idOf(sky)) {
        recompose();
        return;
    }
    // A new sky always starts unmirrored; unflipping recomposes by itself.
    if (m_flipSky)
        setFlipSky(false);
    else
        recompose();
}

void EditorModel::setFlipSky(bool flip)
{
    if (flip != m_flipSky) {
        m_flipSky = flip;
        Q_EMIT flipSkyChanged();
    }
    setDisplayedRender(std::nullopt);
    recompose();
}

QImage EditorModel::visibleDraft() const
{
    return m_mode == Mode::skyReplace ? m_draft : QImage();
}

void EditorModel::cancelComposite()
{
    if (m_compositeCancelled)
        m_compositeCancelled->store(true);
    m_compositeCancelled.reset();
}

void EditorModel::recompose()
{
    if (m_photoCI.isNull() || !m_mask || !m_selectedSky) {
        // A composite still running for the earlier inputs must not bring a draft back.
        cancelComposite();
        setDraft(QImage());
        return;
    }

    setGeneration(m_generation + 1);
    cancelComposite();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_compositeCancelled = cancelled;

    CompositeJob job;
    job.compositor = m_compositor;
    job.skyID = m_selectedSky->id;
    job.skyFile = m_selectedSky->previewURL;
    if (const auto cached = m_skyCache.constFind(job.skyID); cached != m_skyCache.cend())
        job.cachedSky = *cached;
    if (const auto cached = m_skyMeanCache.constFind(job.skyID); cached != m_skyMeanCache.cend())
        job.cachedSkyMean = *cached;
    job.photo = m_photoCI;
    job.mask = m_mask->image;
    job.coverage = m_mask->coverage;
    job.settings = m_settings;
    job.foregroundMean = m_foregroundMean;
    job.flip = m_flipSky;
    job.token = m_generation;
    job.cancelled = cancelled;

    m_compositeTask =
        runInBackground(m_workPool, TaskPriority::userInitiated, [job] { return EditorWork::runComposite(job); })
            .then(this, [model = QPointer<EditorModel>(this), job](CompositeOutcome outcome) {
                if (model)
                    model->applyComposite(job, std::move(outcome));
            });
}

void EditorModel::applyComposite(const CompositeJob &job, CompositeOutcome outcome)
{
    // Read once, kept for the life of the editor: right for that sky even if the draft is stale.
    if (outcome.loadedSky)
        m_skyCache.insert(job.skyID, *outcome.loadedSky);

    const bool current = !job.cancelled->load() && job.token == m_generation;
    if (outcome.skyUnreadable) {
        if (current)
            setDraft(QImage());
        return;
    }
    if (!outcome.draft)
        return; // cancelled before rendering, or the render failed: the draft stays as it is
    m_skyMeanCache.insert(job.skyID, outcome.skyMean);

    // Cancellation guard: a composite called off after it rendered sets nothing.
    if (job.cancelled->load())
        return;
    // Generation token: only the latest composite may set the draft.
    if (job.token != m_generation)
        return;
    setDraft(*outcome.draft);
}
