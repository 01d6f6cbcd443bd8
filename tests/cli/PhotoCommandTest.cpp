#include "CliRunner.h"
#include "Fixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CliPhoto, InfoPrintsOrientedSizeAndAspect)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("portrait.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(400, 300), photo, {.orientation = 6}));

    const CliResult result = runCli({QStringLiteral("info"), photo});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("size: 300 x 400")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("aspect: 3:4")));
}

TEST(CliPhoto, PreviewWritesTheWorkingCopy)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("wide.jpg"));
    const QString output = dir.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(3000, 1000), photo));

    const CliResult result = runCli({QStringLiteral("preview"), photo, QStringLiteral("-o"), output});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(QImage(output).size(), QSize(2048, 683));
}

TEST(CliPhoto, BadFilesGiveOneLineAndStatusOne)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(writeBytes(text, "not an image"));

    for (const QStringList &arguments :
         {QStringList{QStringLiteral("info"), text},
          QStringList{QStringLiteral("preview"), text, QStringLiteral("-o"), dir.filePath(QStringLiteral("o.jpg"))},
          QStringList{QStringLiteral("info"), dir.filePath(QStringLiteral("missing.png"))},
          QStringList{QStringLiteral("no-such-command")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("velmora-cli: ")));
    }
}

TEST(CliPhoto, HelpListsTheCommands)
{
    const CliResult result = runCli({QStringLiteral("--help")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains(QStringLiteral("info PHOTO")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("preview PHOTO -o OUT.jpg")));
}
