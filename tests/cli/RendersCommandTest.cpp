#include "CliRunner.h"
#include "Fixtures.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CliRenders, AdjustWritesTheAdjustedImage)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("grey.png"));
    QImage grey(40, 30, QImage::Format_RGBX8888);
    grey.fill(QColor(128, 128, 128));
    ASSERT_TRUE(writeImageFile(grey, photo));
    const QString output = dir.filePath(QStringLiteral("out.png"));

    const CliResult run = runCli({QStringLiteral("adjust"), photo, QStringLiteral("-o"), output,
                                QStringLiteral("--gamma"), QStringLiteral("2")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage adjusted(output);
    ASSERT_EQ(adjusted.size(), QSize(40, 30));
    EXPECT_NEAR(adjusted.pixelColor(20, 15).red(), 64, 1);
}

TEST(CliRenders, AdjustRefusesWhatItCannotUse)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(20, 20), photo));
    const QString output = dir.filePath(QStringLiteral("o.png"));
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("adjust"), photo, QStringLiteral("-o"), output, QStringLiteral("--tint"),
                      QStringLiteral("warm")},
          QStringList{QStringLiteral("adjust"), dir.filePath(QStringLiteral("missing.png")), QStringLiteral("-o"), output},
          QStringList{QStringLiteral("adjust"), photo}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CliResult run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(CliRenders, RendersNamesTheOutputFolder)
{
    const CliResult run = runCli({QStringLiteral("renders")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("folder: ") + QDir(pictures).filePath(QStringLiteral("Velmora"))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("auto-save: on")));
}
