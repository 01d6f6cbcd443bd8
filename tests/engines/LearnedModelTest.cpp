/*
 * Checks the learned enlargers at two levels: a model alone, fed pixels and asked for a range of
 * output rows, and a model inside upscaleTiled, which makes the image in strips. Most checks
 * compare one big piece with many small ones, so a tile given too little context or a wrong start
 * shows up as a difference. Trained models come from the folder in VELMORA_UPSCALE_MODEL_DIR,
 * small special networks from VELMORA_TEST_MODEL_DIR. The last tests load a whole resource folder
 * and check which model each call is given.
 */
#include "engines/LearnedModel.h"
#include "engines/TiledUpscaler.h"
#include "engines/UpscaleEngine.h"

#include "EngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <opencv2/imgproc.hpp>

namespace Velmora::Engines {
namespace {

using namespace Testing;

// A model's file name with the enlargement it is loaded for. The factor is handed to
// LearnedModel::load and also sets the output sizes the tests expect.
struct Shipped {
    const char *file;
    int factor;
};
const Shipped kShipped[] = {{"wonder-x2.onnx", 2}, {"wonder-x4.onnx", 4}, {"recover-x2.onnx", 2}};

// The models as trained, kept with their training records.
QString modelPath(const char *file)
{
    return QDir(QStringLiteral(VELMORA_UPSCALE_MODEL_DIR)).filePath(QLatin1String(file));
}

// A resource folder holding the trained models where the engine looks for them.
struct ResourceFolderWithModels {
    // The folder is deleted when this object goes, so a test keeps the object alive for as long as
    // it needs the files.
    QTemporaryDir dir;
    ResourceFolderWithModels()
    {
        // The folder has to exist before the loop, because QFile::copy does not create missing
        // directories.
        EXPECT_TRUE(QDir(dir.path()).mkpath(QLatin1String(kUpscaleModelFolder)));
        for (const Shipped &which : kShipped) {
            EXPECT_TRUE(QFile::copy(modelPath(which.file),
                                    QDir(dir.path()).filePath(QLatin1String(kUpscaleModelFolder) + QLatin1Char('/')
                                                              + QLatin1String(which.file))));
        }
    }
};

std::shared_ptr<const LearnedModel> shipped(const Shipped &which)
{
    return LearnedModel::load(modelPath(which.file), which.factor);
}

// Turns linear light into 8-bit sRGB so that it can be compared with ordinary image bytes: linear
// 0.2159 becomes about 0.502 and is stored as 128, and 0.001 takes the straight part of the curve
// and is stored as 3.
cv::Mat encodedRgb(const cv::Mat &linear)
{
    cv::Mat out(linear.size(), CV_8UC3);
    for (int y = 0; y < linear.rows; ++y) {
        for (int x = 0; x < linear.cols; ++x) {
            const cv::Vec3f v = linear.at<cv::Vec3f>(y, x);
            for (int c = 0; c < 3; ++c) {
                // A network may overshoot the range. Without the clamp a result such as 300 would
                // wrap to 44 in the cast to uchar.
                const float l = std::clamp(v[c], 0.0f, 1.0f);
                const float e = l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
                out.at<cv::Vec3b>(y, x)[c] = uchar(std::lround(e * 255));
            }
        }
    }
    return out;
}

TEST(LearnedModel, EveryTrainedModelLoadsAndEnlargesAFixture)
{
    const QImage photo = makePhotoLikeImage(48, 36, 12);
    const cv::Mat pixels = pixelsOf(photo);
    cv::Mat rgb;
    // The fourth byte is dropped because PSNR needs both images to have the same type, and
    // encodedRgb gives three channels.
    cv::cvtColor(pixels, rgb, cv::COLOR_RGBA2RGB);
    for (const Shipped &which : kShipped) {
        SCOPED_TRACE(which.file);
        const auto model = shipped(which);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->factor(), which.factor);
        // The row range counts output rows and includes its last one: at factor 2 it is 0 to 71,
        // which gives 72 rows.
        const cv::Mat enlarged = model->enlargedRows(pixels, 0, 36 * which.factor - 1);
        ASSERT_EQ(enlarged.size(), cv::Size(48 * which.factor, 36 * which.factor));
        // Close to a plain enlargement: the model adds detail, not a different picture.
        cv::Mat plain;
        cv::resize(rgb, plain, enlarged.size(), 0, 0, cv::INTER_CUBIC);
        // 24 dB is a root mean square error of about 16 levels out of 255, loose enough for added
        // detail but not for a shifted or miscoloured picture.
        EXPECT_GT(cv::PSNR(encodedRgb(enlarged), plain), 24.0);
    }
}

// Tiles get as much context as the network reaches; its training record says how far.
TEST(LearnedModel, TilesGetTheContextEachNetworkReaches)
{
    for (const Shipped &which : kShipped) {
        SCOPED_TRACE(which.file);
        const auto model = shipped(which);
        ASSERT_NE(model, nullptr);
        QFile record(modelPath(which.file).replace(QLatin1String(".onnx"), QLatin1String(".json")));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        // A missing or non-numeric entry reads as 0, which the next check turns into a failure
        // rather than a meaningless lower bound.
        const int reach = QJsonDocument::fromJson(record.readAll()).object().value(QLatin1String("receptiveRadius")).toInt();
        ASSERT_GT(reach, 0);
        // The margin has a floor of 8 even for a network that reaches less. With the upper bound
        // below, a reach of 13 allows margins from 13 to 21.
        EXPECT_GE(model->margin(), std::max(8, reach));
        // Not so much more that the context outweighs the tiles.
        EXPECT_LE(model->margin(), reach + 8);
    }
}

// The last argument limits the tile width: 100000 takes the 70-pixel photo in one piece, 16 cuts
// it into several. Equal results mean that each tile saw enough of its neighbours.
TEST(LearnedModel, ColumnTilesJoinWithoutSeams)
{
    const QImage photo = makePhotoLikeImage(70, 24, 5);
    for (const Shipped &which : kShipped) {
        SCOPED_TRACE(which.file);
        const auto model = shipped(which);
        ASSERT_NE(model, nullptr);
        const int last = 24 * which.factor - 1;
        const cv::Mat whole = model->enlargedRows(pixelsOf(photo), 0, last, 100000);
        const cv::Mat tiled = model->enlargedRows(pixelsOf(photo), 0, last, 16);
        // NORM_INF is the largest difference in a single value, so one bad column fails the test.
        // The values are floats, and 1e-4 is far below one 8-bit step (about 0.004).
        EXPECT_LT(cv::norm(whole, tiled, cv::NORM_INF), 1e-4);
    }
}

// Factors such as 1.5 and 3 match no model, so this also covers strips of an image whose size
// differs from what the network itself gives.
TEST(LearnedModel, StripsGiveTheSameImageAsOneStrip)
{
    const QImage photo = makePhotoLikeImage(40, 50, 9);
    for (const Shipped &which : kShipped) {
        SCOPED_TRACE(which.file);
        for (double factor : {1.5, 2.0, 3.0, 4.0}) {
            SCOPED_TRACE(factor);
            UpscaleSettings whole;
            whole.model = shipped(which);
            ASSERT_NE(whole.model, nullptr);
            whole.stripRows = 100000;
            // Copied after the model and the other settings are in place, so that the two runs
            // differ in strip height alone.
            UpscaleSettings strips = whole;
            strips.stripRows = 9;
            const cv::Size size = upscaledSize({40, 50}, factor);
            const QImage a = upscaleTiled(photo, size, whole, {});
            const QImage b = upscaleTiled(photo, size, strips, {});
            cv::Mat difference;
            cv::absdiff(pixelsOf(a), pixelsOf(b), difference);
            double largest = 0;
            // reshape(1) lays the four channels out as one, so the maximum covers every byte. One
            // level of difference is allowed for rounding to 8 bits.
            cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
            EXPECT_LE(largest, 1.0);
        }
    }
}

// Loads a network made for the tests, with the factor fixed at 2. The result is null when the
// model is refused, so callers check it before use.
std::shared_ptr<const LearnedModel> testModel(const char *file)
{
    return LearnedModel::load(QDir(QStringLiteral(VELMORA_TEST_MODEL_DIR)).filePath(QLatin1String(file)), 2);
}

// A network that works at a quarter of the resolution inside is shift-invariant only by
// four pixels: tiles start on multiples of four and take context in full-resolution pixels.
TEST(LearnedModel, NetworksThatStepInsideGetAlignedTiles)
{
    const auto model = testModel("stepping-x2.onnx");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->stride(), 4);
    EXPECT_EQ(model->margin(), 16); // it reaches 13 pixels; whole steps of 4
    // A trained model for contrast: with a stride of 1, its tiles may start at any pixel.
    EXPECT_EQ(shipped(kShipped[0])->stride(), 1);
}

// Tile starts have to keep the network's steps of four in place, whatever width or first row is
// asked for. The smallest image, 5 × 3, is smaller than the 16-pixel margin, so its context runs
// past every edge.
TEST(LearnedModel, TilesOfASteppingNetworkJoinExactly)
{
    const auto model = testModel("stepping-x2.onnx");
    ASSERT_NE(model, nullptr);
    // Odd sizes and tile widths that are not whole steps.
    for (const cv::Size size : {cv::Size(70, 24), cv::Size(37, 29), cv::Size(5, 3)}) {
        SCOPED_TRACE(size.width);
        const QImage photo = makePhotoLikeImage(size.width, size.height, 4);
        const cv::Mat pixels = pixelsOf(photo);
        const int last = size.height * 2 - 1;
        const cv::Mat whole = model->enlargedRows(pixels, 0, last, 100000);
        ASSERT_EQ(whole.size(), cv::Size(size.width * 2, size.height * 2));
        for (int columns : {1, 6, 16}) {
            SCOPED_TRACE(columns);
            EXPECT_LT(cv::norm(whole, model->enlargedRows(pixels, 0, last, columns), cv::NORM_INF), 1e-4);
        }
        // Rows asked for from an odd first row.
        const cv::Mat part = model->enlargedRows(pixels, 3, last - 2, 6);
        // The range asked for includes its last row while rowRange leaves its end out, hence last
        // - 1. For a height of 24, last is 47: rows 3 to 45 are compared with rowRange(3, 46).
        EXPECT_LT(cv::norm(whole.rowRange(3, last - 1), part, cv::NORM_INF), 1e-4);
    }
    for (double factor : {1.5, 2.0, 3.0}) {
        SCOPED_TRACE(factor);
        UpscaleSettings whole;
        whole.model = model;
        whole.stripRows = 100000;
        UpscaleSettings strips = whole;
        strips.stripRows = 7;
        const QImage photo = makePhotoLikeImage(41, 33, 6);
        // Odd sides give halves at factor 1.5: 41 × 33 becomes 61.5 × 49.5 and is rounded to 62 ×
        // 50.
        const cv::Size size = upscaledSize({41, 33}, factor);
        cv::Mat difference;
        cv::absdiff(pixelsOf(upscaleTiled(photo, size, whole, {})), pixelsOf(upscaleTiled(photo, size, strips, {})),
                    difference);
        double largest = 0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
        EXPECT_LE(largest, 1.0);
    }
}

// A network that shrinks and never comes back cannot give factor² pixels per pixel.
TEST(LearnedModel, ANetworkThatEndsAtAnotherResolutionIsRefused)
{
    EXPECT_EQ(testModel("shrinking-x2.onnx"), nullptr);
}

// The progress callback sets the flag at its first report, so the run must notice it before
// finishing another strip. A second report would show that work went on after the cancellation.
TEST(LearnedModel, CancellationStopsBetweenStrips)
{
    UpscaleSettings settings;
    settings.model = shipped(kShipped[0]);
    ASSERT_NE(settings.model, nullptr);
    settings.stripRows = 10;
    std::atomic<bool> cancelled{false};
    int reports = 0;
    // The context holds a pointer to the flag and the callback refers to local variables, so all
    // of them must outlive the call.
    const EngineContext context{&cancelled, [&](double) {
                                    if (++reports == 1)
                                        cancelled = true;
                                }};
    try {
        (void)upscaleTiled(makePhotoLikeImage(30, 30, 2), {60, 60}, settings, context);
        FAIL() << "not cancelled";
    } catch (const EngineError &error) {
        EXPECT_EQ(error.status(), QStringLiteral("CANCELLED"));
    }
    EXPECT_EQ(reports, 1);
}

TEST(LearnedModels, EachCallTakesTheNearestModel)
{
    const ResourceFolderWithModels resources;
    const LearnedModels models = LearnedModels::load(resources.dir.path());
    // Without this check a model that failed to load would be null on both sides of the comparison
    // below, and the test would pass for nothing.
    ASSERT_TRUE(models.wonder2 && models.wonder4 && models.recover2);
    struct Case {
        UpscaleModel model;
        double factor;
        const LearnedModel *expected;
    };
    // With models for 2 and 4 only, 3 goes to the larger one. Redefine shares the wonder models,
    // recover has a single model that also serves factor 4, and standardMax has none.
    const Case cases[] = {
        {UpscaleModel::wonder, 1.5, models.wonder2.get()},   {UpscaleModel::wonder, 2, models.wonder2.get()},
        {UpscaleModel::wonder, 3, models.wonder4.get()},     {UpscaleModel::wonder, 4, models.wonder4.get()},
        {UpscaleModel::redefine, 2, models.wonder2.get()},   {UpscaleModel::redefine, 4, models.wonder4.get()},
        {UpscaleModel::recover, 4, models.recover2.get()},   {UpscaleModel::standardMax, 2, nullptr},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.factor);
        EXPECT_EQ(models.forCall(test.model, test.factor).get(), test.expected);
    }
}

// An empty folder is not an error: loading returns normally, and forCall answers null, as it does
// for standardMax.
TEST(LearnedModels, AMissingModelFolderLeavesTheResampler)
{
    const QTemporaryDir empty;
    const LearnedModels models = LearnedModels::load(empty.path());
    EXPECT_EQ(models.forCall(UpscaleModel::wonder, 2), nullptr);
    EXPECT_EQ(models.forCall(UpscaleModel::recover, 2), nullptr);
}

} // namespace
} // namespace Velmora::Engines
