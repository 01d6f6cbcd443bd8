/*
 * Turns a photo into a sky mask. The photo is stretched to the model's input size, the model
 * labels it, and the label map is checked and compared with one class number, so the mask has the
 * label map's size rather than the photo's. Creation reads a model description, loads the model it
 * names and swaps in the built-in detector when loading fails and the description gives a fallback
 * size. Failures in any of these steps that have a text for the user travel as
 * SegmentationException.
 */
#include "SkySegmenter.h"

#include "BuiltinSkyModel.h"
#include "ModelDescription.h"

#include <QDir>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

QString description(SegmentationError error)
{
    switch (error) {
    case SegmentationError::modelUnavailable:
        return QStringLiteral("Segmentation model failed to load.");
    case SegmentationError::noResult:
        return QStringLiteral("Segmentation returned no result.");
    case SegmentationError::badOutput:
        return QStringLiteral("Unexpected segmentation output shape.");
    }
    return {};
}

// The leading :: picks the free function over the member of the same name. m_description is
// declared before m_what, so it is ready when the UTF-8 copy is made.
SegmentationException::SegmentationException(SegmentationError error)
    : m_error(error), m_description(::description(error)), m_what(m_description.toUtf8())
{
}

// m_error stays empty, which is how a caller tells a runtime error from one of the enum cases.
// m_what must be built from the member, because the parameter has been moved from by then.
SegmentationException::SegmentationException(QString runtimeDescription)
    : m_description(std::move(runtimeDescription)), m_what(m_description.toUtf8())
{
}

namespace {

[[noreturn]] void throwBadOutput()
{
    throw SegmentationException(SegmentationError::badOutput);
}

// Does no bounds checks of its own: the caller must have proved that every index fits the bytes,
// and must pass a one-byte-per-pixel mask of height by width and a rowCounts of height entries.
// Strides count elements, so with strides {4, 1} row 2, column 3 is element 11, at byte 44.
template<typename Element, typename IsSky>
void markSky(const uchar *base, qint64 rowStride, qint64 columnStride, int height, int width, IsSky isSky,
             QImage &mask, std::vector<int> &rowCounts)
{
    for (int i = 0; i < height; ++i) {
        uchar *maskRow = mask.scanLine(i);
        const qint64 rowStart = i * rowStride;
        int count = 0;
        for (int j = 0; j < width; ++j) {
            Element value;
            // Copying the bytes out avoids relying on the buffer being aligned for Element.
            std::memcpy(&value, base + (rowStart + j * columnStride) * qint64(sizeof(Element)), sizeof(Element));
            const bool sky = isSky(value);
            maskRow[j] = sky ? 255 : 0;
            count += sky ? 1 : 0;
        }
        rowCounts[size_t(i)] = count;
    }
}

} // namespace

// Reading starts at element 0 and walks only the last two dimensions, so of a map with leading
// dimensions just the first plane is used.
SkyMask skyMaskFromLabelMap(const LabelMap &labels, int skyClass)
{
    const size_t dimensions = labels.shape.size();
    if (dimensions < 2 || labels.strides.size() != dimensions)
        throwBadOutput();
    if (labels.elementType != LabelMap::ElementType::float32 && labels.elementType != LabelMap::ElementType::int32)
        throwBadOutput();

    const qint64 height = labels.shape[dimensions - 2];
    const qint64 width = labels.shape[dimensions - 1];
    const qint64 rowStride = labels.strides[dimensions - 2];
    const qint64 columnStride = labels.strides[dimensions - 1];
    // The upper limit of 32768 also makes the later narrowing to int lossless.
    if (height <= 0 || width <= 0 || height > 1 << 15 || width > 1 << 15)
        throwBadOutput(); // no bitmap can be made of it

    // Every element read must lie inside the bytes, whatever the strides say.
    const qint64 elementCount = labels.bytes.size() / 4;
    // Offsets of the far corner from element 0. For 3 rows of 4 with strides {4, 1} they are 8 and
    // 3, so highest is 11 and at least 12 elements are needed. A negative stride on a side longer
    // than 1 makes lowest negative and is refused, since nothing lies before the base.
    const qint64 lastRow = (height - 1) * rowStride;
    const qint64 lastColumn = (width - 1) * columnStride;
    const qint64 lowest = std::min<qint64>(0, lastRow) + std::min<qint64>(0, lastColumn);
    const qint64 highest = std::max<qint64>(0, lastRow) + std::max<qint64>(0, lastColumn);
    if (lowest < 0 || highest >= elementCount)
        throwBadOutput();

    QImage mask(int(width), int(height), QImage::Format_Grayscale8);
    if (mask.isNull())
        throwBadOutput();
    std::vector<int> rowCounts(size_t(height), 0);
    const auto *base = reinterpret_cast<const uchar *>(labels.bytes.constData());

    if (labels.elementType == LabelMap::ElementType::int32) {
        markSky<qint32>(base, rowStride, columnStride, int(height), int(width),
                        [skyClass](qint32 label) { return label == skyClass; }, mask, rowCounts);
    } else {
        // Rounded half away from zero, a label is the sky class exactly on the interval
        // below (closed on the side toward zero). NaN, infinities and values beyond
        // the 32-bit range fall outside it, so they are not sky.
        const float c = float(skyClass);
        // For class 187 the interval runs from 186.5, included, to 187.5, excluded. For class -3
        // it is mirrored: -2.5 belongs to it and -3.5 does not. For class 0 both ends are out,
        // because 0.5 rounds to 1 and -0.5 to -1.
        const float low = c - 0.5f, high = c + 0.5f;
        if (skyClass > 0) {
            markSky<float>(base, rowStride, columnStride, int(height), int(width),
                           [low, high](float label) { return label >= low && label < high; }, mask, rowCounts);
        } else if (skyClass < 0) {
            markSky<float>(base, rowStride, columnStride, int(height), int(width),
                           [low, high](float label) { return label > low && label <= high; }, mask, rowCounts);
        } else {
            markSky<float>(base, rowStride, columnStride, int(height), int(width),
                           [low, high](float label) { return label > low && label < high; }, mask, rowCounts);
        }
    }

    // A row counts as sky from 3% of the width, but never from fewer than 4 pixels: width 512
    // gives 15, width 100 gives 4. Stray pixels therefore do not stretch the coverage.
    const int threshold = std::max(4, int(3 * width / 100));
    double coverage = 0;
    // Searching from the bottom finds the lowest row with enough sky. Coverage is how far down
    // that row reaches, not the share of sky pixels: row 199 of 400 gives 0.5. With no such row it
    // stays 0.
    for (qint64 row = height - 1; row >= 0; --row) {
        if (rowCounts[size_t(row)] >= threshold) {
            coverage = double(row + 1) / double(height);
            break;
        }
    }
    return SkyMask{mask, coverage};
}

QImage stretchedToModelInput(const QImage &photo, QSize inputSize)
{
    QImage rgb = photo.format() == QImage::Format_RGBX8888 ? photo : photo.convertToFormat(QImage::Format_RGBX8888);
    // An empty input size also ends here, returning the converted photo unstretched.
    if (rgb.size() == inputSize || rgb.isNull() || inputSize.isEmpty())
        return rgb;

    QImage stretched(inputSize, QImage::Format_RGBX8888);
    // cv::Mat has no constructor for const pixels; the cast is harmless because resize only reads
    // the source.
    const cv::Mat source(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar *>(rgb.constBits()),
                         size_t(rgb.bytesPerLine()));
    // Wraps the pixels of the result. Size and type already match what resize is asked for, so it
    // writes into them instead of allocating its own buffer.
    cv::Mat target(stretched.height(), stretched.width(), CV_8UC4, stretched.bits(), size_t(stretched.bytesPerLine()));
    // Area averaging when shrinking keeps fine texture from aliasing into false smoothness.
    const bool shrinking = inputSize.width() <= rgb.width() && inputSize.height() <= rgb.height();
    // If either side grows, linear interpolation is used for both: 1000x500 to 512x512 is not
    // shrinking.
    cv::resize(source, target, target.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return stretched;
}

SkySegmenter::SkySegmenter(std::shared_ptr<SegmentationModel> model, int skyClass, QString loadError)
    : m_model(std::move(model)), m_skyClass(skyClass), m_loadError(std::move(loadError))
{
}

std::unique_ptr<SkySegmenter> SkySegmenter::create(const QString &resourceDirectory)
{
    return fromDescription(QDir(resourceDirectory).filePath(QLatin1String(kModelDescriptionFile)));
}

std::unique_ptr<SkySegmenter> SkySegmenter::fromDescription(const QString &descriptionFile)
{
    // Read outside the try block, so an error in the description itself reaches the caller and
    // never leads to the fallback.
    const ModelDescription model = readModelDescription(descriptionFile);
    try {
        return std::make_unique<SkySegmenter>(loadSegmentationModel(model), model.skyClass);
    } catch (const SegmentationException &error) {
        // Without a size for the fallback there is nothing to run, so the original exception goes
        // on unchanged.
        if (!model.fallbackInputSize)
            throw;
        // The photo still gets a sky from the built-in detector; the reason the
        // model did not load stays visible to whoever shows it.
        return std::make_unique<SkySegmenter>(std::make_shared<BuiltinSkyModel>(*model.fallbackInputSize), kSkyClass,
                                              error.description());
    }
}

SkyMask SkySegmenter::segment(const QImage &photo)
{
    if (photo.isNull())
        throw SegmentationException(SegmentationError::noResult);
    // Held until the mask is finished, so a second caller waits for the whole run; an exception
    // releases it too.
    const std::lock_guard lock(m_running);
    const QImage input = stretchedToModelInput(photo, m_model->inputSize());
    return skyMaskFromLabelMap(m_model->run(input), m_skyClass);
}
