#pragma once

#include "core/EncodedImage.h"
#include "imaging/ImageFileError.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

enum class ImageFileType { jpeg, png };

// Encodes a bitmap as JPEG (with the given quality, 0…1) or PNG (quality ignored).
// No metadata is written: the bytes hold only the pixels.
// Throws ImageEncodingError::encodeFailed.
[[nodiscard]] QByteArray encodeImage(const QImage &image, ImageFileType type, double quality);

// What an image file is read as. Each purpose accepts images up to its own number
// of pixels, checked from the header before any pixel is decoded, so that a small
// file claiming a huge image cannot take the memory and time of a full decode.
enum class ImagePurpose {
    photo,  // a user's photo or reference: up to 100 megapixels
    sky,    // a sky image: the bundled skies are 3000 x 1500
    render, // a finished render: an upscale may reach 96 megapixels
};

[[nodiscard]] qint64 maxImagePixels(ImagePurpose purpose);

// The file's image, upright and no larger than maxPixelSize on its longer side
// (never enlarged), as JPEG bytes. Throws unreadable (as an ImageReadException,
// which says why) or encodeFailed.
[[nodiscard]] QByteArray downsampledJPEG(const QString &path, int maxPixelSize, double quality);

// The file's stored pixels mirrored left to right, as JPEG at quality 0.92. Read as
// a sky. The file's orientation tag is not applied. Throws unreadable or encodeFailed.
[[nodiscard]] EncodedImage mirroredJPEG(const QString &path);

// The file's pixel size with its orientation applied, read from the header alone.
// Nothing when the file is not a readable photo of an accepted type and size.
[[nodiscard]] std::optional<QSizeF> orientedPixelSize(const QString &path);
// The same, throwing an ImageReadException that says why there is no size.
[[nodiscard]] QSizeF readOrientedPixelSize(const QString &path);

// The file's image decoded at once, upright, its longer side at most maxPixelSize
// and never enlarged. Opaque images come back as Format_RGBX8888, images with
// transparency as Format_RGBA8888. readThumbnail throws an ImageReadException that
// says why the file cannot be read; decodeThumbnail gives nothing instead.
[[nodiscard]] QImage readThumbnail(const QString &path, int maxPixelSize);
[[nodiscard]] std::optional<QImage> decodeThumbnail(const QString &path, int maxPixelSize);

// Makes the image library ready ahead of the first image: called on a worker after
// the window is up, so that opening the first photo does not wait for it.
void prepareImageFiles();

// While set, every decode stops at its next tile and new ones are refused
// (ImageReadFailure::cancelled): set when the application quits, so that nothing
// waits for a large photo to finish decoding.
void setImageDecodesAbandoned(bool abandoned);

// The editor's working copy of a photo: a thumbnail at 2048 pixels.
inline constexpr int kPreviewMaxPixelSize = 2048;
[[nodiscard]] QImage readPreview(const QString &path);
[[nodiscard]] std::optional<QImage> decodePreview(const QString &path);

// The file's whole image, upright, refused when it has more pixels than the
// purpose accepts. readImage throws an ImageReadException; decodeImage gives
// nothing instead.
[[nodiscard]] QImage readImage(const QString &path, ImagePurpose purpose);
[[nodiscard]] std::optional<QImage> decodeImage(const QString &path, ImagePurpose purpose);

// Same as decodeImage for encoded bytes held in memory (a downloaded render).
[[nodiscard]] std::optional<QImage> decodeImageData(const QByteArray &data,
                                                    ImagePurpose purpose = ImagePurpose::render);

// What the header of encoded image bytes says, read without decoding pixels, through
// the same loader allowlist and pixel ceiling as a user's photo files. For callers that must judge
// bytes from outside (the render service) before spending memory on them.
enum class ImageDataCheck {
    ok,
    notAnImage, // no allowed loader reads it
    tooLarge,   // its header claims more than a photo may have
};
struct ImageDataHeader {
    ImageDataCheck check = ImageDataCheck::notAnImage;
    QSize storedSize; // as stored (before any orientation tag), when it is ok
};
[[nodiscard]] ImageDataHeader inspectImageData(const QByteArray &data);
