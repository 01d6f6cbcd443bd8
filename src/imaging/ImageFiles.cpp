#include "ImageFiles.h"

#include "PngEncoder.h"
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

vips::VOption *loadOptions()
{
    return VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

VSource fileSource(const QString &path)
{
    // A source opens the path as it is; a plain file name would be parsed for
    // "[option]" suffixes.
    return VSource::new_from_file(QFile::encodeName(path).constData());
}

// The header of a file, without decoding pixels. Throws VError when the file is not
// an image of an accepted type, or ImageFileException when it is too large to open.
VImage openHeader(const QString &path)
{
    VImage header = VImage::new_from_source(fileSource(path), "",
                                            loadOptions()->set("access", VIPS_ACCESS_SEQUENTIAL));
    requireAcceptableSize(header);
    return header;
}

template <typename Work>
auto readingFile(Work &&work) -> decltype(work())
{
    ensureVipsStarted();
    try {
        return work();
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageFileException(ImageEncodingError::unreadable);
    }
}

QByteArray takeBlob(VipsBlob *blob)
{
    size_t length = 0;
    const void *data = vips_area_get_data(reinterpret_cast<VipsArea *>(blob), &length, nullptr,
                                          nullptr, nullptr);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(reinterpret_cast<VipsArea *>(blob));
    return bytes;
}

QByteArray encodeJpeg(VImage image, double quality)
{
    if (image.has_alpha())
        image = image.flatten(VImage::option()->set("background", std::vector<double>{255, 255, 255}));
    const int q = std::clamp(int(std::lround(quality * 100.0)), 1, 100);
    return takeBlob(image.jpegsave_buffer(VImage::option()->set("Q", q)->set("strip", true)));
}

} // namespace

void requireAcceptableSize(const VImage &header)
{
    const qint64 pixels = qint64(header.width()) * qint64(header.height());
    if (header.width() < 1 || header.height() < 1 || pixels > kMaxImagePixels)
        throw ImageFileException(ImageEncodingError::unreadable);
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

std::optional<QSizeF> orientedPixelSize(const QString &path)
{
    ScopedFileAccess access(path);
    ensureVipsStarted();
    try {
        const VImage header = openHeader(path);
        double width = header.width();
        double height = header.height();
        if (header.get_typeof(VIPS_META_ORIENTATION) != 0 && header.get_int(VIPS_META_ORIENTATION) >= 5)
            std::swap(width, height);
        return QSizeF(width, height);
    } catch (const vips::VError &) {
        vips_error_clear();
    } catch (const ImageFileException &) {
    }
    return std::nullopt;
}

namespace {

bool isJpeg(const VImage &header)
{
    const char *loader = nullptr;
    return header.get_typeof(VIPS_META_LOADER) != 0
           && vips_image_get_string(header.get_image(), VIPS_META_LOADER, &loader) == 0
           && loader != nullptr && std::string_view(loader).starts_with("jpegload");
}

// JPEG decodes straight at 1/2, 1/4 or 1/8 size. This path is taken by hand rather
// than through vips' thumbnail because the streaming reader there turns a truncated
// file into a warning and grey pixels; reading the shrunk image whole keeps the
// error.
VImage uprightJpegThumbnail(const QString &path, const VImage &header, int maxPixelSize)
{
    const int longer = std::max(header.width(), header.height());
    int shrink = 1;
    while (shrink < 8 && longer / (shrink * 2) >= maxPixelSize)
        shrink *= 2;

    VImage image = VImage::new_from_source(fileSource(path), "",
                                           loadOptions()
                                               ->set("shrink", shrink)
                                               ->set("access", VIPS_ACCESS_SEQUENTIAL))
                       .autorot();
    const int decodedLonger = std::max(image.width(), image.height());
    if (decodedLonger > maxPixelSize) {
        const double scale = double(maxPixelSize) / double(decodedLonger);
        image = image.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    }
    return image;
}

VImage uprightThumbnail(const QString &path, int maxPixelSize)
{
    const VImage header = openHeader(path);
    if (isJpeg(header))
        return uprightJpegThumbnail(path, header, maxPixelSize);
    return VImage::thumbnail_source(fileSource(path), maxPixelSize,
                                    loadOptions()
                                        ->set("height", maxPixelSize)
                                        ->set("size", VIPS_SIZE_DOWN));
}

} // namespace

QByteArray downsampledJPEG(const QString &path, int maxPixelSize, double quality)
{
    ScopedFileAccess access(path);
    const VImage thumbnail = readingFile([&] {
        // Decode here so that a damaged file reads as unreadable, not as an encoder failure.
        return toSRGB8(uprightThumbnail(path, maxPixelSize)).copy_memory();
    });
    try {
        return encodeJpeg(thumbnail, quality);
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageFileException(ImageEncodingError::encodeFailed);
    }
}

EncodedImage mirroredJPEG(const QString &path)
{
    const VImage mirrored = readingFile([&] {
        const VImage stored = VImage::new_from_source(fileSource(path), "", loadOptions());
        requireAcceptableSize(stored);
        return toSRGB8(stored).fliphor().copy_memory();
    });
    try {
        return {encodeJpeg(mirrored, kMirrorQuality), QStringLiteral("image/jpeg")};
    } catch (const vips::VError &) {
        vips_error_clear();
        throw ImageFileException(ImageEncodingError::encodeFailed);
    }
}

std::optional<QImage> decodeThumbnail(const QString &path, int maxPixelSize)
{
    ScopedFileAccess access(path);
    try {
        return readingFile([&] { return toQImage(uprightThumbnail(path, maxPixelSize)); });
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}

std::optional<QImage> decodePreview(const QString &path)
{
    return decodeThumbnail(path, kPreviewMaxPixelSize);
}

std::optional<QImage> decodeImage(const QString &path)
{
    ScopedFileAccess access(path);
    try {
        return readingFile([&] {
            const VImage stored = VImage::new_from_source(fileSource(path), "", loadOptions());
            requireAcceptableSize(stored);
            return toQImage(stored.autorot());
        });
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}

std::optional<QImage> decodeImageData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    try {
        return readingFile([&] {
            const VImage stored = VImage::new_from_buffer(data.constData(), size_t(data.size()), "",
                                                          loadOptions());
            requireAcceptableSize(stored);
            return toQImage(stored.autorot());
        });
    } catch (const ImageFileException &) {
        return std::nullopt;
    }
}
