#pragma once

// Helpers shared by the engine tests: encoded inputs made from generated images.

#include "engines/Engine.h"

#include "Fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace Velmora::Engines::Testing {

// The image as a file's bytes, written with libvips (JPEG or PNG by `suffix`).
inline EncodedInput encoded(const QImage &image, const QString &suffix = QStringLiteral("png"),
                            WriteOptions options = {})
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.") + suffix);
    EXPECT_TRUE(writeImageFile(image, path, options));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return {file.readAll(), suffix == QLatin1String("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")};
}

// The result as RGBX (RGBA when it has transparency), bytes in red, green, blue order.
inline QImage decoded(const EngineOutput &output)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(output.bytes));
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
}

// A view of an RGBX/RGBA image's bytes.
inline cv::Mat pixelsOf(const QImage &image)
{
    return {image.height(), image.width(), CV_8UC4, const_cast<uchar *>(image.constBits()), size_t(image.bytesPerLine())};
}

inline QString resourceDirectory()
{
    return qEnvironmentVariable("VELMORA_RESOURCES");
}

} // namespace Velmora::Engines::Testing
