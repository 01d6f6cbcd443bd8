#pragma once

// Opening image files for libvips, for code inside imaging/ only: what may be read
// is checked before any decoder sees a byte.

#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>

#include <vips/vips8>

// An image file opened and identified, its header read, its size accepted.
struct OpenedImage {
    vips::VSource source;
    vips::VImage header;  // no pixels decoded
    std::string loader;   // the libvips loader's nickname, e.g. "jpegload_source"
    QByteArray memory;    // keeps the bytes of an in-memory image alive
};

// Opens the file without following it into a pipe or a device (a FIFO would block
// the reader for ever, /dev/zero would never end), identifies its type among the
// allowed ones and reads its header. Throws ImageReadException with the cause.
[[nodiscard]] OpenedImage openImageFile(const QString &path, ImagePurpose purpose);
[[nodiscard]] OpenedImage openImageData(const QByteArray &data, ImagePurpose purpose);

// The image decoded upright, its longer side at most maxPixelSize (0: the whole
// image), never enlarged, resampled with Lanczos 3: Format_RGBX8888 when opaque,
// Format_RGBA8888 with transparency. Pixels are read strictly top to bottom, once;
// a truncated or damaged file throws ImageReadException(damaged).
[[nodiscard]] QImage decodeUpright(const OpenedImage &opened, int maxPixelSize);
