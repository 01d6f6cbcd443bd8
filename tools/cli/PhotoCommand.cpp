// velmora-cli info / preview: what the editor reads from a photo file.

#include "CliCommand.h"

#include "core/GenerationTypes.h"
#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"

#include <QFileInfo>

namespace {

// Two shell commands that each take one photo: one prints its pixel size and nearest aspect ratio,
// the other writes the reduced working copy to a file. Both parse their arguments, check the
// count, then read the photo. A photo that cannot be read arrives as an exception and leaves
// through the one message helper and cliFail. The registration objects at the end hand the two
// functions to the command table during static initialisation, so nothing here calls them by name.
QString unreadable(const QString &path, const ImageReadException &error)
{
    return QStringLiteral("cannot read %1: %2").arg(path, error.reason());
}

int info(const QStringList &arguments)
{
    const CliArguments parsed = CliArguments::parse(arguments);
    if (parsed.positional.size() != 1)
        return cliFail(QStringLiteral("usage: velmora-cli info PHOTO"));
    const QString path = parsed.positional.first();

    std::optional<QSizeF> size;
    try {
        size = readOrientedPixelSize(path);
    } catch (const ImageReadException &error) {
        return cliFail(unreadable(path, error));
    }
    // The catch block returns, so the optional holds a size from here on. The casts drop a
    // fraction rather than round it.
    const int width = int(size->width());
    const int height = int(size->height());
    cliPrint(QStringLiteral("size: %1 x %2").arg(width).arg(height));
    cliPrint(QStringLiteral("aspect: %1").arg(rawValue(closest(width, height))));
    return 0;
}

int preview(const QStringList &arguments)
{
    const CliArguments parsed = CliArguments::parse(arguments);
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    const QString output = parsed.option(QStringLiteral("-o"));
    if (parsed.positional.size() != 1 || output.isEmpty())
        return cliFail(QStringLiteral("usage: velmora-cli preview PHOTO -o OUT.jpg"));
    const QString path = parsed.positional.first();

    std::optional<QImage> photo;
    try {
        photo = readPreview(path);
    } catch (const ImageReadException &error) {
        return cliFail(unreadable(path, error));
    }

    // The suffix is the text after the last dot, compared without case: a.b.PNG gives PNG bytes,
    // while a name with another suffix or none gives JPEG.
    const bool png = QFileInfo(output).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    try {
        // Encoding comes before the file is opened, because WriteOnly truncates: a failed encode
        // leaves an existing output as it was.
        const QByteArray bytes = encodeImage(*photo, png ? ImageFileType::png : ImageFileType::jpeg, 0.9);
        QFile file(output);
        // write returns -1 on error or the number of bytes taken, so one comparison catches both.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return cliFail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    } catch (const ImageFileException &) {
        return cliFail(QStringLiteral("cannot encode %1").arg(output));
    }
    cliPrint(QStringLiteral("%1 x %2").arg(photo->width()).arg(photo->height()));
    return 0;
}

const CliCommandRegistration infoCommand({QStringLiteral("info"), QStringLiteral("info PHOTO"),
                                          QStringLiteral("print the oriented pixel size and nearest aspect ratio"),
                                          info});
const CliCommandRegistration previewCommand({QStringLiteral("preview"), QStringLiteral("preview PHOTO -o OUT.jpg"),
                                             QStringLiteral("write the editor's working copy (longer side 2048)"),
                                             preview});

} // namespace
