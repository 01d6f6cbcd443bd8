#include "CliRunner.h"
#include "Fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every approach gets a score per photo and a mean, and the faithful resampler, which
// enlarges in linear light as the photo was shrunk, recovers more than Lanczos3 does.
TEST(CliUpscaleEval, ScoresEveryApproachBesideLanczos3)
{
    QTemporaryDir photos;
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(240, 160, 3), QDir(photos.path()).filePath(QStringLiteral("a.jpg"))));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(200, 200, 8), QDir(photos.path()).filePath(QStringLiteral("b.png"))));
    QTemporaryDir crops;
    const CliResult result = runCli({QStringLiteral("upscale-eval"), QStringLiteral("--photos"), photos.path(),
                                     QStringLiteral("--crops"), crops.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    const QStringList lines = result.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << result.out.toStdString(); // header, two photos, mean, gain
    const QStringList header = lines[0].split(QLatin1Char('\t'));
    EXPECT_EQ(header, (QStringList{QStringLiteral("photo"), QStringLiteral("Lanczos3"), QStringLiteral("Standard MAX"),
                                   QStringLiteral("Wonder 3.5"), QStringLiteral("Redefine"),
                                   QStringLiteral("Lanczos3 (damaged)"), QStringLiteral("Recover 3 (damaged)")}));
    const QStringList mean = lines[3].split(QLatin1Char('\t'));
    ASSERT_EQ(mean.size(), header.size());
    for (int i = 1; i < mean.size(); ++i) {
        bool ok = false;
        const double psnr = mean[i].toDouble(&ok);
        EXPECT_TRUE(ok && psnr > 15 && psnr < 80) << header[i].toStdString() << " " << mean[i].toStdString();
    }
    EXPECT_GT(mean[2].toDouble(), mean[1].toDouble());
    EXPECT_TRUE(QFileInfo::exists(QDir(crops.path()).filePath(QStringLiteral("a.png"))));

    const CliResult empty = runCli({QStringLiteral("upscale-eval"), QStringLiteral("--photos"), crops.path() + QStringLiteral("/none")});
    EXPECT_EQ(empty.exitCode, 1);
}
