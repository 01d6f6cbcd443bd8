/*
 * Runs the command-line program's mask and sky-eval commands as separate processes and judges them
 * by exit code, printed text and the files they write. Input photos are generated into temporary
 * folders, some of them scenes whose exact sky mask is known. The mask tests use the model
 * description shipped with the program, or a broken one to provoke an error. The sky-eval tests
 * cover generated scenes, a folder of photos with masks, and missing input.
 */
#include "Fixtures.h"
#include "SkyScenes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct MaskCliResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most two minutes. The child inherits this process's
// environment, so settings made for the tests reach it too.
MaskCliResult runMaskCli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_CLI), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The input size the shipped model description names.
QSize shippedModelSize()
{
    // Reads the size from the description instead of repeating it here, so the mask test still
    // holds when the shipped model changes.
    QFile file(QDir(qEnvironmentVariable("VELMORA_RESOURCES")).filePath(QStringLiteral("Models/sky-segmentation.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray size = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("inputSize")).toArray();
    // Width comes first. A missing or unreadable entry turns into 0, and the comparison with the
    // written mask then fails.
    return {size.at(0).toInt(), size.at(1).toInt()};
}

} // namespace

TEST(CliMask, WritesTheModelSizeMaskAndPrintsCoverage)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("landscape.jpg"));
    const QString mask = dir.filePath(QStringLiteral("mask.png"));
    // The photo's 900 x 600 serves to show that the mask is written at the model's size and not
    // scaled back to the photo's.
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(900, 600, 3), photo));

    const MaskCliResult result = runMaskCli({QStringLiteral("mask"), photo, QStringLiteral("-o"), mask});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QSize modelSize = shippedModelSize();
    EXPECT_TRUE(result.out.contains(QStringLiteral("mask: %1 x %2").arg(modelSize.width()).arg(modelSize.height())))
        << result.out.toStdString();
    // The leading "0." accepts any share below one and rules out a mask that covers the whole
    // photo.
    EXPECT_TRUE(result.out.contains(QStringLiteral("coverage: 0."))) << result.out.toStdString();
    // A missing or unreadable file gives a null image of size 0 x 0, so the size check also proves
    // that the mask was written.
    const QImage written(mask);
    EXPECT_EQ(written.size(), modelSize);
    EXPECT_TRUE(written.isGrayscale());
}

TEST(CliMask, ReportsAModelThatCannotLoad)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("landscape.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(300, 200, 3), photo));
    const QString description = dir.filePath(QStringLiteral("model.json"));
    // The description is well-formed JSON, but the model file it names is never created, so
    // loading gets past the description and fails at the model.
    ASSERT_TRUE(writeBytes(description, QJsonDocument(QJsonObject{{QStringLiteral("kind"), QStringLiteral("onnx")},
                                                                  {QStringLiteral("file"), QStringLiteral("absent.onnx")},
                                                                  {QStringLiteral("inputSize"), QJsonArray{8, 8}},
                                                                  {QStringLiteral("output"), QStringLiteral("scores")}})
                                                .toJson()));
    const struct {
        const char *name;
        QString model;
        QString error;
    } cases[] = {
        {"no description", dir.filePath(QStringLiteral("none.json")), QStringLiteral("Segmentation model failed to load.")},
        {"missing model file", description, QStringLiteral("absent.onnx")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MaskCliResult result = runMaskCli({QStringLiteral("mask"), photo, QStringLiteral("-o"),
                                                 dir.filePath(QStringLiteral("m.png")), QStringLiteral("--model"), c.model});
        EXPECT_EQ(result.exitCode, 1);
        // The message has to fit the cause: a general one when the description is missing, the
        // name of the file when the model is.
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
        // A failed run must not leave a mask behind. Both cases use the same output name, so a
        // file left by the first would show in the second as well.
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("m.png"))));
    }
}

TEST(CliMask, SkyEvalPrintsItsFigures)
{
    QTemporaryDir dir;
    // One seed and two kinds of ground keep the run short: field gives the scenes with sky, wall
    // those without.
    const MaskCliResult result = runMaskCli({QStringLiteral("sky-eval"), QStringLiteral("--seeds"), QStringLiteral("1"),
                                             QStringLiteral("--only"), QStringLiteral("field,wall"),
                                             QStringLiteral("--overlays"), dir.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("scenes: 7 with sky, 7 without"))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("mean IoU (sky scenes): 0."))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("false sky (scenes without sky): mean "))) << result.out.toStdString();
    // One overlay a scene, the scene's photo with its mask drawn over it.
    for (const char *scene : {"field-clear-1.png", "wall-night-1.png"}) {
        SCOPED_TRACE(scene);
        // The file name is made of ground, sky and seed, as in "field-clear-1.png". A missing or
        // damaged file loads as a null image.
        EXPECT_FALSE(QImage(dir.filePath(QLatin1String(scene))).isNull());
    }
    // Seven scenes with sky and seven without make 14 overlays, and nothing else is written to the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 14);
}

TEST(CliMask, SkyEvalScoresPhotosAgainstTheirHandMasks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("photos")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("masks")));
    // A sky scene with its exact mask, one without sky, and a photo nobody masked (skipped).
    const SkyScene sky = makeSkyScene({SceneGround::field, SceneSky::clear, 1, {320, 240}});
    // This scene counts as one without sky although it is given SceneSky::clear; the wall decides.
    const SkyScene ground = makeSkyScene({SceneGround::wall, SceneSky::clear, 1, {320, 240}});
    ASSERT_TRUE(writeImageFile(sky.photo, dir.filePath(QStringLiteral("photos/field.png"))));
    ASSERT_TRUE(writeImageFile(sky.truth, dir.filePath(QStringLiteral("masks/field.png"))));
    // A JPEG photo with a PNG mask: the two are paired by base name, not by extension.
    ASSERT_TRUE(writeImageFile(ground.photo, dir.filePath(QStringLiteral("photos/wall.jpg"))));
    ASSERT_TRUE(writeImageFile(ground.truth, dir.filePath(QStringLiteral("masks/wall.png"))));
    ASSERT_TRUE(writeImageFile(sky.photo, dir.filePath(QStringLiteral("photos/unmasked.png"))));

    // The overlays folder is not created here, so the program has to make it.
    const MaskCliResult result =
        runMaskCli({QStringLiteral("sky-eval"), QStringLiteral("--photos"), dir.filePath(QStringLiteral("photos")),
                    QStringLiteral("--masks"), dir.filePath(QStringLiteral("masks")), QStringLiteral("--overlays"),
                    dir.filePath(QStringLiteral("overlays"))});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two lines for the photos and three for the summary are the least to expect; the check also
    // guards the indexing below.
    ASSERT_GE(lines.size(), 5) << result.out.toStdString();
    // The photos are reported in name order, field before wall.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("field "))) << lines[0].toStdString();
    // A photo with sky is scored by its overlap with the mask, which may reach exactly 1, so both
    // beginnings are accepted.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("IoU 0.")) || lines[0].contains(QStringLiteral("IoU 1.")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("wall "))) << lines[1].toStdString();
    // Without sky in the mask there is no overlap to measure, so the line tells how much was
    // wrongly taken for sky.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("false sky ")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("photos: 1 with sky, 1 without"))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("mean IoU (sky photos): ")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("false sky (photos without sky): mean ")));
    EXPECT_FALSE(result.out.contains(QStringLiteral("unmasked")));
    // Two overlays for three photos: the unmasked one is left out here as well as in the printed
    // text.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("overlays"))).entryList(QDir::Files).size(), 2);
}

TEST(CliMask, SkyEvalNeedsBothFolders)
{
    QTemporaryDir dir;
    // Photos without masks are a usage mistake, reported before anything is scored.
    const MaskCliResult onlyPhotos = runMaskCli({QStringLiteral("sky-eval"), QStringLiteral("--photos"), dir.path()});
    EXPECT_EQ(onlyPhotos.exitCode, 1);
    EXPECT_TRUE(onlyPhotos.err.contains(QStringLiteral("usage"))) << onlyPhotos.err.toStdString();
    // Here both options are given and the folder exists, but it is empty. That gets its own
    // message, as a result over no photos would say nothing.
    const MaskCliResult empty = runMaskCli(
        {QStringLiteral("sky-eval"), QStringLiteral("--photos"), dir.path(), QStringLiteral("--masks"), dir.path()});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("no photo"))) << empty.err.toStdString();
}
