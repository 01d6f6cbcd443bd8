/*
 * Runs pictures through the shared PostProcessor and compares the channel codes it gives with
 * values worked out by hand, with a second route to the same result, or with the input. The usual
 * path is applied(), which unwraps the optional result, followed by centre() for one pixel or
 * largestDifference() for the worst byte. A tolerance of one code covers rounding between routes
 * that compute the same value differently. The kernel choice is not tied to one call, so a test
 * that switches kernels has to switch them back.
 */
#include "imaging/AdjustmentKernels.h"
#include "imaging/PostProcessor.h"
#include "imaging/TransferCurve.h"
#include "imaging/WhiteBalance.h"

#include "Fixtures.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A single colour makes each pixel an equally good sample, so a test can judge a stage from
// centre() alone.
QImage uniform(int red, int green, int blue, QSize size = {16, 8})
{
    QImage image(size, QImage::Format_RGBX8888);
    image.fill(QColor(red, green, blue));
    return image;
}

QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QImage applied(const Adjustments &adjustments, const QImage &image)
{
    // A missing result is recorded as a failure and becomes a null image, since a helper that
    // returns a value cannot use the ASSERT macros.
    std::optional<QImage> result = PostProcessor::shared().apply(adjustments, image);
    EXPECT_TRUE(result);
    return result.value_or(QImage());
}

// Compares raw bytes, so both images need the same size and four bytes per pixel in the same
// channel order. The fourth byte, alpha or filler, counts like a colour.
int largestDifference(const QImage &a, const QImage &b)
{
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x)
            largest = std::max(largest, std::abs(int(p[x]) - int(q[x])));
    }
    return largest;
}

} // namespace

TEST(AdjustmentsTest, NeutralIsExactlyTheNeutralValues)
{
    struct Case {
        const char *name;
        Adjustments value;
        bool neutral;
    };
    // Fields that a row does not name keep their defaults, so a row departs from neutral in the
    // named fields alone. Negative zero equals zero in floating point and stays neutral. NaN
    // equals nothing, not even itself, so a NaN field has to make the settings count as changed.
    const Case cases[] = {
        {"default", {}, true},
        {"negative zero exposure", {.exposure = -0.0}, true},
        {"negative zero tint and vibrance", {.vibrance = -0.0, .tint = -0.0}, true},
        {"exposure", {.exposure = 0.01}, false},
        {"contrast", {.contrast = 0.99}, false},
        {"gamma", {.gamma = 1.5}, false},
        {"saturation", {.saturation = 0}, false},
        {"vibrance", {.vibrance = -1}, false},
        {"temperature", {.temperature = 1}, false},
        {"tint", {.tint = 0.5}, false},
        {"NaN exposure", {.exposure = kNaN}, false},
        {"NaN contrast", {.contrast = kNaN}, false},
        {"NaN gamma", {.gamma = kNaN}, false},
        {"NaN saturation", {.saturation = kNaN}, false},
        {"NaN vibrance", {.vibrance = kNaN}, false},
        {"NaN temperature", {.temperature = kNaN}, false},
        {"NaN tint", {.tint = kNaN}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.isNeutral(), c.neutral);
        EXPECT_EQ(c.value == Adjustments::neutral(), c.neutral);
    }
}

TEST(AdjustmentsTest, FilteringWithNeutralValuesGivesTheInputItself)
{
    const QImage photo = makePhotoLikeImage(64, 48);
    const QImage result = PostProcessor::shared().filtered(photo, Adjustments::neutral());
    // QImage copies share their data, so an equal cache key and data pointer show that the image
    // was handed back without a copy or a render.
    EXPECT_EQ(result.cacheKey(), photo.cacheKey());
    EXPECT_EQ(result.constBits(), photo.constBits());
}

TEST(AdjustmentsTest, ApplyingNeutralValuesRendersAFreshEqualImageInDeviceRGB)
{
    const QImage photo = makePhotoLikeImage(64, 48);
    // The input carries no colour space, so the sRGB tag expected on the result must come from the
    // post-processor.
    ASSERT_FALSE(photo.colorSpace().isValid());

    const QImage result = applied(Adjustments::neutral(), photo);
    EXPECT_NE(result.constBits(), photo.constBits());
    EXPECT_EQ(result.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(result.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(largestDifference(result, photo), 0);
}

TEST(AdjustmentsTest, ResultKeepsTheInputColourSpaceSizeAndAlpha)
{
    QImage translucent(257, 3, QImage::Format_RGBA8888); // crosses a 256-pixel run
    translucent.fill(QColor(40, 120, 200, 77));
    translucent.setColorSpace(QColorSpace(QColorSpace::DisplayP3));

    for (const Adjustments &adjustments :
         {Adjustments{.exposure = 0.5}, Adjustments{.saturation = 1.4, .vibrance = 0.5, .tint = 0.3}}) {
        const QImage result = applied(adjustments, translucent);
        EXPECT_EQ(result.size(), translucent.size());
        EXPECT_EQ(result.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(result.colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        EXPECT_EQ(result.pixelColor(0, 0).alpha(), 77);
        // Column 256 is the first one beyond a run of 256 and the last of its row, so this pixel
        // shows whether the tail of a row is processed as well.
        EXPECT_EQ(result.pixelColor(256, 2).alpha(), 77);
        EXPECT_NE(result.pixelColor(256, 2), translucent.pixelColor(256, 2));
    }
}

TEST(AdjustmentsTest, EachStageMovesAKnownColourAsItsFormulaSays)
{
    struct Case {
        const char *name;
        Adjustments adjustments;
        QColor input;
        QColor expected;
    };
    // Worked rows: contrast 1.5 takes 64 to (0.251 − 0.5) × 1.5 + 0.5 = 0.126, code 32. The luma
    // of (200, 100, 50) is 0.2126 × 200 + 0.7152 × 100 + 0.0722 × 50 = 117.65, code 118. Gamma 2
    // takes 128 to 0.502² = 0.252, code 64.
    const Case cases[] = {
        // 2^EV on linear light: 118 is linear 0.181, doubled 0.362, halved 0.091.
        {"exposure +1", {.exposure = 1}, QColor(118, 118, 118), QColor(162, 162, 162)},
        {"exposure -1", {.exposure = -1}, QColor(118, 118, 118), QColor(85, 85, 85)},
        // (c − 0.5) × contrast + 0.5 on encoded values.
        {"contrast 1.5 dark", {.contrast = 1.5}, QColor(64, 64, 64), QColor(32, 32, 32)},
        {"contrast 1.5 light", {.contrast = 1.5}, QColor(192, 192, 192), QColor(224, 224, 224)},
        // Saturation 0 leaves the Rec. 709 luma grey.
        {"saturation 0", {.saturation = 0}, QColor(200, 100, 50), QColor(118, 118, 118)},
        // The power on encoded values.
        {"gamma 2", {.gamma = 2}, QColor(128, 128, 128), QColor(64, 64, 64)},
        {"gamma 0.5", {.gamma = 0.5}, QColor(64, 64, 64), QColor(128, 128, 128)},
        // A fully saturated colour has nothing for vibrance to change.
        {"vibrance on pure red", {.vibrance = 1}, QColor(255, 0, 0), QColor(255, 0, 0)},
        {"white balance keeps black", {.temperature = 1, .tint = -1}, QColor(0, 0, 0), QColor(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QColor result = centre(applied(c.adjustments, uniform(c.input.red(), c.input.green(), c.input.blue())));
        EXPECT_NEAR(result.red(), c.expected.red(), 1);
        EXPECT_NEAR(result.green(), c.expected.green(), 1);
        EXPECT_NEAR(result.blue(), c.expected.blue(), 1);
    }
}

TEST(AdjustmentsTest, ColourStagesPushChannelsTheExpectedWay)
{
    const QImage grey = uniform(128, 128, 128);
    const QImage muted = uniform(140, 120, 110);

    // A source light assumed bluer than daylight is corrected toward warm, and
    // one assumed greenish toward magenta.
    const QColor warmer = centre(applied({.temperature = 1}, grey));
    // The margins of 5 and 10 codes keep a rounding difference from passing as a shift of colour.
    EXPECT_GT(warmer.red(), warmer.blue() + 10);
    const QColor cooler = centre(applied({.temperature = -1}, grey));
    EXPECT_GT(cooler.blue(), cooler.red() + 10);
    const QColor magenta = centre(applied({.tint = 0.5}, grey)); // temperature 0 still runs the stage
    EXPECT_LT(magenta.green() + 5, magenta.red());
    EXPECT_LT(magenta.green() + 5, magenta.blue());
    const QColor green = centre(applied({.tint = -1}, grey));
    EXPECT_GT(green.green(), green.red() + 5);

    // Saturation 1.3 with contrast 1 still changes colour, and leaves grey grey.
    const QColor saturated = centre(applied({.saturation = 1.3}, muted));
    EXPECT_GT(saturated.red() - saturated.blue(), 30);
    // Grey has no chroma to scale, so this comparison is exact.
    EXPECT_EQ(centre(applied({.saturation = 1.3}, grey)), QColor(128, 128, 128));

    // Vibrance weighs muted colours most: the same amount spreads a muted colour
    // by more than it spreads a vivid one.
    const QImage vivid = uniform(220, 60, 40);
    const auto spread = [](const QColor &c) { return c.red() - c.blue(); };
    // Spread is red minus blue. The muted colour starts at 30 and the vivid one at 180, and what
    // is compared is the number of codes added, not the ratio.
    const int mutedGain = spread(centre(applied({.vibrance = 0.4}, muted))) - spread(QColor(140, 120, 110));
    const int vividGain = spread(centre(applied({.vibrance = 0.4}, vivid))) - spread(QColor(220, 60, 40));
    EXPECT_GT(mutedGain, 0);
    EXPECT_GT(mutedGain, vividGain);
    // Negative vibrance (amount −2.5) takes a muted colour most of the way to grey.
    const QColor desaturated = centre(applied({.vibrance = -1}, muted));
    // Integer division makes the limit 30 / 4 = 7, so at most 6 codes of spread may remain.
    EXPECT_LT(spread(desaturated), spread(QColor(140, 120, 110)) / 4);
}

TEST(AdjustmentsTest, ExposureWorksInTheImagesOwnLinearLight)
{
    QImage linear = uniform(100, 50, 20);
    linear.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    const QColor doubled = centre(applied({.exposure = 1}, linear));
    // With a linear curve the stored codes are linear light already, so doubling gives plain 2 ×
    // 100, 2 × 50 and 2 × 20. Going through the sRGB curve would turn 100 into about 138 instead.
    EXPECT_EQ(doubled, QColor(200, 100, 40));
}

TEST(AdjustmentsTest, FastPathsAgreeWithTheGeneralOne)
{
    // A tiny saturation change forces the general path through the colour
    // controls; a tiny vibrance forces it without them. Both must match the
    // per-channel tables, computed exactly, used when channels stay apart: in every
    // tone curve, down to the darkest levels.
    QImage photo = makePhotoLikeImage(256, 64, 3);
    // The image is 256 pixels wide, so column x can hold grey level x.
    for (int x = 0; x < 256; ++x) {
        for (int y = 0; y < 4; ++y)
            photo.setPixelColor(x, y, QColor(x, x, x)); // every level, black included
    }
    const QColorSpace spaces[] = {QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::AdobeRgb),
                                  QColorSpace(QColorSpace::SRgbLinear), QColorSpace(QColorSpace::ProPhotoRgb)};
    const Adjustments perChannel[] = {
        {.exposure = 0.7, .contrast = 1.3},
        {.exposure = -1.2, .gamma = 0.5},
        {.contrast = 0.7, .gamma = 1.8},
    };
    for (const QColorSpace &space : spaces) {
        // Setting the space only relabels the image: the codes stay the same and are read through
        // another tone curve.
        photo.setColorSpace(space);
        for (const Adjustments &a : perChannel) {
            SCOPED_TRACE(testing::Message() << space.description().toStdString() << ": " << a.exposure << " "
                                            << a.contrast << " " << a.gamma);
            const QImage reference = applied(a, photo);
            Adjustments mixing = a;
            // Different enough from 1 to keep the stage active, yet far too small to move an 8-bit
            // code by itself.
            mixing.saturation = 1.0 + 1e-7;
            EXPECT_LE(largestDifference(applied(mixing, photo), reference), 1);
            Adjustments general = a;
            general.vibrance = 1e-9;
            EXPECT_LE(largestDifference(applied(general, photo), reference), 1);
        }
    }
}

TEST(AdjustmentsTest, AnyNumberIsAcceptedWithoutFailing)
{
    const QImage photo = makePhotoLikeImage(40, 30);
    const double inf = std::numeric_limits<double>::infinity();
    const Adjustments cases[] = {
        {.exposure = kNaN},
        {.contrast = kNaN, .saturation = kNaN},
        {.gamma = kNaN},
        {.vibrance = kNaN},
        {.temperature = kNaN, .tint = kNaN},
        {.exposure = 12, .contrast = 40, .gamma = 0.01, .saturation = -3, .vibrance = 9, .temperature = 30, .tint = -50},
        {.exposure = inf, .contrast = -inf, .gamma = inf, .saturation = inf, .vibrance = -inf, .temperature = -inf, .tint = inf},
    };
    // Only survival and the size are checked here, because NaN and infinity describe no particular
    // picture.
    for (const Adjustments &a : cases) {
        const QImage result = applied(a, photo);
        EXPECT_EQ(result.size(), photo.size());
    }
    // Exposure 12 multiplies linear light by 4096. Even code 1, which is linear 0.0003, becomes
    // 1.24 and clips to 1, so a pixel without a zero channel turns white.
    EXPECT_EQ(centre(applied({.exposure = 12}, photo)), QColor(255, 255, 255));
}

TEST(AdjustmentsTest, ApplyGivesNothingForAnEmptyImageAndFilteringKeepsIt)
{
    // The two entry points answer an empty image differently: apply() reports that there is no
    // result, while filtered() passes the null image on.
    EXPECT_FALSE(PostProcessor::shared().apply({.exposure = 1}, QImage()));
    EXPECT_TRUE(PostProcessor::shared().filtered(QImage(), {.exposure = 1}).isNull());
}

TEST(AdjustmentsTest, OtherPixelFormatsAreReadAsTheirColours)
{
    // At full opacity premultiplied channels equal the plain ones, so 128 is read as 128 and gamma
    // 2 gives 64. This source format has alpha, and the result is expected in RGBA8888 rather than
    // RGBX8888.
    QImage argb(8, 8, QImage::Format_ARGB32_Premultiplied);
    argb.fill(QColor(128, 128, 128));
    const QImage result = applied({.gamma = 2}, argb);
    EXPECT_EQ(result.format(), QImage::Format_RGBA8888);
    EXPECT_NEAR(centre(result).red(), 64, 1);
    EXPECT_EQ(centre(result).alpha(), 255);
}

TEST(AdjustmentsTest, TemperatureAndTintSetTheAssumedNeutral)
{
    // With source and target both at 6500 K and no tint there is nothing to adapt, so the matrix
    // must be the identity apart from rounding.
    EXPECT_LT(cv::norm(whiteBalanceMatrix(6500, 0, 6500, QColorSpace::Primaries::SRgb) - cv::Matx33d::eye()), 1e-9);

    // Temperature t and tint u assume a light of 6500 + 2500 t kelvin, 80 u off the
    // locus; grey under that light is taken for white.
    struct Case {
        Adjustments adjustments;
        double kelvin;
        double tint;
    };
    // In the last row, 6500 + 2500 × 0.4 = 7500 K and 80 × 0.25 = 20.
    const Case cases[] = {
        {{.tint = 0.5}, 6500, 40},
        {{.temperature = 1}, 9000, 0},
        {{.temperature = -1, .tint = -1}, 4000, -80},
        {{.temperature = 0.4, .tint = 0.25}, 7500, 20},
    };
    const TransferCurve srgb = TransferCurve::of(QColorSpace(QColorSpace::SRgb));
    const double grey = srgb.toLinear(128 / 255.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kelvin << " K, tint " << c.tint);
        const cv::Matx33d m = whiteBalanceMatrix(c.kelvin, c.tint, 6500, QColorSpace::Primaries::SRgb);
        const QColor result = centre(applied(c.adjustments, uniform(128, 128, 128)));
        const int channels[3] = {result.red(), result.green(), result.blue()};
        for (int i = 0; i < 3; ++i) {
            // Grey has three equal linear channels, so a matrix row times that colour is the grey
            // value times the sum of the row. The result is capped at 1, as an 8-bit picture
            // clips, then encoded and scaled to codes.
            const double expected = srgb.toEncoded(std::min(grey * (m(i, 0) + m(i, 1) + m(i, 2)), 1.0)) * 255.0;
            EXPECT_NEAR(channels[i], expected, 1.0) << "channel " << i;
        }
    }
}

TEST(AdjustmentsTest, VibranceAmountIsTwoAndAHalfTimesTheSetting)
{
    // This colour's saturation is about 0.23, so an amount of −2.5 scales its chroma
    // by max(1 − 2.5 × 0.77², 0) = 0: plain grey. An amount of −1 would leave colour.
    const QImage muted = uniform(130, 120, 115);
    const QColor grey = centre(applied({.vibrance = -1}, muted));
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    const QColor tinted = centre(applied({.vibrance = -0.4}, muted));
    // Setting −0.4 is an amount of −1, which keeps about 1 − 0.77² = 0.41 of the chroma, so red
    // must still lead blue.
    EXPECT_GT(tinted.red(), tinted.blue());
}

TEST(AdjustmentsTest, ConcurrentCallsGiveWhatOneCallAtATimeGives)
{
    // The preview worker and an export share the one post-processor and its tables.
    const QImage photo = makePhotoLikeImage(120, 80, 8);
    std::vector<Adjustments> settings;
    // Gamma repeats after six entries while exposure keeps rising, so entries 0 and 6 share a
    // gamma of 0.6 but not an exposure. Threads can therefore need equal and different curves at
    // the same time.
    for (int i = 0; i < 12; ++i)
        settings.push_back({.exposure = 0.1 * i, .gamma = 0.6 + 0.1 * (i % 6), .saturation = 1.0 + 0.05 * i,
                            .temperature = i % 2 ? 0.3 : 0.0});
    std::vector<QImage> alone;
    for (const Adjustments &a : settings)
        alone.push_back(applied(a, photo));

    // Sized before the threads start, so each thread writes its own element and the vector does
    // not reallocate under them. The lambda takes the index by value because the loop goes on
    // changing it.
    std::vector<QImage> together(settings.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < settings.size(); ++i)
        threads.emplace_back([&, i] { together[i] = PostProcessor::shared().apply(settings[i], photo).value_or(QImage()); });
    // Joining comes before the comparison: it ends each write and makes it visible to this thread.
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < settings.size(); ++i)
        EXPECT_EQ(together[i], alone[i]) << i;
}

TEST(AdjustmentsTest, BothCompiledKernelsGiveTheSamePicture)
{
    const QImage photo = makePhotoLikeImage(300, 120, 12);
    const Adjustments cases[] = {
        {.exposure = 0.4, .contrast = 1.2, .gamma = 0.9, .saturation = 1.15, .vibrance = 0.3, .temperature = 0.25,
         .tint = -0.2},
        {.saturation = 0.2, .tint = 1},
        {.vibrance = -0.6},
        {.exposure = 2, .contrast = 1.5, .saturation = 2},
    };
    for (const Adjustments &a : cases) {
        const QImage best = applied(a, photo);
        // The choice stays in force until it is set again. It goes back to the best kernels within
        // the round; otherwise the next round's first picture would already use the baseline and
        // the two would agree without proving anything.
        setAdjustmentKernels(AdjustmentKernels::baseline);
        const QImage baseline = applied(a, photo);
        setAdjustmentKernels(AdjustmentKernels::bestAvailable);
        // Fused multiply-adds may round the last bit differently.
        EXPECT_LE(largestDifference(best, baseline), 1);
    }
}
