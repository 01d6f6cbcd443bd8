#pragma once

// The editor's work that runs off the GUI thread: values in, values out, no model.

#include "imaging/DraftCompositor.h"
#include "imaging/SkyMask.h"
#include "imaging/SkySegmenter.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace EditorWork {

struct DecodedPhoto {
    std::optional<QImage> image;     // the working copy: upright, at most 2048 pixels
    std::optional<QSizeF> pixelSize; // the file's own size, orientation applied
    LinearImage linear;              // the working copy as the draft reads it
    QString failure;                 // why there is no image, as a sentence
};

// The working copy of a photo file and the file's own size.
[[nodiscard]] DecodedPhoto decodePhoto(const QUrl &file);

struct SegmentationOutcome {
    std::optional<SkyMask> mask;
    QString error; // what the user is told when there is no mask
};

[[nodiscard]] SegmentationOutcome segmentPhoto(SkySegmenter &segmenter, const QImage &photo);

// A sky image file as the compositor reads it; nothing when the file cannot be read.
[[nodiscard]] std::optional<LinearImage> loadSkyImage(const QUrl &file);

// Everything one draft is made from, fixed when it starts.
struct CompositeJob {
    std::shared_ptr<const DraftCompositor> compositor;
    QString skyID;
    QUrl skyFile;
    std::optional<LinearImage> cachedSky;
    std::optional<MeanColor> cachedSkyMean;
    LinearImage photo;
    QImage mask;
    double coverage = 0;
    DraftSettings settings;
    std::optional<MeanColor> foregroundMean;
    bool flip = false;
    qint64 token = 0;
    std::shared_ptr<const std::atomic_bool> cancelled;
};

struct CompositeOutcome {
    std::optional<LinearImage> loadedSky; // read from the file for this draft
    bool skyUnreadable = false;
    std::optional<QImage> draft;          // nothing when cancelled or when rendering failed
    MeanColor skyMean{};                  // the sky mean the draft used
};

// Loads the sky if it is not cached, then composites and renders the draft, giving up
// as soon as the job is cancelled.
[[nodiscard]] CompositeOutcome runComposite(const CompositeJob &job);

} // namespace EditorWork
