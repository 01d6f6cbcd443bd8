/*
 * Builds a GenerationRequest from a run's inputs, along with the short label and notes of a run.
 * makeRequest encodes the photo, then the sky, then the references, and lets exceptions pass
 * straight through, so a half-filled request is never returned. An upscale photo or an unmirrored
 * sky goes out byte for byte when its suffix is JPEG or PNG; everything else is encoded as JPEG
 * first.
 */
#include "RunRequest.h"

#include "core/FileAccess.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(QStringLiteral("The file “%1” couldn’t be opened: %2").arg(QFileInfo(path).fileName(),
                                                                                       file.errorString()));
    return file.readAll();
}

// Goes by the last dot of the name, not the contents: "Dusk.v2.PNG" gives "png".
QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

EncodedImage photoFor(const GenerationInputs &inputs)
{
    const QString path = inputs.photo.toLocalFile();
    if (inputs.task == GenerationTask::upscale) {
        // Sent as it is when the service reads the file's own type: no loss at full size.
        const ScopedFileAccess access(path);
        const QString suffix = lowerSuffix(path);
        if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
            return {fileBytes(path), QStringLiteral("image/jpeg")};
        if (suffix == QLatin1String("png"))
            return {fileBytes(path), QStringLiteral("image/png")};
        return {downsampledJPEG(path, 20000, 0.95), QStringLiteral("image/jpeg")};
    }
    // Encoded again even when the file is already a JPEG, because the resolution sets the size:
    // OutputResolution::half asks for 1024 pixels.
    return {downsampledJPEG(path, maxPixelSize(inputs.resolution), 0.9), QStringLiteral("image/jpeg")};
}

EncodedImage skyFor(const QString &path, bool flip)
{
    // Tested first, because the file's own bytes would go out unmirrored.
    if (flip)
        return mirroredJPEG(path);
    const QString suffix = lowerSuffix(path);
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return {fileBytes(path), QStringLiteral("image/jpeg")};
    if (suffix == QLatin1String("png"))
        return {fileBytes(path), QStringLiteral("image/png")};
    return {downsampledJPEG(path, 2048, 0.9), QStringLiteral("image/jpeg")};
}

} // namespace

int maxPixelSize(OutputResolution resolution)
{
    switch (resolution) {
    case OutputResolution::half:
        return 1024;
    case OutputResolution::one:
        return 2048;
    case OutputResolution::two:
        return 2560;
    case OutputResolution::four:
        return 3072;
    }
    return 2048;
}

GenerationRequest makeRequest(const GenerationInputs &inputs)
{
    GenerationRequest request;
    request.task = inputs.task;
    request.prompt = inputs.prompt;
    const EncodedImage photo = photoFor(inputs);
    // Holds PNG bytes when an upscale photo is a .png file, so photoMIME has to be set from the
    // same EncodedImage.
    request.photoJPEG = photo.data;
    request.photoMIME = photo.mime;
    if (inputs.skyFile) {
        const EncodedImage sky = skyFor(inputs.skyFile->toLocalFile(), inputs.flip);
        request.sky = sky.data;
        request.skyMIME = sky.mime;
    }
    request.aspect = inputs.aspect;
    request.resolution = inputs.resolution;
    request.notes = inputs.notes;
    request.upscaleModel = inputs.upscaleModel;
    request.upscaleFactor = inputs.upscaleFactor;
    for (const QUrl &reference : inputs.references) {
        request.references.append({downsampledJPEG(reference.toLocalFile(), maxPixelSize(inputs.resolution), 0.9),
                                   QStringLiteral("image/jpeg")});
    }
    return request;
}

QString editLabel(const QString &prompt)
{
    // Runs of spaces leave no empty words: "Warm  golden evening light please" ends up as "Warm
    // golden evening light".
    const QStringList words = prompt.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString joined = words.mid(0, 4).join(QLatin1Char(' '));
    if (joined.isEmpty())
        return QStringLiteral("Edit");
    return joined.left(28);
}

std::optional<QString> runNotes(const QString &notes)
{
    // Trimming comes before the cut, so leading blanks use up none of the 300 characters.
    const QString trimmed = notes.trimmed().left(300);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}
