#include "CliCommand.h"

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

} // namespace

int main(int argc, char *argv[])
{
    // Image work needs QImage and, for some commands, fonts; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help")
        || arguments.first() == QLatin1String("-h") || arguments.first() == QLatin1String("help")) {
        printHelp();
        return arguments.isEmpty() ? 1 : 0;
    }

    const QString name = arguments.takeFirst();
    for (const CliCommand &command : cliCommands()) {
        if (command.name == name)
            return command.run(arguments);
    }
    return cliFail(QStringLiteral("unknown command '%1' (see --help)").arg(name));
}
