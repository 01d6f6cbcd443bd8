/*
 * Checks the image helpers from the caller's side: each test writes a picture into the fixture's
 * temporary directory, reads it back through the preview, full-size or re-encoding functions, and
 * compares sizes and corner colours. The four-coloured picture makes any turn or mirror visible in
 * its corners. Damaged and oversized inputs are built byte by byte, so that refusals can be
 * provoked without large files. Tests that call libvips themselves start it first.
 */
#include "imaging/ImageFiles.h"
#include "imaging/VipsRuntime.h"

#include "Fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vips/vips8>

namespace {

// A picture whose quarters tell orientation and mirroring apart:
// red top-left, green top-right, blue bottom-left, white bottom-right.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            QColor colour = !bottom ? (right ? Qt::green : Qt::red) : (right ? Qt::white : Qt::blue);
            image.setPixelColor(x, y, colour);
        }
    }
    return image;
}

// The dominant channel near a corner, as a colour name for readable failures.
QString cornerColour(const QImage &image, bool right, bool bottom)
{
    // Samples 8 pixels in from both edges, away from the border but still inside the quarter. This
    // needs pictures clearly more than 16 pixels on each side.
    const int x = right ? image.width() - 8 : 8;
    const int y = bottom ? image.height() - 8 : 8;
    const QColor c = image.pixelColor(x, y);
    // White has to be tested first, because it also passes the test for red. The single-colour
    // tests ignore the other channels, so a red that a colour conversion has shifted still counts
    // as red.
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
        return QStringLiteral("white");
    if (c.red() > 200)
        return QStringLiteral("red");
    if (c.green() > 200)
        return QStringLiteral("green");
    if (c.blue() > 200)
        return QStringLiteral("blue");
    return QStringLiteral("other");
}

// Turns a failed decode into a null image, so that the size and colour checks fail rather than an
// empty optional being read.
QImage decodeBytes(const QByteArray &bytes)
{
    std::optional<QImage> image = decodeImageData(bytes);
    return image.value_or(QImage());
}

// The checksum PNG requires for each chunk, worked out bit by bit, starting from all ones and
// inverted at the end. A reader that verifies it would otherwise reject the chunk before looking
// at the claimed size. For the bytes "IEND" it gives 0xAE426082.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        // char may be signed; without the cast a byte of 0x80 or more would be sign-extended and
        // disturb the upper 24 bits.
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers high byte first: 100000, or 0x000186A0, becomes 00 01 86 A0.
void appendBigEndian(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type and the data. type must be
// the four letters of a chunk name.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    appendBigEndian(chunk, quint32(data.size()));
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    appendBigEndian(chunk, crc32(body));
    return chunk;
}

// A well-formed PNG header that claims a huge image, with no pixel data behind it.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // The header data must be 13 bytes long: four each for width and height, and five for the
    // fixed settings.
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += QByteArray::fromHex("0802000000"); // 8-bit RGB, no interlace
    return QByteArray::fromHex("89504E470D0A1A0A") + pngChunk("IHDR", header)
           + pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
}

class ImageFilesTest : public testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A failed write is recorded but the path is still returned, because the ASSERT macros cannot
    // be used in a function with a return value.
    QString writeJpeg(const QString &name, const QImage &image, int orientation = 0)
    {
        const QString file = path(name);
        EXPECT_TRUE(writeImageFile(image, file, {.quality = 92, .orientation = orientation}));
        return file;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ImageFilesTest, OrientationSixIsAppliedToSizeAndPixels)
{
    // Stored landscape, shown portrait: the camera was held upright.
    const QString file = writeJpeg(QStringLiteral("portrait.jpg"), quadrants(4032, 3024), 6);

    EXPECT_EQ(orientedPixelSize(file), QSizeF(3024, 4032));

    const std::optional<QImage> preview = decodePreview(file);
    // ASSERT rather than EXPECT, since the lines below dereference the optional.
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(1536, 2048));
    // A quarter turn clockwise moves the stored top-left to the top-right.
    EXPECT_EQ(cornerColour(*preview, true, false), QStringLiteral("red"));
    // The stored bottom-left, which is blue, moves to the top-left. Together with the red corner
    // this tells the right turn from a turn the other way or a mirror image.
    EXPECT_EQ(cornerColour(*preview, false, false), QStringLiteral("blue"));

    const QImage sent = decodeBytes(downsampledJPEG(file, 2048, 0.9));
    EXPECT_EQ(sent.size(), QSize(1536, 2048));
    EXPECT_EQ(cornerColour(sent, true, false), QStringLiteral("red"));
}

TEST_F(ImageFilesTest, SmallImagesAreNeverEnlarged)
{
    const QString file = writeJpeg(QStringLiteral("small.jpg"), quadrants(1000, 800));

    // Both limits are above 1000, so scaling up to meet them would show in the size.
    EXPECT_EQ(decodeBytes(downsampledJPEG(file, 2048, 0.9)).size(), QSize(1000, 800));
    const std::optional<QImage> preview = decodePreview(file);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(1000, 800));
    // Fixes the byte order that callers see: red, green, blue and one filler byte for each pixel.
    EXPECT_EQ(preview->format(), QImage::Format_RGBX8888);
}

TEST_F(ImageFilesTest, LargeImagesFitTheLongerSide)
{
    const QString file = writeJpeg(QStringLiteral("large.jpg"), makePhotoLikeImage(6000, 4000));
    EXPECT_EQ(orientedPixelSize(file), QSizeF(6000, 4000));
    const std::optional<QImage> preview = decodePreview(file);
    ASSERT_TRUE(preview);
    // 4000 * 2048 / 6000 is 1365.33, rounded to 1365. At 3072 the shorter side comes out at
    // exactly 2048.
    EXPECT_EQ(preview->size(), QSize(2048, 1365));
    EXPECT_EQ(decodeBytes(downsampledJPEG(file, 3072, 0.9)).size(), QSize(3072, 2048));
}

TEST_F(ImageFilesTest, PngIsLosslessAndIgnoresQuality)
{
    const QImage image = makePhotoLikeImage(320, 200, 7);
    const QByteArray low = encodeImage(image, ImageFileType::png, 0.1);
    const QByteArray high = encodeImage(image, ImageFileType::png, 0.95);
    // Compares the bytes, not just the pictures, so quality may not even alter the compression.
    EXPECT_EQ(low, high);
    EXPECT_TRUE(low.startsWith("\x89PNG"));
    // QImage equality covers the format as well as the pixels, so the round trip has to restore
    // both.
    EXPECT_EQ(decodeBytes(high), image);
}

TEST_F(ImageFilesTest, JpegQualityChangesTheEncodingAndNoMetadataIsWritten)
{
    const QImage image = makePhotoLikeImage(320, 200, 7);
    const QByteArray low = encodeImage(image, ImageFileType::jpeg, 0.3);
    const QByteArray high = encodeImage(image, ImageFileType::jpeg, 0.95);
    EXPECT_LT(low.size(), high.size());
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_TRUE(high.startsWith("\xFF\xD8"));
    EXPECT_FALSE(high.contains("Exif"));
    EXPECT_EQ(decodeBytes(high).size(), image.size());
}

TEST_F(ImageFilesTest, EncodingAnEmptyImageFails)
{
    // An image with no pixels must be reported as an encoding failure, not as an unreadable file.
    try {
        (void)encodeImage(QImage(), ImageFileType::png, 1.0);
        FAIL() << "expected encodeFailed";
    } catch (const ImageFileException &error) {
        EXPECT_EQ(error.error(), ImageEncodingError::encodeFailed);
    }
}

TEST_F(ImageFilesTest, MirroredJpegFlipsStoredPixelsWithoutOrientation)
{
    // Orientation 6 is written on purpose: were it applied before mirroring, the result would
    // measure 200 x 400 and the corners would differ.
    const QString file = writeJpeg(QStringLiteral("sky.jpg"), quadrants(400, 200), 6);
    const EncodedImage mirrored = mirroredJPEG(file);
    EXPECT_EQ(mirrored.mime, QStringLiteral("image/jpeg"));

    // The encoded mirror carries no orientation, so decoding shows the stored layout flipped.
    const QImage image = decodeBytes(mirrored.data);
    EXPECT_EQ(image.size(), QSize(400, 200));
    // Left and right change places within each row: the stored top-right green comes to the left,
    // and white does the same in the bottom row.
    EXPECT_EQ(cornerColour(image, false, false), QStringLiteral("green"));
    EXPECT_EQ(cornerColour(image, true, false), QStringLiteral("red"));
    EXPECT_EQ(cornerColour(image, false, true), QStringLiteral("white"));
}

TEST_F(ImageFilesTest, FileNamesAreNotParsedForOptions)
{
    // libvips accepts load options in square brackets after a file name. Here they belong to the
    // name itself; honouring shrink=8 would give 100 x 75.
    const QString file = writeJpeg(QStringLiteral("holiday[shrink=8].jpg"), quadrants(800, 600));
    EXPECT_EQ(orientedPixelSize(file), QSizeF(800, 600));
    const std::optional<QImage> preview = decodePreview(file);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(800, 600));
}

TEST_F(ImageFilesTest, UnreadableFilesAreRefusedWithoutCrashing)
{
    // Filled inside a block of its own so that the file is closed before the cases are built. The
    // truncated case needs the bytes of a sound JPEG.
    QByteArray goodJpeg;
    {
        const QString file = writeJpeg(QStringLiteral("good.jpg"), makePhotoLikeImage(1200, 800));
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        goodJpeg = in.readAll();
    }

    struct Case {
        const char *name;
        QByteArray bytes;
        bool headerReadable; // orientedPixelSize may still answer from an intact header
    };
    // The huge PNG claims 10 billion pixels in a tiny file, so it has to be refused before memory
    // for them is set aside.
    const Case cases[] = {
        {"notes.jpg", "This is a text file, not an image.\n", false},
        {"empty.png", QByteArray(), false},
        {"truncated.jpg", goodJpeg.left(goodJpeg.size() * 6 / 10), true},
        {"huge.png", pngClaiming(100000, 100000), false},
        {"image.pgm", "P5\n4 4\n255\n" + QByteArray(16, '\x80'), false}, // a type users don't open
        {"image.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(file, c.bytes));

        EXPECT_FALSE(decodePreview(file));
        EXPECT_FALSE(decodeImage(file, ImagePurpose::photo));
        EXPECT_FALSE(decodeImageData(c.bytes));
        if (!c.headerReadable) {
            EXPECT_FALSE(orientedPixelSize(file));
        }
        // The unary plus turns both lambdas into plain function pointers. Without it they have
        // different types and the loop could not deduce one for the list.
        for (auto helper : {+[](const QString &f) { (void)downsampledJPEG(f, 2048, 0.9); },
                            +[](const QString &f) { (void)mirroredJPEG(f); }}) {
            try {
                helper(file);
                ADD_FAILURE() << "expected unreadable";
            } catch (const ImageFileException &error) {
                EXPECT_EQ(error.error(), ImageEncodingError::unreadable);
            }
        }
    }

    // A file that does not exist gives an empty optional, not an exception.
    EXPECT_FALSE(orientedPixelSize(path(QStringLiteral("missing.jpg"))));
}

TEST_F(ImageFilesTest, UnusualButValidImagesDecode)
{
    ensureVipsStarted();
    const QImage source = quadrants(300, 200);
    const QString jpeg = writeJpeg(QStringLiteral("rgb.jpg"), source);
    const vips::VImage rgb = vips::VImage::new_from_file(QFile::encodeName(jpeg).constData());

    struct Case {
        const char *name;
        std::function<void(const QString &)> write;
    };
    // For the 16-bit PNG, multiplying by 257 stretches 0..255 to 0..65535 exactly, as 255 * 257 =
    // 65535. The product is floating point, so it is cast back before being labelled RGB16. The
    // alpha case adds a fully opaque fourth band.
    const Case cases[] = {
        {"cmyk.jpg",
         [&](const QString &f) { rgb.icc_export(vips::VImage::option()->set("output_profile", "cmyk")).jpegsave(QFile::encodeName(f).constData()); }},
        {"deep.png",
         [&](const QString &f) {
             (rgb.cast(VIPS_FORMAT_USHORT) * 257)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
                 .pngsave(QFile::encodeName(f).constData());
         }},
        {"alpha.png", [&](const QString &f) { rgb.bandjoin_const({255}).pngsave(QFile::encodeName(f).constData()); }},
        {"grey.png", [&](const QString &f) { rgb.colourspace(VIPS_INTERPRETATION_B_W).pngsave(QFile::encodeName(f).constData()); }},
        {"photo.webp", [&](const QString &f) { rgb.webpsave(QFile::encodeName(f).constData()); }},
        {"photo.tif", [&](const QString &f) { rgb.tiffsave(QFile::encodeName(f).constData()); }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        c.write(file);
        EXPECT_EQ(orientedPixelSize(file), QSizeF(300, 200));
        const std::optional<QImage> preview = decodePreview(file);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->size(), QSize(300, 200));
        // The grey file has lost its hues, so its corners cannot be checked by colour name.
        if (QByteArray(c.name) != "grey.png") {
            EXPECT_EQ(cornerColour(*preview, false, false), QStringLiteral("red"));
            EXPECT_EQ(cornerColour(*preview, true, true), QStringLiteral("white"));
        }
        // JPEG holds neither an alpha channel nor 16-bit samples, so re-encoding has to convert
        // these pictures first.
        EXPECT_NO_THROW((void)downsampledJPEG(file, 100, 0.8));
    }
}

TEST_F(ImageFilesTest, HeicPhotosDecode)
{
    ensureVipsStarted();
    const QString file = path(QStringLiteral("photo.heic"));
    try {
        const QString jpeg = writeJpeg(QStringLiteral("for-heic.jpg"), quadrants(320, 240));
        vips::VImage::new_from_file(QFile::encodeName(jpeg).constData())
            .heifsave(QFile::encodeName(file).constData(),
                      vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    } catch (const vips::VError &error) {
        // Clearing the shared buffer does not touch the message used on the next line, because the
        // exception holds its own copy.
        vips_error_clear();
        GTEST_SKIP() << "no HEVC encoder on this machine: " << error.what();
    }
    EXPECT_EQ(orientedPixelSize(file), QSizeF(320, 240));
    const std::optional<QImage> preview = decodePreview(file);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(320, 240));
    EXPECT_EQ(cornerColour(*preview, false, false), QStringLiteral("red"));
}
