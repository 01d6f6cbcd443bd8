// Opening, decoding, segmenting and closing the photo.

#include "EditorModel.h"

#include "BackgroundWork.h"
#include "EditorWork.h"
#include "library/RecentDocuments.h"

#include <QPointer>

void EditorModel::requestOpen(const QUrl &file)
{
    if (file.isEmpty())
        return; // the panel was cancelled
    if (hasUnsavedRenders()) {
        setPendingOpenURL(file); // the main window asks before the renders are thrown away
        return;
    }
    open(file);
}

void EditorModel::open(const QUrl &file)
{
    setPendingOpenURL(QUrl());
    noteRecentDocument(file);
    load(file);
}

void EditorModel::noteRecentDocument(const QUrl &file)
{
    // The shared list is a locked file rewritten whole: one note at a time, off the GUI thread.
    m_recentNotes = m_recentNotes.then(m_workPool, [file] { RecentDocuments::noteOpened(file); });
}

void EditorModel::forgetRecentDocument(const QUrl &file)
{
    // A file that cannot be opened is not offered again; after its note, in the same line.
    m_recentNotes = m_recentNotes.then(m_workPool, [file] { RecentDocuments::forgetOpened(file); })
                        .then(this, [model = QPointer<EditorModel>(this)] {
                            if (model)
                                Q_EMIT model->recentDocumentsChanged();
                        });
}

void EditorModel::load(const QUrl &file)
{
    setStatus(Status::loading);
    setPhotoURL(file);
    cancelGeneration();
    setSelectedSky(std::nullopt);
    setMask(std::nullopt);
    setMaskImage(QImage());
    setDraft(QImage());
    setRenders({});
    setDisplayedRender(std::nullopt);
    setPhase(GenerationPhase::idle());
    setForegroundMean(std::nullopt);
    setPhotoAspect(std::nullopt);
    setSourcePixelSize(std::nullopt);
    // photo and photoCI stay: the previous image is shown until the new one replaces it.

    // An aspect ratio chosen for an edit belongs to the photo it was chosen for.
    m_edit->setAspectOverride(std::nullopt);

    runInBackground(m_workPool, TaskPriority::userInitiated, [file] { return EditorWork::decodePhoto(file); })
        .then(this, [model = QPointer<EditorModel>(this), file](DecodedPhoto decoded) {
            if (model)
                model->applyDecodedPhoto(file, std::move(decoded));
        });
}

void EditorModel::applyDecodedPhoto(const QUrl &file, DecodedPhoto decoded)
{
    // URL guard: a photo decoded for a file that is no longer the open one is dropped, so
    // photo and photoURL always belong together.
    if (file != m_photoURL)
        return;

    setSourcePixelSize(decoded.pixelSize);
    if (!decoded.image) {
        // The cause follows the fixed first sentence, so the user learns what to mend.
        QString message = QStringLiteral("Couldn't read %1.").arg(file.fileName());
        if (!decoded.failure.isEmpty())
            message += QLatin1Char(' ') + decoded.failure;
        setStatus(Status::failed, message);
        forgetRecentDocument(file);
        return;
    }
    setPhoto(*decoded.image, decoded.linear);
    setPhotoAspect(closest(decoded.image->width(), decoded.image->height()));
    setStatus(Status::ready);
    if (m_mode == Mode::skyReplace)
        ensureSegmentation();
}

void EditorModel::requestClose()
{
    if (m_photo.isNull()) {
        // A render reopened from the welcome screen, shown without a photo, is put away.
        setDisplayedRender(std::nullopt);
        return;
    }
    if (hasUnsavedRenders()) {
        setPendingClose(true); // the main window asks
        return;
    }
    closePhoto();
}

void EditorModel::closePhoto()
{
    setPendingClose(false);
    cancelGeneration();
    setPhotoURL(QUrl());
    setPhoto(QImage(), LinearImage());
    setPhotoAspect(std::nullopt);
    setSourcePixelSize(std::nullopt);
    setMask(std::nullopt);
    setMaskImage(QImage());
    setDraft(QImage());
    setRenders({});
    setDisplayedRender(std::nullopt);
    setSelectedSky(std::nullopt);
    setForegroundMean(std::nullopt);
    setPhase(GenerationPhase::idle());
    setStatus(Status::empty);
}

void EditorModel::ensureSegmentation()
{
    if (m_photo.isNull() || m_photoURL.isEmpty() || m_mask || m_segmenting)
        return;
    if (!m_segmenter) {
        setStatus(Status::failed, QStringLiteral("Segmentation model unavailable."));
        return;
    }
    setSegmenting(true);
    setStatus(Status::segmenting);

    const QUrl file = m_photoURL;
    runInBackground(&m_segmentationPool, TaskPriority::userInitiated,
                    [segmenter = m_segmenter, photo = m_photo] { return EditorWork::segmentPhoto(*segmenter, photo); })
        .then(this, [model = QPointer<EditorModel>(this), file](const SegmentationOutcome &outcome) {
            if (model)
                model->applySegmentation(file, outcome);
        });
}

void EditorModel::applySegmentation(const QUrl &file, const SegmentationOutcome &outcome)
{
    // URL guard: a mask, or a failure, found for a photo that is no longer open is dropped.
    if (file != m_photoURL) {
        setSegmenting(false);
        return;
    }
    if (!outcome.mask) {
        setStatus(Status::failed, outcome.error);
        setSegmenting(false);
        return;
    }
    setMask(outcome.mask);
    setStatus(Status::ready);
    recompose();
    if (!m_photoCI.isNull())
        renderMaskFor(file, *outcome.mask);
    else
        measureForegroundMean(file, outcome.mask->image);
}

void EditorModel::renderMaskFor(const QUrl &file, const SkyMask &mask)
{
    runInBackground(m_workPool, TaskPriority::utility,
                    [compositor = m_compositor, image = mask.image, photo = m_photoCI, settings = m_settings] {
                        return compositor->renderMask(image, photo, settings);
                    })
        .then(this, [model = QPointer<EditorModel>(this), file, image = mask.image](
                        const std::optional<QImage> &maskImage) {
            if (!model)
                return;
            // URL guard: the prepared mask of another photo would outline the wrong sky.
            if (file == model->m_photoURL)
                model->setMaskImage(maskImage.value_or(QImage()));
            model->measureForegroundMean(file, image);
        });
}

void EditorModel::measureForegroundMean(const QUrl &file, const QImage &mask)
{
    runInBackground(m_workPool, TaskPriority::utility,
                    [compositor = m_compositor, mask, photo = m_photoCI]() -> std::optional<MeanColor> {
                        if (photo.isNull())
                            return std::nullopt;
                        return compositor->foregroundMean(photo, mask);
                    })
        .then(this, [model = QPointer<EditorModel>(this), file](const std::optional<MeanColor> &mean) {
            if (!model)
                return;
            // URL guard: the foreground colour belongs to the photo it was measured on.
            if (file == model->m_photoURL) {
                model->setForegroundMean(mean);
                model->recompose(); // the draft again, now with the colour match
            }
            model->setSegmenting(false);
        });
}
