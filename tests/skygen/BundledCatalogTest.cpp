#include "SkyGeneration.h"
#include "SkyRecipes.h"

#include "catalog/SkyCatalog.h"
#include "imaging/ImageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace skygen;

namespace {

// Plain capitalised words: what the picker should show, with nothing left over from
// separators or numbering.
const QRegularExpression kReadable(QStringLiteral("^[A-Z][a-z]+( [A-Z][a-z]+)*$"));

} // namespace

// The catalogue reads only names, so the planned layout with empty files is enough to
// see what the application will list.
TEST(BundledCatalog, PlannedFoldersGiveTheIntendedCategoriesAndSymbols)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const SkyRecipe &sky : bundledSkies()) {
        const QString path = dir.filePath(skyFilePath(sky));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    const QList<SkyCategory> categories = SkyCatalog(dir.path()).categories();
    const std::vector<SkyCategoryPlan> plan = bundledCategories();
    ASSERT_GE(plan.size(), 8U);
    ASSERT_EQ(categories.size(), qsizetype(plan.size()));
    QSet<QString> symbols;
    QSet<QString> ids;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const SkyCategory &category = categories[qsizetype(i)];
        SCOPED_TRACE(category.id.toStdString());
        EXPECT_EQ(category.id, plan[i].folder); // listed in the planned order
        EXPECT_EQ(category.symbol, plan[i].intendedSymbol);
        EXPECT_TRUE(kReadable.match(category.name).hasMatch()) << category.name.toStdString();
        symbols.insert(category.symbol);
        EXPECT_GE(category.skies.size(), 4);
        for (const Sky &sky : category.skies) {
            SCOPED_TRACE(sky.id.toStdString());
            EXPECT_TRUE(kReadable.match(sky.name).hasMatch()) << sky.name.toStdString();
            EXPECT_FALSE(ids.contains(sky.id));
            ids.insert(sky.id);
        }
    }
    EXPECT_EQ(symbols.size(), categories.size()) << "two categories share an icon";
    EXPECT_EQ(ids.size(), qsizetype(bundledSkies().size()));
}

// What the build generated, as the application's catalogue finds it: every planned
// category, each sky at least 3000 pixels wide and twice as wide as tall.
TEST(BundledCatalog, BuildGeneratedEverySky)
{
#ifndef VELMORA_SKIES_GENERATED
    GTEST_SKIP() << "sky generation is switched off in this build";
#else
    const QList<SkyCategory> categories = SkyCatalog(qEnvironmentVariable("VELMORA_RESOURCES")).categories();
    const std::vector<SkyCategoryPlan> plan = bundledCategories();
    ASSERT_EQ(categories.size(), qsizetype(plan.size()));
    for (const SkyCategory &category : categories) {
        SCOPED_TRACE(category.id.toStdString());
        EXPECT_GE(category.skies.size(), 4);
        for (const Sky &sky : category.skies) {
            SCOPED_TRACE(sky.id.toStdString());
            const std::optional<QSizeF> size = orientedPixelSize(sky.previewURL.toLocalFile());
            ASSERT_TRUE(size.has_value());
            EXPECT_GE(size->width(), 3000.0);
            EXPECT_GE(size->width() / size->height(), 2.0);
        }
    }
#endif
}
