/*
 * Tests the steps that fit a new sky to a photo, each with synthetic input: the colour gains for
 * the land, the placing of the sky picture, the measuring of grain, and the final composition.
 * Colours go in as linear light, while grain is measured in encoded 8-bit levels, so some tests
 * convert between the two by hand. The composition test builds its matte directly, which keeps it
 * independent of the matte refinement, and uses grainLevel to compare the photo with the result.
 */
#include "engines/SkyRelight.h"

#include <QColor>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace Velmora::Engines {
namespace {

TEST(RelightGains, EqualSkiesLeaveTheLandAlone)
{
    const cv::Vec3f gains = relightGains({0.3f, 0.4f, 0.6f}, {0.3f, 0.4f, 0.6f});
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(gains[c], 1.0f);
}

// Tests a rule about order rather than exact gains: when the change of sky favours one channel
// over another, the land's gains must not favour the other. The black and the near-black skies
// check that the limits hold at the extremes.
TEST(RelightGains, TheCastFollowsTheNewSkyNeverAgainstIt)
{
    struct Case {
        const char *name;
        cv::Vec3f oldSky, newSky;
    };
    const Case cases[] = {
        {"blue to sunset", {0.2f, 0.35f, 0.7f}, {0.8f, 0.4f, 0.15f}},
        {"sunset to blue", {0.8f, 0.4f, 0.15f}, {0.2f, 0.35f, 0.7f}},
        {"grey to green dusk", {0.5f, 0.5f, 0.5f}, {0.3f, 0.5f, 0.35f}},
        {"blue to night", {0.2f, 0.35f, 0.7f}, {0.01f, 0.015f, 0.04f}},
        {"black old sky", {0.0f, 0.0f, 0.0f}, {0.6f, 0.6f, 0.8f}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const cv::Vec3f gains = relightGains(test.oldSky, test.newSky);
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(std::isfinite(gains[a]));
            // The limits are symmetric: with a maximum gain of g, no channel goes below 1/g.
            const float maxGain = float(SkyLookSettings{}.maxGain);
            EXPECT_GE(gains[a], 1.0f / maxGain - 1e-6f);
            EXPECT_LE(gains[a], maxGain + 1e-6f);
            for (int b = 0; b < 3; ++b) {
                // From blue to sunset, red changes by 0.8 / 0.2 = 4 and blue by 0.15 / 0.7 = 0.21,
                // so red's gain may not be below blue's. The floor of 0.002 keeps a black old sky
                // from dividing by zero. Equal gains pass, since both channels can end at the same
                // limit.
                const float skyShift = std::max(test.newSky[a], 0.002f) / std::max(test.oldSky[a], 0.002f)
                                       - std::max(test.newSky[b], 0.002f) / std::max(test.oldSky[b], 0.002f);
                // A channel the skies move up relative to another is never moved down relative to it.
                if (skyShift > 1e-4f) {
                    EXPECT_GE(gains[a], gains[b]) << a << " vs " << b;
                }
            }
        }
    }
}

// The new sky has a tenth of the old light in every channel. The land must dim visibly, but it
// keeps at least half of its light.
TEST(RelightGains, ADarkerSkyDimsTheLandWithinLimits)
{
    const cv::Vec3f gains = relightGains({0.3f, 0.4f, 0.6f}, {0.03f, 0.04f, 0.06f});
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(gains[c], 0.8f);
        EXPECT_GE(gains[c], 0.5f - 1e-6f);
    }
}

TEST(PlacedSky, CoversThePhotoDownToTheSkylineWithoutRepeatingRows)
{
    struct Case {
        cv::Size sky, photo;
        int skyline;
    };
    const Case cases[] = {
        {{300, 100}, {400, 300}, 200}, // a wide, short sky stretched to reach the skyline
        {{200, 200}, {400, 300}, 100}, // taller than needed: cut, centred
        {{1000, 100}, {300, 300}, 290}, // very wide: cut at both sides
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.skyline);
        // Every sky row a distinct colour, so that repeated rows show.
        cv::Mat sky(test.sky, CV_32FC3);
        for (int y = 0; y < sky.rows; ++y)
            sky.row(y).setTo(cv::Scalar(y / double(sky.rows), 0.5, 1.0 - y / double(sky.rows)));
        const cv::Mat layer = placedSky(sky, test.photo, test.skyline);
        ASSERT_EQ(layer.size(), test.photo);
        // The skyline row itself is included. A sky that ran out early and was filled by repeating
        // its last row would give two equal neighbours here.
        for (int y = 1; y <= test.skyline; ++y) {
            const float above = layer.at<cv::Vec3f>(y - 1, test.photo.width / 2)[0];
            const float here = layer.at<cv::Vec3f>(y, test.photo.width / 2)[0];
            ASSERT_NE(above, here) << "row " << y << " repeats the one above";
        }
    }
}

TEST(PlacedSky, AWideSkyIsCentredAcross)
{
    cv::Mat sky(100, 600, CV_32FC3);
    for (int x = 0; x < 600; ++x)
        sky.col(x).setTo(cv::Scalar(x / 600.0, 0, 0));
    // Rows 0 to 99 need exactly the 100 rows the sky has, so it is not scaled. The 400 surplus
    // columns are cut, 200 on each side.
    const cv::Mat layer = placedSky(sky, {200, 100}, 99);
    // Scale 1: columns 200…399 of the sky.
    EXPECT_NEAR(layer.at<cv::Vec3f>(10, 0)[0], 200 / 600.0, 0.01);
    EXPECT_NEAR(layer.at<cv::Vec3f>(10, 199)[0], 399 / 600.0, 0.01);
}

TEST(GrainLevel, MeasuresAddedNoise)
{
    for (double sigma : {2.0, 5.0}) {
        SCOPED_TRACE(sigma);
        // Noise added to encoded values around mid grey (linear 0.2159 encodes to 128).
        cv::Mat encoded(200, 200, CV_32F);
        cv::RNG random(7);
        random.fill(encoded, cv::RNG::NORMAL, 128.0, sigma);
        cv::Mat linear(200, 200, CV_32FC3);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const float v = encoded.at<float>(y, x) / 255.0f;
                // The power part of the sRGB curve is enough here, because values near 128 with
                // this noise stay far above the dark end, where the curve is straight.
                const float l = std::pow((v + 0.055f) / 1.055f, 2.4f);
                linear.at<cv::Vec3f>(y, x) = {l, l, l};
            }
        }
        const cv::Mat everywhere(200, 200, CV_8U, cv::Scalar(255));
        // The answer is in encoded levels, the unit of the added noise: for a sigma of 5, results
        // from 3.75 to 6.25 pass.
        EXPECT_NEAR(grainLevel(linear, everywhere), sigma, sigma * 0.25);
    }
}

TEST(ComposeSky, TheNewSkyGetsThePhotosGrain)
{
    const cv::Size size(300, 200);
    cv::Mat photo(size, CV_32FC3, cv::Scalar(0.2, 0.3, 0.6));
    cv::RNG random(3);
    cv::Mat noise(size, CV_32FC3);
    random.fill(noise, cv::RNG::NORMAL, 0.0, 0.012);
    photo += noise;
    cv::max(photo, 0.0, photo);

    // Rows 0 to 119 are fully sky and the rest fully land, with no mixed pixels, so the sky's
    // grain can be measured apart from any blending.
    SkyMatte matte;
    matte.alpha = cv::Mat(size, CV_32F, cv::Scalar(0));
    matte.alpha.rowRange(0, 120).setTo(1.0f);
    matte.foreground = photo.clone();
    matte.distance = cv::Mat(size, CV_32F, cv::Scalar(10));
    matte.skylineRow = 119;
    matte.oldSkyMean = {0.2f, 0.3f, 0.6f};
    // Perfectly even, so whatever grain the result's sky shows was added by composeSky.
    const cv::Mat clean(size, CV_32FC3, cv::Scalar(0.5, 0.3, 0.2));

    const QImage result = composeSky(matte, photo, clean);
    cv::Mat resultLinear(size, CV_32FC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const QColor c = result.pixelColor(x, y);
            const auto lin = [](double v) { return float(std::pow((v + 0.055) / 1.055, 2.4)); };
            resultLinear.at<cv::Vec3f>(y, x) = {lin(c.redF()), lin(c.greenF()), lin(c.blueF())};
        }
    }
    const cv::Mat sky(size, CV_8U, cv::Scalar(0));
    // rowRange shares the pixels of the mask, so this writes into it although the Mat is const.
    // Ending at row 109 keeps the measurement ten rows clear of the land.
    sky.rowRange(5, 110).setTo(255);
    const double photoGrain = grainLevel(photo, sky);
    // The tolerance below is relative. If the photo's grain measured close to zero, a result
    // without grain could pass.
    ASSERT_GT(photoGrain, 1.0);
    EXPECT_NEAR(grainLevel(resultLinear, sky), photoGrain, photoGrain * 0.35);
}

} // namespace
} // namespace Velmora::Engines
