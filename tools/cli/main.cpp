/*
 * Turns a command line into one call on the table from cliCommands(). main() prepares the
 * environment and the message filter before it builds the QGuiApplication, then either prints help
 * or runs the entry whose name equals the first argument, passing on the rest; that entry's result
 * is the exit code.
 */
#include "CliCommand.h"

#include "core/ImageMemory.h"

#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>

namespace {

void printHelp()
{
    QTextStream out(stdout);
    out << "Usage: velmora-cli COMMAND [ARGUMENTS]\n\nCommands:\n";
    auto commands = cliCommands();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand &a, const CliCommand &b) { return a.name < b.name; });
    for (const CliCommand &command : commands)
        out << "  " << command.usage.leftJustified(44) << ' ' << command.summary << '\n';
}

// Scripts read one clear line per failure; Qt's and libvips' own chatter is only
// shown when VELMORA_DEBUG is set.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt aborts after a fatal message, so its text is let through whatever the variable says.
    if (type == QtFatalMsg || qEnvironmentVariableIsSet("VELMORA_DEBUG"))
        QTextStream(stderr) << message << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    keepImageBuffersMapped();
    // Image work needs QImage and, for some commands, fonts; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("VELMORA_DEBUG")) {
        qputenv("VIPS_WARNING", "0");
        // Installed before the application object, so messages from its construction are filtered
        // too.
        qInstallMessageHandler(quietMessages);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help")
        || arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("help")) {
        printHelp();
        // A bare call exits with 1 so that a script notices the missing command; requested help
        // exits with 0.
        return arguments.isEmpty() ? 1 : 0;
    }

    const QString name = arguments.takeFirst();
    for (const CliCommand &command : cliCommands()) {
        if (command.name == name)
            return command.run(arguments);
    }
    return cliFail(QStringLiteral("unknown command '%1' (see --help)").arg(name));
}
