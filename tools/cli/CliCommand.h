#pragma once

#include <QString>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

// One subcommand of velmora-cli. A command file registers itself with a static
// CliCommandRegistration; main() dispatches on the first argument.
struct CliCommand {
    QString name;
    QString usage;   // e.g. "info PHOTO"
    QString summary; // one line for --help
    std::function<int(const QStringList &arguments)> run;
};

[[nodiscard]] const std::vector<CliCommand> &cliCommands();

struct CliCommandRegistration {
    explicit CliCommandRegistration(CliCommand command);
};

// Writes "velmora-cli: MESSAGE" to standard error and returns exit status 1.
int cliFail(const QString &message);

// Writes "velmora-cli: MESSAGE" to standard error without failing.
void cliWarn(const QString &message);

// Writes a line to standard output.
void cliPrint(const QString &line);

// Arguments after the command name, split into positional ones and "-x VALUE" /
// "--name VALUE" options. Flags listed in `flags` take no value.
struct CliArguments {
    QStringList positional;
    QHash<QString, QString> options;
    QStringList flags;
    QString error; // set when an option misses its value

    [[nodiscard]] static CliArguments parse(const QStringList &arguments, const QStringList &flagNames = {});
    [[nodiscard]] bool has(const QString &flag) const { return flags.contains(flag); }
    [[nodiscard]] QString option(const QString &name, const QString &fallback = {}) const
    {
        return options.value(name, fallback);
    }
};
