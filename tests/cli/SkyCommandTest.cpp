/*
 * Tests the skies command, which lists the skies in a resource folder, and the draft command,
 * which puts one of them over a photo. The Resources class builds a small folder with two
 * categories, and --resources makes the command use it instead of the bundled one. A draft gets
 * its sky area either from a --mask image with a --coverage value or, without them, from the
 * segmentation model in the resources. Photos, masks and outputs are kept in the same temporary
 * folder, so they go away together with the Resources object.
 */
#include "CliRunner.h"
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {


// A resource folder with two categories; the skies are real images.
class Resources
{
public:
    // Uses EXPECT checks throughout, because a fatal assertion contains a return that does not
    // compile in a constructor. After a failed step the test therefore goes on and reports further
    // failures.
    Resources()
    {
        EXPECT_TRUE(m_dir.isValid());
        const QDir skies(m_dir.filePath(QStringLiteral("Skies")));
        // The two prefixes differ in digits and in separator. Sorted as text, 10 would come before
        // 2, so the listing only has the expected order when the prefixes are compared as numbers.
        EXPECT_TRUE(skies.mkpath(QStringLiteral("10 Fog")));
        EXPECT_TRUE(skies.mkpath(QStringLiteral("2_GoldenHour")));
        // A single flat colour, so the tests can compare a pixel of the draft with a known value
        // wherever the sky was scaled or cropped.
        QImage orange(320, 120, QImage::Format_RGBX8888);
        orange.fill(QColor(250, 140, 40));
        EXPECT_TRUE(writeImageFile(orange, skies.filePath(QStringLiteral("2_GoldenHour/warm_glow.png"))));
        EXPECT_TRUE(writeImageFile(makeSkyLikeImage(320, 120), skies.filePath(QStringLiteral("10 Fog/Morning-Haze.jpg"))));
    }

    [[nodiscard]] QString path() const { return m_dir.path(); }
    // Only joins the path and creates nothing, so it serves for inputs still to be written as well
    // as for outputs and for files that must be missing.
    [[nodiscard]] QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    // Owns the folder and deletes it on destruction, so a Resources object has to live until the
    // command has run and its output has been read.
    QTemporaryDir m_dir;
};

} // namespace

TEST(CliSky, SkiesListsCategoryIdNameAndSymbolInOrder)
{
    const Resources resources;

    const CliResult result = runCli({QStringLiteral("skies"), QStringLiteral("--resources"), resources.path()});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The id is the folder and file name in lower case without the extension, separators kept: 10
    // Fog/Morning-Haze.jpg gives 10 fog/morning-haze. The shown names lose the number prefix and
    // get spaces, so 2_GoldenHour becomes Golden Hour.
    EXPECT_EQ(result.out, QStringLiteral("Golden Hour\t2_goldenhour/warm_glow\tWarm Glow\tsun.horizon\n"
                                         "Fog\t10 fog/morning-haze\tMorning Haze\tcloud.fog\n"));
}

TEST(CliSky, DraftWritesThePhotoWithTheSkyOverItsTop)
{
    const Resources resources;
    const QString photo = resources.file(QStringLiteral("photo.jpg"));
    const QString mask = resources.file(QStringLiteral("mask.png"));
    const QString output = resources.file(QStringLiteral("draft.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(640, 480, 2), photo));
    QImage maskImage(64, 48, QImage::Format_RGBX8888);
    maskImage.fill(Qt::black);
    // White marks the sky. 16 of 48 rows is a third, which agrees with the coverage of 0.33 passed
    // below. The mask has a tenth of the photo's size, so its edge falls at row 160 of 480.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 64; ++x)
            maskImage.setPixelColor(x, y, Qt::white);
    }
    ASSERT_TRUE(writeImageFile(maskImage, mask));

    // The sky has one colour, so --flip runs the mirroring without changing the pixel values
    // expected below.
    const CliResult result = runCli({QStringLiteral("draft"), photo, QStringLiteral("--sky"),
                                           QStringLiteral("2_goldenhour/warm_glow"), QStringLiteral("--flip"),
                                           QStringLiteral("--mask"), mask, QStringLiteral("--coverage"),
                                           QStringLiteral("0.33"), QStringLiteral("-o"), output,
                                           QStringLiteral("--resources"), resources.path()});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringLiteral("640 x 480\n"));
    const QImage draft(output);
    ASSERT_EQ(draft.size(), QSize(640, 480));
    // Row 40 is well above the edge at 160 and row 400 well below it, so softening around the edge
    // touches neither. The exact match also shows that the colour match leaves the sky itself
    // unchanged.
    EXPECT_EQ(draft.pixelColor(320, 40), QColor(250, 140, 40));
    EXPECT_NE(draft.pixelColor(320, 400), QColor(250, 140, 40));
}

// --report prints the colour match in linear light: the means it compared and the
// gains it applied, inside the clamp.
TEST(CliSky, DraftReportsItsColourMatch)
{
    const Resources resources;
    const QString photo = resources.file(QStringLiteral("photo.jpg"));
    const QString mask = resources.file(QStringLiteral("mask.png"));
    const QString output = resources.file(QStringLiteral("draft.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(320, 240, 5), photo));
    QImage maskImage(32, 24, QImage::Format_Grayscale8);
    maskImage.fill(0);
    // 8 of 24 rows is a third again. The format has one byte per pixel, so 32 bytes fill exactly
    // the 32 pixels of a row.
    for (int y = 0; y < 8; ++y)
        std::fill_n(maskImage.scanLine(y), 32, uchar(255));
    ASSERT_TRUE(writeImageFile(maskImage, mask));

    const CliResult result = runCli({QStringLiteral("draft"), photo, QStringLiteral("--sky"),
                                     QStringLiteral("2_goldenhour/warm_glow"), QStringLiteral("--mask"), mask,
                                     QStringLiteral("--coverage"), QStringLiteral("0.33"), QStringLiteral("--report"),
                                     QStringLiteral("-o"), output, QStringLiteral("--resources"), resources.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The size line that a plain draft prints comes first, followed by four report lines. The
    // ASSERT protects the indexing below.
    ASSERT_EQ(lines.size(), 5) << result.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("320 x 240"));
    EXPECT_EQ(lines[1], QStringLiteral("coverage 0.3300"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("sky mean ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("foreground mean ")));
    ASSERT_TRUE(lines[4].startsWith(QStringLiteral("gains ")));
    // Skips the six characters of the "gains " label, which leaves one number for each colour
    // channel.
    const QStringList gains = lines[4].mid(6).split(QLatin1Char(' '));
    ASSERT_EQ(gains.size(), 3);
    for (const QString &gain : gains) {
        // The limits mirror each other, since 1 / 1.6 = 0.625: a channel may be darkened by the
        // same factor as it may be brightened. The slack of 1e-4 allows for rounding in the
        // printed text.
        EXPECT_GE(gain.toDouble(), 0.625 - 1e-4);
        EXPECT_LE(gain.toDouble(), 1.6 + 1e-4);
    }
}

TEST(CliSky, DraftFindsTheSkyWithTheBundledModel)
{
    const Resources resources;
    // QFile::copy does not create missing folders, so Models has to exist first.
    ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("Models")));
    const QString description = QStringLiteral("Models/sky-segmentation.json");
    // Needs VELMORA_RESOURCES to name a folder that holds this description; otherwise the copy
    // fails and the test stops here.
    ASSERT_TRUE(QFile::copy(QDir(qEnvironmentVariable("VELMORA_RESOURCES")).filePath(description),
                            resources.file(description)));
    const QString photo = resources.file(QStringLiteral("photo.jpg"));
    const QString output = resources.file(QStringLiteral("draft.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(640, 480, 2), photo));

    // Without --mask and --coverage the command has to find the sky itself.
    const CliResult result = runCli({QStringLiteral("draft"), photo, QStringLiteral("--sky"),
                                           QStringLiteral("2_goldenhour/warm_glow"), QStringLiteral("-o"), output,
                                           QStringLiteral("--resources"), resources.path()});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QImage draft(output);
    ASSERT_EQ(draft.size(), QSize(640, 480));
    // The generated photo's sky is blue at the top; the draft puts the orange sky there.
    const QColor top = draft.pixelColor(320, 10);
    // The mask is the model's estimate here, so the test asks only for more red than blue, as in
    // the orange 250, 140, 40, and not for the exact colour.
    EXPECT_GT(top.red(), top.blue());
}

TEST(CliSky, DraftFailuresGiveOneLineAndStatusOne)
{
    const Resources resources;
    const QString photo = resources.file(QStringLiteral("photo.jpg"));
    const QString mask = resources.file(QStringLiteral("mask.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(64, 48), photo));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(16, 12), mask));
    const QString out = resources.file(QStringLiteral("out.png"));
    // Added to each draft case, so every one of them has a valid output and resource folder and
    // fails for its own reason.
    const QStringList common{QStringLiteral("-o"), out, QStringLiteral("--resources"), resources.path()};

    // In order: an unknown sky, a coverage that is not a number, a missing mask file, no mask and
    // no model, and a stray argument to skies.
    const QStringList failing[] = {
        QStringList{QStringLiteral("draft"), photo, QStringLiteral("--sky"), QStringLiteral("nope/none"),
                    QStringLiteral("--mask"), mask, QStringLiteral("--coverage"), QStringLiteral("0.5")} + common,
        QStringList{QStringLiteral("draft"), photo, QStringLiteral("--sky"), QStringLiteral("10 fog/morning-haze"),
                    QStringLiteral("--mask"), mask, QStringLiteral("--coverage"), QStringLiteral("two")} + common,
        QStringList{QStringLiteral("draft"), photo, QStringLiteral("--sky"), QStringLiteral("10 fog/morning-haze"),
                    QStringLiteral("--mask"), resources.file(QStringLiteral("missing.png")), QStringLiteral("--coverage"),
                    QStringLiteral("0.5")} + common,
        // No segmentation model in these resources: its load error is the one line.
        QStringList{QStringLiteral("draft"), photo, QStringLiteral("--sky"), QStringLiteral("10 fog/morning-haze")} + common,
        QStringList{QStringLiteral("skies"), QStringLiteral("extra")},
    };
    for (const QStringList &arguments : failing) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.count(QLatin1Char('\n')), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("velmora-cli: ")));
        // Checked after each run, so a file left by a failing draft is reported under the
        // arguments that wrote it.
        EXPECT_FALSE(QFile::exists(out));
    }
}
