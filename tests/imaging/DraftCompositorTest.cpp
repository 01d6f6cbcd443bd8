/*
 * Lays a new sky over the masked part of a photo and compares the draft with placements, colours
 * and masks worked out here independently. Images are turned into LinearImage first; composite()
 * gathers mask, sky and optional colour gains, and renderDraft() makes 8-bit pixels from them or
 * gives nothing when it is cancelled or the input does not fit. draftOf() runs that path in one
 * call. Flat colours and blocks let a single pixel tell which source it came from, and
 * crispSettings() serves where a soft or moved edge would blur that answer.
 */
#include "imaging/DraftCompositor.h"
#include "imaging/ImageFiles.h"

#include "Fixtures.h"

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Lets a render run to its end: renderDraft() goes on as long as the answer is false.
const auto notCancelled = [] { return false; };

// Plain scaling, no feather: the mask's own values reach the blend.
DraftSettings crispSettings()
{
    DraftSettings settings;
    settings.refineEdges = false;
    settings.feather = 0;
    return settings;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    image.fill(colour);
    return image;
}

// `top` above row `split`, `bottom` from it down.
QImage twoColours(int width, int height, int split, QColor top, QColor bottom)
{
    QImage image = filled(width, height, top);
    for (int y = split; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, bottom);
    }
    return image;
}

QImage maskFilled(int width, int height, int value)
{
    QImage mask(width, height, QImage::Format_Grayscale8);
    mask.fill(value);
    return mask;
}

// Sky above row `skyRows`, foreground below.
QImage maskWithSkyRows(int width, int height, int skyRows)
{
    // Starts as foreground everywhere and overwrites whole rows, so skyRows must not exceed the
    // height. A value equal to the height leaves no foreground.
    QImage mask = maskFilled(width, height, 0);
    for (int y = 0; y < skyRows; ++y)
        std::fill_n(mask.scanLine(y), width, uchar(255));
    return mask;
}

// Blocks of 8 × 8 pixels in colours that differ from every neighbour's.
QImage blockSky(int width, int height)
{
    QImage sky(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The block in column 1, row 2 gets red 20 + 37 = 57, green 20 + 106 = 126 and blue 20
            // + 87 = 107. The remainder keeps each channel between 20 and 239, so a block cannot
            // be mistaken for a black photo.
            const int column = x / 8;
            const int row = y / 8;
            sky.setPixelColor(x, y, QColor(20 + (column * 37) % 220, 20 + (row * 53) % 220, 20 + ((column + row) * 29) % 220));
        }
    }
    return sky;
}

// The sRGB decoding formula, written out so that the tests do not lean on the conversion they
// check. Codes up to 10 fall on the straight part near black, since 10 / 255 = 0.0392 is below
// 0.04045; code 11 is the first on the power curve.
float linear(int code)
{
    const double v = code / 255.0;
    return float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

MeanColor linear(QColor colour)
{
    return {linear(colour.red()), linear(colour.green()), linear(colour.blue())};
}

// No sky mean is passed on, so composite() has to measure it, and leaving out the foreground mean
// turns recolouring off. One linear photo serves both steps, which keeps their sizes equal as
// renderDraft() requires.
std::optional<QImage> draftOf(const QImage &photo, const QImage &mask, double coverage, const QImage &sky, bool flip,
                              const DraftSettings &settings, std::optional<MeanColor> foregroundMean = std::nullopt)
{
    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(photo);
    const DraftComposite composite = compositor.composite(linearPhoto, mask, coverage, LinearImage::fromImage(sky),
                                                          std::nullopt, foregroundMean, flip, settings);
    return compositor.renderDraft(composite, linearPhoto, notCancelled);
}

void expectMeanNear(const MeanColor &actual, const MeanColor &expected, float tolerance)
{
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

} // namespace

TEST(DraftCompositorTest, GainsMoveTheForegroundTowardTheSkyWithinTheClamp)
{
    struct Case {
        const char *name;
        MeanColor sky;
        MeanColor foreground;
        ColorGains gains;
    };
    // The first row agrees with this sum: luminance is 0.588 for the sky and 0.5 for the grey, a
    // ratio of 1.176, and red is (2 / 1.176)^0.3 × 1.176^0.1 = 1.192. Colour and brightness are
    // thus pulled with separate strengths. The limits are reciprocal, 1 / 1.6 = 0.625, and the
    // floor under the means keeps a black one from causing a division by zero.
    const Case cases[] = {
        {"warm sky over grey", {1.0f, 0.5f, 0.25f}, {0.5f, 0.5f, 0.5f}, {1.1918f, 0.9680f, 0.7863f}},
        {"black foreground is floored and clamped high", {0.6f, 0.6f, 0.8f}, {0, 0, 0}, {1.6f, 1.6f, 1.6f}},
        {"black sky is floored and clamped low", {0, 0, 0}, {0.8f, 0.8f, 0.8f}, {0.625f, 0.625f, 0.625f}},
        {"equal means", {0.3f, 0.4f, 0.5f}, {0.3f, 0.4f, 0.5f}, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ColorGains gains = colorGains(c.sky, c.foreground, DraftSettings{});
        for (size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(gains[channel], c.gains[channel], 1e-4f) << "channel " << channel;
    }
}

TEST(DraftCompositorTest, CompositeRecoloursOnlyWithAForegroundMeanAndAStrength)
{
    struct Case {
        const char *name;
        std::optional<MeanColor> foregroundMean;
        double tintStrength;
        double exposureStrength;
        bool recoloured;
    };
    const MeanColor grey{0.5f, 0.5f, 0.5f};
    // Gains need a usable foreground mean and at least one strength above zero. A NaN mean has to
    // count as absent, or it would spread through the gains into the foreground.
    const Case cases[] = {
        {"no foreground mean yet", std::nullopt, 0.3, 0.1, false},
        {"both strengths off", grey, 0, 0, false},
        {"tint only", grey, 0.3, 0, true},
        {"exposure only", grey, 0, 0.1, true},
        {"foreground mean that is not a number", MeanColor{NAN, 0.5f, 0.5f}, 0.3, 0.1, false},
    };
    const DraftCompositor compositor;
    const LinearImage photo = LinearImage::fromImage(filled(32, 24, Qt::darkGreen));
    // In linear light this colour is about (1, 0.5, 0.25), the same mean that is passed to
    // composite() below.
    const LinearImage sky = LinearImage::fromImage(filled(40, 20, QColor(255, 188, 137)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DraftSettings settings;
        settings.tintStrength = c.tintStrength;
        settings.exposureStrength = c.exposureStrength;
        const DraftComposite composite = compositor.composite(photo, maskFilled(8, 8, 255), 0.5, sky,
                                                              MeanColor{1.0f, 0.5f, 0.25f}, c.foregroundMean,
                                                              false, settings);
        // Asserted rather than expected, because the comparison below dereferences the optional.
        ASSERT_EQ(composite.gains.has_value(), c.recoloured);
        if (c.recoloured) {
            EXPECT_EQ(*composite.gains, colorGains({1.0f, 0.5f, 0.25f}, *c.foregroundMean, settings));
        }
    }
}

TEST(DraftCompositorTest, SkyMeanIsTheCachedOneOrMeasured)
{
    const DraftCompositor compositor;
    const LinearImage photo = LinearImage::fromImage(filled(16, 16, Qt::gray));
    const QColor skyColour(30, 144, 255);
    const LinearImage sky = LinearImage::fromImage(filled(20, 10, skyColour));

    // Without a cached mean composite() has to reach the value that meanColor() gives for the same
    // sky.
    const DraftComposite measured =
        compositor.composite(photo, maskFilled(4, 4, 255), 0.5, sky, std::nullopt, std::nullopt, false, {});
    expectMeanNear(measured.skyMean, linear(skyColour), 1e-6f);
    expectMeanNear(compositor.meanColor(sky), linear(skyColour), 1e-6f);

    // This value differs from the sky's real mean, so getting it back shows that a cached mean is
    // taken as it is.
    const MeanColor cached{0.1f, 0.2f, 0.3f};
    EXPECT_EQ(compositor.composite(photo, maskFilled(4, 4, 255), 0.5, sky, cached, std::nullopt, false, {}).skyMean,
              cached);
    // An empty image has no pixels to divide by, and its mean is black instead of NaN.
    EXPECT_EQ(compositor.meanColor(LinearImage()), (MeanColor{0, 0, 0}));
}

// Where the sky lands: scaled to cover the photo's width and the band of coverage
// plus margin, centred, top on top, bottom row repeated, mirrored when flipped.
TEST(DraftCompositorTest, SkyIsPlacedOverTheBand)
{
    struct Case {
        const char *name;
        QSize photo;
        QSize sky;
        double coverage;
        bool flip;
        double scale;   // expected
        double offsetX; // expected left edge of the scaled sky
    };
    // The expected scale is the larger of photo width / sky width and band height / sky height.
    // For coverage 0.44 the margin of 0.04 makes the band 48 rows: 200 / 200 = 1 loses to 48 / 24
    // = 2. The sky becomes 400 wide, and (400 − 200) / 2 = 100 columns fall off each side.
    const Case cases[] = {
        {"coverage 0 scales a wide sky to the photo's width only", {200, 100}, {400, 48}, 0.0, false, 0.5, 0},
        {"coverage 0.96 fills the full height", {200, 100}, {400, 48}, 0.96, false, 100.0 / 48, -(400 * 100.0 / 48 - 200) / 2},
        {"coverage 0.98 caps the band at the full height", {200, 100}, {400, 48}, 0.98, false, 100.0 / 48, -(400 * 100.0 / 48 - 200) / 2},
        {"a sky twice as wide loses equal parts left and right", {200, 100}, {200, 24}, 0.44, false, 2, -100},
        {"flipped, the same sky mirrored", {200, 100}, {200, 24}, 0.44, true, 2, -100},
        {"a tall sky keeps its top", {200, 100}, {96, 200}, 0.5, false, 200.0 / 96, 0},
        {"a narrow sky is enlarged to the width", {300, 100}, {96, 64}, 0.1, true, 300.0 / 96, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage sky = blockSky(c.sky.width(), c.sky.height());
        // The mask is sky everywhere, so black showing through from the photo would break the
        // exact comparison below.
        const QImage photo = filled(c.photo.width(), c.photo.height(), Qt::black);
        const std::optional<QImage> draft =
            draftOf(photo, maskFilled(16, 16, 255), c.coverage, sky, c.flip, crispSettings());
        ASSERT_TRUE(draft.has_value());
        ASSERT_EQ(draft->size(), c.photo);

        int checked = 0;
        for (int y = 0; y < c.photo.height(); y += 3) {
            for (int x = 0; x < c.photo.width(); x += 3) {
                // Goes backwards from the centre of a draft pixel to a position in the sky. With
                // scale 2 and offset −100, x = 0 gives (0.5 + 100) / 2 = 50.25, so column 50.
                // Flipped, it becomes 200 − 50.25 = 149.75, column 149.
                double u = (x + 0.5 - c.offsetX) / c.scale;
                if (c.flip)
                    u = c.sky.width() - u;
                // Below the scaled sky the position stops at the centre of the last row. For a sky
                // 24 high at scale 2, y = 60 gives 30.25, which is held at 23.5.
                const double v = std::min((y + 0.5) / c.scale, c.sky.height() - 0.5);
                // Only where bilinear sampling stays inside one block.
                const auto insideBlock = [](double position) {
                    const double within = std::fmod(position, 8.0);
                    return within > 1.0 && within < 7.0;
                };
                // The repeated last row is let through although 23.5 lies 7.5 into its block and
                // fails the inner test: held at that row's centre, the sample has no other row to
                // mix with.
                if (!insideBlock(u) || !(insideBlock(v) || v == c.sky.height() - 0.5))
                    continue;
                ++checked;
                ASSERT_EQ(draft->pixelColor(x, y), sky.pixelColor(int(u), int(v))) << "at " << x << ", " << y;
            }
        }
        // Guards the loop itself: if the filter skipped nearly every pixel, the test would pass
        // without having compared anything.
        EXPECT_GT(checked, 200);
    }
}

TEST(DraftCompositorTest, FlippingASymmetricSkyChangesNothing)
{
    QImage sky(120, 60, QImage::Format_RGBX8888);
    for (int y = 0; y < sky.height(); ++y) {
        for (int x = 0; x < sky.width() / 2; ++x) {
            // The colour changes from column to column, so even a small sideways shift between the
            // two placements would show.
            const QColor colour(x * 4, y * 4, 200 - x);
            sky.setPixelColor(x, y, colour);
            sky.setPixelColor(sky.width() - 1 - x, y, colour);
        }
    }
    const QImage photo = makePhotoLikeImage(90, 60, 3);
    const QImage mask = maskWithSkyRows(30, 20, 9);

    const std::optional<QImage> plain = draftOf(photo, mask, 0.45, sky, false, DraftSettings{});
    const std::optional<QImage> flipped = draftOf(photo, mask, 0.45, sky, true, DraftSettings{});

    ASSERT_TRUE(plain && flipped);
    EXPECT_EQ(*plain, *flipped);
}

TEST(DraftCompositorTest, ForegroundIsRecolouredByTheGainsAndKeptWhereMeansAreEqual)
{
    const QColor ground(120, 90, 60);
    const QImage photo = filled(64, 48, ground);
    const QImage sky = filled(64, 48, QColor(250, 160, 90));
    const MeanColor skyMean = linear(QColor(250, 160, 90));
    const QImage mask = maskWithSkyRows(64, 48, 16);

    struct Case {
        const char *name;
        MeanColor foregroundMean;
    };
    const Case cases[] = {
        {"equal means", skyMean},
        {"grey foreground", {0.2f, 0.2f, 0.2f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> draft = draftOf(photo, mask, 0.3, sky, false, crispSettings(), c.foregroundMean);
        ASSERT_TRUE(draft.has_value());
        // The sky is flat, so the mean that composite() measures matches linear() of its colour,
        // and these gains are the ones the draft should have used.
        const ColorGains gains = colorGains(skyMean, c.foregroundMean, DraftSettings{});
        const MeanColor photoLinear = linear(ground);
        // Gains multiply linear light, the product is clipped to 0…1, and the sRGB formula encodes
        // it. 0.0031308 is the linear counterpart of the 0.04045 break in linear().
        const QColor expected = [&] {
            int codes[3];
            for (size_t ch = 0; ch < 3; ++ch) {
                const double v = std::clamp(double(photoLinear[ch] * gains[ch]), 0.0, 1.0);
                const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                codes[ch] = int(std::lround(encoded * 255));
            }
            return QColor(codes[0], codes[1], codes[2]);
        }();
        // Foreground begins at row 16; sampling starts one row later to stay clear of the edge.
        for (int y = 17; y < 48; y += 5) {
            for (int x = 0; x < 64; x += 7) {
                const QColor actual = draft->pixelColor(x, y);
                EXPECT_NEAR(actual.red(), expected.red(), 1);
                EXPECT_NEAR(actual.green(), expected.green(), 1);
                EXPECT_NEAR(actual.blue(), expected.blue(), 1);
            }
        }
        // string_view compares the text, where two plain char pointers would compare addresses.
        // Equal means give gains of 1, so the ground must come back with its exact code.
        if (std::string_view(c.name) == "equal means")
            EXPECT_EQ(draft->pixelColor(10, 40), ground);
        else
            EXPECT_NE(draft->pixelColor(10, 40), ground);
    }
}

TEST(DraftCompositorTest, EqualMeansLeaveThePhotoUnchangedApartFromTheBlend)
{
    const QImage photo = makePhotoLikeImage(96, 64, 5);
    const QImage sky = makeSkyLikeImage(120, 50, 2);
    const QImage mask = maskWithSkyRows(96, 64, 20);
    // Using the sky's own mean as the foreground mean makes each gain 1, which leaves the blend as
    // the only thing that can change the photo.
    const MeanColor mean = DraftCompositor().meanColor(LinearImage::fromImage(sky));

    const std::optional<QImage> draft = draftOf(photo, mask, 0.3, sky, false, crispSettings(), mean);

    ASSERT_TRUE(draft.has_value());
    // Rows 21 to 63 lie below the edge and must match to the last code. Row 20, the first
    // foreground row, is in neither comparison.
    EXPECT_EQ(draft->copy(0, 21, 96, 43), photo.copy(0, 21, 96, 43));
    EXPECT_NE(draft->copy(0, 0, 96, 20), photo.copy(0, 0, 96, 20));
}

TEST(DraftCompositorTest, DraftIsThePlainPhotoWhenThereIsNothingToBlend)
{
    const QImage photo = makePhotoLikeImage(80, 60, 9);
    const QImage sky = makeSkyLikeImage(80, 40, 9);
    struct Case {
        const char *name;
        QImage mask;
        QImage sky;
    };
    const Case cases[] = {
        {"no sky image", maskFilled(20, 20, 255), QImage()},
        {"no mask", QImage(), sky},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A foreground mean as dark as 0.01 would call for strong gains. Equality therefore shows
        // that the photo is not recoloured either when the sky or the mask is absent.
        const std::optional<QImage> draft =
            draftOf(photo, c.mask, 0.5, c.sky, false, DraftSettings{}, MeanColor{0.01f, 0.01f, 0.01f});
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ(*draft, photo);
    }
}

TEST(DraftCompositorTest, EveryCodeSurvivesTheLinearRoundTrip)
{
    QImage photo(256, 3, QImage::Format_RGBX8888);
    for (int x = 0; x < 256; ++x) {
        photo.setPixelColor(x, 0, QColor(x, 0, 0));
        photo.setPixelColor(x, 1, QColor(0, x, 255 - x));
        photo.setPixelColor(x, 2, QColor(x, x, x));
    }
    // A mask of zeros makes each pixel foreground, and without a foreground mean there are no
    // gains. What remains is decoding to linear light and encoding again, for codes alone, against
    // their opposite, and as grey.
    const std::optional<QImage> draft =
        draftOf(photo, maskFilled(8, 1, 0), 0, makeSkyLikeImage(64, 32), false, crispSettings());
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(*draft, photo);
    EXPECT_EQ(draft->format(), QImage::Format_RGBX8888);
}

TEST(DraftCompositorTest, CancelledDraftRendersNothing)
{
    const DraftCompositor compositor;
    const LinearImage photo = LinearImage::fromImage(makePhotoLikeImage(64, 48));
    const DraftComposite composite =
        compositor.composite(photo, maskWithSkyRows(16, 16, 6), 0.4, LinearImage::fromImage(makeSkyLikeImage(64, 32)),
                             std::nullopt, std::nullopt, false, {});
    // Counts how often the render asks. A true answer to the first question must end it, so there
    // is no second one.
    int asked = 0;

    EXPECT_FALSE(compositor.renderDraft(composite, photo, [&] { return ++asked > 0; }).has_value());
    EXPECT_EQ(asked, 1);

    const std::optional<QImage> rendered = compositor.renderDraft(composite, photo, notCancelled);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->size(), QSize(64, 48));
    // Input that does not fit gives an empty result: here a photo 32 wide against a composite made
    // for 64, and on the next line a composite that holds nothing.
    EXPECT_FALSE(compositor.renderDraft(composite, LinearImage::fromImage(makePhotoLikeImage(32, 48)), notCancelled));
    EXPECT_FALSE(compositor.renderDraft(DraftComposite{}, photo, notCancelled));
}

TEST(DraftCompositorTest, ForegroundMeanWeighsThePhotoByTheInvertedMask)
{
    const QColor blue(40, 90, 230);
    const QColor brown(120, 80, 40);
    const QImage photo = twoColours(64, 200, 100, blue, brown);
    const MeanColor blueLinear = linear(blue);
    const MeanColor brownLinear = linear(brown);
    // Each colour fills 100 rows, so the mean of the whole photo is the midpoint of the two in
    // linear light.
    const MeanColor wholePhoto{(blueLinear[0] + brownLinear[0]) / 2, (blueLinear[1] + brownLinear[1]) / 2,
                               (blueLinear[2] + brownLinear[2]) / 2};

    struct Case {
        const char *name;
        QImage mask;
        MeanColor mean;
    };
    // One row in 200 is 0.5 percent of the weight and falls back to the whole photo; three rows
    // are 1.5 percent and are used, so the cut-off lies between. The fallback also covers an
    // all-sky mask, whose weights add up to zero.
    const Case cases[] = {
        {"sky over the blue half", maskWithSkyRows(64, 200, 100), brownLinear},
        {"all sky falls back to the whole photo", maskFilled(64, 200, 255), wholePhoto},
        {"one foreground row in two hundred is too little", maskWithSkyRows(64, 200, 199), wholePhoto},
        {"three rows in two hundred are enough", maskWithSkyRows(64, 200, 197), brownLinear},
        {"no sky at all", maskFilled(64, 200, 0), wholePhoto},
        {"no mask", QImage(), wholePhoto},
    };
    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(photo);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectMeanNear(compositor.foregroundMean(linearPhoto, c.mask), c.mean, 1e-5f);
    }
}

TEST(DraftCompositorTest, ForegroundMeanScalesTheMaskToThePhoto)
{
    // A 4-row mask over a 64-row photo: the scaled mask's ramp spans only blue rows.
    const QImage photo = twoColours(48, 64, 48, QColor(40, 90, 230), QColor(120, 80, 40));
    const QImage mask = maskWithSkyRows(6, 4, 1);
    // Scaled mask rows: 1 for rows 0…7, falling linearly to 0 at row 24, 0 below.
    double weight = 0;
    MeanColor expected{0, 0, 0};
    // One column is enough: neither image varies along x, and the width would cancel in the
    // division by the weight.
    for (int y = 0; y < 64; ++y) {
        // Maps a pixel centre back to mask rows, each 16 photo rows high. Row 7 gives 7.5 / 16 −
        // 0.5 = −0.03, still full sky; row 15 gives 0.47, so sky 0.53 and weight 0.47; row 24
        // gives 1.03, no sky left.
        const double position = (y + 0.5) / 16.0 - 0.5;
        const double sky = std::clamp(1.0 - position, 0.0, 1.0);
        const MeanColor colour = linear(y < 48 ? QColor(40, 90, 230) : QColor(120, 80, 40));
        for (size_t c = 0; c < 3; ++c)
            expected[c] += float((1 - sky) * colour[c]);
        weight += 1 - sky;
    }
    for (float &channel : expected)
        channel = float(channel / weight);

    expectMeanNear(DraftCompositor().foregroundMean(LinearImage::fromImage(photo), mask), expected, 1e-5f);
}

TEST(DraftCompositorTest, RenderedMaskCoversThePhotoWithClampedFeathering)
{
    const QImage photo = makePhotoLikeImage(120, 90, 4);
    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(photo);
    struct Case {
        const char *name;
        bool refineEdges;
        double feather;
    };
    const Case cases[] = {
        {"plain, feathered", false, 1.5},
        {"refined, feathered", true, 1.5},
        {"refined, wide feather", true, 6},
        {"plain, crisp", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DraftSettings settings;
        settings.refineEdges = c.refineEdges;
        settings.feather = c.feather;
        const std::optional<QImage> all = compositor.renderMask(maskFilled(30, 20, 255), linearPhoto, settings);
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(all->format(), QImage::Format_Grayscale8);
        EXPECT_EQ(all->size(), photo.size());
        // Edges repeat outward under the blur: an all-sky mask stays 255 to the borders.
        EXPECT_EQ(*all, maskFilled(120, 90, 255));
        // The 8-bit picture would round small losses away, so the float mask is checked as well.
        // The comparison marks each pixel that is not exactly 1, and the count of marks must be
        // zero.
        const cv::Mat unit = compositor.preparedMask(maskFilled(30, 20, 255), linearPhoto, c.refineEdges, c.feather);
        ASSERT_EQ(unit.type(), CV_32F);
        EXPECT_EQ(cv::countNonZero(unit != 1.0f), 0);
    }
    // Without a mask the result is empty, not a black picture that would read as no sky.
    EXPECT_FALSE(compositor.renderMask(QImage(), linearPhoto, DraftSettings{}).has_value());
}

TEST(DraftCompositorTest, FeatherSoftensTheEdgeSymmetrically)
{
    const QImage photo = filled(64, 64, Qt::gray);
    const QImage mask = maskWithSkyRows(64, 64, 32);
    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(photo);

    // Mask and photo have the same size, so without a feather the edge lies exactly between rows
    // 31 and 32.
    const cv::Mat crisp = compositor.preparedMask(mask, linearPhoto, false, 0);
    const cv::Mat soft = compositor.preparedMask(mask, linearPhoto, false, 1.5);

    EXPECT_EQ(crisp.at<float>(31, 10), 1.0f);
    EXPECT_EQ(crisp.at<float>(32, 10), 0.0f);
    EXPECT_GT(soft.at<float>(31, 10), 0.6f);
    EXPECT_LT(soft.at<float>(31, 10), 0.8f);
    // Blurring a straight edge evenly takes from row 31 what it gives to row 32, so the two still
    // add up to 1. A sum away from 1 would mean that the feather moves the edge.
    EXPECT_NEAR(soft.at<float>(31, 10) + soft.at<float>(32, 10), 1.0f, 2.0f / 255);
    // The feather has to end: 11 rows above the last sky row and 12 below the first ground row the
    // values are exactly 1 and 0 again.
    EXPECT_EQ(soft.at<float>(20, 10), 1.0f);
    EXPECT_EQ(soft.at<float>(44, 10), 0.0f);
}

// A coarse mask whose sky cell straddles the photo's real skyline: refinement
// moves the edge onto the photo's, plain scaling smears it across the cell.
TEST(DraftCompositorTest, RefinedMaskFollowsThePhotosEdge)
{
    QImage photo = filled(256, 64, QColor(40, 50, 30));
    for (int y = 0; y < photo.height(); ++y) {
        // The photo's sky ends at column 100, so it fills five of the eight pixels of cell 12.
        for (int x = 0; x < 101; ++x)
            photo.setPixelColor(x, y, QColor(150, 190, 240));
    }
    // Cells of 8 pixels; cell 12 (pixels 96…103) is mostly sky.
    QImage mask = maskFilled(32, 8, 0);
    // Thirteen cells reach to column 103, three columns past the photo's real edge.
    for (int y = 0; y < 8; ++y)
        std::fill_n(mask.scanLine(y), 13, uchar(255));
    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(photo);

    const cv::Mat refined = compositor.preparedMask(mask, linearPhoto, true, 0);
    const cv::Mat plain = compositor.preparedMask(mask, linearPhoto, false, 0);

    // The first, a middle and the last row, so the behaviour at the image borders is covered too.
    for (int y : {0, 31, 63}) {
        SCOPED_TRACE(y);
        for (int x = 90; x <= 100; ++x)
            EXPECT_GT(refined.at<float>(y, x), 0.9f) << x;
        for (int x = 101; x <= 112; ++x)
            EXPECT_LT(refined.at<float>(y, x), 0.1f) << x;
        // Plain scaling runs from 1 at the centre of cell 12, position 100, to 0 at the centre of
        // cell 13, position 108. Column 104 has its centre at 104.5 and keeps 1 − 4.5 / 8 = 0.44;
        // column 102 keeps 0.69.
        EXPECT_GT(plain.at<float>(y, 104), 0.3f);
        EXPECT_GT(plain.at<float>(y, 102), 0.5f);
    }
}

TEST(DraftCompositorTest, DraftFromImageFilesShowsTheSkyAboveThePhoto)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photoFile = dir.filePath(QStringLiteral("photo.jpg"));
    const QString skyFile = dir.filePath(QStringLiteral("sky.png"));
    // The photo goes through JPEG, which changes codes slightly, and the sky through PNG, which
    // does not. That is why the sky's colour can be expected exactly below, while the photo is
    // compared with its decoded form.
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(320, 240, 8), photoFile));
    ASSERT_TRUE(writeImageFile(filled(400, 100, QColor(250, 120, 40)), skyFile));
    const std::optional<QImage> photo = decodePreview(photoFile);
    const std::optional<QImage> sky = decodeImage(skyFile, ImagePurpose::sky);
    ASSERT_TRUE(photo && sky);

    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(*photo);
    // A mask row covers 240 / 30 = 8 photo rows, so the sky ends at row 96. The pixels tested at
    // rows 20 and 200 are far from that edge.
    const QImage mask = maskWithSkyRows(40, 30, 12);
    const MeanColor foreground = compositor.foregroundMean(linearPhoto, mask);
    const DraftComposite composite = compositor.composite(linearPhoto, mask, 0.4, LinearImage::fromImage(*sky),
                                                          std::nullopt, foreground, false, DraftSettings{});
    const std::optional<QImage> draft = compositor.renderDraft(composite, linearPhoto, notCancelled);

    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->size(), QSize(320, 240));
    EXPECT_EQ(draft->pixelColor(160, 20), QColor(250, 120, 40));
    // Row 200 is foreground, so the sky does not reach it; the difference comes from the gains.
    EXPECT_NE(draft->pixelColor(160, 200), photo->pixelColor(160, 200));
}

TEST(DraftCompositorTest, EveryPhotoFormatGivesTheSameDraft)
{
    const QImage photo = makePhotoLikeImage(90, 70, 12);
    const QImage sky = makeSkyLikeImage(100, 40, 12);
    const QImage mask = maskWithSkyRows(30, 20, 8);
    const MeanColor foreground{0.1f, 0.12f, 0.05f};
    const std::optional<QImage> expected = draftOf(photo, mask, 0.4, sky, false, DraftSettings{}, foreground);
    ASSERT_TRUE(expected.has_value());

    // These formats store the same colours in another layout, so the drafts have to be identical
    // and not merely close.
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_ARGB32,
                                        QImage::Format_RGB32}) {
        SCOPED_TRACE(int(format));
        const std::optional<QImage> draft =
            draftOf(photo.convertToFormat(format), mask, 0.4, sky.convertToFormat(format), false, DraftSettings{},
                    foreground);
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ(*draft, *expected);
    }
}

TEST(DraftCompositorTest, OddSizesRenderEveryPixel)
{
    struct Case {
        QSize photo;
        QSize mask;
        QSize sky;
        bool flip;
    };
    // The sizes include a mask finer than its photo, a sky much taller than wide, a sky of one
    // pixel, where sampling has no neighbour to mix with, and a photo of one pixel.
    const Case cases[] = {
        {{333, 251}, {47, 29}, {171, 57}, true},
        {{120, 90}, {448, 448}, {64, 300}, false},
        {{97, 61}, {13, 7}, {1, 1}, true},
        {{1, 1}, {3, 3}, {5, 2}, false},
    };
    const DraftCompositor compositor;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width() << "x" << c.photo.height());
        const LinearImage photo = LinearImage::fromImage(makePhotoLikeImage(c.photo.width(), c.photo.height(), 6));
        QImage mask(c.mask, QImage::Format_Grayscale8);
        for (int y = 0; y < mask.height(); ++y) {
            // In row 0 columns 0 and 3 of each five are sky, and in row 1 columns 1 and 4. The
            // mask has no large even area, so edges run through the whole picture.
            for (int x = 0; x < mask.width(); ++x)
                mask.scanLine(y)[x] = ((x * 7 + y * 3) % 5 < 2) ? 255 : 0;
        }
        const LinearImage sky = LinearImage::fromImage(makeSkyLikeImage(c.sky.width(), c.sky.height(), 6));
        const MeanColor foreground = compositor.foregroundMean(photo, mask);
        const DraftComposite composite =
            compositor.composite(photo, mask, 0.37, sky, std::nullopt, foreground, c.flip, DraftSettings{});
        const std::optional<QImage> draft = compositor.renderDraft(composite, photo, notCancelled);
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ(draft->size(), c.photo);
        const std::optional<QImage> shown = compositor.renderMask(mask, photo, DraftSettings{});
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->size(), c.photo);
    }
}

// Cables are far thinner than a cell of the model's mask, so the mask calls them sky;
// the draft must still show them in front of the new sky, while a plain or grainy sky
// without lines is replaced everywhere.
TEST(DraftCompositorTest, ThinDarkLinesAcrossTheSkyStayInFrontOfTheNewSky)
{
    const QColor skyColour(170, 200, 240);
    const QColor cable(35, 35, 40);
    QImage photo = twoColours(96, 64, 40, skyColour, QColor(60, 80, 40));
    for (int x = 0; x < photo.width(); ++x) {
        photo.setPixelColor(x, 12, cable);              // one pixel high
        // Integer division lowers the wire by one row every eight columns, from row 24 at the left
        // to 35 at the right. Its second row reaches 36, still above the skyline at row 40.
        photo.setPixelColor(x, 24 + x / 8, cable);      // a sagging wire, two pixels thick
        photo.setPixelColor(x, 25 + x / 8, cable);
    }
    const QImage mask = maskWithSkyRows(24, 16, 10); // rows 0…39 of the photo are sky
    const QImage newSky = filled(96, 64, QColor(250, 60, 30));

    // The cables have to survive both the mask's raw values and the refined, feathered mask, which
    // could soften a line this thin.
    for (const DraftSettings &settings : {crispSettings(), DraftSettings{}}) {
        SCOPED_TRACE(settings.refineEdges ? "refined and feathered" : "crisp");
        // No foreground mean is passed, so there are no gains and the cables must keep their exact
        // colour.
        const std::optional<QImage> draft = draftOf(photo, mask, 0.6, newSky, false, settings);
        ASSERT_TRUE(draft.has_value());
        // At x = 90 the wire is at row 24 + 11 = 35. Row 18 is six rows below the upper cable and
        // at least six above the wire, so it must show plain new sky.
        for (int x : {5, 40, 90}) {
            SCOPED_TRACE(x);
            EXPECT_EQ(draft->pixelColor(x, 12), cable);
            EXPECT_EQ(draft->pixelColor(x, 24 + x / 8), cable);
            EXPECT_EQ(draft->pixelColor(x, 5), QColor(250, 60, 30)); // the sky around them is replaced
            EXPECT_EQ(draft->pixelColor(x, 18), QColor(250, 60, 30));
        }
    }

    // A sky with grain, gradients and clouds of its own keeps no pixel of the old sky.
    const QImage grainy = makeSkyLikeImage(96, 64, 3);
    // Each pixel is marked as sky here, so a single grain taken for a cable would keep its old
    // colour and break the comparison.
    const std::optional<QImage> replaced = draftOf(grainy, maskFilled(24, 16, 255), 1.0, newSky, false, DraftSettings{});
    ASSERT_TRUE(replaced.has_value());
    // QImage equality also looks at the pixel format, so the expected picture is converted to the
    // draft's.
    EXPECT_EQ(*replaced, filled(96, 64, QColor(250, 60, 30)).convertToFormat(replaced->format()));
}
