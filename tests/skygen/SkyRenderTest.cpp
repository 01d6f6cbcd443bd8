#include "Atmosphere.h"
#include "Camera.h"
#include "Clouds.h"
#include "PaperTexture.h"
#include "SkyRecipes.h"
#include "SkyRenderer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace skygen;

namespace {

const SkyRecipe &recipeNamed(const char *name)
{
    static const std::vector<SkyRecipe> skies = bundledSkies();
    for (const SkyRecipe &sky : skies) {
        if (sky.name == QLatin1String(name))
            return sky;
    }
    throw std::runtime_error(name);
}

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.bytesPerLine())) != 0)
            return false;
    }
    return true;
}

// Mean absolute difference between two pixel columns (or rows) of a grey image.
double lineDifference(const QImage &image, int a, int b, bool columns)
{
    const int length = columns ? image.height() : image.width();
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        const QColor p = columns ? image.pixelColor(a, i) : image.pixelColor(i, a);
        const QColor q = columns ? image.pixelColor(b, i) : image.pixelColor(i, b);
        sum += std::abs(p.green() - q.green());
    }
    return sum / length;
}

// The tallest stretch of rows, as a share of the height, over which the cloud's edge
// stands in one place: across the same two columns the sky goes from cloud to clear
// row after row. Real heaps bulge and lean, so only a cut leaves a long one.
double tallestStraightEdge(const cv::Mat &transmittance)
{
    int tallest = 0;
    for (int x = 0; x + 2 < transmittance.cols; ++x) {
        int run = 0;
        int sign = 0;
        for (int y = 0; y < transmittance.rows; ++y) {
            const float step = transmittance.at<float>(y, x + 2) - transmittance.at<float>(y, x);
            const int here = step > 0.3f ? 1 : (step < -0.3f ? -1 : 0);
            run = here != 0 && here == sign ? run + 1 : (here != 0 ? 1 : 0);
            sign = here;
            tallest = std::max(tallest, run);
        }
    }
    return double(tallest) / transmittance.rows;
}

} // namespace

// Heaps seen edge-on used to end on sheer walls, straight up and down over an eighth of
// the frame (0.117 in both skies).
TEST(SkyRender, CumulusFlanksAreNeverSheerWalls)
{
    for (const char *name : {"Warm-Cumulus", "Towering-Cumulus"}) {
        const SkyRecipe &recipe = recipeNamed(name);
        const Atmosphere atmosphere(recipe.air, directionFromAngles(recipe.sunElevationDegrees, recipe.sunAzimuthDegrees));
        const Camera camera(480, 240, recipe.fieldOfViewDegrees, recipe.bottomElevationDegrees);
        const CloudImage clouds = renderClouds(recipe, atmosphere, camera);
        EXPECT_LT(tallestStraightEdge(clouds.transmittance), 0.08) << name;
    }
}

// One sky of each family of renderer: volume clouds, sheet clouds, a storm cell, night.
class SkyRenderDeterminism : public testing::TestWithParam<const char *>
{
};

TEST_P(SkyRenderDeterminism, SameRecipeGivesSamePixels)
{
    const SkyRecipe &recipe = recipeNamed(GetParam());
    const QImage first = renderSky(recipe, 160, 80);
    const QImage second = renderSky(recipe, 160, 80);
    ASSERT_EQ(first.size(), QSize(160, 80));
    EXPECT_EQ(first.format(), QImage::Format_RGBX8888);
    EXPECT_TRUE(samePixels(first, second));
}

TEST_P(SkyRenderDeterminism, AnotherSeedGivesAnotherSky)
{
    SkyRecipe recipe = recipeNamed(GetParam());
    const QImage original = renderSky(recipe, 160, 80);
    recipe.seed += 1;
    EXPECT_FALSE(samePixels(original, renderSky(recipe, 160, 80)));
}

INSTANTIATE_TEST_SUITE_P(Families, SkyRenderDeterminism,
                         testing::Values("Fair-Weather-Cumulus", "Crimson-Horizon", "Anvil", "Milky-Way",
                                         "Green-Curtains"));

TEST(SkyRender, ClearDaySkyIsBlueAboveAndPaleAtTheHorizon)
{
    SkyRecipe recipe = recipeNamed("High-Noon");
    recipe.clouds.clear();
    const QImage image = renderSky(recipe, 200, 100);
    const QColor top = image.pixelColor(100, 2);
    const QColor bottom = image.pixelColor(100, 97);
    EXPECT_GT(top.blue(), top.red() + 40);
    // Toward the horizon the sky whitens: less saturated and brighter.
    EXPECT_LT(bottom.blue() - bottom.red(), top.blue() - top.red());
    EXPECT_GT(bottom.lightness(), top.lightness());
}

TEST(PaperTexture, TilesWithoutASeam)
{
    const QImage texture = paperTexture(128, 7);
    ASSERT_EQ(texture.size(), QSize(128, 128));
    // Across the wrap-around the texture changes no more than between neighbours inside.
    const double interiorColumns = (lineDifference(texture, 40, 41, true) + lineDifference(texture, 90, 91, true)) / 2;
    const double interiorRows = (lineDifference(texture, 40, 41, false) + lineDifference(texture, 90, 91, false)) / 2;
    EXPECT_LT(lineDifference(texture, 127, 0, true), interiorColumns * 1.5 + 0.5);
    EXPECT_LT(lineDifference(texture, 127, 0, false), interiorRows * 1.5 + 0.5);
}

TEST(PaperTexture, IsMostlyLightWithVisibleGrain)
{
    const QImage texture = paperTexture(128, 7);
    double sum = 0.0;
    double squares = 0.0;
    const int count = texture.width() * texture.height();
    for (int y = 0; y < texture.height(); ++y) {
        for (int x = 0; x < texture.width(); ++x) {
            const double v = texture.pixelColor(x, y).lightness();
            sum += v;
            squares += v * v;
        }
    }
    const double mean = sum / count;
    const double deviation = std::sqrt(squares / count - mean * mean);
    EXPECT_GT(mean, 200.0);
    EXPECT_GT(deviation, 2.0);
    EXPECT_LT(deviation, 25.0);
}
