/*
 * Builds the editor's state, stores changes to it and shuts its background work down. The
 * constructor fills the fields directly from saved preferences and defaults, then connects the
 * signals that decide whether a run may start. After that, changes go through setters that store
 * the new value before emitting, so a slot already reads the new state. Values that may be absent
 * are turned into QVariants for the property system.
 */
#include "EditorModel.h"

#include <QVector3D>

#include <algorithm>

namespace {

const QString kModeKey = QStringLiteral("mode");
const QString kResolutionKey = QStringLiteral("resolution");
const QString kNotesKey = QStringLiteral("notes");

// Compares cache keys, not pixels, so the cost does not grow with the image size. Copies that
// still share their data are equal, and so are two null images; the same file decoded twice gives
// two different images.
bool sameImage(const QImage &a, const QImage &b)
{
    return a.cacheKey() == b.cacheKey();
}

} // namespace

// Restores mode, resolution and notes from the preferences, with skyReplace and one as fallbacks
// for a missing or unknown mode or resolution. The two child states get this object as parent,
// which deletes them with it.
EditorModel::EditorModel(const QString &resourceDirectory, EditorDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_workPool(dependencies.workPool != nullptr ? dependencies.workPool : &m_ownWorkPool)
    , m_makeBackend(std::move(dependencies.makeBackend))
    , m_ensureSignedIn(std::move(dependencies.ensureSignedIn))
    , m_renderLibrary(dependencies.renderLibrary)
    , m_recentNotes(QtFuture::makeReadyFuture())
{
    m_segmentationPool.setMaxThreadCount(1);

    // Built in this order: the choices first, the heavy parts last.
    m_mode = fromRawValue<Mode>(m_preferences.value(kModeKey).toString()).value_or(Mode::skyReplace);
    m_edit = new EditState(this);
    m_upscale = new UpscaleState(this);
    m_photoURL = QUrl();
    m_selectedSky = std::nullopt;
    m_flipSky = false;
    m_resolution = OutputResolution::one;
    m_notes = m_preferences.value(kNotesKey).toString();
    m_settings = DraftSettings{};
    m_status = Status::empty;
    m_phase = GenerationPhase::idle();
    m_adjustGeneration = 0;
    m_generation = 0;
    m_revealToken = QUuid::createUuid();
    m_pendingClose = false;
    m_segmenting = false;
    m_catalog = SkyCatalog(resourceDirectory);
    m_compositor = std::make_shared<const DraftCompositor>();
    // Keeps the default assigned above when the stored text matches no resolution.
    m_resolution =
        fromRawValue<OutputResolution>(m_preferences.value(kResolutionKey).toString()).value_or(m_resolution);
    // Both kinds of exception become a failed status with a null segmenter, so the editor is still
    // constructed. A segmenter that only reports a load error is kept.
    try {
        m_segmenter = dependencies.makeSegmenter(resourceDirectory);
        if (m_segmenter && !m_segmenter->loadError().isEmpty()) {
            // The built-in detector stands in, but the user still learns the model is broken.
            m_status = Status::failed;
            m_statusMessage = m_segmenter->loadError();
        }
    } catch (const SegmentationException &error) {
        m_segmenter.reset();
        m_status = Status::failed;
        m_statusMessage = error.description();
    } catch (const std::exception &error) {
        // The model runtime's own failure, passed on with its own words.
        m_segmenter.reset();
        m_status = Status::failed;
        m_statusMessage = QString::fromUtf8(error.what());
    }

    // Whether a run may start follows every field it depends on.
    for (const auto signal : {&EditorModel::photoURLChanged, &EditorModel::photoAspectChanged,
                              &EditorModel::phaseChanged, &EditorModel::displayedRenderChanged,
                              &EditorModel::modeChanged, &EditorModel::selectedSkyChanged,
                              &EditorModel::sourcePixelSizeChanged})
        connect(this, signal, this, &EditorModel::updateCanGenerate);
    // Prompt, factor and approach live in the child states, so a change there reaches the check
    // only through these connections.
    connect(m_edit, &EditState::promptChanged, this, &EditorModel::updateCanGenerate);
    connect(m_upscale, &UpscaleState::factorChanged, this, &EditorModel::updateCanGenerate);
    connect(m_upscale, &UpscaleState::approachIDChanged, this, &EditorModel::updateCanGenerate);
    // The assignments above emitted no signals, so the starting value has to be computed here.
    m_canGenerate = canGenerate();
}

EditorModel::~EditorModel()
{
    // Results are handed back to this object: no task may still be on its way here once it
    // is gone. A running composite stops before rendering; the rest is short.
    cancelComposite();
    // The flag is raised before the wait below, so that a running adjustment can notice it while
    // the destructor blocks.
    if (m_adjustCancelled)
        m_adjustCancelled->store(true);
    // Waits for everything in the pool; with a pool passed in from outside, that includes tasks
    // queued there by others.
    m_workPool->waitForDone();
    m_segmentationPool.waitForDone();
}

// Switches the tool, returning the canvas from a displayed render to the photo. The preference is
// written even when the mode is unchanged, so a default that the user confirms is stored as well.
void EditorModel::setMode(Mode mode)
{
    m_preferences.setValue(kModeKey, rawValue(mode));
    if (mode == m_mode)
        return;
    // Must be read before m_mode changes, because the visible draft depends on the mode. With a
    // draft present, going from skyReplace to upscale hides it and the signal follows; with no
    // draft, both sides are null and none is sent.
    const QImage visibleBefore = visibleDraft();
    m_mode = mode;
    Q_EMIT modeChanged();
    if (!sameImage(visibleDraft(), visibleBefore))
        Q_EMIT visibleDraftChanged();

    setDisplayedRender(std::nullopt);
    // A photo opened in another mode is segmented when the sky mode is first chosen.
    if (mode == Mode::skyReplace)
        ensureSegmentation();
}

void EditorModel::setResolution(OutputResolution resolution)
{
    m_preferences.setValue(kResolutionKey, rawValue(resolution));
    if (resolution == m_resolution)
        return;
    m_resolution = resolution;
    Q_EMIT resolutionChanged();
}

// The preference is written on each call, the signal sent only for a different text.
void EditorModel::setNotes(const QString &notes)
{
    m_preferences.setValue(kNotesKey, notes);
    if (notes == m_notes)
        return;
    m_notes = notes;
    Q_EMIT notesChanged();
}

// Status and message share one signal, so a new message under the same status still notifies.
// Leaving the message out clears the previous one.
void EditorModel::setStatus(Status status, const QString &message)
{
    if (status == m_status && message == m_statusMessage)
        return;
    m_status = status;
    m_statusMessage = message;
    Q_EMIT statusChanged();
}

void EditorModel::setPhotoURL(const QUrl &file)
{
    if (file == m_photoURL)
        return;
    m_photoURL = file;
    Q_EMIT photoURLChanged();
}

// The linear version is replaced even when the photo compares equal and no signal is sent. A null
// photo drops it, whatever was passed in.
void EditorModel::setPhoto(const QImage &photo, const LinearImage &photoCI)
{
    // photoCI always shows the pixels of photo: they change together.
    m_photoCI = photo.isNull() ? LinearImage() : photoCI;
    if (sameImage(photo, m_photo))
        return;
    m_photo = photo;
    Q_EMIT photoChanged();
}

void EditorModel::setPhotoAspect(std::optional<NB2AspectRatio> aspect)
{
    if (aspect == m_photoAspect)
        return;
    m_photoAspect = aspect;
    Q_EMIT photoAspectChanged();
}

void EditorModel::setSourcePixelSize(std::optional<QSizeF> size)
{
    // QSizeF compares approximately, so a tiny rounding difference does not count as a change.
    if (size == m_sourcePixelSize)
        return;
    m_sourcePixelSize = size;
    Q_EMIT sourcePixelSizeChanged();
}

void EditorModel::setMask(const std::optional<SkyMask> &mask)
{
    if (mask == m_mask)
        return;
    m_mask = mask;
    Q_EMIT maskChanged();
}

void EditorModel::setMaskImage(const QImage &image)
{
    if (sameImage(image, m_maskImage))
        return;
    m_maskImage = image;
    Q_EMIT maskImageChanged();
}

// The draft is stored in every mode, but the visible draft changes with it only in skyReplace;
// setMode sends that signal when the mode is switched later.
void EditorModel::setDraft(const QImage &draft)
{
    if (sameImage(draft, m_draft))
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
    if (m_mode == Mode::skyReplace)
        Q_EMIT visibleDraftChanged();
}

void EditorModel::setForegroundMean(std::optional<MeanColor> mean)
{
    if (mean == m_foregroundMean)
        return;
    m_foregroundMean = mean;
    Q_EMIT foregroundMeanChanged();
}

void EditorModel::setPhase(const GenerationPhase &phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void EditorModel::setGeneration(qint64 generation)
{
    if (generation == m_generation)
        return;
    m_generation = generation;
    Q_EMIT generationChanged();
}

void EditorModel::setSegmenting(bool segmenting)
{
    if (segmenting == m_segmenting)
        return;
    m_segmenting = segmenting;
    Q_EMIT segmentingChanged();
}

// Render equality covers only id, savedURL and adjustments. A list that differs just in an image,
// thumbnail or label counts as unchanged and is dropped, while a newly set savedURL gets through.
void EditorModel::setRenders(const QList<Render> &renders)
{
    if (renders == m_renders)
        return;
    m_renders = renders;
    Q_EMIT rendersChanged();
}

void EditorModel::setPendingOpenURL(const QUrl &file)
{
    if (file == m_pendingOpenURL)
        return;
    m_pendingOpenURL = file;
    Q_EMIT pendingOpenURLChanged();
}

void EditorModel::setPendingClose(bool pending)
{
    if (pending == m_pendingClose)
        return;
    m_pendingClose = pending;
    Q_EMIT pendingCloseChanged();
}

// False for an empty list. One render without a savedURL is enough for true, and an export counts
// as saved because it fills the same field.
bool EditorModel::hasUnsavedRenders() const
{
    return std::any_of(m_renders.cbegin(), m_renders.cend(),
                       [](const Render &render) { return !render.savedURL.has_value(); });
}

// No aspect gives an invalid QVariant, which keeps "unknown" apart from any real enum value.
QVariant EditorModel::photoAspectValue() const
{
    return m_photoAspect ? QVariant::fromValue(*m_photoAspect) : QVariant();
}

QVariant EditorModel::sourcePixelSizeValue() const
{
    return m_sourcePixelSize ? QVariant(*m_sourcePixelSize) : QVariant();
}

QVariant EditorModel::foregroundMeanValue() const
{
    if (!m_foregroundMean)
        return {};
    const MeanColor &mean = *m_foregroundMean;
    // Channels 0, 1 and 2 become x, y and z, in that order.
    return QVariant(QVector3D(mean[0], mean[1], mean[2]));
}

// Wraps a copy of the render, so changing the returned value leaves the editor's own one
// untouched.
QVariant EditorModel::displayedRenderValue() const
{
    return m_displayedRender ? QVariant::fromValue(*m_displayedRender) : QVariant();
}
