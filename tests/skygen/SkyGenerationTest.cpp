/*
 * Runs the resource generator on temporary folders and checks which files each run renders, leaves
 * alone, copies from the shared cache or removes. The manifest carries what is known from one run
 * to the next, so tests of repeated builds pass the same resource and manifest paths again, while
 * tests of clean builds choose new ones. Each run makes two skies and one paper texture, which is
 * where the counts of 3 come from. Images are kept tiny so that rendering stays quick.
 */
#include "SkyGeneration.h"
#include "SkyRecipes.h"

#include "imaging/ImageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace skygen;

namespace {

// Takes the first and last recipes, so tests can change or rename one and expect the other to stay
// as it was. The catalogue needs at least two entries for them to differ; with none, at(0) throws.
std::vector<SkyRecipe> twoSkies()
{
    const std::vector<SkyRecipe> all = bundledSkies();
    return {all.at(0), all.at(all.size() - 1)};
}

// Keeps the skies twice as wide as tall and leaves the remaining settings at their defaults. The
// texture has a size of its own, separate from that of the skies.
OutputSettings tinyOutput()
{
    OutputSettings settings;
    settings.width = 64;
    settings.height = 32;
    settings.textureSize = 32;
    return settings;
}

// Gives an empty array when the file cannot be opened, so two missing files would compare as
// equal. Check that the result is not empty before comparing.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SkyGeneration, WritesSkiesIntoCategoryFoldersAndTheTexture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<SkyRecipe> skies = twoSkies();
    const GenerationSummary summary
        = generateResources(dir.filePath(QStringLiteral("res")), dir.filePath(QStringLiteral("manifest")), skies, tinyOutput(), false);
    EXPECT_EQ(summary.written.size(), 3);
    for (const SkyRecipe &sky : skies) {
        const QString path = dir.filePath(QStringLiteral("res/") + skyFilePath(sky));
        SCOPED_TRACE(path.toStdString());
        const std::optional<QSizeF> size = orientedPixelSize(path);
        ASSERT_TRUE(size.has_value());
        // Compares the size stored in the written file, so a sky saved at some other size is
        // caught.
        EXPECT_EQ(*size, QSizeF(64, 32));
    }
    const std::optional<QImage> texture = decodeImage(dir.filePath(QStringLiteral("res/Textures/pattern-bg-3.png")), ImagePurpose::sky);
    ASSERT_TRUE(texture.has_value());
    EXPECT_EQ(texture->size(), QSize(32, 32));
}

TEST(SkyGeneration, RendersOnlyWhatChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString resources = dir.filePath(QStringLiteral("res"));
    const QString manifest = dir.filePath(QStringLiteral("manifest"));
    std::vector<SkyRecipe> skies = twoSkies();
    // Fills the folder and the manifest; the runs below are compared with this state.
    generateResources(resources, manifest, skies, tinyOutput(), false);

    const GenerationSummary again = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_TRUE(again.written.isEmpty());
    EXPECT_EQ(again.unchanged.size(), 3);

    // The name and so the path stay the same, which means that the generator has to notice the
    // changed recipe itself. Comparing the whole list also shows that the other sky and the
    // texture were not rendered again.
    skies[1].sunElevationDegrees += 1.0f;
    const GenerationSummary changed = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_EQ(changed.written, QStringList{skyFilePath(skies[1])});

    // A file deleted behind the generator's back is made again.
    ASSERT_TRUE(QFile::remove(QDir(resources).filePath(skyFilePath(skies[0]))));
    // The recipe still matches the manifest, so the generator must also look for the file on disk
    // to know that it has to render it.
    const GenerationSummary restored = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_EQ(restored.written, QStringList{skyFilePath(skies[0])});
}

TEST(SkyGeneration, RemovesSkiesNoLongerMadeButLeavesOtherFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString resources = dir.filePath(QStringLiteral("res"));
    const QString manifest = dir.filePath(QStringLiteral("manifest"));
    std::vector<SkyRecipe> skies = twoSkies();
    generateResources(resources, manifest, skies, tinyOutput(), false);
    // Placed in a category folder the generator writes to, but never made by it, so clearing out
    // old skies must not simply empty the folder.
    const QString stranger = QDir(resources).filePath(QStringLiteral("Skies/") + skies[0].category + QStringLiteral("/Mine.jpg"));
    QFile file(stranger);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not ours");
    file.close();

    // Taken before the rename, because the path is built from the recipe's name and would
    // otherwise be the new one.
    const QString oldPath = skyFilePath(skies[1]);
    skies[1].name = QStringLiteral("Renamed-Sky");
    // A rename looks like one sky gone and another added: the old file is removed and a new one is
    // rendered.
    const GenerationSummary summary = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_EQ(summary.removed, QStringList{oldPath});
    EXPECT_FALSE(QFileInfo::exists(QDir(resources).filePath(oldPath)));
    EXPECT_TRUE(QFileInfo::exists(QDir(resources).filePath(skyFilePath(skies[1]))));
    EXPECT_TRUE(QFileInfo::exists(stranger));
}

// A clean build (empty resource folder, no manifest) copies what any earlier build
// rendered into the shared cache, and renders only what the cache does not hold.
TEST(SkyGeneration, CleanBuildCopiesEarlierRendersFromTheSharedCache)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cache = dir.filePath(QStringLiteral("cache"));
    std::vector<SkyRecipe> skies = twoSkies();
    // The folders "a", "b" and "c" act as separate builds that have nothing in common but the
    // cache.
    const GenerationSummary first = generateResources(dir.filePath(QStringLiteral("a/res")), dir.filePath(QStringLiteral("a/manifest")),
                                                      skies, tinyOutput(), false, {}, cache);
    EXPECT_EQ(first.written.size(), 3);
    // The cache was empty, so nothing could be copied from it.
    EXPECT_TRUE(first.reused.isEmpty());

    const QString second = dir.filePath(QStringLiteral("b/res"));
    const GenerationSummary copied
        = generateResources(second, dir.filePath(QStringLiteral("b/manifest")), skies, tinyOutput(), false, {}, cache);
    EXPECT_TRUE(copied.written.isEmpty());
    EXPECT_EQ(copied.reused.size(), 3);
    for (const SkyRecipe &sky : skies) {
        SCOPED_TRACE(sky.name.toStdString());
        const QByteArray bytes = fileBytes(QDir(second).filePath(skyFilePath(sky)));
        // Without this check, a file missing from both builds would pass the comparison below.
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_EQ(bytes, fileBytes(dir.filePath(QStringLiteral("a/res/") + skyFilePath(sky))));
    }

    // Another recipe or another size is another key: rendered, never taken from the cache.
    skies[0].sunElevationDegrees += 1.0f;
    OutputSettings wider = tinyOutput();
    // Runs in the folder that the copying build filled, so the unchanged sky and texture stay in
    // place and just the altered sky is rendered.
    const GenerationSummary changed
        = generateResources(second, dir.filePath(QStringLiteral("b/manifest")), skies, tinyOutput(), false, {}, cache);
    EXPECT_EQ(changed.written, QStringList{skyFilePath(skies[0])});
    wider.width = 80;
    wider.height = 40;
    const GenerationSummary resized = generateResources(dir.filePath(QStringLiteral("c/res")), dir.filePath(QStringLiteral("c/manifest")),
                                                        skies, wider, false, {}, cache);
    // Both skies are new at 80 by 40. The texture depends on textureSize, still 32, so its cached
    // copy fits and is the single file reused.
    EXPECT_EQ(resized.written.size(), 2);
    EXPECT_EQ(resized.reused, QStringList{kTextureFile});
}

// A resource folder rendered before the cache existed fills it on its next run.
TEST(SkyGeneration, UpToDateFilesFillAnEmptyCache)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString resources = dir.filePath(QStringLiteral("res"));
    const QString manifest = dir.filePath(QStringLiteral("manifest"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const std::vector<SkyRecipe> skies = twoSkies();
    generateResources(resources, manifest, skies, tinyOutput(), false);
    // The files count as unchanged, yet this run must still put them into the cache it is given
    // for the first time.
    EXPECT_EQ(generateResources(resources, manifest, skies, tinyOutput(), false, {}, cache).unchanged.size(), 3);

    // A new folder and manifest leave the cache as the one source to copy from, so three reused
    // files prove that the run before filled it.
    const GenerationSummary elsewhere = generateResources(dir.filePath(QStringLiteral("other")), dir.filePath(QStringLiteral("other.manifest")),
                                                          skies, tinyOutput(), false, {}, cache);
    EXPECT_TRUE(elsewhere.written.isEmpty());
    EXPECT_EQ(elsewhere.reused.size(), 3);
}

// Default-constructed settings are the ones under test here, so lowering a default below these
// limits fails even though the other tests use tiny sizes.
TEST(SkyGeneration, ShippedSettingsAreLargeWideAndFine)
{
    const OutputSettings settings;
    EXPECT_GE(settings.width, 3000);
    EXPECT_GE(double(settings.width) / settings.height, 2.0);
    EXPECT_GE(settings.jpegQuality, 0.9);
}
