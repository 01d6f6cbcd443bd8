/*
 * Encodes generated images to PNG and checks that decoding gives back the same pixels. The first
 * test runs five kinds of image through each row filter and two zlib strategies and reads the
 * result with two decoders; the second checks the bytes of a saved render and that an empty image
 * is refused. Both compare through samePixels, which first brings the two images to one format, so
 * a difference in memory layout alone does not count.
 */
#include "imaging/ImageFiles.h"
#include "imaging/PngEncoder.h"

#include "Fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Photo-like pixels with a translucent diagonal, so every channel varies.
QImage translucent(int width, int height)
{
    QImage image = makePhotoLikeImage(width, height, 5).convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        // In RGBA8888 the alpha is byte 3 of a pixel on any byte order. The value wraps at 256: x
        // = 10, y = 90 gives 280 % 256 = 24.
        for (int x = 0; x < width; ++x)
            row[4 * x + 3] = uchar((x + 3 * y) % 256);
    }
    return image;
}

bool samePixels(const QImage &a, const QImage &b, QImage::Format format)
{
    const QImage x = a.convertToFormat(format);
    const QImage y = b.convertToFormat(format);
    if (x.size() != y.size())
        return false;
    for (int row = 0; row < x.height(); ++row) {
        // Compares the used bytes of a row, not the whole buffer: scan lines are padded to four
        // bytes, so a grey row 90 wide occupies 92, and the last two may differ.
        if (memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * (x.depth() / 8)) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST(PngEncoderTest, EveryFilterAndLayoutDecodesToTheSamePixels)
{
    const QImage opaque = makePhotoLikeImage(203, 150, 9); // several strips, odd width
    const QImage alpha = translucent(67, 131);
    const QImage grey = makePhotoLikeImage(90, 70).convertToFormat(QImage::Format_Grayscale8);
    const QImage packed = makePhotoLikeImage(77, 130, 4).convertToFormat(QImage::Format_RGB888);
    const QImage tiny = makePhotoLikeImage(1, 1);
    const std::pair<const char *, QImage> images[] = {
        {"opaque", opaque}, {"alpha", alpha}, {"grey", grey}, {"packed RGB", packed}, {"one pixel", tiny}};
    const PngEncoding::Filter filters[] = {PngEncoding::Filter::none, PngEncoding::Filter::sub,
                                           PngEncoding::Filter::up, PngEncoding::Filter::average,
                                           PngEncoding::Filter::paeth};

    for (const auto &[name, image] : images) {
        for (PngEncoding::Filter filter : filters) {
            // Huffman-only does no string matching while the default strategy does, so the two
            // produce quite different streams from the same filtered rows.
            for (int strategy : {Z_HUFFMAN_ONLY, Z_DEFAULT_STRATEGY}) {
                SCOPED_TRACE(testing::Message() << name << " filter " << int(filter) << " strategy " << strategy);
                const QByteArray png = encodePng(image, {filter, 6, strategy});
                const QImage::Format format = image.format() == QImage::Format_Grayscale8 ? QImage::Format_Grayscale8
                                              : image.hasAlphaChannel()                  ? QImage::Format_RGBA8888
                                                                                         : QImage::Format_RGBX8888;
                // Two independent decoders: libvips and Qt's own reader.
                const std::optional<QImage> vips = decodeImageData(png);
                ASSERT_TRUE(vips);
                EXPECT_TRUE(samePixels(*vips, image, format));
                const QImage qt = QImage::fromData(png, "PNG");
                ASSERT_FALSE(qt.isNull());
                EXPECT_TRUE(samePixels(qt, image, format));
                // Needed on its own, because comparing opaque images as RGBX ignores alpha and
                // would not notice an alpha channel added to the file.
                EXPECT_EQ(qt.hasAlphaChannel(), image.hasAlphaChannel());
            }
        }
    }
}

TEST(PngEncoderTest, RendersAreSavedAsPNGWithoutMetadata)
{
    const QImage image = makePhotoLikeImage(300, 200);
    const QByteArray png = encodeImage(image, ImageFileType::png, 0.95);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    // The first chunk's type follows the 8-byte signature and a 4-byte length, hence offset 12.
    EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    for (const char *chunk : {"iCCP", "tEXt", "eXIf", "pHYs", "gAMA"})
        EXPECT_FALSE(png.contains(chunk)) << chunk;
    const std::optional<QImage> decoded = decodeImageData(png);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(samePixels(*decoded, image, QImage::Format_RGBX8888));
    EXPECT_THROW((void)encodeImage(QImage(), ImageFileType::png, 1), ImageFileException);
}
