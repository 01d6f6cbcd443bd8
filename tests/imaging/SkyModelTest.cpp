// The learned sky model the application ships, on real photographs with hand masks,
// and the built-in detector standing in when that model cannot be loaded.

#include "Fixtures.h"
#include "SkyEvaluation.h"

#include "imaging/ModelDescription.h"
#include "imaging/SkySegmenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Read from the environment at run time, unlike the fixture directory, which is compiled in.
// VELMORA_RESOURCES has to point at the resource folder before these tests run.
QString resources()
{
    return qEnvironmentVariable("VELMORA_RESOURCES");
}

QString fixture(const QString &name)
{
    return QDir(QStringLiteral(VELMORA_TEST_FIXTURE_DIR)).filePath(name);
}

QString shippedDescription()
{
    return QDir(resources()).filePath(QLatin1String(kModelDescriptionFile));
}

// A resource folder holding the shipped description, and the model file only when asked.
bool copyShippedModel(const QTemporaryDir &dir, bool withModelFile)
{
    // QFile::copy does not create directories, so Models must exist before the description is
    // copied into it.
    if (!QDir(dir.path()).mkpath(QStringLiteral("Models")))
        return false;
    const QString target = QDir(dir.path()).filePath(QLatin1String(kModelDescriptionFile));
    if (!QFile::copy(shippedDescription(), target))
        return false;
    // The file name is taken from the shipped description, so the copy keeps the name that the
    // copied description refers to. When no model file is wanted, the short circuit returns true
    // without copying.
    const QString model = readModelDescription(shippedDescription()).file;
    return !withModelFile || QFile::copy(model, QDir(dir.path()).filePath(QStringLiteral("Models/") + QFileInfo(model).fileName()));
}

} // namespace

TEST(SkyModelTest, ShipsTheLearnedModelAsTheDefault)
{
    const ModelDescription description = readModelDescription(shippedDescription());
    EXPECT_EQ(description.kind, ModelDescription::Kind::onnx);
    ASSERT_TRUE(description.fallbackInputSize.has_value());

    const std::unique_ptr<SkySegmenter> segmenter = SkySegmenter::create(resources());
    // A segmenter alone proves little, since create also returns one when the built-in detector
    // stands in. An empty load error shows that the learned model itself was loaded.
    EXPECT_TRUE(segmenter->loadError().isEmpty()) << segmenter->loadError().toStdString();
    const QImage photo(fixture(QStringLiteral("tree.jpg")));
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(segmenter->segment(photo).image.size(), description.inputSize);
}

TEST(SkyModelTest, FindsTheSkyOfRealPhotographs)
{
    const std::unique_ptr<SkySegmenter> segmenter = SkySegmenter::create(resources());
    // Intersection over union punishes both missed and false sky: finding 90 of 100 true pixels
    // and nothing else scores 0.90, enough for the mountain but not for the tree.
    const struct {
        const char *name;
        double leastIoU;
    } cases[] = {
        {"tree", 0.95},     // a tree against a pale summer sky
        {"mountain", 0.85}, // an orange dusk over a dark cone: the sky low and warm by the cone is the hardest part
    };
    for (const auto &[name, leastIoU] : cases) {
        SCOPED_TRACE(name);
        const QImage photo(fixture(QLatin1String(name) + QStringLiteral(".jpg")));
        const QImage truth(fixture(QLatin1String(name) + QStringLiteral("-sky.png")));
        ASSERT_FALSE(photo.isNull());
        ASSERT_FALSE(truth.isNull());
        const SkyMask sky = segmenter->segment(photo);
        // The segmenter's mask has the network's size, so it is refined against the photo and
        // brought to the hand mask's size before the two are compared.
        const PhotoScore score =
            scoreAgainstHandMask(QLatin1String(name), refinedSkyAtSize(photo, sky.image, truth.size()), truth);
        EXPECT_TRUE(score.hasSky);
        EXPECT_GE(score.iou, leastIoU);
        EXPECT_GT(sky.coverage, 0.2);
        EXPECT_LT(sky.coverage, 0.9);
    }
}

TEST(SkyModelTest, AMissingOrCorruptModelFileLetsTheBuiltinDetectorStandIn)
{
    const struct {
        const char *name;
        bool withModelFile;
        QByteArray replacement; // written over the model file when not empty
    } cases[] = {
        {"missing model file", false, {}},
        {"corrupt model file", true, QByteArray("this is no network", 18)},
        {"truncated model file", true, QByteArray(64, '\x08')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(copyShippedModel(dir, c.withModelFile));
        // Read from the copy in the temporary directory, so that description.file points there and
        // the replacement below does not touch the shipped model.
        const ModelDescription description =
            readModelDescription(QDir(dir.path()).filePath(QLatin1String(kModelDescriptionFile)));
        if (!c.replacement.isEmpty()) {
            // Removed first, so the write creates a new file instead of reusing the copy and the
            // permissions it may have brought along.
            QFile::remove(description.file);
            ASSERT_TRUE(writeBytes(description.file, c.replacement));
        }

        const std::unique_ptr<SkySegmenter> segmenter = SkySegmenter::create(dir.path());
        ASSERT_NE(segmenter, nullptr);
        // The runtime's own words, for the editor to show.
        EXPECT_FALSE(segmenter->loadError().isEmpty());
        // The fallback's input size shows which detector is at work: create did not throw, the
        // load error is kept, and the segmenter is still usable.
        EXPECT_EQ(segmenter->inputSize(), *description.fallbackInputSize);
        const SkyMask sky = segmenter->segment(QImage(fixture(QStringLiteral("tree.jpg"))));
        EXPECT_EQ(sky.image.size(), *description.fallbackInputSize);
    }
}

TEST(SkyModelTest, OnlyTheBuiltinDetectorCanStandIn)
{
    QTemporaryDir dir;
    // Starts from the shipped description so that the fallback is the one thing changed. If the
    // file can't be opened, the empty bytes parse to an empty object and the check below stops the
    // test.
    QJsonObject object = QJsonDocument::fromJson([] {
        QFile file(shippedDescription());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }()).object();
    ASSERT_FALSE(object.isEmpty());
    object[QStringLiteral("fallback")] = QJsonObject{{QStringLiteral("kind"), QStringLiteral("onnx")}};
    const QString path = dir.filePath(QStringLiteral("model.json"));
    ASSERT_TRUE(writeBytes(path, QJsonDocument(object).toJson()));
    // The refusal comes from reading the description, not from loading a model: a description
    // whose model file is absent can still be read, as the missing file case above relies on.
    try {
        (void)readModelDescription(path);
        ADD_FAILURE() << "a description with an unusable fallback was accepted";
    } catch (const SegmentationException &error) {
        EXPECT_EQ(error.error(), SegmentationError::modelUnavailable);
    }
}
