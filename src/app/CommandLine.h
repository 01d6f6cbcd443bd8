#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace app {

// What `velmora [OPTIONS] [PHOTO]` asks for.
struct CommandLine {
    enum class Action { run, showHelp, showVersion, fail };

    Action action = Action::run;
    QUrl photo;    // a local file; empty when the window starts without a photo
    QString error; // for Action::fail, one line without the program name
};

// Reads the arguments after the program name. Help and version win over anything
// else on the line, so they work even beside options only the GUI toolkit knows.
// A relative PHOTO is taken from workingDirectory.
[[nodiscard]] CommandLine parseCommandLine(const QStringList &arguments, const QString &workingDirectory);

[[nodiscard]] QString helpText();
[[nodiscard]] QString versionText();

} // namespace app
