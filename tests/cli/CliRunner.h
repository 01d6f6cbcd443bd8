#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs velmora-cli. The test main points HOME and the XDG folders at a temporary
// folder and the child inherits them, so nothing reads the real preferences.
inline CliResult runCli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_CLI), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}
