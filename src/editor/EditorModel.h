#pragma once

#include "catalog/SkyCatalog.h"
#include "cloud/GenerationBackend.h"
#include "core/GenerationTypes.h"
#include "core/Render.h"
#include "imaging/DraftCompositor.h"
#include "imaging/SkyMask.h"
#include "imaging/SkySegmenter.h"
#include "library/RenderRecord.h"
#include "modes/EditState.h"
#include "modes/UpscaleState.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QSizeF>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace EditorWork {
struct DecodedPhoto;
struct SegmentationOutcome;
struct CompositeJob;
struct CompositeOutcome;
} // namespace EditorWork

class RenderLibrary;
struct GenerationInputs;

// What the editor is given from outside; the defaults are the application's own.
struct EditorDependencies {
    // Loads the segmentation model from the resource folder; throws SegmentationException
    // when it cannot.
    std::function<std::unique_ptr<SkySegmenter>(const QString &resourceDirectory)> makeSegmenter =
        &SkySegmenter::create;
    // Runs decoding, mask rendering, mean colours and composites; the editor's own pool
    // when null. The editor waits for its work there when it is destroyed.
    QThreadPool *workPool = nullptr;
    // The backend of one run; the developer settings' makeBackend when null.
    std::function<std::unique_ptr<GenerationBackend>()> makeBackend = {};
    // Signs in before a run; the shared AuthService's ensureSignedIn when null.
    std::function<QFuture<QString>()> ensureSignedIn = {};
    // Where renders are saved and recorded; the shared RenderLibrary when null.
    RenderLibrary *renderLibrary = nullptr;
};

// The one editor behind the main window: the open photo and everything derived from it
// (working copy, sky mask, draft, renders), the user's choices and the progress of the
// background work, with every operation the views call. Lives on the GUI thread; slow
// work runs on workers and comes back here before it touches a field.
class EditorModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Velmora::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(EditState *edit READ edit CONSTANT)
    Q_PROPERTY(UpscaleState *upscale READ upscale CONSTANT)
    Q_PROPERTY(QUrl photoURL READ photoURL NOTIFY photoURLChanged)
    // The chosen sky's id, empty for the photo's own sky.
    Q_PROPERTY(QString selectedSkyID READ selectedSkyID WRITE setSelectedSkyID NOTIFY selectedSkyChanged)
    Q_PROPERTY(bool flipSky READ flipSky WRITE setFlipSky NOTIFY flipSkyChanged)
    Q_PROPERTY(Velmora::OutputResolution resolution READ resolution WRITE setResolution NOTIFY resolutionChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY notesChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    Q_PROPERTY(QImage photo READ photo NOTIFY photoChanged)
    // Null, or the NB2AspectRatio nearest to the photo's shape.
    Q_PROPERTY(QVariant photoAspect READ photoAspectValue NOTIFY photoAspectChanged)
    // Null, or the file's own pixel size (QSizeF), orientation applied.
    Q_PROPERTY(QVariant sourcePixelSize READ sourcePixelSizeValue NOTIFY sourcePixelSizeChanged)
    Q_PROPERTY(bool hasMask READ hasMask NOTIFY maskChanged)
    Q_PROPERTY(QImage maskImage READ maskImage NOTIFY maskImageChanged)
    Q_PROPERTY(QImage draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(QImage visibleDraft READ visibleDraft NOTIFY visibleDraftChanged)
    // Null, or the mean colour of the photo's non-sky part as a QVector3D.
    Q_PROPERTY(QVariant foregroundMean READ foregroundMeanValue NOTIFY foregroundMeanChanged)
    Q_PROPERTY(GenerationPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY canGenerateChanged)
    Q_PROPERTY(QList<Render> renders READ renders NOTIFY rendersChanged)
    // The strip's renders as a list of Render values, for views.
    Q_PROPERTY(QVariantList renderItems READ renderItems NOTIFY rendersChanged)
    // Null, or the Render shown on the canvas instead of the photo; null goes back to the photo.
    Q_PROPERTY(QVariant displayedRender READ displayedRenderValue WRITE setDisplayedRenderValue
                   NOTIFY displayedRenderChanged)
    // The displayed render's adjustments, neutral when none is displayed: { exposure,
    // contrast, gamma, saturation, vibrance, temperature, tint }.
    Q_PROPERTY(QVariantMap currentAdjustments READ currentAdjustmentsValue NOTIFY displayedRenderChanged)
    Q_PROPERTY(QImage adjustedPreview READ adjustedPreview NOTIFY adjustedPreviewChanged)
    Q_PROPERTY(QImage adjustPreviewBase READ adjustPreviewBase NOTIFY adjustPreviewBaseChanged)
    Q_PROPERTY(qint64 adjustGeneration READ adjustGeneration NOTIFY adjustGenerationChanged)
    Q_PROPERTY(QUuid revealToken READ revealToken NOTIFY revealTokenChanged)
    Q_PROPERTY(QUrl pendingOpenURL READ pendingOpenURL WRITE setPendingOpenURL NOTIFY pendingOpenURLChanged)
    Q_PROPERTY(bool pendingClose READ pendingClose WRITE setPendingClose NOTIFY pendingCloseChanged)
    Q_PROPERTY(qint64 generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(bool segmenting READ segmenting NOTIFY segmentingChanged)

public:
    enum class Status { empty, loading, segmenting, ready, failed };
    Q_ENUM(Status)

    explicit EditorModel(const QString &resourceDirectory, EditorDependencies dependencies = {},
                         QObject *parent = nullptr);
    ~EditorModel() override;

    // Choices
    [[nodiscard]] Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    [[nodiscard]] EditState *edit() const { return m_edit; }
    [[nodiscard]] UpscaleState *upscale() const { return m_upscale; }
    [[nodiscard]] std::optional<Sky> selectedSky() const { return m_selectedSky; }
    void setSelectedSky(const std::optional<Sky> &sky);
    [[nodiscard]] QString selectedSkyID() const;
    // An id the catalogue does not know chooses no sky.
    void setSelectedSkyID(const QString &id);
    [[nodiscard]] bool flipSky() const { return m_flipSky; }
    void setFlipSky(bool flip);
    [[nodiscard]] OutputResolution resolution() const { return m_resolution; }
    void setResolution(OutputResolution resolution);
    [[nodiscard]] QString notes() const { return m_notes; }
    void setNotes(const QString &notes);
    [[nodiscard]] const DraftSettings &settings() const { return m_settings; }

    // The photo
    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] QString statusMessage() const { return m_statusMessage; }
    [[nodiscard]] QUrl photoURL() const { return m_photoURL; }
    [[nodiscard]] QImage photo() const { return m_photo; }
    [[nodiscard]] const LinearImage &photoCI() const { return m_photoCI; }
    [[nodiscard]] std::optional<NB2AspectRatio> photoAspect() const { return m_photoAspect; }
    [[nodiscard]] std::optional<QSizeF> sourcePixelSize() const { return m_sourcePixelSize; }
    [[nodiscard]] std::optional<SkyMask> mask() const { return m_mask; }
    [[nodiscard]] bool hasMask() const { return m_mask.has_value(); }
    [[nodiscard]] QImage maskImage() const { return m_maskImage; }
    [[nodiscard]] std::optional<MeanColor> foregroundMean() const { return m_foregroundMean; }
    [[nodiscard]] bool segmenting() const { return m_segmenting; }

    // The draft
    [[nodiscard]] QImage draft() const { return m_draft; }
    // The draft while the sky mode is on; the canvas shows this.
    [[nodiscard]] QImage visibleDraft() const;
    [[nodiscard]] qint64 generation() const { return m_generation; }
    [[nodiscard]] const QHash<QString, LinearImage> &skyCache() const { return m_skyCache; }
    [[nodiscard]] const QHash<QString, MeanColor> &skyMeanCache() const { return m_skyMeanCache; }

    // Runs and renders
    [[nodiscard]] GenerationPhase phase() const { return m_phase; }
    [[nodiscard]] QList<Render> renders() const { return m_renders; }
    [[nodiscard]] QVariantList renderItems() const;
    void setRenders(const QList<Render> &renders);
    [[nodiscard]] std::optional<Render> displayedRender() const { return m_displayedRender; }
    void setDisplayedRender(const std::optional<Render> &render);
    [[nodiscard]] QImage adjustedPreview() const { return m_adjustedPreview; }
    [[nodiscard]] QImage adjustPreviewBase() const { return m_adjustPreviewBase; }
    [[nodiscard]] qint64 adjustGeneration() const { return m_adjustGeneration; }
    [[nodiscard]] QUuid revealToken() const { return m_revealToken; }
    [[nodiscard]] Adjustments currentAdjustments() const;
    void setAdjustments(const Adjustments &adjustments);
    void removeRender(const QUuid &id);
    void showRecord(const RenderRecord &record);
    // Writes the render, adjusted, to a file the user chose: PNG for a ".png" name, JPEG
    // otherwise. Reports through exportFinished; a failure also shows in phase.
    void exportRender(const Render &render, const QUrl &file);
    void markExported(const Render &render, const QUrl &file);
    // The file name the save dialog proposes for the render.
    [[nodiscard]] QString proposedExportName(const Render &render) const;

    // Whether generate() would start a run now.
    [[nodiscard]] bool canGenerate() const;
    // The inputs of a run started now, as generate() would take them.
    [[nodiscard]] GenerationInputs runInputs() const;

    // Confirmations the main window asks for
    [[nodiscard]] QUrl pendingOpenURL() const { return m_pendingOpenURL; }
    void setPendingOpenURL(const QUrl &file);
    [[nodiscard]] bool pendingClose() const { return m_pendingClose; }
    void setPendingClose(bool pending);

    // What the editor is built from
    [[nodiscard]] const SkyCatalog &catalog() const { return m_catalog; }
    [[nodiscard]] const SkySegmenter *segmenter() const { return m_segmenter.get(); }
    [[nodiscard]] const DraftCompositor &compositor() const { return *m_compositor; }

    // Every way of opening a photo (open panel, drop, welcome screen) goes through here:
    // the file waits in pendingOpenURL while unsaved renders exist, else it opens. An
    // empty URL (a cancelled panel) does nothing.
    Q_INVOKABLE void requestOpen(const QUrl &file);
    // Opens the photo, throwing away the current one and its renders without asking.
    Q_INVOKABLE void open(const QUrl &file);
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void closePhoto();
    Q_INVOKABLE [[nodiscard]] bool hasUnsavedRenders() const;
    Q_INVOKABLE void ensureSegmentation();
    // Starts a new draft when photo, mask and sky are all there, else clears it.
    Q_INVOKABLE void recompose();
    Q_INVOKABLE void cancelGeneration();
    Q_INVOKABLE void generate();

    // Views hand renders over as the values they read from renderItems/displayedRender.
    Q_INVOKABLE void setAdjustments(const QVariantMap &adjustments);
    Q_INVOKABLE void setAdjustment(const QString &name, double value);
    Q_INVOKABLE void removeRender(const QString &id);
    Q_INVOKABLE void showRecord(const QVariant &record);
    Q_INVOKABLE void exportRender(const QVariant &render, const QUrl &file);
    Q_INVOKABLE [[nodiscard]] QString proposedExportName(const QVariant &render) const;

Q_SIGNALS:
    void modeChanged();
    void photoURLChanged();
    void selectedSkyChanged();
    void flipSkyChanged();
    void resolutionChanged();
    void notesChanged();
    void statusChanged();
    void photoChanged();
    void photoAspectChanged();
    void sourcePixelSizeChanged();
    void maskChanged();
    void maskImageChanged();
    void draftChanged();
    void visibleDraftChanged();
    void foregroundMeanChanged();
    void phaseChanged();
    void rendersChanged();
    void displayedRenderChanged();
    void adjustedPreviewChanged();
    void adjustPreviewBaseChanged();
    void adjustGenerationChanged();
    void revealTokenChanged();
    void pendingOpenURLChanged();
    void pendingCloseChanged();
    void generationChanged();
    void segmentingChanged();
    void canGenerateChanged();
    // An export has ended: written (and marked) or failed (phase says why).
    void exportFinished(bool written);
    // The recent-documents list lost a file this editor could not open.
    void recentDocumentsChanged();

private:
    using DecodedPhoto = EditorWork::DecodedPhoto;
    using SegmentationOutcome = EditorWork::SegmentationOutcome;
    using CompositeJob = EditorWork::CompositeJob;
    using CompositeOutcome = EditorWork::CompositeOutcome;

    // Photo lifecycle
    void load(const QUrl &file);
    void applyDecodedPhoto(const QUrl &file, DecodedPhoto decoded);
    void applySegmentation(const QUrl &file, const SegmentationOutcome &outcome);
    void renderMaskFor(const QUrl &file, const SkyMask &mask);
    void measureForegroundMean(const QUrl &file, const QImage &mask);
    void noteRecentDocument(const QUrl &file);
    void forgetRecentDocument(const QUrl &file);

    // Sky draft
    void cancelComposite();
    void applyComposite(const CompositeJob &job, CompositeOutcome outcome);

    // Field stores: each notifies only when the value changes.
    void setStatus(Status status, const QString &message = {});
    void setPhotoURL(const QUrl &file);
    void setPhoto(const QImage &photo, const LinearImage &photoCI);
    void setPhotoAspect(std::optional<NB2AspectRatio> aspect);
    void setSourcePixelSize(std::optional<QSizeF> size);
    void setMask(const std::optional<SkyMask> &mask);
    void setMaskImage(const QImage &image);
    void setDraft(const QImage &draft);
    void setForegroundMean(std::optional<MeanColor> mean);
    void setPhase(const GenerationPhase &phase);
    void setGeneration(qint64 generation);
    void setSegmenting(bool segmenting);
    void setAdjustedPreview(const QImage &preview);
    void setAdjustPreviewBase(const QImage &base);
    void setRevealToken(const QUuid &token);
    void updateCanGenerate();

    // Runs
    struct Run;
    void startRun(const std::shared_ptr<Run> &run);
    void requestBuilt(const std::shared_ptr<Run> &run, GenerationRequest request);
    void resultArrived(const std::shared_ptr<Run> &run, const GenerationResult &result);
    void renderReady(const std::shared_ptr<Run> &run, Render render);
    void finishRun(const std::shared_ptr<Run> &run, Render render);
    void failRun(const std::shared_ptr<Run> &run, const QString &message);
    [[nodiscard]] std::unique_ptr<GenerationBackend> makeBackend() const;
    [[nodiscard]] RenderLibrary &renderLibrary() const;

    // Renders
    void refreshAdjustedPreview();
    [[nodiscard]] std::optional<Render> renderFrom(const QVariant &value) const;
    [[nodiscard]] QVariantMap currentAdjustmentsValue() const;
    void setDisplayedRenderValue(const QVariant &value);

    [[nodiscard]] QVariant photoAspectValue() const;
    [[nodiscard]] QVariant sourcePixelSizeValue() const;
    [[nodiscard]] QVariant foregroundMeanValue() const;
    [[nodiscard]] QVariant displayedRenderValue() const;

    QSettings m_preferences;
    QThreadPool m_ownWorkPool;
    QThreadPool *m_workPool = nullptr;
    // Segmentation is long and one at a time: it has its own thread so that it never
    // holds up decoding and drafts.
    QThreadPool m_segmentationPool;

    Mode m_mode = Mode::skyReplace;
    EditState *m_edit = nullptr;
    UpscaleState *m_upscale = nullptr;
    QUrl m_photoURL;
    std::optional<Sky> m_selectedSky;
    bool m_flipSky = false;
    OutputResolution m_resolution = OutputResolution::one;
    QString m_notes;
    DraftSettings m_settings;
    Status m_status = Status::empty;
    QString m_statusMessage;
    QImage m_photo;
    std::optional<NB2AspectRatio> m_photoAspect;
    std::optional<QSizeF> m_sourcePixelSize;
    std::optional<SkyMask> m_mask;
    QImage m_maskImage;
    QImage m_draft;
    GenerationPhase m_phase;
    QList<Render> m_renders;
    std::optional<Render> m_displayedRender;
    QImage m_adjustedPreview;
    QImage m_adjustPreviewBase;
    QFuture<void> m_adjustTask;
    qint64 m_adjustGeneration = 0;
    QUuid m_revealToken;
    QUrl m_pendingOpenURL;
    bool m_pendingClose = false;
    SkyCatalog m_catalog;
    std::shared_ptr<SkySegmenter> m_segmenter;
    std::shared_ptr<const DraftCompositor> m_compositor;
    LinearImage m_photoCI;
    QHash<QString, LinearImage> m_skyCache;
    QHash<QString, MeanColor> m_skyMeanCache;
    std::optional<MeanColor> m_foregroundMean;
    QFuture<void> m_compositeTask;
    std::shared_ptr<std::atomic_bool> m_compositeCancelled;
    QFuture<void> m_generateTask;
    std::function<std::unique_ptr<GenerationBackend>()> m_makeBackend;
    std::function<QFuture<QString>()> m_ensureSignedIn;
    RenderLibrary *m_renderLibrary = nullptr;
    bool m_canGenerate = false;
    std::shared_ptr<std::atomic_bool> m_adjustCancelled;
    // The id of the render adjustPreviewBase was made from.
    QUuid m_adjustPreviewBaseID;
    qint64 m_showRecordToken = 0;
    qint64 m_generation = 0;
    bool m_segmenting = false;
    // Notes of opened files, written one after another off the GUI thread.
    QFuture<void> m_recentNotes;
};
