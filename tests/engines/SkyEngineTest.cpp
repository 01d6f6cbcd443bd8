/*
 * Runs the local sky engine from encoded photo and sky to encoded result, and judges it by average
 * colours of bands of rows. The photos are generated with sky at the top and land at the bottom,
 * and the new sky is a warm gradient, so a replaced sky and relit land both show as shifts between
 * red and blue. The other tests cover what surrounds the picture work: orientation, progress,
 * cancellation and the status of each refusal. The engine reports failures by throwing
 * EngineError.
 */
#include "engines/LocalEngines.h"

#include "EngineTestSupport.h"

#include <QColor>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <atomic>

namespace Velmora::Engines {
namespace {

using namespace Testing;

// Builds a complete, valid job that tests then alter. Resolution and aspect ratio stay the same
// for every photo, yet the tests expect results of the photo's own upright size, even 240 × 320,
// so these two fields must not decide it.
EngineJob skyJob(const QImage &photo, const QImage &sky)
{
    EngineJob job;
    job.task = QStringLiteral("sky");
    job.photo = encoded(photo, QStringLiteral("jpg"), {.quality = 92});
    job.sky = encoded(sky, QStringLiteral("jpg"), {.quality = 92});
    job.resolution = QStringLiteral("1K");
    job.aspectRatio = QStringLiteral("4:3");
    return job;
}

// A warm evening sky: orange at the horizon, violet above.
QImage eveningSky(int width, int height)
{
    QImage sky(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        // Runs from 0 in the top row to 1 in the bottom row, taking the colour from (0.45, 0.25,
        // 0.45) to (0.95, 0.55, 0.20). The height must be at least 2, or this divides by zero.
        const double t = double(y) / (height - 1);
        const QColor colour = QColor::fromRgbF(float(0.45 + 0.5 * t), float(0.25 + 0.3 * t), float(0.45 - 0.25 * t));
        for (int x = 0; x < width; ++x)
            sky.setPixelColor(x, y, colour);
    }
    return sky;
}

// Averages rows first to last - 1. Index 0 of the result is red, 1 green and 2 blue, on a scale of
// 0 to 255.
cv::Scalar meanOfRows(const QImage &image, int first, int last)
{
    return cv::mean(pixelsOf(image).rowRange(first, last));
}

// GoogleTest builds a new fixture for each test, so no test sees an engine that another has used.
// The default context neither cancels nor listens for progress.
class SkyEngineTest : public testing::Test
{
protected:
    std::unique_ptr<Engine> engine = makeLocalSkyEngine(resourceDirectory());
    EngineContext context;
};

TEST_F(SkyEngineTest, ReplacesTheSkyAtThePhotosSize)
{
    const QImage photo = makePhotoLikeImage(640, 480, 11);
    const EngineOutput output = engine->run(skyJob(photo, eveningSky(800, 400)), context);
    EXPECT_EQ(output.mime, QStringLiteral("image/png"));
    const QImage result = decoded(output);
    ASSERT_EQ(result.size(), photo.size());

    // The top of the photo now holds the warm sky; the bottom is still the land.
    const cv::Scalar oldTop = meanOfRows(photo, 0, 40);
    const cv::Scalar newTop = meanOfRows(result, 0, 40);
    EXPECT_GT(newTop[0], oldTop[0] + 30) << "red rises";
    EXPECT_LT(newTop[2], oldTop[2] - 30) << "blue falls";
    const cv::Scalar oldBottom = meanOfRows(photo, 440, 480);
    const cv::Scalar newBottom = meanOfRows(result, 440, 480);
    // The land is relit toward the new sky and so may not stay identical. 40 levels leave room for
    // that but not for sky painted over the land.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(newBottom[c], oldBottom[c], 40) << c;
}

TEST_F(SkyEngineTest, RelightsTheLandTowardTheNewSky)
{
    const QImage photo = makePhotoLikeImage(640, 480, 5);
    const QImage result = decoded(engine->run(skyJob(photo, eveningSky(800, 400)), context));
    // Compares the ratio of red to blue rather than levels, so that a land made darker or brighter
    // as a whole does not count. The ratio has to grow by more than 2 percent.
    const cv::Scalar before = meanOfRows(photo, 400, 480);
    const cv::Scalar after = meanOfRows(result, 400, 480);
    // From a blue sky to a warm one: red gains on blue.
    EXPECT_GT(after[0] / after[2], before[0] / before[2] * 1.02);
}

// Comparing the encoded bytes also requires that the engine gives the same output for the same
// job, including any grain it adds.
TEST_F(SkyEngineTest, IgnoresTheNotes)
{
    const QImage photo = makePhotoLikeImage(320, 240, 2);
    EngineJob job = skyJob(photo, eveningSky(400, 200));
    const QByteArray plain = engine->run(job, context).bytes;
    job.notes = QStringLiteral("make it look like a painting");
    EXPECT_EQ(engine->run(job, context).bytes, plain);
}

TEST_F(SkyEngineTest, APhotoWithoutSkyFailsWithAPrecondition)
{
    // Dense dark foliage everywhere.
    cv::Mat leaves(240, 320, CV_8UC4);
    cv::RNG random(9);
    // The upper bounds of a uniform fill are exclusive, so 255 to 256 makes the fourth channel 255
    // throughout, and blue stays below 40.
    random.fill(leaves, cv::RNG::UNIFORM, cv::Scalar(10, 40, 5, 255), cv::Scalar(60, 110, 40, 256));
    // This image only wraps the memory of leaves. The copy() below gives the job an image with
    // pixels of its own.
    QImage photo(leaves.data, 320, 240, int(leaves.step), QImage::Format_RGBX8888);
    try {
        (void)engine->run(skyJob(photo.copy(), eveningSky(400, 200)), context);
        FAIL() << "no error";
    } catch (const EngineError &error) {
        // The images themselves are readable, so the status differs from the INVALID_ARGUMENT
        // given for a broken or absent image.
        EXPECT_EQ(error.status(), QStringLiteral("FAILED_PRECONDITION"));
        EXPECT_EQ(error.message(), QStringLiteral("No sky was found in this photo."));
    }
}

TEST_F(SkyEngineTest, RefusesUnreadableOrMissingImages)
{
    const QImage photo = makePhotoLikeImage(160, 120, 2);
    struct Case {
        const char *name;
        std::function<void(EngineJob &)> spoil;
    };
    const Case cases[] = {
        {"no sky", [](EngineJob &job) { job.sky.reset(); }},
        {"photo not an image", [](EngineJob &job) { job.photo.bytes = "not an image"; }},
        {"sky not an image", [](EngineJob &job) { job.sky->bytes = QByteArray(100, 'x'); }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from a fresh valid job, so that its own damage is the single cause of
        // the error.
        EngineJob job = skyJob(photo, eveningSky(200, 100));
        test.spoil(job);
        try {
            (void)engine->run(job, context);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EngineError &error) {
            EXPECT_EQ(error.status(), QStringLiteral("INVALID_ARGUMENT"));
        }
    }
}

TEST_F(SkyEngineTest, AppliesThePhotosOrientation)
{
    // Stored sideways with orientation 6 (turn clockwise to view): upright it is 240 × 320.
    QImage upright = makePhotoLikeImage(240, 320, 4);
    // Turned anticlockwise, the stored image is 320 × 240. An engine that ignored the orientation
    // tag would return that size.
    QImage stored = upright.transformed(QTransform().rotate(-90));
    EngineJob job = skyJob(upright, eveningSky(300, 200));
    job.photo = encoded(stored, QStringLiteral("jpg"), {.quality = 92, .orientation = 6});
    const QImage result = decoded(engine->run(job, context));
    EXPECT_EQ(result.size(), QSize(240, 320));
    // The new (violet) sky is across the top of the upright photo, the land across its bottom.
    const cv::Scalar top = meanOfRows(result, 0, 20);
    // The top of the new sky is about (115, 64, 115), so red and blue each stand some 51 levels
    // above green, and 20 leaves room for blending and compression.
    EXPECT_GT(top[0], top[1] + 20);
    EXPECT_GT(top[2], top[1] + 20);
    const cv::Scalar bottom = meanOfRows(result, 300, 320);
    const cv::Scalar uprightBottom = meanOfRows(upright, 300, 320);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(bottom[c], uprightBottom[c], 40) << c;
}

TEST_F(SkyEngineTest, StopsWhenCancelled)
{
    // Set before the run begins, so the engine has to stop without finishing. The empty callback
    // also shows that progress reporting is optional.
    std::atomic<bool> cancelled{true};
    const EngineContext stopped{&cancelled, {}};
    try {
        (void)engine->run(skyJob(makePhotoLikeImage(160, 120, 2), eveningSky(200, 100)), stopped);
        FAIL() << "no error";
    } catch (const EngineError &error) {
        EXPECT_EQ(error.status(), QStringLiteral("CANCELLED"));
    }
}

TEST_F(SkyEngineTest, ReportsProgressUpToCompletion)
{
    std::vector<double> reports;
    const EngineContext watched{nullptr, [&](double f) { reports.push_back(f); }};
    (void)engine->run(skyJob(makePhotoLikeImage(320, 240, 2), eveningSky(400, 200)), watched);
    ASSERT_FALSE(reports.empty());
    // Equal neighbouring reports pass as sorted; a step backwards does not. The final report must
    // be exactly 1, not merely close to it.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
}

} // namespace
} // namespace Velmora::Engines
