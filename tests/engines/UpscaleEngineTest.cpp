/*
 * Tests enlargement from the inside out: the size rounding, the Lanczos weights, the strip-wise
 * upscaler with the settings of each model, and finally the engine with encoded jobs. The lower
 * tests call upscaleTiled directly with an explicit output size, which lets them choose the strip
 * height and watch progress. The engine tests go through model names, factors and encoded photos,
 * and so also cover orientation and the refusal of bad requests.
 */
#include "engines/LocalEngines.h"
#include "engines/TiledUpscaler.h"
#include "engines/UpscaleEngine.h"

#include "EngineTestSupport.h"

#include <QColor>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <numeric>

namespace Velmora::Engines {
namespace {

using namespace Testing;

// The names as a job carries them. The lower-level tests use the UpscaleModel values instead.
const char *const kModels[] = {"Standard MAX", "Recover 3", "Wonder 3.5", "Redefine"};

// Wraps a photo as an encoded upscale job. PNG is the default because it loses nothing; tests that
// need an orientation tag or compression damage ask for JPEG.
EngineJob upscaleJob(const QImage &photo, const QString &model, double factor,
                     const QString &suffix = QStringLiteral("png"), WriteOptions options = {})
{
    EngineJob job;
    job.task = QStringLiteral("upscale");
    job.photo = encoded(photo, suffix, options);
    job.upscaleModel = model;
    job.upscaleFactor = factor;
    return job;
}

// Leaves out the fourth channel. Where it is 255 in both images it adds no error but still counts
// in the average, which would raise the score by about 1.2 dB.
double psnr(const cv::Mat &a, const cv::Mat &b)
{
    cv::Mat a3, b3;
    cv::cvtColor(a, a3, cv::COLOR_RGBA2RGB);
    cv::cvtColor(b, b3, cv::COLOR_RGBA2RGB);
    return cv::PSNR(a3, b3);
}

TEST(UpscaledSize, RoundsEachSideHalvesAwayFromZero)
{
    struct Case {
        cv::Size source;
        double factor;
        cv::Size expected;
    };
    // 333 × 1.5 is 499.5 and gives 500, and 33 × 1.5 is 49.5 and gives 50. Cutting off the
    // fraction would lose a row or column.
    const Case cases[] = {
        {{333, 333}, 1.5, {500, 500}},
        {{4000, 3000}, 2.0, {8000, 6000}},
        {{101, 33}, 1.5, {152, 50}},
        {{7, 5}, 3.0, {21, 15}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.factor);
        EXPECT_EQ(upscaledSize(test.source, test.factor), test.expected);
    }
}

TEST(LanczosKernel, WeightsSumToOneAndAFlatImageStaysFlat)
{
    for (double scale : {1.5, 2.0, 3.0, 4.0, 0.5}) {
        SCOPED_TRACE(scale);
        const int source = 37;
        const int output = int(std::round(source * scale));
        const AxisKernel kernel = lanczosKernel(output, source, scale);
        for (int i = 0; i < output; ++i) {
            // The weights lie in one flat array, taps values for each output pixel, so pixel i
            // starts at i × taps.
            const float *w = kernel.weights.data() + size_t(i) * size_t(kernel.taps);
            // Checked for every output pixel, those at the borders included. A sum below 1 would
            // darken the pixel, a sum above 1 would brighten it.
            EXPECT_NEAR(std::accumulate(w, w + kernel.taps, 0.0), 1.0, 1e-5);
        }
    }
    const QImage flat = [] {
        QImage image(50, 30, QImage::Format_RGBX8888);
        image.fill(QColor(120, 60, 200));
        return image;
    }();
    const QImage enlarged = upscaleTiled(flat, {100, 60}, upscaleSettingsFor(UpscaleModel::wonder), {});
    // The two opposite corners and the middle. The colour must come back exactly, so the
    // conversion to linear light and back may not drift either.
    for (const QPoint p : {QPoint(0, 0), QPoint(50, 30), QPoint(99, 59)})
        EXPECT_EQ(enlarged.pixelColor(p), QColor(120, 60, 200));
}

// The strip height is a matter of memory and cancellation and must not show in the picture.
// Filters that look at neighbouring rows need the same context at a strip's edge as inside it.
TEST(TiledUpscaler, StripsGiveTheSameImageAsOneStrip)
{
    const QImage photo = makePhotoLikeImage(90, 70, 3);
    for (UpscaleModel model : {UpscaleModel::standardMax, UpscaleModel::recover, UpscaleModel::wonder, UpscaleModel::redefine}) {
        SCOPED_TRACE(int(model));
        UpscaleSettings whole = upscaleSettingsFor(model);
        whole.stripRows = 100000;
        UpscaleSettings strips = whole;
        strips.stripRows = 7;
        const QImage a = upscaleTiled(photo, {180, 140}, whole, {});
        const QImage b = upscaleTiled(photo, {180, 140}, strips, {});
        cv::Mat difference;
        cv::absdiff(pixelsOf(a), pixelsOf(b), difference);
        double largest = 0;
        cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
        // One level is allowed, because tiny float differences can round to either side of a step.
        EXPECT_LE(largest, 1.0);
    }
}

TEST(TiledUpscaler, StandardMaxIsFaithful)
{
    // Shrunk back, the enlargement gives the photo again.
    const QImage photo = makePhotoLikeImage(200, 150, 8);
    const QImage enlarged = upscaleTiled(photo, {400, 300}, upscaleSettingsFor(UpscaleModel::standardMax), {});
    cv::Mat back;
    // At exactly half size, INTER_AREA averages each 2 × 2 block, so sharpening that favours one
    // side or a shifted image lowers the score. 34 dB is an error of about 5 levels.
    cv::resize(pixelsOf(enlarged), back, {200, 150}, 0, 0, cv::INTER_AREA);
    EXPECT_GT(psnr(back, pixelsOf(photo)), 34.0);
}

TEST(TiledUpscaler, KeepsTransparency)
{
    QImage photo(40, 40, QImage::Format_RGBA8888);
    // Qt::transparent is black with zero alpha. Mixing colours without weighting them by alpha
    // would pull this black into the red edge, which lies at column 40 of the enlargement.
    photo.fill(Qt::transparent);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 20; ++x)
            photo.setPixelColor(x, y, QColor(200, 40, 40));
    }
    const QImage enlarged = upscaleTiled(photo, {80, 80}, upscaleSettingsFor(UpscaleModel::wonder), {});
    ASSERT_TRUE(enlarged.hasAlphaChannel());
    EXPECT_EQ(enlarged.pixelColor(10, 40), QColor(200, 40, 40));
    EXPECT_EQ(enlarged.pixelColor(70, 40).alpha(), 0);
    // No dark fringe where colour meets transparency.
    EXPECT_GT(enlarged.pixelColor(38, 40).red(), 150);
}

TEST(TiledUpscaler, CancelsBetweenStripsAndReportsProgress)
{
    const QImage photo = makePhotoLikeImage(64, 64, 1);
    UpscaleSettings settings = upscaleSettingsFor(UpscaleModel::standardMax);
    settings.stripRows = 16;
    std::atomic<bool> cancelled{false};
    std::vector<double> reports;
    const EngineContext context{&cancelled, [&](double f) {
                                    reports.push_back(f);
                                    // The flag goes up inside the second report, so a third report
                                    // would mean that another strip was made after it.
                                    if (reports.size() == 2)
                                        cancelled = true;
                                }};
    try {
        (void)upscaleTiled(photo, {128, 128}, settings, context);
        FAIL() << "not cancelled";
    } catch (const EngineError &error) {
        EXPECT_EQ(error.status(), QStringLiteral("CANCELLED"));
    }
    // Progress is the share of output rows done: 16 of 128 is 0.125. Eighths are exact in binary,
    // so comparing the doubles for equality works.
    EXPECT_EQ(reports, (std::vector<double>{0.125, 0.25}));
}

TEST(TiledUpscaler, RecoverRemovesBlocking)
{
    // A smooth photo compressed hard: 8 × 8 steps everywhere.
    const QImage smooth = makeSkyLikeImage(256, 192, 4);
    // This job is never run. It only supplies the JPEG bytes, which are decoded below and passed
    // to upscaleTiled directly.
    EngineJob job = upscaleJob(smooth, QStringLiteral("Recover 3"), 2, QStringLiteral("jpg"), {.quality = 8});
    const std::optional<QImage> damaged = [&] {
        QImage image;
        image.loadFromData(job.photo.bytes);
        return image.convertToFormat(QImage::Format_RGBX8888);
    }();
    // Blockiness: mean step across block edges over mean step inside blocks, on the enlargement.
    const auto blockiness = [](const QImage &image) {
        cv::Mat grey;
        cv::cvtColor(pixelsOf(image), grey, cv::COLOR_RGBA2GRAY);
        grey.convertTo(grey, CV_32F);
        double edge = 0, inner = 0;
        int edges = 0, inners = 0;
        for (int y = 0; y < grey.rows; ++y) {
            for (int x = 1; x < grey.cols; ++x) {
                const double step = std::abs(grey.at<float>(y, x) - grey.at<float>(y, x - 1));
                // The 8-pixel JPEG blocks are 16 pixels wide after doubling, so multiples of 16
                // are block edges and the columns 8 further on are the middles of blocks.
                if (x % 16 == 0) {
                    edge += step;
                    ++edges;
                } else if (x % 16 == 8) {
                    inner += step;
                    ++inners;
                }
            }
        }
        // Near 1 means that edges step no more than the insides do. The lower limit avoids a
        // division by zero when the insides are perfectly flat.
        return (edge / edges) / std::max(1e-6, inner / inners);
    };
    const QImage plain = upscaleTiled(*damaged, {512, 384}, upscaleSettingsFor(UpscaleModel::standardMax), {});
    const QImage recovered = upscaleTiled(*damaged, {512, 384}, upscaleSettingsFor(UpscaleModel::recover), {});
    // Recover has to cut the measure by more than a fifth: if the plain enlargement scores 3.0, it
    // must stay below 2.4.
    EXPECT_LT(blockiness(recovered), blockiness(plain) * 0.8);
}

TEST(UpscaleEngine, EnlargesByTheFactorWithEveryModel)
{
    // One engine serves all sixteen combinations, so a run must leave nothing behind that changes
    // the next one's size.
    const auto engine = makeLocalUpscaleEngine(resourceDirectory());
    const QImage photo = makePhotoLikeImage(60, 40, 6);
    for (const char *model : kModels) {
        for (double factor : {1.5, 2.0, 3.0, 4.0}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(model)).arg(factor).toStdString());
            const EngineOutput output = engine->run(upscaleJob(photo, QLatin1String(model), factor), {});
            EXPECT_EQ(output.mime, QStringLiteral("image/png"));
            const QImage result = decoded(output);
            EXPECT_EQ(result.size(), QSize(int(std::round(60 * factor)), int(std::round(40 * factor))));
        }
    }
}

TEST(UpscaleEngine, AppliesThePhotosOrientation)
{
    const auto engine = makeLocalUpscaleEngine(resourceDirectory());
    const QImage stored = makePhotoLikeImage(48, 32, 6);
    const QImage result = decoded(engine->run(
        upscaleJob(stored, QStringLiteral("Standard MAX"), 2, QStringLiteral("jpg"), {.quality = 95, .orientation = 6}), {}));
    // Orientation 6 swaps the sides, so the stored 48 × 32 is 32 × 48 upright and doubles to 64 ×
    // 96. Ignoring the tag would give 96 × 64.
    EXPECT_EQ(result.size(), QSize(64, 96));
}

TEST(UpscaleEngine, RefusesWhatItCannotMake)
{
    const auto engine = makeLocalUpscaleEngine(resourceDirectory());
    struct Case {
        const char *name;
        QString model;
        double factor;
        QSize size;
    };
    // 2500 × 2500 at factor 4 is 10000 × 10000, or 100 megapixels, just over the limit. NaN needs
    // its own case because comparisons such as factor < 1 are false for it.
    const Case cases[] = {
        {"unknown model", QStringLiteral("Magic 9"), 2, {20, 20}},
        {"over 96 megapixels", QStringLiteral("Standard MAX"), 4, {2500, 2500}},
        {"factor below one", QStringLiteral("Standard MAX"), 0.5, {20, 20}},
        {"factor not a number", QStringLiteral("Standard MAX"), std::nan(""), {20, 20}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QImage photo(test.size, QImage::Format_RGBX8888);
        photo.fill(Qt::gray);
        try {
            (void)engine->run(upscaleJob(photo, test.model, test.factor, QStringLiteral("jpg")), {});
            ADD_FAILURE() << "no error";
        } catch (const EngineError &error) {
            EXPECT_EQ(error.status(), QStringLiteral("INVALID_ARGUMENT"));
        }
    }
}

} // namespace
} // namespace Velmora::Engines
