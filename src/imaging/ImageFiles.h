#pragma once

#include "core/EncodedImage.h"
#include "imaging/ImageFileError.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

enum class ImageFileType { jpeg, png };

// Encodes a bitmap as JPEG (with the given quality, 0…1) or PNG (quality ignored).
// No metadata is written: the bytes hold only the pixels.
// Throws ImageEncodingError::encodeFailed.
[[nodiscard]] QByteArray encodeImage(const QImage &image, ImageFileType type, double quality);

// The file's image, upright and no larger than maxPixelSize on its longer side
// (never enlarged), as JPEG bytes. Throws unreadable or encodeFailed.
[[nodiscard]] QByteArray downsampledJPEG(const QString &path, int maxPixelSize, double quality);

// The file's stored pixels mirrored left to right, as JPEG at quality 0.92.
// The file's orientation tag is not applied. Throws unreadable or encodeFailed.
[[nodiscard]] EncodedImage mirroredJPEG(const QString &path);

// The file's pixel size with its orientation applied, read from the header alone.
// Nothing when the file is not a readable image of an accepted type and size.
[[nodiscard]] std::optional<QSizeF> orientedPixelSize(const QString &path);

// The file's image decoded at once, upright, its longer side at most maxPixelSize
// and never enlarged. Opaque images come back as Format_RGBX8888, images with
// transparency as Format_RGBA8888. Nothing when the file cannot be read.
[[nodiscard]] std::optional<QImage> decodeThumbnail(const QString &path, int maxPixelSize);

// The editor's working copy of a photo: decodeThumbnail at 2048 pixels.
inline constexpr int kPreviewMaxPixelSize = 2048;
[[nodiscard]] std::optional<QImage> decodePreview(const QString &path);

// The file's whole image, upright. Nothing when the file cannot be read.
[[nodiscard]] std::optional<QImage> decodeImage(const QString &path);

// Same as decodeImage for encoded bytes held in memory (a downloaded result).
[[nodiscard]] std::optional<QImage> decodeImageData(const QByteArray &data);
