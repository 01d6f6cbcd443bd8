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

} // namespace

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
