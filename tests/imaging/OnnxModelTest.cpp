// ONNX segmentation models, loaded from generated test networks: a pixel is sky
// (class 187) when its normalised blue exceeds its normalised red by more than 0.05.

#include "imaging/ModelDescription.h"
#include "imaging/SkySegmenter.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <opencv2/dnn.hpp>

#include <gtest/gtest.h>

namespace {

// The directory comes from the build through the VELMORA_TEST_MODEL_DIR macro, so the tests do not
// depend on the working directory to find the networks as long as that path is absolute.
const QString kModels = QStringLiteral(VELMORA_TEST_MODEL_DIR);

QString modelFile(ModelOutputForm form)
{
    return QDir(kModels).filePath(form == ModelOutputForm::scores ? QStringLiteral("blue-sky-scores.onnx")
                                                                  : QStringLiteral("blue-sky-classmap.onnx"));
}

// A valid description that the tests below alter one key at a time. The input size is width first:
// [8, 6] gives a mask of QSize(8, 6). The file is written as given, so a caller may pass a full
// path or a bare name to be looked up beside the description.
QJsonObject onnxDescription(const QString &file, ModelOutputForm form)
{
    return QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("onnx")},
        {QStringLiteral("file"), file},
        {QStringLiteral("inputSize"), QJsonArray{8, 6}},
        {QStringLiteral("output"), form == ModelOutputForm::scores ? QStringLiteral("scores") : QStringLiteral("classMap")},
        {QStringLiteral("skyClass"), 187},
    };
}

// Writes to the same model.json on each call, so a second call in one directory replaces the first
// description and whatever is read from it must be read before then. The check is EXPECT, not
// ASSERT, because ASSERT can't be used in a function that returns a value.
QString writeDescription(const QTemporaryDir &dir, const QJsonObject &description)
{
    const QString path = dir.filePath(QStringLiteral("model.json"));
    EXPECT_TRUE(writeBytes(path, QJsonDocument(description).toJson()));
    return path;
}

// Share of sky in the mask's left and right halves.
std::pair<double, double> skyByHalf(const QImage &mask)
{
    int left = 0, right = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // Sky is exactly 255; another non-zero value would count as not sky.
            const bool sky = mask.constScanLine(y)[x] == 255;
            (x < mask.width() / 2 ? left : right) += sky ? 1 : 0;
        }
    }
    // Integer arithmetic: 8 / 2 * 6 = 24 pixels per half. The mask width has to be even, because
    // an odd middle column is counted on the right but is not part of this number.
    const double half = mask.width() / 2 * mask.height();
    return {left / half, right / half};
}

// The photo has the 4:3 shape of the 8x6 input, so each mask pixel stands for a 25x25 block. The
// colour edge at x = 100 falls exactly between columns 3 and 4, and no block mixes the two
// colours, which lets the tests compare shares with exact 0.0 and 1.0.
QImage halves(QColor left, QColor right)
{
    QImage photo(200, 150, QImage::Format_RGBX8888);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, x < 100 ? left : right);
    return photo;
}

// Runs each test once per output form, so a network that returns scores and one that returns a
// class map are held to the same masks.
class OnnxModelTest : public testing::TestWithParam<ModelOutputForm>
{
protected:
    // Goes through a real description file in m_dir, so parsing is tested along with inference.
    // m_dir is a member so that the directory outlives the segmenter's loading and is removed when
    // the test ends.
    std::unique_ptr<SkySegmenter> load(QJsonObject description)
    {
        return SkySegmenter::fromDescription(writeDescription(m_dir, description));
    }
    QJsonObject description() const { return onnxDescription(modelFile(GetParam()), GetParam()); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_P(OnnxModelTest, FindsTheSkyInRedGreenBlueOrder)
{
    // Left: red equals blue, not sky. Right: blue well above red, sky. Swapped
    // channels would see neither as sky.
    const SkyMask mask = load(description())->segment(halves(QColor(100, 50, 100), QColor(40, 90, 200)));
    // The mask has the network's input size, not the photo's 200x150.
    EXPECT_EQ(mask.image.size(), QSize(8, 6));
    // On the left blue minus red is 0; on the right it is (200 - 40) / 255, about 0.63, well over
    // 0.05. With the channels swapped the right would give -0.63.
    EXPECT_EQ(skyByHalf(mask.image), std::make_pair(0.0, 1.0));
    // Coverage is 1.0 although half the pixels are sky, because it goes by rows: a row counts once
    // half its pixels are sky, and here all six rows have four of eight.
    EXPECT_DOUBLE_EQ(mask.coverage, 1.0);
}

TEST_P(OnnxModelTest, NormalisesTheInputAsDescribed)
{
    // The expected shares follow from (value * scale - mean) / std per channel. A red mean of 0.2
    // takes the left half's red from 0.39 to 0.19 while blue stays at 0.39, so it turns to sky. A
    // blue mean of 0.5 leaves the right half 0.28 against 0.16, still sky. At scale 1/510 the same
    // mean gives -0.11 against 0.08, no sky; a mean subtracted before scaling would fail this
    // case.
    const struct {
        const char *name;
        QJsonObject normalization;
        double leftSky;
        double rightSky;
    } cases[] = {
        {"plain 1/255", QJsonObject{}, 0, 1},
        {"red mean lowers red", QJsonObject{{QStringLiteral("mean"), QJsonArray{0.2, 0, 0}}}, 1, 1},
        {"red deviation shrinks red", QJsonObject{{QStringLiteral("std"), QJsonArray{2, 1, 1}}}, 1, 1},
        {"blue mean lowers blue", QJsonObject{{QStringLiteral("mean"), QJsonArray{0, 0, 0.5}}}, 0, 1},
        {"smaller scale with a blue mean", QJsonObject{{QStringLiteral("mean"), QJsonArray{0, 0, 0.5}},
                                                      {QStringLiteral("scale"), 1.0 / 510.0}}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh description for each case, so one case's normalisation can't leak into the next.
        QJsonObject withNormalization = description();
        withNormalization.insert(QStringLiteral("normalization"), c.normalization);
        const SkyMask mask = load(withNormalization)->segment(halves(QColor(100, 50, 100), QColor(40, 90, 200)));
        EXPECT_EQ(skyByHalf(mask.image), std::make_pair(c.leftSky, c.rightSky));
    }
}

TEST_P(OnnxModelTest, StretchesThePhotoToFillTheInput)
{
    // A wide photo whose top-right quarter is blue: stretched (not cropped, not
    // letterboxed) into 8x6, the sky is exactly rows 0-2, columns 4-7.
    QImage photo(300, 100, QImage::Format_RGBX8888);
    // The colour edges land on mask pixel borders: 300 / 8 = 37.5 photo columns per mask column
    // puts x = 150 at column 4, and y = 50 of 100 is row 3 of 6. Blue leads red by 190 / 255 in
    // the sky and trails it elsewhere.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, x >= 150 && y < 50 ? QColor(30, 60, 220) : QColor(120, 110, 90));
    const SkyMask mask = load(description())->segment(photo);
    // Checked pixel by pixel, since skyByHalf can't tell in which rows the sky lies.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << "row " << y << " column " << x);
            EXPECT_EQ(mask.image.constScanLine(y)[x], x >= 4 && y < 3 ? 255 : 0);
        }
    }
    EXPECT_DOUBLE_EQ(mask.coverage, 0.5); // rows 0-2 hold four sky pixels each, the threshold
}

// The lambda gives the test instances readable names instead of numbers. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(OutputForms, OnnxModelTest, testing::Values(ModelOutputForm::classMap, ModelOutputForm::scores),
                         [](const testing::TestParamInfo<ModelOutputForm> &param) {
                             return param.param == ModelOutputForm::scores ? "scores" : "classMap";
                         });

namespace {

// What OpenCV itself says when asked to load the file.
QString opencvLoadError(const QString &file)
{
    // Takes the exception's err field, the bare message, rather than what(), which adds the source
    // location. An empty result means that OpenCV loaded the file without an error.
    try {
        (void)cv::dnn::readNetFromONNX(QFile::encodeName(file).toStdString());
    } catch (const cv::Exception &error) {
        return QString::fromStdString(error.err).trimmed();
    }
    return {};
}

} // namespace

// The expected text is asked of OpenCV at run time instead of being written down, so the test does
// not hang on the wording of one OpenCV version.
TEST(OnnxModelLoadTest, PassesTheRuntimesLoadErrorOnUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("corrupt.onnx")), QByteArray("not a network at all", 20)));
    const struct {
        const char *name;
        QString file;
    } cases[] = {
        {"missing file", dir.filePath(QStringLiteral("absent.onnx"))},
        {"corrupt file", dir.filePath(QStringLiteral("corrupt.onnx"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = opencvLoadError(c.file);
        // An empty text would mean OpenCV accepted the file, and the comparison below would prove
        // nothing.
        ASSERT_FALSE(expected.isEmpty());
        // The message quotes the full path. The description names just the file, so the texts can
        // be equal only if the segmenter resolved that name beside the description and handed
        // OpenCV the same path.
        EXPECT_TRUE(expected.contains(c.file)) << expected.toStdString();
        const QString description = writeDescription(dir, onnxDescription(QFileInfo(c.file).fileName(), ModelOutputForm::scores));
        try {
            (void)SkySegmenter::fromDescription(description);
            // Reached only when nothing was thrown; without it a successful load would pass the
            // test silently.
            ADD_FAILURE() << "loaded";
        } catch (const SegmentationException &error) {
            // A runtime failure carries the runtime's text and no error code, unlike a faulty
            // description, which gives modelUnavailable with a fixed message.
            EXPECT_FALSE(error.error().has_value());
            EXPECT_EQ(error.description(), expected);
        }
    }
}

TEST(ModelDescriptionTest, UnusableDescriptionsMeanTheModelFailedToLoad)
{
    QTemporaryDir dir;
    // A description that loads as it stands, so a case built from it is refused for the one thing
    // it changes.
    const QJsonObject good = onnxDescription(modelFile(ModelOutputForm::scores), ModelOutputForm::scores);
    const auto without = [&](const char *key) {
        QJsonObject copy = good;
        copy.remove(QLatin1String(key));
        return QJsonDocument(copy).toJson();
    };
    const auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject copy = good;
        copy.insert(QLatin1String(key), value);
        return QJsonDocument(copy).toJson();
    };
    // A case should break a single rule. The share of 1.5 and the margin given together with a
    // share both come with minConfident, so the missing area can't be the reason they are refused.
    const struct {
        const char *name;
        QByteArray json;
    } cases[] = {
        {"not JSON", "{ kind: onnx"},
        {"an array", "[]"},
        {"unknown kind", with("kind", QStringLiteral("coreml"))},
        {"no input size", without("inputSize")},
        {"zero input size", with("inputSize", QJsonArray{0, 6})},
        {"one-number input size", with("inputSize", QJsonArray{8})},
        {"no model file", without("file")},
        {"unknown output form", with("output", QStringLiteral("logits"))},
        {"zero deviation", with("normalization", QJsonObject{{QStringLiteral("std"), QJsonArray{1, 0, 1}}})},
        {"two means", with("normalization", QJsonObject{{QStringLiteral("mean"), QJsonArray{1, 0}}})},
        {"fractional sky class", with("skyClass", 18.7)},
        {"sky decision on a class map", [&] {
             // Built from the class map description because `good` describes scores, with which a
             // sky decision is allowed. A margin compares scores, and a class map holds just the
             // winning class.
             QJsonObject copy = onnxDescription(modelFile(ModelOutputForm::classMap), ModelOutputForm::classMap);
             copy.insert(QStringLiteral("skyDecision"), QJsonObject{{QStringLiteral("margin"), 1}});
             return QJsonDocument(copy).toJson();
         }()},
        {"sky decision not an object", with("skyDecision", 1.0)},
        {"sky decision region beyond the frame", with("skyDecision", QJsonObject{{QStringLiteral("minRegion"), 1.5}})},
        {"sky decision margin not a number", with("skyDecision", QJsonObject{{QStringLiteral("margin"), QStringLiteral("1")}})},
        {"confident margin without its area",
         with("skyDecision", QJsonObject{{QStringLiteral("confidentMargin"), 2.0}})},
        {"confident share without its area",
         with("skyDecision", QJsonObject{{QStringLiteral("confidentShare"), 0.3}})},
        {"confident share beyond the best lead",
         with("skyDecision", QJsonObject{{QStringLiteral("confidentShare"), 1.5}, {QStringLiteral("minConfident"), 0.01}})},
        {"confident margin and share together",
         with("skyDecision", QJsonObject{{QStringLiteral("confidentMargin"), 2.0}, {QStringLiteral("confidentShare"), 0.3},
                                         {QStringLiteral("minConfident"), 0.01}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("model.json"));
        ASSERT_TRUE(writeBytes(path, c.json));
        try {
            (void)SkySegmenter::fromDescription(path);
            ADD_FAILURE() << "loaded";
        } catch (const SegmentationException &error) {
            // Whatever is wrong with the description, the caller gets the same code and the same
            // general message, not details of the parse.
            EXPECT_EQ(error.error(), SegmentationError::modelUnavailable);
            EXPECT_EQ(error.description(), QStringLiteral("Segmentation model failed to load."));
        }
    }
}

TEST(ModelDescriptionTest, SkyDecisionIsReadWithItsDefaults)
{
    QTemporaryDir dir;
    QJsonObject object = onnxDescription(modelFile(ModelOutputForm::scores), ModelOutputForm::scores);
    // Without the key there is no decision at all, which is different from a decision filled with
    // defaults.
    EXPECT_FALSE(readModelDescription(writeDescription(dir, object)).skyDecision.has_value());

    object.insert(QStringLiteral("skyDecision"),
                  QJsonObject{{QStringLiteral("margin"), 1.5}, {QStringLiteral("minRegion"), 0.02},
                              {QStringLiteral("confidentMargin"), 3}, {QStringLiteral("minConfident"), 0.01}});
    const std::optional<SkyDecision> decision = readModelDescription(writeDescription(dir, object)).skyDecision;
    ASSERT_TRUE(decision.has_value());
    EXPECT_FLOAT_EQ(decision->margin, 1.5f);
    EXPECT_DOUBLE_EQ(decision->minRegion, 0.02);
    // Not set in the JSON, so this is the default: 1.0 lets a region start at any height in the
    // frame.
    EXPECT_DOUBLE_EQ(decision->reachTop, 1.0);
    ASSERT_TRUE(decision->confidentMargin.has_value());
    EXPECT_FLOAT_EQ(*decision->confidentMargin, 3.0f);
    EXPECT_FALSE(decision->confidentShare.has_value());
    EXPECT_DOUBLE_EQ(decision->minConfident, 0.01);

    // insert replaces the whole object, so confidentMargin from the first decision is gone. That
    // matters, as a margin and a share together are refused.
    object.insert(QStringLiteral("skyDecision"),
                  QJsonObject{{QStringLiteral("confidentShare"), 0.25}, {QStringLiteral("minConfident"), 0.02}});
    const std::optional<SkyDecision> relative = readModelDescription(writeDescription(dir, object)).skyDecision;
    ASSERT_TRUE(relative.has_value());
    EXPECT_FALSE(relative->confidentMargin.has_value());
    ASSERT_TRUE(relative->confidentShare.has_value());
    EXPECT_FLOAT_EQ(*relative->confidentShare, 0.25f);
    EXPECT_DOUBLE_EQ(relative->minConfident, 0.02);
}

TEST(ModelDescriptionTest, MirrorAverageAndColourRefinementAreRead)
{
    QTemporaryDir dir;
    QJsonObject object = onnxDescription(modelFile(ModelOutputForm::scores), ModelOutputForm::scores);
    // A decision with another key set, to show that both features stay off unless asked for.
    object.insert(QStringLiteral("skyDecision"), QJsonObject{{QStringLiteral("margin"), 0.5}});
    std::optional<SkyDecision> decision = readModelDescription(writeDescription(dir, object)).skyDecision;
    ASSERT_TRUE(decision.has_value());
    EXPECT_FALSE(decision->mirrorAverage);
    EXPECT_FALSE(decision->colourRefinement.has_value());

    object.insert(QStringLiteral("skyDecision"),
                  QJsonObject{{QStringLiteral("mirrorAverage"), true},
                              {QStringLiteral("colourRefinement"), QJsonObject{{QStringLiteral("weight"), 0.5}}}});
    decision = readModelDescription(writeDescription(dir, object)).skyDecision;
    ASSERT_TRUE(decision.has_value());
    EXPECT_TRUE(decision->mirrorAverage);
    ASSERT_TRUE(decision->colourRefinement.has_value());
    EXPECT_FLOAT_EQ(decision->colourRefinement->weight, 0.5f);
    // Compared with a default-constructed ColourRefinement, so the test still holds if the default
    // is changed. Giving the weight alone must not disturb it.
    EXPECT_FLOAT_EQ(decision->colourRefinement->sure, ColourRefinement{}.sure);

    // Values of the wrong type are refused rather than converted: 1 is not taken as true, nor the
    // string "3" as a number.
    const struct {
        const char *name;
        QJsonObject decision;
    } bad[] = {
        {"mirror average not a boolean", QJsonObject{{QStringLiteral("mirrorAverage"), 1}}},
        {"colour refinement not an object", QJsonObject{{QStringLiteral("colourRefinement"), true}}},
        {"negative weight", QJsonObject{{QStringLiteral("colourRefinement"), QJsonObject{{QStringLiteral("weight"), -1}}}}},
        {"sure not a number",
         QJsonObject{{QStringLiteral("colourRefinement"), QJsonObject{{QStringLiteral("sure"), QStringLiteral("3")}}}}},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        object.insert(QStringLiteral("skyDecision"), c.decision);
        try {
            (void)readModelDescription(writeDescription(dir, object));
            ADD_FAILURE() << "read";
        } catch (const SegmentationException &error) {
            EXPECT_EQ(error.error(), SegmentationError::modelUnavailable);
        }
    }
}

TEST(ModelDescriptionTest, MirrorAveragedScoresKeepTheirSides)
{
    // The test network decides each pixel alone, so averaging with the mirrored photo
    // (mirrored back) must leave the sky exactly where it was.
    QTemporaryDir dir;
    QJsonObject object = onnxDescription(modelFile(ModelOutputForm::scores), ModelOutputForm::scores);
    object.insert(QStringLiteral("skyDecision"),
                  QJsonObject{{QStringLiteral("mirrorAverage"), true},
                              {QStringLiteral("colourRefinement"), QJsonObject{{QStringLiteral("sure"), 0.01}}}});
    const auto segmenter = SkySegmenter::fromDescription(writeDescription(dir, object));
    // If the mirrored scores were averaged without being turned back, each pixel would mix the
    // left and right colours, both halves would come out alike, and neither 0 and 1 nor 1 and 0
    // could result.
    EXPECT_EQ(skyByHalf(segmenter->segment(halves(QColor(100, 50, 100), QColor(40, 90, 200))).image),
              std::make_pair(0.0, 1.0));
    // The same segmenter on the swapped photo, so a result that merely favours the right side
    // fails.
    EXPECT_EQ(skyByHalf(segmenter->segment(halves(QColor(40, 90, 200), QColor(100, 50, 100))).image),
              std::make_pair(1.0, 0.0));
}

// With no description there is nothing to name a fallback either, so create throws. A missing
// model file beside a good description is a different case, in which the built-in detector can
// stand in.
TEST(ModelDescriptionTest, MissingDescriptionMeansTheModelFailedToLoad)
{
    QTemporaryDir emptyResources;
    try {
        (void)SkySegmenter::create(emptyResources.path());
        ADD_FAILURE() << "loaded";
    } catch (const SegmentationException &error) {
        EXPECT_EQ(error.error(), SegmentationError::modelUnavailable);
    }
}

TEST(ModelDescriptionTest, ModelFileIsFoundBesideTheDescription)
{
    QTemporaryDir dir;
    // Copied under a name of its own, so finding it shows that the description's directory was
    // searched.
    ASSERT_TRUE(QFile::copy(modelFile(ModelOutputForm::scores), dir.filePath(QStringLiteral("beside.onnx"))));
    const QString path = writeDescription(dir, onnxDescription(QStringLiteral("beside.onnx"), ModelOutputForm::scores));
    const ModelDescription description = readModelDescription(path);
    // The reader returns the resolved path, not the bare name from the JSON, so later code can
    // open the file without knowing where the description was.
    EXPECT_EQ(description.file, dir.filePath(QStringLiteral("beside.onnx")));
    EXPECT_EQ(description.inputSize, QSize(8, 6));
    EXPECT_EQ(description.output, ModelOutputForm::scores);
    const SkyMask mask = SkySegmenter::fromDescription(path)->segment(halves(QColor(100, 50, 100), QColor(40, 90, 200)));
    EXPECT_EQ(skyByHalf(mask.image), std::make_pair(0.0, 1.0));
}
