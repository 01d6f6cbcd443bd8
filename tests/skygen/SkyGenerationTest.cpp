#include "SkyGeneration.h"
#include "SkyRecipes.h"

#include "imaging/ImageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace skygen;

namespace {

std::vector<SkyRecipe> twoSkies()
{
    const std::vector<SkyRecipe> all = bundledSkies();
    return {all.at(0), all.at(all.size() - 1)};
}

OutputSettings tinyOutput()
{
    OutputSettings settings;
    settings.width = 64;
    settings.height = 32;
    settings.textureSize = 32;
    return settings;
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
    generateResources(resources, manifest, skies, tinyOutput(), false);

    const GenerationSummary again = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_TRUE(again.written.isEmpty());
    EXPECT_EQ(again.unchanged.size(), 3);

    skies[1].sunElevationDegrees += 1.0f;
    const GenerationSummary changed = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_EQ(changed.written, QStringList{skyFilePath(skies[1])});

    // A file deleted behind the generator's back is made again.
    ASSERT_TRUE(QFile::remove(QDir(resources).filePath(skyFilePath(skies[0]))));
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
    const QString stranger = QDir(resources).filePath(QStringLiteral("Skies/") + skies[0].category + QStringLiteral("/Mine.jpg"));
    QFile file(stranger);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not ours");
    file.close();

    const QString oldPath = skyFilePath(skies[1]);
    skies[1].name = QStringLiteral("Renamed-Sky");
    const GenerationSummary summary = generateResources(resources, manifest, skies, tinyOutput(), false);
    EXPECT_EQ(summary.removed, QStringList{oldPath});
    EXPECT_FALSE(QFileInfo::exists(QDir(resources).filePath(oldPath)));
    EXPECT_TRUE(QFileInfo::exists(QDir(resources).filePath(skyFilePath(skies[1]))));
    EXPECT_TRUE(QFileInfo::exists(stranger));
}

TEST(SkyGeneration, ShippedSettingsAreLargeWideAndFine)
{
    const OutputSettings settings;
    EXPECT_GE(settings.width, 3000);
    EXPECT_GE(double(settings.width) / settings.height, 2.0);
    EXPECT_GE(settings.jpegQuality, 0.9);
}
