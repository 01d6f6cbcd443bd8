/*
 * Converts between a call's encoded bytes and QImage, reporting failures as EngineError: an
 * unreadable input is INVALID_ARGUMENT, a failed encoding INTERNAL.
 */
#include "EngineImages.h"

#include "imaging/ImageFiles.h"

namespace Velmora::Engines {

QImage decodeUpright(const EncodedInput &input, const QString &what)
{
    std::optional<QImage> image = decodeImageData(input.bytes);
    // No image and a null image count alike, so callers never receive a null QImage.
    if (!image || image->isNull())
        throw EngineError(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("The %1 could not be read.").arg(what));
    return *image;
}

EngineOutput encodedPng(const QImage &image)
{
    try {
        return {encodeImage(image, ImageFileType::png, 1.0), QStringLiteral("image/png")};
    } catch (const ImageFileException &) {
        throw EngineError(QStringLiteral("INTERNAL"), QStringLiteral("The result could not be encoded."));
    }
}

} // namespace Velmora::Engines
