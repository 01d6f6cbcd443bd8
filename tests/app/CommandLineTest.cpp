/*
 * Checks how a list of command-line arguments becomes a CommandLine, and what the help and version
 * texts look like. Most of the work sits in one table: every row goes through parseCommandLine
 * with the same working folder, and its action is compared, then its photo or its error where the
 * action calls for one. The folder is passed in as an argument, so the expected paths do not
 * depend on where the test is started.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

using app::CommandLine;
using app::parseCommandLine;

namespace {

// Relative photo names in the table are resolved against this folder, so the expected paths below
// must change along with it.
const QString kHere = QStringLiteral("/home/ada/Pictures");

struct ParseCase {
    const char *name;
    // Holds only what follows the program name: an empty list is a plain start.
    std::vector<const char *> arguments;
    CommandLine::Action action;
    const char *photoPath; // for Action::run; empty for none
    const char *errorPart; // for Action::fail
};

// Decodes as UTF-8, so a row may hold names beyond ASCII.
QStringList toStrings(const std::vector<const char *> &arguments)
{
    QStringList strings;
    for (const char *argument : arguments)
        strings.append(QString::fromUtf8(argument));
    return strings;
}

} // namespace

TEST(CommandLine, ReadsPhotoOptionsAndMistakes)
{
    // Two rows worth tracing: "../Trips/./2024/../hill.png" is joined to the folder and cleaned,
    // where Pictures and 2024 each fall to the ".." after them, leaving /home/ada/Trips/hill.png.
    // In the file URL, %20 becomes a space and %23 a '#', giving "/tmp/a b#c.jpg". The help rows
    // fix the precedence: --help beats a mistake that comes before it, unless "--" has already
    // ended the options.
    const ParseCase cases[] = {
        {"nothing starts an empty window", {}, CommandLine::Action::run, "", ""},
        {"a relative photo is taken from the working folder", {"beach.jpg"}, CommandLine::Action::run,
         "/home/ada/Pictures/beach.jpg", ""},
        {"an absolute photo stays", {"/tmp/Lake Shore.heic"}, CommandLine::Action::run, "/tmp/Lake Shore.heic", ""},
        {"dots are resolved", {"../Trips/./2024/../hill.png"}, CommandLine::Action::run,
         "/home/ada/Trips/hill.png", ""},
        {"a file URL from a file manager", {"file:///tmp/a%20b%23c.jpg"}, CommandLine::Action::run,
         "/tmp/a b#c.jpg", ""},
        {"after -- a name may start with a dash", {"--", "-sunset.jpg"}, CommandLine::Action::run,
         "/home/ada/Pictures/-sunset.jpg", ""},
        {"--help", {"--help"}, CommandLine::Action::showHelp, "", ""},
        {"-h", {"-h"}, CommandLine::Action::showHelp, "", ""},
        {"--version", {"--version"}, CommandLine::Action::showVersion, "", ""},
        {"-v", {"-v"}, CommandLine::Action::showVersion, "", ""},
        {"help wins over an unknown option", {"-platform", "offscreen", "--help"}, CommandLine::Action::showHelp,
         "", ""},
        {"help wins over a photo", {"beach.jpg", "--help"}, CommandLine::Action::showHelp, "", ""},
        {"--help after -- is a photo", {"--", "--help"}, CommandLine::Action::run, "/home/ada/Pictures/--help", ""},
        {"an unknown option", {"--fullscreen", "beach.jpg"}, CommandLine::Action::fail, "",
         "unknown option '--fullscreen'"},
        {"a lone dash is not standard input", {"-"}, CommandLine::Action::fail, "", "unknown option '-'"},
        {"two photos", {"a.jpg", "b.jpg"}, CommandLine::Action::fail, "", "one photo at a time"},
        {"a remote URL", {"https://example.com/a.jpg"}, CommandLine::Action::fail, "", "only local files"},
        {"an empty path", {""}, CommandLine::Action::fail, "", "empty"},
    };
    for (const ParseCase &c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        const CommandLine line = parseCommandLine(toStrings(c.arguments), kHere);
        EXPECT_EQ(line.action, c.action);
        const QString photoPath = QString::fromUtf8(c.photoPath);
        if (c.action == CommandLine::Action::run) {
            // Comparing emptiness first catches a photo that turns up where none was given, which
            // the path check below would skip.
            EXPECT_EQ(line.photo.isEmpty(), photoPath.isEmpty());
            if (!photoPath.isEmpty()) {
                EXPECT_TRUE(line.photo.isLocalFile());
                EXPECT_EQ(line.photo.toLocalFile(), photoPath);
            }
        }
        if (c.action == CommandLine::Action::fail) {
            // Only a part of the message is matched, so its wording may change around that part;
            // the full text is printed on failure.
            EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.errorPart))) << line.error.toStdString();
        }
    }
}

TEST(CommandLine, HelpNamesTheUsageAndEveryOption)
{
    const QString help = app::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: velmora [OPTIONS] [PHOTO]\n")));
    for (const char *option : {"-h, --help", "-v, --version", "--"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.endsWith(QLatin1Char('\n')));
}

TEST(CommandLine, VersionIsProgramNameAndVersion)
{
    // The macro has to be a string literal, because QStringLiteral pastes a prefix onto it.
    EXPECT_EQ(app::versionText(), QStringLiteral("velmora %1\n").arg(QStringLiteral(VELMORA_VERSION)));
}
