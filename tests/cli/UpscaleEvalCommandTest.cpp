/*
 * Runs upscale-eval on small folders of generated photos and reads the tab-separated table it
 * prints. The table has a header, a row for each photo, a row of means and a row of gains, so the
 * place of the mean row depends on the number of photos. One test checks the shape of the table
 * and that the scores are plausible; the other checks the Lanczos3 baseline itself on a smooth
 * pattern.
 */
#include "CliRunner.h"
#include "Fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// Every approach gets a score per photo and a mean.
TEST(CliUpscaleEval, ScoresEveryApproachBesideLanczos3)
{
    QTemporaryDir photos;
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(240, 160, 3), QDir(photos.path()).filePath(QStringLiteral("a.jpg"))));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(200, 200, 8), QDir(photos.path()).filePath(QStringLiteral("b.png"))));
    QTemporaryDir crops;
    const CliResult result = runCli({QStringLiteral("upscale-eval"), QStringLiteral("--photos"), photos.path(),
                                     QStringLiteral("--crops"), crops.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

    // trimmed() drops the final line break, which would otherwise add an empty line to the count.
    const QStringList lines = result.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << result.out.toStdString(); // header, two photos, mean, gain
    const QStringList header = lines[0].split(QLatin1Char('\t'));
    EXPECT_EQ(header, (QStringList{QStringLiteral("photo"), QStringLiteral("Lanczos3"), QStringLiteral("Standard MAX"),
                                   QStringLiteral("Wonder 3.5"), QStringLiteral("Redefine"),
                                   QStringLiteral("Lanczos3 (damaged)"), QStringLiteral("Recover 3 (damaged)")}));
    const QStringList mean = lines[3].split(QLatin1Char('\t'));
    ASSERT_EQ(mean.size(), header.size());
    // Column 0 holds the row's label. The wide range catches a ruined image at the low end and, at
    // the high end, an infinite score from comparing an image with itself.
    for (int i = 1; i < mean.size(); ++i) {
        bool ok = false;
        const double psnr = mean[i].toDouble(&ok);
        EXPECT_TRUE(ok && psnr > 15 && psnr < 80) << header[i].toStdString() << " " << mean[i].toStdString();
    }
    // The crop takes the photo's base name but is a PNG: a.jpg gives a.png.
    EXPECT_TRUE(QFileInfo::exists(QDir(crops.path()).filePath(QStringLiteral("a.png"))));

    // Nothing creates this subfolder, so the command has no photos to score and must fail.
    const CliResult empty = runCli({QStringLiteral("upscale-eval"), QStringLiteral("--photos"), crops.path() + QStringLiteral("/none")});
    EXPECT_EQ(empty.exitCode, 1);
}

// The Lanczos3 every approach is measured against puts each enlarged pixel where it
// belongs: a smooth photo comes back almost exactly (52 dB). libvips's resize, half a
// pixel off, scored 45 dB here and made every approach look better than it was.
TEST(CliUpscaleEval, Lanczos3EnlargesWithoutShiftingThePhoto)
{
    QImage smooth(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y) {
        for (int x = 0; x < smooth.width(); ++x) {
            const double wave = std::sin(2 * M_PI * x / 13.0) * std::cos(2 * M_PI * y / 11.0);
            // wave stays within -1 and 1, so red runs from 68 to 188, green from 70 to 170 and
            // blue from 60 to 140. No channel clips, which would add sharp edges to the smooth
            // pattern.
            smooth.setPixel(x, y, qRgb(int(128 + 60 * wave), int(120 - 50 * wave), int(100 + 40 * wave)));
        }
    }
    QTemporaryDir photos;
    ASSERT_TRUE(smooth.save(QDir(photos.path()).filePath(QStringLiteral("smooth.png"))));
    const CliResult result = runCli({QStringLiteral("upscale-eval"), QStringLiteral("--photos"), photos.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // With one photo the mean is the third line, index 2. value() returns an empty string for a
    // missing row, so the next check reports it instead of an invalid access.
    const QStringList mean = result.out.trimmed().split(QLatin1Char('\n')).value(2).split(QLatin1Char('\t'));
    ASSERT_EQ(mean.value(0), QStringLiteral("mean")) << result.out.toStdString();
    // The limit lies between the two scores named above, 45 and 52 dB, so a shift of half a pixel
    // fails while small numeric changes pass.
    EXPECT_GT(mean.value(1).toDouble(), 49.0) << result.out.toStdString();
}
