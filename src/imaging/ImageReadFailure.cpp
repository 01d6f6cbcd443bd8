#include "ImageReadFailure.h"

#include "imaging/ImageFiles.h"

QString reason(ImageReadFailure failure, const QString &systemText)
{
    switch (failure) {
    case ImageReadFailure::missing:
        return QStringLiteral("no such file");
    case ImageReadFailure::permissionDenied:
        return QStringLiteral("permission denied");
    case ImageReadFailure::directory:
        return QStringLiteral("a folder, not a file");
    case ImageReadFailure::symlinkLoop:
        return QStringLiteral("its symbolic links form a loop");
    case ImageReadFailure::notRegularFile:
        return QStringLiteral("not a regular file");
    case ImageReadFailure::tooLarge:
        return QStringLiteral("the image is too large");
    case ImageReadFailure::unsupportedType:
        return QStringLiteral("not an image of a supported type (JPEG, PNG, WebP, TIFF, HEIC or GIF)");
    case ImageReadFailure::damaged:
        return QStringLiteral("the image data is damaged or incomplete");
    case ImageReadFailure::cancelled:
        return QStringLiteral("reading was cancelled");
    case ImageReadFailure::systemError:
        return systemText.isEmpty() ? QStringLiteral("the file could not be read") : systemText;
    }
    return {};
}

QString sentence(ImageReadFailure failure, const QString &systemText)
{
    QString text = reason(failure, systemText);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// Declared with the image file functions; defined here, beside the failures it leads
// to, so that a program reading images through the loaded module has it too.
qint64 maxImagePixels(ImagePurpose purpose)
{
    switch (purpose) {
    case ImagePurpose::photo:
        return 100'000'000;
    case ImagePurpose::sky:
        return 16'000'000; // room for a sky four times the bundled ones
    case ImagePurpose::render:
        return 100'000'000;
    }
    return 0;
}
