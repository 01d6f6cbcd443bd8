#pragma once

// Generated fixtures shared by the tests and the benchmarks.

#include <QByteArray>
#include <QImage>
#include <QString>

// A deterministic landscape with the statistics of a photograph: a graded sky with
// soft clouds above textured hills, fine grain everywhere. Format_RGBX8888.
[[nodiscard]] QImage makePhotoLikeImage(int width, int height, quint32 seed = 1);

// A deterministic sky without ground: a gradient from deep blue at the top to a pale
// horizon, with soft warm-edged clouds. Format_RGBX8888.
[[nodiscard]] QImage makeSkyLikeImage(int width, int height, quint32 seed = 1);

struct WriteOptions {
    int quality = 90;     // JPEG only
    int orientation = 0;  // EXIF orientation tag to store; 0 writes none
};

// Writes the image with libvips (JPEG or PNG by the file's suffix), storing the
// given EXIF orientation. Returns false when it cannot be written.
bool writeImageFile(const QImage &image, const QString &path, const WriteOptions &options = {});

// Writes bytes to a file; false on failure.
bool writeBytes(const QString &path, const QByteArray &bytes);
