/*
 * Collects the subcommands that registration objects add during static initialization, and gives
 * them shared output and argument parsing. Messages go to standard error and results to standard
 * output, so results can be piped on.
 */
#include "CliCommand.h"

#include <QHash>
#include <QTextStream>

namespace {

// A local static is built on first use, so a registration in another source file can run first,
// whatever the initialization order.
std::vector<CliCommand> &registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

} // namespace

const std::vector<CliCommand> &cliCommands()
{
    return registry();
}

CliCommandRegistration::CliCommandRegistration(CliCommand command)
{
    registry().push_back(std::move(command));
}

int cliFail(const QString &message)
{
    QTextStream(stderr) << "velmora-cli: " << message << Qt::endl;
    return 1;
}

void cliWarn(const QString &message)
{
    QTextStream(stderr) << "velmora-cli: " << message << Qt::endl;
}

void cliPrint(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

CliArguments CliArguments::parse(const QStringList &arguments, const QStringList &flagNames)
{
    CliArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            if (flagNames.contains(argument)) {
                parsed.flags.append(argument);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the value even if it starts with a dash, so
                // "--first-seed -3" works. A lone "-" is positional.
                parsed.options.insert(argument, arguments.at(++i));
            } else {
                parsed.error = QStringLiteral("option %1 needs a value").arg(argument);
            }
        } else {
            parsed.positional.append(argument);
        }
    }
    return parsed;
}
