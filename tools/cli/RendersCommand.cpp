// velmora-cli adjust / renders: the post-processor and the render library from a shell.

#include "CliCommand.h"

#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"
#include "imaging/PostProcessor.h"
#include "library/RenderLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One tab-separated field on one line: a tab, a line break, another control
// character or a backslash in a name is written as a backslash escape (\t, \n,
// \x01, \\), so that a name can never split or add a line of the listing.
QString oneField(const QString &text)
{
    QString field;
    // Sized for the usual name with nothing to escape; the string grows by itself when escapes
    // make it longer.
    field.reserve(text.size());
    // Each character is tested once and the result goes to a separate string, so added backslashes
    // are not escaped again. Escaping the backslash keeps the output unambiguous: a real tab
    // becomes \t, while a typed backslash followed by t becomes \\t. Codes are padded to at least
    // two hex digits, so 0x1B gives \x1b and the line separator gives \x2028.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            field += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            field += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            field += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            field += QStringLiteral("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            field += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            field += c;
    }
    return field;
}

// Collects the given adjustments, applies them to the image in one call and writes the result. All
// numbers are checked before the image is read, so a typing mistake costs no decoding.
int adjust(const QStringList &arguments)
{
    const CliArguments parsed = CliArguments::parse(arguments);
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    const QString output = parsed.option(QStringLiteral("-o"));
    if (parsed.positional.size() != 1 || output.isEmpty())
        return cliFail(QStringLiteral("usage: velmora-cli adjust IMAGE -o OUT.png [--exposure EV] [--contrast C] "
                                      "[--gamma G] [--saturation S] [--vibrance V] [--temperature T] [--tint T]"));

    Adjustments adjustments;
    // Pairs each option name with the address of its field in the local adjustments, so the loop
    // below writes straight into that object. A new adjustment needs a row here and a mention in
    // the usage text.
    const std::pair<const char *, double *> fields[] = {
        {"--exposure", &adjustments.exposure},     {"--contrast", &adjustments.contrast},
        {"--gamma", &adjustments.gamma},           {"--saturation", &adjustments.saturation},
        {"--vibrance", &adjustments.vibrance},     {"--temperature", &adjustments.temperature},
        {"--tint", &adjustments.tint},
    };
    for (const auto &[name, field] : fields) {
        const QString text = parsed.option(QString::fromLatin1(name));
        // No text means the option was not given, and the field keeps its default. An explicit "0"
        // is not empty and is stored.
        if (text.isEmpty())
            continue;
        bool ok = false;
        *field = text.toDouble(&ok);
        if (!ok)
            return cliFail(QStringLiteral("%1 needs a number, not %2").arg(QString::fromLatin1(name), text));
    }

    const QString path = parsed.positional.first();
    std::optional<QImage> image;
    try {
        image = readImage(path, ImagePurpose::photo);
    } catch (const ImageReadException &error) {
        return cliFail(QStringLiteral("cannot read %1: %2").arg(path, error.reason()));
    }
    // apply returns an optional; when it holds no image, the source image is written out
    // unchanged.
    const QImage adjusted = PostProcessor::shared().apply(adjustments, *image).value_or(*image);

    // Only a png suffix, in any case, selects PNG; every other name gets JPEG bytes, even without
    // a suffix.
    const bool png = QFileInfo(output).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    try {
        // Encoded in full before the output is opened and truncated, so an encoding error does not
        // destroy an existing file.
        const QByteArray bytes = encodeImage(adjusted, png ? ImageFileType::png : ImageFileType::jpeg, 0.95);
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return cliFail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    } catch (const ImageFileException &) {
        return cliFail(QStringLiteral("cannot encode %1").arg(output));
    }
    return 0;
}

// Prints the folder and the auto-save state first, then one line per record, so a script has to
// skip those two lines.
int renders(const QStringList &arguments)
{
    const CliArguments parsed = CliArguments::parse(arguments);
    bool ok = false;
    // The default is given as text and goes through the same conversion as a typed value. ok turns
    // false for "ten" and also for a number too large for int.
    const int limit = parsed.option(QStringLiteral("--limit"), QStringLiteral("12")).toInt(&ok);
    if (!parsed.error.isEmpty() || !parsed.positional.isEmpty() || !ok)
        return cliFail(QStringLiteral("usage: velmora-cli renders [--limit N]"));

    const RenderLibrary &library = RenderLibrary::shared();
    cliPrint(QStringLiteral("folder: %1").arg(library.folderURL().toLocalFile()));
    cliPrint(QStringLiteral("auto-save: %1").arg(library.autoSave() ? QStringLiteral("on") : QStringLiteral("off")));
    // Unreadable records only cause a warning; the readable ones are still listed and the command
    // still succeeds.
    if (library.skippedRecords() > 0)
        cliWarn(QStringLiteral("skipped %1 unreadable record(s) in %2")
                    .arg(library.skippedRecords())
                    .arg(QDir(library.folderURL().toLocalFile()).filePath(QStringLiteral("renders.json"))));
    for (const RenderRecord &record : library.recentRenders(limit)) {
        // The four-argument form of arg substitutes in a single pass, so a file name containing %1
        // is not expanded again. The date is built from a fixed format without tabs and needs no
        // escaping, unlike the three stored texts.
        cliPrint(QStringLiteral("%1\t%2\t%3\t%4")
                     .arg(record.createdDate().toLocalTime().toString(Qt::ISODate), oneField(record.tool),
                          oneField(record.resolution), oneField(record.file)));
    }
    return 0;
}

const CliCommandRegistration adjustCommand({QStringLiteral("adjust"), QStringLiteral("adjust IMAGE -o OUT [--exposure EV …]"),
                                            QStringLiteral("apply tone and colour adjustments to an image"), adjust});
const CliCommandRegistration rendersCommand({QStringLiteral("renders"), QStringLiteral("renders [--limit N]"),
                                             QStringLiteral("list the output folder's recent renders"), renders});

} // namespace
