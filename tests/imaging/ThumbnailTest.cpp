/*
 * Checks makeThumbnail by size, by pixels and by colour space, using images whose scaled result
 * can be worked out by hand, and checks that a null image gives an empty optional.
 */
#include "imaging/Thumbnail.h"

#include <QColorSpace>

#include <gtest/gtest.h>

TEST(ThumbnailTest, ThumbnailsShrinkToTheLongestSideAndNeverGrow)
{
    struct Case {
        QSize image;
        int longest;
        QSize expected;
    };
    // The longer side becomes longest and the other follows in proportion: 3000 * 320 / 4000 =
    // 240. For 1 by 5000 that would be 0.064, so the short side is held at 1.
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

TEST(ThumbnailTest, ThumbnailAveragesFineDetailAndKeepsTheColourSpace)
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
    // Halving the width lays one black and one white column under each output pixel: (0 + 255) / 2
    // = 127.5, and the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR(thumbnail->pixelColor(100, 100).red(), 128, 2);
    EXPECT_EQ(thumbnail->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

TEST(ThumbnailTest, NoThumbnailOfNothing)
{
    EXPECT_FALSE(makeThumbnail(320, QImage()));
}
