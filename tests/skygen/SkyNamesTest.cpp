/*
 * Checks how folder and file names become the titles and icons shown for skies, first on fixed
 * examples and then on the whole bundled catalogue. A folder name is turned into a display name,
 * and the icon is chosen from that display name, so the two steps are tested in that order. The
 * catalogue tests need no image files, as they work on the planned categories and recipes alone.
 */
#include "SkyNames.h"
#include "SkyRecipes.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace skygen;

namespace {

// One folder name with the display name and the icon expected from it.
struct NameCase {
    const char *folder;
    const char *name;
    const char *symbol;
};

} // namespace

// The catalogue's naming rules, checked on the examples they are defined by.
TEST(SkyNames, FolderNamesFollowTheCatalogueRules)
{
    // Leading numbers and separators are dropped. "05-" leaves nothing, so its name is empty and
    // its icon is the plain cloud, as for "Sci-Fi", which matches no weather word. "7 Sunset
    // Storms" holds two known words, and sunset wins over storms.
    const NameCase cases[] = {
        {"03_DramaticClouds", "Dramatic Clouds", "cloud.sun.bolt"},
        {"01 Golden-Hour", "Golden Hour", "sun.horizon"},
        {"05-", "", "cloud"},
        {"2 Storms", "Storms", "cloud.bolt"},
        {"7 Sunset Storms", "Sunset Storms", "sunset"},
        {"10 Fog", "Fog", "cloud.fog"},
        {"Sci-Fi", "Sci Fi", "cloud"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString name = categoryDisplayName(QLatin1String(c.folder));
        EXPECT_EQ(name, QLatin1String(c.name));
        EXPECT_EQ(categorySymbol(name), QLatin1String(c.symbol));
    }
}

TEST(SkyNames, FileNamesFollowTheNameTransform)
{
    // A number at the end is kept, unlike the leading number of a folder. A capital after a small
    // letter starts a new word, but a run of capitals does not split: "NYCSkyline" becomes the
    // single word "Nycskyline".
    const std::pair<const char *, const char *> cases[] = {
        {"golden_hour-2", "Golden Hour 2"},
        {"NightSky", "Night Sky"},
        {"NYCSkyline", "Nycskyline"},
        {"Fair-Weather-Cumulus", "Fair Weather Cumulus"},
    };
    for (const auto &[file, expected] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(displayName(QLatin1String(file)), QLatin1String(expected));
    }
}

TEST(SkyNames, EveryBundledCategoryGetsItsIntendedSymbol)
{
    const std::vector<SkyCategoryPlan> categories = bundledCategories();
    // Guards against an empty plan, for which the loop below would pass without checking anything.
    ASSERT_GE(categories.size(), 8U);
    QSet<QString> symbols;
    for (const SkyCategoryPlan &category : categories) {
        SCOPED_TRACE(category.folder.toStdString());
        const QString name = categoryDisplayName(category.folder);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(categorySymbol(name), category.intendedSymbol);
        symbols.insert(category.intendedSymbol);
    }
    // Each category has an icon of its own.
    EXPECT_EQ(symbols.size(), qsizetype(categories.size()));
}

TEST(SkyNames, BundledSkiesAreFiledUnderPlannedCategoriesWithReadableNames)
{
    const std::vector<SkyCategoryPlan> categories = bundledCategories();
    const std::vector<SkyRecipe> skies = bundledSkies();
    // Allows no digits, so a sky titled "Golden Hour 2" would fail.
    const QRegularExpression readable(QStringLiteral("^[A-Z][a-z]+( [A-Z][a-z]+)*$"));
    QSet<QString> ids;
    for (const SkyCategoryPlan &category : categories) {
        SCOPED_TRACE(category.folder.toStdString());
        int count = 0;
        for (const SkyRecipe &sky : skies) {
            if (sky.category != category.folder)
                continue;
            ++count;
            SCOPED_TRACE(sky.name.toStdString());
            // What the picker shows: plain capitalised words, nothing left of the
            // separators, and ids unique across the catalogue.
            EXPECT_TRUE(readable.match(displayName(sky.name)).hasMatch()) << displayName(sky.name).toStdString();
            // Lower-cased, so two names in one category that differ only in case count as a clash.
            const QString id = (sky.category + QLatin1Char('/') + sky.name).toLower();
            EXPECT_FALSE(ids.contains(id));
            ids.insert(id);
        }
        EXPECT_GE(count, 4);
    }
    // An id is added only when a planned folder matches, so a sky with an unknown category leaves
    // this set smaller than the list.
    EXPECT_EQ(ids.size(), qsizetype(skies.size())) << "a sky is filed under a category that is not planned";
}
