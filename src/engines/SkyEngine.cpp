/*
 * Replaces a photo's sky locally. A segmentation model gives a coarse mask, false patches low in
 * the picture are removed, and the mask is refined into a matte that guides placing and blending
 * the new sky. The model is loaded on first use and shared by later runs. Library and segmentation
 * errors are translated into EngineError.
 */
#include "SkyEngine.h"

#include "EngineImages.h"
#include "SkyMatte.h"

#include "imaging/DraftCompositor.h"
#include "imaging/SkySegmenter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace Velmora::Engines {

namespace {

const QString kNoSky = QStringLiteral("No sky was found in this photo.");

// What counts as a low patch: centred below this fraction of the height, larger than
// this fraction of the photo.
constexpr double kLowPatchRow = 0.55;
// On a mask of 512 by 512, or 262144 pixels, a patch must exceed 786 pixels to count as large.
constexpr double kLowPatchArea = 0.003;

cv::Mat maskPixels(const QImage &mask)
{
    const QImage grey = mask.format() == QImage::Format_Grayscale8 ? mask : mask.convertToFormat(QImage::Format_Grayscale8);
    // The matrix first borrows the image's memory, with its padded row length as the step. The
    // clone is needed because that image may be gone after the return.
    return cv::Mat(grey.height(), grey.width(), CV_8U, const_cast<uchar *>(grey.constBits()),
                   size_t(grey.bytesPerLine()))
        .clone();
}

// Sky seen low in the photo, apart from the sky above, is more often snow, water or a
// reflection the model took for sky; small openings (sky through leaves) stay.
cv::Mat withoutLowPatches(cv::Mat mask)
{
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    const double area = double(mask.total());
    // Label 0 is the background, so patches start at 1. One is erased only if it meets all three
    // conditions.
    for (int label = 1; label < count; ++label) {
        const bool touchesTop = stats.at<int>(label, cv::CC_STAT_TOP) == 0;
        const bool low = centroids.at<double>(label, 1) > kLowPatchRow * mask.rows;
        const bool large = stats.at<int>(label, cv::CC_STAT_AREA) > kLowPatchArea * area;
        if (!touchesTop && low && large)
            mask.setTo(0, labels == label);
    }
    return mask;
}

} // namespace

SkyEngine::SkyEngine(QString resourceDirectory) : m_resourceDirectory(std::move(resourceDirectory)) {}

SkyEngine::~SkyEngine() = default;

SkySegmenter &SkyEngine::segmenter()
{
    std::call_once(m_loaded, [this] {
        try {
            m_segmenter = SkySegmenter::create(m_resourceDirectory);
        } catch (const SegmentationException &error) {
            // Catching the error inside call_once marks the load as done: later runs report this
            // saved message and do not try again.
            m_loadError = error.description();
        }
    });
    if (!m_segmenter)
        throw EngineError(QStringLiteral("INTERNAL"), m_loadError);
    return *m_segmenter;
}

EngineOutput SkyEngine::run(const EngineJob &job, const EngineContext &context)
{
    context.throwIfCancelled();
    if (!job.sky)
        throw EngineError(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("A sky image is required."));
    const QImage photo = decodeUpright(job.photo, QStringLiteral("photo"));
    const QImage skyImage = decodeUpright(*job.sky, QStringLiteral("sky"));
    context.report(0.05);

    SkyMask mask;
    try {
        // A load failure is already an EngineError and passes through; only errors from segmenting
        // are translated here.
        mask = segmenter().segment(photo);
    } catch (const SegmentationException &error) {
        throw EngineError(QStringLiteral("INTERNAL"), error.description());
    }
    const cv::Mat coarse = withoutLowPatches(maskPixels(mask.image));
    // Measured after the low patches are gone, so a photo whose only "sky" was such a patch is
    // refused.
    if (coarse.empty() || cv::countNonZero(coarse) < kMinimumSkyFraction * double(coarse.total()))
        throw EngineError(QStringLiteral("FAILED_PRECONDITION"), kNoSky);
    context.throwIfCancelled();
    context.report(0.25);

    try {
        const LinearImage linearPhoto = LinearImage::fromImage(photo);
        const LinearImage linearSky = LinearImage::fromImage(skyImage);
        const SkyMatte matte = refineSkyMatte(linearPhoto.pixels(), coarse);
        context.throwIfCancelled();
        context.report(0.6);
        // The matte's skyline row tells where the old sky ended, so the matte must be refined
        // before the new sky is placed.
        const cv::Mat skyLayer = placedSky(linearSky.pixels(), linearPhoto.pixels().size(), matte.skylineRow, m_look);
        const QImage result = composeSky(matte, linearPhoto.pixels(), skyLayer, m_look);
        context.throwIfCancelled();
        context.report(0.9);
        EngineOutput output = encodedPng(result);
        context.report(1.0);
        return output;
    } catch (const cv::Exception &error) {
        throw EngineError(QStringLiteral("INTERNAL"), QString::fromStdString(error.msg));
    } catch (const std::bad_alloc &) {
        throw EngineError(QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("Not enough memory for this photo."));
    }
}

} // namespace Velmora::Engines
