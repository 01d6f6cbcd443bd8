#pragma once

// The image file functions of ImageFiles.h as the image I/O module exports them. The
// application loads that module (and libvips, which it brings in with some seventy
// libraries of its own) after its first frame instead of at start; every other
// program links the functions in directly.

#include "imaging/ImageFiles.h"

#include <QSizeF>

#include <optional>

struct ImageIoFunctions {
    // Raised whenever a member is added, removed or changes type.
    static constexpr int kVersion = 1;
    int version = kVersion;

    QByteArray (*encodeImage)(const QImage &, ImageFileType, double) = nullptr;
    QByteArray (*downsampledJPEG)(const QString &, int, double) = nullptr;
    EncodedImage (*mirroredJPEG)(const QString &) = nullptr;
    std::optional<QSizeF> (*orientedPixelSize)(const QString &) = nullptr;
    QSizeF (*readOrientedPixelSize)(const QString &) = nullptr;
    QImage (*readThumbnail)(const QString &, int) = nullptr;
    std::optional<QImage> (*decodeThumbnail)(const QString &, int) = nullptr;
    void (*setImageDecodesAbandoned)(bool) = nullptr;
    QImage (*readPreview)(const QString &) = nullptr;
    std::optional<QImage> (*decodePreview)(const QString &) = nullptr;
    QImage (*readImage)(const QString &, ImagePurpose) = nullptr;
    std::optional<QImage> (*decodeImage)(const QString &, ImagePurpose) = nullptr;
    std::optional<QImage> (*decodeImageData)(const QByteArray &, ImagePurpose) = nullptr;
    ImageDataHeader (*inspectImageData)(const QByteArray &) = nullptr;
    void (*prepareImageFiles)() = nullptr;
};

// The module's one exported symbol.
inline constexpr const char *kImageIoEntryPoint = "velmoraImageIoFunctions";
using ImageIoEntryPoint = const ImageIoFunctions *(*)();
