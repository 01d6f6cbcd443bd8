#include "Fixtures.h"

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

MaskCliResult runMaskCli(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VELMORA_CLI), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(CliMask, WritesTheModelSizeMaskAndPrintsCoverage)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("landscape.jpg"));
    const QString mask = dir.filePath(QStringLiteral("mask.png"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(900, 600, 3), photo));

    const MaskCliResult result = runMaskCli({QStringLiteral("mask"), photo, QStringLiteral("-o"), mask});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("mask: 512 x 512"))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("coverage: 0."))) << result.out.toStdString();
    const QImage written(mask);
    EXPECT_EQ(written.size(), QSize(512, 512));
    EXPECT_TRUE(written.isGrayscale());
}

TEST(CliMask, ReportsAModelThatCannotLoad)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("landscape.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(300, 200, 3), photo));
    const QString description = dir.filePath(QStringLiteral("model.json"));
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
        EXPECT_TRUE(result.err.contains(c.error)) << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("m.png"))));
    }
}

TEST(CliMask, SkyEvalPrintsItsFigures)
{
    QTemporaryDir dir;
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
        EXPECT_FALSE(QImage(dir.filePath(QLatin1String(scene))).isNull());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 14);
}
