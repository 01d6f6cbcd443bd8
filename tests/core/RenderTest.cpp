#include "core/Render.h"

#include <QColorSpace>

#include <gtest/gtest.h>

TEST(RenderTest, ThumbnailsShrinkToTheLongestSideAndNeverGrow)
{
    struct Case {
        QSize image;
        int longest;
        QSize expected;
    };
    const Case cases[] = {
        {{4000, 3000}, 320, {320, 240}},
        {{3000, 4000}, 320, {240, 320}},
        {{200, 100}, 320, {200, 100}},
        {{1, 5000}, 320, {1, 320}},
        {{5000, 1}, 320, {320, 1}},
        {{4096, 2731}, 2048, {2048, 1365}}, // the integer part, not rounded
        {{2048, 2048}, 2048, {2048, 2048}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height() << " at " << c.longest);
        QImage image(c.image, QImage::Format_RGBX8888);
        image.fill(QColor(10, 200, 30));
        const std::optional<QImage> thumbnail = makeThumbnail(c.longest, image);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size(), c.expected);
        EXPECT_EQ(thumbnail->pixelColor(thumbnail->width() - 1, thumbnail->height() - 1), QColor(10, 200, 30));
    }
}

TEST(RenderTest, ThumbnailAveragesFineDetailAndKeepsTheColourSpace)
{
    // One-pixel stripes must average to grey rather than alias to black or white.
    QImage stripes(640, 480, QImage::Format_RGBX8888);
    for (int x = 0; x < stripes.width(); ++x) {
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
    }
    stripes.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const std::optional<QImage> thumbnail = makeThumbnail(320, stripes);
    ASSERT_TRUE(thumbnail);
    EXPECT_NEAR(thumbnail->pixelColor(100, 100).red(), 128, 2);
    EXPECT_EQ(thumbnail->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST(RenderTest, NoThumbnailOfNothing)
{
    EXPECT_FALSE(makeThumbnail(320, QImage()));
}

TEST(RenderTest, EqualityComparesIdSavedFileAndAdjustmentsOnly)
{
    Render a;
    a.label = QStringLiteral("Alpine");
    a.thumbnail = QImage(4, 4, QImage::Format_RGBX8888);
    a.savedURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));

    Render sameButThumbnail = a;
    sameButThumbnail.thumbnail = QImage(8, 8, QImage::Format_RGBX8888);
    sameButThumbnail.label = QStringLiteral("other");
    sameButThumbnail.elapsed = 12;
    EXPECT_EQ(sameButThumbnail, a);

    Render adjusted = a;
    adjusted.adjustments.contrast = 1.1;
    EXPECT_NE(adjusted, a);

    Render resaved = a;
    resaved.savedURL = QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"));
    EXPECT_NE(resaved, a);
    Render unsaved = a;
    unsaved.savedURL.reset();
    EXPECT_NE(unsaved, a);

    Render other = a;
    other.id = QUuid::createUuid();
    EXPECT_NE(other, a);
}

TEST(RenderTest, FileTagNamesTheSkyOrTheMode)
{
    Render render;
    render.label = QStringLiteral("Golden Hour");
    render.tool = Mode::skyReplace;
    EXPECT_EQ(fileTag(render), QStringLiteral("Golden Hour"));
    render.tool = Mode::aiEdit;
    EXPECT_EQ(fileTag(render), QStringLiteral("edit"));
    render.tool = Mode::upscale;
    render.label = QStringLiteral("Upscale 2x");
    EXPECT_EQ(fileTag(render), QStringLiteral("upscale"));
}
