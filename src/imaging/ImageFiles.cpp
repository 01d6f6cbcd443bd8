/*
 * Decodes image files and in-memory image bytes to upright QImages through libvips, and encodes
 * bitmaps as JPEG or PNG. Reads run inside readingFile(), which starts libvips and turns its
 * errors into ImageReadException; errors while encoding a JPEG become encodeFailed instead. The
 * throwing readers do the work, and the variants returning an optional give nothing on an
 * ImageFileException. Wherever a VError is caught the libvips error buffer is cleared, because its
 * text would otherwise pile up into later messages.
 */
#include "ImageFiles.h"

#include "PngEncoder.h"
#include "ImageSource.h"
#include "VipsConvert.h"
#include "VipsRuntime.h"
#include "core/FileAccess.h"

#include <QFile>

#include <vips/vips8>
#include <zlib.h>

#include <cmath>
#include <string_view>

using vips::VImage;
using vips::VSource;

namespace {

constexpr double kMirrorQuality = 0.92;

// PNG output, chosen by measuring 12-megapixel renders: every render is saved when
// it arrives, so time matters as much as size. After the average filter a
// photograph's bytes hold few long repeats, and Huffman coding alone (zlib level 1
// with Z_HUFFMAN_ONLY) makes files as small as level 6 with lazy matching, at a
// small fraction of its time; strips are compressed on all cores.
constexpr int kPngCompression = 1;
constexpr PngEncoding kPngEncoding{PngEncoding::Filter::average, kPngCompression, Z_HUFFMAN_ONLY};

// Only VError is translated: an ImageReadException thrown by the work passes through, so a more
// exact reason such as tooLarge is kept.
template <typename Work>
auto readingFile(Work &&work) -> decltype(work())
{
    ensureVipsStarted();
    try {
        return work();
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageReadException(ImageReadFailure::damaged);
    }
}

// Takes over the caller's reference to the blob, which must not be used afterwards.
QByteArray takeBlob(VipsBlob *blob)
{
    size_t length = 0;
    const void *data = vips_area_get_data(reinterpret_cast<VipsArea *>(blob), &length, nullptr,
                                          nullptr, nullptr);
    // A deep copy, made before the unref below can free the memory that data points into.
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(reinterpret_cast<VipsArea *>(blob));
    return bytes;
}

QByteArray encodeJpeg(VImage image, double quality)
{
    // JPEG has no alpha channel, so transparent pixels are blended over white; the libvips default
    // background would be black.
    if (image.has_alpha())
        image = image.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    // Rounded, not truncated: 0.29 * 100.0 is slightly below 29 in binary and would become 28. The
    // clamp keeps Q in the encoder's range, so 0 gives 1 and 1.5 gives 100.
    const int q = std::clamp(int(std::lround(quality * 100.0)), 1, 100);
    // libvips evaluates lazily, so errors from the steps before can surface here; callers must
    // keep this call inside their try block.
    return takeBlob(image.jpegsave_buffer(VImage::option()->set("Q", q)->set("strip", true)));
}

} // namespace

// Optional warm-up: reading files and encoding JPEG start libvips themselves when this was not
// called.
void prepareImageFiles()
{
    ensureVipsStarted();
}

QByteArray encodeImage(const QImage &image, ImageFileType type, double quality)
{
    if (image.isNull())
        throw ImageFileException(ImageEncodingError::encodeFailed);
    if (type == ImageFileType::png)
        return encodePng(image, kPngEncoding);
    ensureVipsStarted();
    try {
        QImageVipsView view(image);
        return encodeJpeg(view.image(), quality);
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageFileException(ImageEncodingError::encodeFailed);
    }
}

QSizeF readOrientedPixelSize(const QString &path)
{
    ScopedFileAccess access(path);
    return readingFile([&] {
        const VImage header = openImageFile(path, ImagePurpose::photo).header;
        double width = header.width();
        double height = header.height();
        // Orientation tags 5 to 8 include a quarter turn, so the sides swap: a stored 4000 x 3000
        // with tag 6 gives 3000 x 4000. The type is tested first because get_int() throws when the
        // tag is absent.
        if (header.get_typeof(VIPS_META_ORIENTATION) != 0 && header.get_int(VIPS_META_ORIENTATION) >= 5)
            std::swap(width, height);
        return QSizeF(width, height);
    });
}

std::optional<QSizeF> orientedPixelSize(const QString &path)
{
    try {
        return readOrientedPixelSize(path);
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}

QByteArray downsampledJPEG(const QString &path, int maxPixelSize, double quality)
{
    ScopedFileAccess access(path);
    // decodeUpright() takes 0 as "no size limit" (see readImage()), so the limit is raised to at
    // least 1; otherwise a request for 0 would decode the full image. Decoding stays outside the
    // try block below, so that a bad file is not reported as encodeFailed.
    const QImage thumbnail = readingFile(
        [&] { return decodeUpright(openImageFile(path, ImagePurpose::photo), std::max(maxPixelSize, 1)); });
    try {
        const QImageVipsView view(thumbnail);
        return encodeJpeg(view.image(), quality);
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageFileException(ImageEncodingError::encodeFailed);
    }
}

EncodedImage mirroredJPEG(const QString &path)
{
    const VImage mirrored = readingFile([&] {
        const OpenedImage opened = openImageFile(path, ImagePurpose::sky);
        try {
            // With fail_on set to truncated, a file that is cut short raises an error instead of
            // yielding a partly filled picture. Sequential access lets the rows stream from top to
            // bottom.
            const VImage stored = VImage::new_from_source(
                opened.source, "",
                VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
            // The first copy_memory() forces the whole decode while the source is still open, and
            // the second finishes the flip. The result is plain memory, so a damaged file fails
            // here as unreadable and not later inside the encoder.
            return toSRGB8(stored).copy_memory().fliphor().copy_memory();
        } catch (const vips::VError &) {
            vips_error_clear();
            throw ImageReadException(ImageReadFailure::damaged);
        }
    });
    try {
        return {encodeJpeg(mirrored, kMirrorQuality), QStringLiteral("image/jpeg")};
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageFileException(ImageEncodingError::encodeFailed);
    }
}

QImage readThumbnail(const QString &path, int maxPixelSize)
{
    ScopedFileAccess access(path);
    return readingFile(
        [&] { return decodeUpright(openImageFile(path, ImagePurpose::photo), std::max(maxPixelSize, 1)); });
}

std::optional<QImage> decodeThumbnail(const QString &path, int maxPixelSize)
{
    try {
        return readThumbnail(path, maxPixelSize);
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}

QImage readPreview(const QString &path)
{
    return readThumbnail(path, kPreviewMaxPixelSize);
}

std::optional<QImage> decodePreview(const QString &path)
{
    return decodeThumbnail(path, kPreviewMaxPixelSize);
}

QImage readImage(const QString &path, ImagePurpose purpose)
{
    ScopedFileAccess access(path);
    // 0 asks for the full size; the purpose alone limits how many pixels are accepted.
    return readingFile([&] { return decodeUpright(openImageFile(path, purpose), 0); });
}

std::optional<QImage> decodeImage(const QString &path, ImagePurpose purpose)
{
    try {
        return readImage(path, purpose);
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}

std::optional<QImage> decodeImageData(const QByteArray &data, ImagePurpose purpose)
{
    try {
        return readingFile([&] { return decodeUpright(openImageData(data, purpose), 0); });
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}

// Every failure ends in a result: empty data and errors other than tooLarge, a cancelled read
// included, give notAnImage with an invalid size.
ImageDataHeader inspectImageData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    try {
        const OpenedImage opened = openImageData(data, ImagePurpose::photo);
        // The header's own size, with no swap for orientation, unlike readOrientedPixelSize().
        return {ImageDataCheck::ok, QSize(opened.header.width(), opened.header.height())};
    } catch (const ImageReadException &error) {
        // The more specific exception is caught first, since the ImageFileException handler below
        // would also take it and lose the reason.
        return {error.failure() == ImageReadFailure::tooLarge ? ImageDataCheck::tooLarge : ImageDataCheck::notAnImage,
                {}};
    } catch (const ImageFileException &) {
        return {};
    } catch (const vips::VError &) {
        vips_error_clear();
        return {};
    }
}
