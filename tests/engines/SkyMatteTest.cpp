/*
 * Feeds refineSkyMatte a photo and a much smaller sky mask, and checks the full-size matte it
 * returns. The drawn scene has a known answer at each pixel: open sky, land, a mixed skyline row,
 * and thin dark lines that the mask misses. The tests read single pixels of the opacity, the land
 * colour and the distance below the skyline. The last one takes away all colour difference, so
 * that only the mask is left to go by.
 */
#include "engines/SkyMatte.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace Velmora::Engines {
namespace {

const cv::Vec3f kSky(0.2f, 0.4f, 0.8f);
const cv::Vec3f kLand(0.05f, 0.12f, 0.03f);
const cv::Vec3f kCable(0.02f, 0.02f, 0.02f);

// 400 × 300: sky above row 150, land below, row 150 half of each (a soft skyline); a
// one-pixel cable across the sky at row 60 and a one-pixel pole at column 200.
struct Scene {
    cv::Mat photo{300, 400, CV_32FC3, cv::Scalar::all(0)};
    cv::Mat coarse; // what a segmentation model at 100 × 75 would see: no cable, no pole
};

Scene makeScene()
{
    Scene scene;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            cv::Vec3f colour = y < 150 ? kSky : kLand;
            if (y == 150)
                colour = 0.5f * kSky + 0.5f * kLand;
            // Drawn last so that it replaces the sky. The pole stops at row 149 and leaves the
            // mixed skyline row whole.
            if (y == 60 || (x == 200 && y >= 40 && y < 150))
                colour = kCable;
            scene.photo.at<cv::Vec3f>(y, x) = colour;
        }
    }
    scene.coarse = cv::Mat(75, 100, CV_8U, cv::Scalar(0));
    // One mask row stands for four photo rows, so 37 rows end at photo row 148, slightly above the
    // true skyline at 150. The refinement has to find the exact edge from the photo.
    scene.coarse.rowRange(0, 37).setTo(255);
    return scene;
}

TEST(SkyMatte, OpenSkyIsSkyAndLandIsLand)
{
    const Scene scene = makeScene();
    const SkyMatte matte = refineSkyMatte(scene.photo, scene.coarse);
    EXPECT_FLOAT_EQ(matte.alpha.at<float>(20, 100), 1.0f);
    EXPECT_FLOAT_EQ(matte.alpha.at<float>(120, 350), 1.0f);
    EXPECT_FLOAT_EQ(matte.alpha.at<float>(160, 100), 0.0f);
    EXPECT_FLOAT_EQ(matte.alpha.at<float>(280, 390), 0.0f);
}

TEST(SkyMatte, ThinDarkLinesAcrossTheSkyStayLand)
{
    const Scene scene = makeScene();
    const SkyMatte matte = refineSkyMatte(scene.photo, scene.coarse);
    for (int x : {20, 100, 300, 390}) {
        SCOPED_TRACE(x);
        // The mask calls this whole row sky, so a low value can only come from the photo's own
        // colours.
        EXPECT_LT(matte.alpha.at<float>(60, x), 0.3f) << "cable";
    }
    for (int y : {45, 100, 140}) {
        SCOPED_TRACE(y);
        EXPECT_LT(matte.alpha.at<float>(y, 200), 0.3f) << "pole";
        EXPECT_FLOAT_EQ(matte.alpha.at<float>(y, 190), 1.0f) << "sky beside the pole";
    }
}

TEST(SkyMatte, MixedSkylinePixelsAreHalfSkyWithTheSkyColourTakenOut)
{
    const Scene scene = makeScene();
    const SkyMatte matte = refineSkyMatte(scene.photo, scene.coarse);
    for (int x : {50, 150, 350}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(matte.alpha.at<float>(150, x), 0.5f, 0.12f);
        // The mixed pixel is (0.125, 0.26, 0.415). Taking out half of the sky's blue and scaling
        // back gives 2 × 0.415 - 0.8 = 0.03, the blue of the land.
        const cv::Vec3f land = matte.foreground.at<cv::Vec3f>(150, x);
        EXPECT_LT(cv::norm(land - kLand), 0.05) << land;
        EXPECT_LT(land[2], 0.1f) << "no blue of the old sky left";
    }
}

TEST(SkyMatte, SkylineDistanceAndOldSkyAreMeasured)
{
    const Scene scene = makeScene();
    const SkyMatte matte = refineSkyMatte(scene.photo, scene.coarse);
    EXPECT_NEAR(matte.skylineRow, 150, 1);
    EXPECT_LT(cv::norm(matte.oldSkyMean - kSky), 0.02);
    EXPECT_FLOAT_EQ(matte.distance.at<float>(20, 100), 0.0f);
    // Distance is counted in photo pixels: row 250 lies 100 rows below the skyline at 150.
    EXPECT_NEAR(matte.distance.at<float>(250, 100), 100.0f, 6.0f);
    EXPECT_GT(matte.distance.at<float>(290, 100), matte.distance.at<float>(200, 100));
}

TEST(SkyMatte, SkyAndLandOfOneColourFollowTheCoarseMask)
{
    // Nothing tells them apart by colour: the matte keeps the model's edge.
    cv::Mat photo(120, 160, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    cv::Mat coarse(30, 40, CV_8U, cv::Scalar(0));
    // Fifteen mask rows reach photo row 60, so the two pixels checked below lie 30 rows to either
    // side of the edge.
    coarse.rowRange(0, 15).setTo(255);
    const SkyMatte matte = refineSkyMatte(photo, coarse);
    EXPECT_FLOAT_EQ(matte.alpha.at<float>(30, 80), 1.0f);
    EXPECT_FLOAT_EQ(matte.alpha.at<float>(90, 80), 0.0f);
}

} // namespace
} // namespace Velmora::Engines
