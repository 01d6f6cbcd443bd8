/*
 * Does the slow part of opening a photo and drafting a sky: decoding files, segmenting the photo
 * and compositing. Expected failures come back as fields of plain outcome values instead of
 * exceptions. runComposite works from a self-contained job, fills its outcome stage by stage and
 * leaves early on cancellation; what is filled in by then can still be used by
 * EditorModel::applyComposite.
 */
#include "EditorWork.h"

#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"

namespace EditorWork {

DecodedPhoto decodePhoto(const QUrl &file)
{
    const QString path = file.toLocalFile();
    DecodedPhoto decoded;
    try {
        decoded.image = readPreview(path);
    } catch (const ImageReadException &error) {
        decoded.failure = error.sentence();
    } catch (const ImageFileException &) {
    }
    // Asked for even when decoding failed, so pixelSize does not depend on there being an image.
    decoded.pixelSize = orientedPixelSize(path);
    if (decoded.image)
        decoded.linear = LinearImage::fromImage(*decoded.image);
    return decoded;
}

SegmentationOutcome segmentPhoto(SkySegmenter &segmenter, const QImage &photo)
{
    SegmentationOutcome outcome;
    try {
        outcome.mask = segmenter.segment(photo);
    } catch (const SegmentationException &error) {
        outcome.error = error.description();
    } catch (const std::exception &error) {
        // The model runtime's own failure, passed on with its own words.
        outcome.error = QString::fromUtf8(error.what());
    }
    return outcome;
}

std::optional<LinearImage> loadSkyImage(const QUrl &file)
{
    const std::optional<QImage> image = decodeImage(file.toLocalFile(), ImagePurpose::sky);
    if (!image)
        return std::nullopt;
    LinearImage linear = LinearImage::fromImage(*image);
    if (linear.isNull())
        return std::nullopt;
    return linear;
}

CompositeOutcome runComposite(const CompositeJob &job)
{
    CompositeOutcome outcome;
    const auto isCancelled = [cancelled = job.cancelled] { return cancelled->load(); };
    if (isCancelled())
        return outcome; // superseded while it waited: no file read, no measurement

    if (!job.cachedSky) {
        outcome.loadedSky = loadSkyImage(job.skyFile);
        if (!outcome.loadedSky) {
            outcome.skyUnreadable = true;
            return outcome;
        }
        // The sky just read still goes back in the outcome, so applyComposite can cache it
        // although this draft is dropped.
        if (isCancelled())
            return outcome;
    }
    const LinearImage &sky = job.cachedSky ? *job.cachedSky : *outcome.loadedSky;

    const DraftComposite composite =
        job.compositor->composite(job.photo, job.mask, job.coverage, sky, job.cachedSkyMean, job.foregroundMean,
                                  job.flip, job.settings);
    outcome.skyMean = composite.skyMean;
    // Gets the same cancellation check, so the outcome can end with skyMean set and no draft.
    outcome.draft = job.compositor->renderDraft(composite, job.photo, isCancelled);
    return outcome;
}

} // namespace EditorWork
