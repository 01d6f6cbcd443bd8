/*
 * Turns the arguments into one action with at most one local photo, and supplies the help and
 * version texts. parseCommandLine sorts all arguments in one pass and judges errors only
 * afterwards; photoUrl then makes the single positional argument an absolute file URL. Failures
 * are returned as a value with a message, so printing and exiting are left to the caller.
 */
#include "CommandLine.h"

#include <QDir>

#include <optional>

namespace app {

namespace {

CommandLine failure(const QString &error)
{
    CommandLine line;
    line.action = CommandLine::Action::fail;
    line.error = error;
    return line;
}

// A file manager hands over a path (%f) or a file URL (%u); a remote URL cannot be
// opened, since the loader only reads local files.
std::optional<QUrl> photoUrl(const QString &argument, const QString &workingDirectory, QString *error)
{
    // Without this check an empty argument would resolve to the working directory itself.
    if (argument.isEmpty()) {
        *error = QStringLiteral("the photo's path is empty");
        return std::nullopt;
    }
    // The second test catches the short form file:/a.jpg, which has no double slash.
    if (argument.contains(QLatin1String("://")) || argument.startsWith(QLatin1String("file:"))) {
        const QUrl url(argument);
        if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) {
            *error = QStringLiteral("only local files can be opened: %1").arg(argument);
            return std::nullopt;
        }
        return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
    }
    // An absolute argument ignores the working directory. From /photos/new, ../a.jpg becomes
    // /photos/a.jpg.
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument)));
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList positional;
    QString unknownOption;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        // After "--" even "-h" is a photo name. Before it, a lone "-" counts as an unknown option.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            positional.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            return CommandLine{CommandLine::Action::showHelp, {}, {}};
        } else if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            return CommandLine{CommandLine::Action::showVersion, {}, {}};
        } else if (unknownOption.isEmpty()) {
            // Only remembered, not failed at once, because a later argument may still ask for help
            // or the version.
            unknownOption = argument;
        }
    }

    // Checked before the count, so "-platform xcb a.jpg" is reported as an unknown option and not
    // as two photos.
    if (!unknownOption.isEmpty())
        return failure(QStringLiteral("unknown option '%1' (see --help)").arg(unknownOption));
    if (positional.size() > 1)
        return failure(QStringLiteral("one photo at a time: %1 were given").arg(positional.size()));

    CommandLine line;
    if (!positional.isEmpty()) {
        QString error;
        const std::optional<QUrl> photo = photoUrl(positional.constFirst(), workingDirectory, &error);
        if (!photo)
            return failure(error);
        line.photo = *photo;
    }
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: velmora [OPTIONS] [PHOTO]\n"
        "Replace a photo's sky, edit it by a free-text instruction, or upscale it.\n"
        "\n"
        "With PHOTO, the photo opens in the window. When Velmora is already running on\n"
        "this display, the photo goes to the running window, which comes to the front;\n"
        "as with Open Photo, renders that were never saved are only discarded after asking.\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the version and exit\n"
        "  --             take what follows as the photo, even if it starts with '-'\n"
        "\n"
        "The toolkit's own options, such as -platform NAME, are accepted too.\n"
        "\n"
        "Files:\n"
        "  ~/.config/Velmora/Velmora.conf\n"
        "      preferences, including the folder renders are saved to\n"
        "  ~/Pictures/Velmora/\n"
        "      renders saved automatically, with their records in renders.json\n"
        "\n"
        "See also: velmora-cli(1), velmora-server(1).\n");
}

QString versionText()
{
    return QStringLiteral("velmora %1\n").arg(QStringLiteral(VELMORA_VERSION));
}

} // namespace app
