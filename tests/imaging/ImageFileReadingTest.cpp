// Reading image files as a careful user and a hostile file would have it: every
// orientation, every accepted type, damaged data, things that are not files, and
// images too large for what they are read as.

#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"
#include "imaging/VipsRuntime.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The upright picture: red top-left, green top-right, blue bottom-left, white
// bottom-right, so that every turn and mirror shows.
QRgb quadrantColour(int x, int y, int width, int height)
{
    // The middle column or row of an odd size counts as right or bottom. A 1 x 1 picture is
    // therefore white, since 0 >= 1 / 2 holds in integers.
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    return !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0)) : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
}

// Where a stored pixel shows once the EXIF orientation is applied.
QPoint uprightPosition(int orientation, int x, int y, int storedWidth, int storedHeight)
{
    // Orientations 5 to 8 exchange the axes, so their results lie in a picture storedHeight wide.
    // With 6 and 4032 x 3024 stored, pixel (0, 0) shows at (3023, 0), the top-right corner.
    // Orientation 1 falls to the default, as does a value outside 1 to 8.
    switch (orientation) {
    case 2: return {storedWidth - 1 - x, y};
    case 3: return {storedWidth - 1 - x, storedHeight - 1 - y};
    case 4: return {x, storedHeight - 1 - y};
    case 5: return {y, x};
    case 6: return {storedHeight - 1 - y, x};
    case 7: return {storedHeight - 1 - y, storedWidth - 1 - x};
    case 8: return {y, storedWidth - 1 - x};
    default: return {x, y};
    }
}

// The stored pixels of a camera file that shows the upright quadrants of
// width x height once its orientation is applied.
QImage storedForOrientation(int orientation, int width, int height)
{
    // An upright 900 x 1200 with orientation 6 is stored as 1200 x 900; with orientation 3 it
    // keeps its shape.
    const bool swapped = orientation >= 5;
    const int storedWidth = swapped ? height : width;
    const int storedHeight = swapped ? width : height;
    QImage stored(storedWidth, storedHeight, QImage::Format_RGB32);
    for (int y = 0; y < storedHeight; ++y) {
        auto *row = reinterpret_cast<QRgb *>(stored.scanLine(y));
        for (int x = 0; x < storedWidth; ++x) {
            // Works from the stored pixel to the place where it shows and takes the colour from
            // there, so quadrantColour gets the upright width and height, not the stored ones.
            const QPoint upright = uprightPosition(orientation, x, y, storedWidth, storedHeight);
            row[x] = quadrantColour(upright.x(), upright.y(), width, height);
        }
    }
    return stored;
}

// The margins leave room for JPEG loss: (243, 12, 9) is still red. A blend of two quadrants falls
// between the limits and reads as "other", which matches no expected string.
QString colourName(const QImage &image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
        return QStringLiteral("white");
    if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
        return QStringLiteral("red");
    if (c.green() > 200 && c.red() < 80 && c.blue() < 80)
        return QStringLiteral("green");
    if (c.blue() > 200 && c.red() < 80 && c.green() < 80)
        return QStringLiteral("blue");
    return QStringLiteral("other");
}

// The four quadrants, sampled well inside each, read clockwise from the top-left.
QString quadrantsOf(const QImage &image)
{
    // A null image has no pixel to sample, so it reads as four times "other" and a failed decode
    // shows up as a mismatch.
    const int w = image.width();
    const int h = image.height();
    return QStringList{colourName(image, w / 4, h / 4), colourName(image, w * 3 / 4, h / 4),
                       colourName(image, w * 3 / 4, h * 3 / 4), colourName(image, w / 4, h * 3 / 4)}
        .join(QLatin1Char(' '));
}

// What quadrantsOf gives for the upright picture. White comes before blue because the order is
// clockwise, not row by row.
const QString kUpright = QStringLiteral("red green white blue");

// The size a reader should return when the longer side may be at most longest: 6000 x 4000 at 2048
// becomes 2048 x 1365, and a picture that already fits keeps its size.
QSize fitted(QSize size, int longest)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= longest)
        return size;
    // Rounding matters even for exact ratios: 900 * (1024 / 1200) is 768, but in floating point it
    // may land just below, and truncation would then give 767.
    const double scale = double(longest) / longer;
    return {int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale))};
}

// A failed decode becomes a null image of size 0 x 0, so the caller's size check fails instead of
// an empty optional being read.
QImage decodeBytes(const QByteArray &bytes)
{
    return decodeImageData(bytes, ImagePurpose::photo).value_or(QImage());
}

// A GIF written by hand (libvips may be built without a GIF writer): a 4-colour
// palette and LZW codes that never grow past 3 bits, because a clear code follows
// every second pixel.
QByteArray quadrantsGif(int width, int height)
{
    QByteArray gif("GIF89a");
    // GIF stores its numbers low byte first: 320, or 0x0140, is written as 40 01.
    const auto le16 = [&](int value) { gif.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF)); };
    le16(width);
    le16(height);
    gif.append(char(0x81)).append('\0').append('\0'); // global table of 4 colours
    // The order of the palette fixes the pixel codes used below: 0 red, 1 green, 2 blue, 3 white.
    gif.append(QByteArray::fromHex("ff0000" "00ff00" "0000ff" "ffffff"));
    // The image descriptor: one frame at offset (0, 0) covering the whole canvas. The zero flag
    // byte after the sizes means no palette of its own and no interlacing.
    gif.append(',');
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    gif.append('\0');
    gif.append(char(2)); // minimum code size

    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    // Packs 3-bit codes from the low end of each byte and writes a byte once eight bits are there.
    // The codes 4, 0, 0 fill 9 bits: 0x04 is written and one bit waits. At most 7 bits are left
    // over between calls.
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    int emitted = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // After a clear the first pixel adds no table entry and the second adds code 6. A
            // third in a row would fill code 7, the last that fits 3 bits, and widen the next code
            // to 4 bits, which put cannot write.
            if (emitted % 2 == 0)
                put(4); // clear
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            put(!bottom ? (right ? 1 : 0) : (right ? 3 : 2));
            ++emitted;
        }
    }
    put(5); // end of information
    // The last codes rarely end on a byte boundary. 320 x 240 pixels give 115201 codes, or 345603
    // bits, so 3 bits remain for a final byte.
    if (count > 0)
        data.append(char(bits & 0xFF));
    // GIF data travels in blocks of at most 255 bytes, each led by its length in one byte. The
    // 43201 bytes of a 320 x 240 picture make 170 blocks.
    for (qsizetype i = 0; i < data.size(); i += 255) {
        const QByteArray block = data.mid(i, 255);
        gif.append(char(block.size())).append(block);
    }
    // An empty block ends the pixel data and the semicolon ends the file.
    gif.append('\0').append(';');
    return gif;
}

// googletest builds a new fixture for each test, so each has its own temporary directory, removed
// with the fixture, and file names need not differ between tests.
class ImageFileReadingTest : public testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QByteArray bytesOf(const QString &file)
    {
        // The ASSERT macros need a function that returns void, so a failed open is only recorded
        // here and the caller gets empty bytes.
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }

    // Expects every reading helper to refuse the file for the given cause.
    // headerReadable: the size may still be read from an intact header.
    void expectRefused(const QString &file, ImageReadFailure failure, bool headerReadable = false)
    {
        // These four report a refusal by throwing, so one loop can check them all. The
        // optional-returning helpers are checked after it.
        const std::function<void()> readers[] = {
            [&] { (void)readPreview(file); },
            [&] { (void)readThumbnail(file, 400); },
            [&] { (void)readImage(file, ImagePurpose::photo); },
            [&] { (void)downsampledJPEG(file, 1024, 0.9); },
        };
        for (const auto &read : readers) {
            try {
                // A reader that returns normally is recorded as a failure without ending the loop,
                // so the remaining readers are still tried. An exception of another type is not
                // caught here and fails the test.
                read();
                ADD_FAILURE() << "expected a refusal";
            } catch (const ImageReadException &error) {
                // failure() tells the precise cause, while error() is the broad code, which stays
                // unreadable for every cause passed in.
                EXPECT_EQ(error.failure(), failure) << error.reason().toStdString();
                EXPECT_EQ(error.error(), ImageEncodingError::unreadable);
            }
        }
        EXPECT_FALSE(decodePreview(file));
        if (!headerReadable) {
            EXPECT_FALSE(orientedPixelSize(file));
        }
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ImageFileReadingTest, EveryOrientationOpensUprightWithItsPixelsInPlace)
{
    // The sizes meet the limits differently: one pixel, a portrait reduced only for sending, a
    // picture exactly at the preview limit of 2048, and one reduced on both paths.
    const QSize sizes[] = {{1, 1}, {900, 1200}, {2048, 1536}, {4032, 3024}};
    for (const QSize upright : sizes) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(QStringLiteral("%1 x %2, orientation %3")
                             .arg(upright.width())
                             .arg(upright.height())
                             .arg(orientation)
                             .toStdString());
            // The width alone tells the four sizes apart, so no two rounds share a file name.
            const QString file = path(QStringLiteral("o%1-%2.jpg").arg(orientation).arg(upright.width()));
            ASSERT_TRUE(writeImageFile(storedForOrientation(orientation, upright.width(), upright.height()), file,
                                       {.quality = 92, .orientation = orientation}));

            // An empty optional compares unequal to any size, so an unreadable header fails here
            // without being dereferenced.
            EXPECT_EQ(orientedPixelSize(file), QSizeF(upright));
            const QImage preview = readPreview(file);
            EXPECT_EQ(preview.size(), fitted(upright, kPreviewMaxPixelSize));
            const QImage sent = decodeBytes(downsampledJPEG(file, 1024, 0.9));
            EXPECT_EQ(sent.size(), fitted(upright, 1024));
            if (upright.width() < 8)
                continue; // one pixel has no quadrants
            EXPECT_EQ(quadrantsOf(preview), kUpright);
            EXPECT_EQ(quadrantsOf(sent), kUpright);
            // A full read must keep every pixel of a photo, unlike the two reduced copies above.
            // The 4032-wide files are checked through those copies only.
            if (upright.width() <= 2048) {
                const QImage whole = readImage(file, ImagePurpose::photo);
                EXPECT_EQ(whole.size(), upright);
                EXPECT_EQ(quadrantsOf(whole), kUpright);
            }
        }
    }
}

TEST_F(ImageFileReadingTest, EveryAcceptedTypeOpens)
{
    // libvips is called directly below, so it has to be started first.
    ensureVipsStarted();
    const QString jpeg = path(QStringLiteral("source.jpg"));
    ASSERT_TRUE(writeImageFile(storedForOrientation(1, 320, 240), jpeg, {.quality = 95}));
    // libvips opens files lazily, so source.jpg must stay in place while the writers below pull
    // pixels from this image.
    const vips::VImage rgb = vips::VImage::new_from_file(QFile::encodeName(jpeg).constData());

    // write returns false when this machine cannot produce the type, and the loop then skips the
    // case. A libvips error from a writer that does not catch it fails the test instead.
    struct Case {
        const char *name;
        std::function<bool(const QString &)> write;
    };
    const Case cases[] = {
        {"photo.jpg", [&](const QString &f) { return QFile::copy(jpeg, f); }},
        {"photo.png", [&](const QString &f) { rgb.pngsave(QFile::encodeName(f).constData()); return true; }},
        {"photo.webp",
         [&](const QString &f) {
             rgb.webpsave(QFile::encodeName(f).constData(), vips::VImage::option()->set("lossless", true));
             return true;
         }},
        {"photo.tif", [&](const QString &f) { rgb.tiffsave(QFile::encodeName(f).constData()); return true; }},
        {"photo.gif", [&](const QString &f) { return writeBytes(f, quadrantsGif(320, 240)); }},
        {"photo.heic",
         [&](const QString &f) {
             try {
                 rgb.heifsave(QFile::encodeName(f).constData(),
                              vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
                 return true;
             } catch (const vips::VError &) {
                 // libvips gathers messages in a shared buffer; left there, this one would turn up
                 // in the text of a later, unrelated error.
                 vips_error_clear();
                 return false; // no HEVC encoder here; decoding is still covered by the others
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        if (!c.write(file))
            continue;
        EXPECT_EQ(orientedPixelSize(file), QSizeF(320, 240));
        const QImage preview = readPreview(file);
        // 320 x 240 is below the preview limit, so it must come back unscaled, while the 160 limit
        // further down halves it.
        EXPECT_EQ(preview.size(), QSize(320, 240));
        EXPECT_EQ(quadrantsOf(preview), kUpright);
        EXPECT_EQ(quadrantsOf(readImage(file, ImagePurpose::photo)), kUpright);
        EXPECT_EQ(quadrantsOf(decodeBytes(downsampledJPEG(file, 160, 0.9))), kUpright);
        // Here the decoder gets bytes without a file name, so it has to find the type from the
        // content.
        EXPECT_EQ(quadrantsOf(decodeBytes(bytesOf(file))), kUpright);
    }
}

TEST_F(ImageFileReadingTest, TruncatedDataIsRefusedOnEveryPath)
{
    ensureVipsStarted();
    const QImage photo = makePhotoLikeImage(900, 600, 3);
    const QString jpeg = path(QStringLiteral("whole.jpg"));
    const QString png = path(QStringLiteral("whole.png"));
    ASSERT_TRUE(writeImageFile(photo, jpeg));
    ASSERT_TRUE(writeImageFile(photo, png));
    const QString gif = path(QStringLiteral("whole.gif"));
    ASSERT_TRUE(writeBytes(gif, quadrantsGif(200, 150)));

    // Cutting at 60% leaves the header whole and breaks off inside the pixel data. In the GIF the
    // pixel blocks start after 36 bytes, which is why the size may still be read while every
    // decode must fail.
    for (const QString &whole : {jpeg, png, gif}) {
        const QByteArray bytes = bytesOf(whole);
        const QString cut = path(QStringLiteral("cut-") + QFileInfo(whole).fileName());
        SCOPED_TRACE(cut.toStdString());
        ASSERT_TRUE(writeBytes(cut, bytes.left(bytes.size() * 6 / 10)));
        expectRefused(cut, ImageReadFailure::damaged, true);
        // The same cut bytes from memory, then the cut file read for another purpose: neither may
        // hand back a partly filled picture.
        EXPECT_FALSE(decodeImageData(bytes.left(bytes.size() * 6 / 10)));
        EXPECT_FALSE(decodeImage(cut, ImagePurpose::render));
    }
}

TEST_F(ImageFileReadingTest, ThingsThatAreNotRegularFilesAreRefusedAtOnce)
{
    // Nobody writes to this pipe, so a plain blocking open for reading would wait forever and hang
    // the test.
    const QString pipe = path(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = path(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString loopA = path(QStringLiteral("loop-a.jpg"));
    const QString loopB = path(QStringLiteral("loop-b.jpg"));
    // QFile::link takes the target first. Each link points at the other, so resolving either one
    // never reaches a file.
    ASSERT_TRUE(QFile::link(loopB, loopA));
    ASSERT_TRUE(QFile::link(loopA, loopB));

    const struct {
        QString file;
        ImageReadFailure failure;
    } cases[] = {
        {pipe, ImageReadFailure::notRegularFile},
        {QStringLiteral("/dev/zero"), ImageReadFailure::notRegularFile},
        {QStringLiteral("/dev/null"), ImageReadFailure::notRegularFile},
        {folder, ImageReadFailure::directory},
        {loopA, ImageReadFailure::symlinkLoop},
        {path(QStringLiteral("missing.jpg")), ImageReadFailure::missing},
        {path(QStringLiteral("missing/photo.jpg")), ImageReadFailure::missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        expectRefused(c.file, c.failure);
    }
}

TEST_F(ImageFileReadingTest, AFileThatMayNotBeReadSaysSo)
{
    // Root may read a file whatever its mode, so the refusal could not be provoked.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    const QString file = path(QStringLiteral("private.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(64, 48), file));
    // Only the owner's write bit stays set. Even the header is then out of reach, so expectRefused
    // also demands that no size is returned.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
    expectRefused(file, ImageReadFailure::permissionDenied);
}

TEST_F(ImageFileReadingTest, ImagesAreCappedByWhatTheyAreReadAs)
{
    ensureVipsStarted();
    // 20000 x 20000 of one colour compresses to a few hundred kilobytes of PNG.
    const QString bomb = path(QStringLiteral("bomb.png"));
    // Decoded, this would take 20000 x 20000 x 3 bytes, or 1.2 GB. The file itself is sound, so
    // the refusal must come from its dimensions, and orientedPixelSize has to refuse it too.
    vips::VImage::black(20000, 20000, vips::VImage::option()->set("bands", 3))
        .pngsave(QFile::encodeName(bomb).constData(), vips::VImage::option()->set("compression", 9));
    expectRefused(bomb, ImageReadFailure::tooLarge);
    EXPECT_FALSE(decodeImage(bomb, ImagePurpose::render));
    EXPECT_FALSE(decodeImage(bomb, ImagePurpose::sky));

    // A 5000 x 4000 file is a fine photo but no sky; mirroring reads it as one.
    const QString large = path(QStringLiteral("large.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(5000, 4000), large));
    EXPECT_TRUE(decodeImage(large, ImagePurpose::photo));
    EXPECT_FALSE(decodeImage(large, ImagePurpose::sky));
    try {
        (void)mirroredJPEG(large);
        ADD_FAILURE() << "expected a refusal";
    } catch (const ImageReadException &error) {
        EXPECT_EQ(error.failure(), ImageReadFailure::tooLarge);
    }
}

TEST_F(ImageFileReadingTest, TypesNotOfferedToUsersAreRefusedByName)
{
    // The content decides, not the name: text called .jpg and an empty .png count as unsupported,
    // not damaged. The PGM is well formed, with 16 bytes for its 4 x 4 pixels, and is still
    // refused.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"notes.jpg", "This is a text file, not an image.\n"},
        {"empty.png", QByteArray()},
        {"image.pgm", "P5\n4 4\n255\n" + QByteArray(16, '\x80')},
        {"image.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeBytes(file, c.bytes));
        expectRefused(file, ImageReadFailure::unsupportedType);
    }
}

TEST_F(ImageFileReadingTest, CausesReadAsPhrasesAndSentences)
{
    // reason gives a bare phrase to build into other text; sentence gives the same words with a
    // capital and a full stop.
    EXPECT_EQ(reason(ImageReadFailure::notRegularFile), QStringLiteral("not a regular file"));
    EXPECT_EQ(sentence(ImageReadFailure::notRegularFile), QStringLiteral("Not a regular file."));
    // For a system error the text passed in takes the place of a fixed phrase and only gains the
    // full stop.
    EXPECT_EQ(sentence(ImageReadFailure::systemError, QStringLiteral("Input/output error")),
              QStringLiteral("Input/output error."));
}

TEST_F(ImageFileReadingTest, TheWorkingCopyMatchesALanczosResizeOfTheDecodedFile)
{
    ensureVipsStarted();
    const QString file = path(QStringLiteral("large.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(6000, 4000, 9), file, {.quality = 90}));

    // The reference: libvips' own resize of the same half-size decode.
    const vips::VImage half = vips::VImage::new_from_file(QFile::encodeName(file).constData(),
                                                          vips::VImage::option()->set("shrink", 2));
    // The half-size decode is 3000 x 2000, so this factor brings the longer side to 2048 and the
    // other to 1365. Shrinking by 4 on load would leave 1500, too small to reduce from.
    // copy_memory computes the pixels once for both measurements below.
    const vips::VImage reference =
        half.resize(2048.0 / 3000.0, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)).copy_memory();

    const QImage preview = readPreview(file);
    // Stops on a mismatch, since comparing pixels of different sizes would tell nothing.
    ASSERT_EQ(preview.size(), QSize(reference.width(), reference.height()));
    // new_from_memory does not copy, so preview must outlive decoded. The fourth byte of each
    // pixel is dropped to match the three bands of the reference.
    const vips::VImage decoded =
        vips::VImage::new_from_memory(const_cast<uchar *>(preview.constBits()), size_t(preview.sizeInBytes()),
                                      preview.width(), preview.height(), 4, VIPS_FORMAT_UCHAR)
            .extract_band(0, vips::VImage::option()->set("n", 3));
    const vips::VImage difference = (decoded.cast(VIPS_FORMAT_INT) - reference.cast(VIPS_FORMAT_INT)).abs();
    // Both reduce in two 8-bit passes; only the rounding of the second pass differs.
    EXPECT_LE(difference.max(), 4.0);
    // The maximum tolerates a few stray pixels; the average rules out a general shift, as one
    // level everywhere would already give 1.0.
    EXPECT_LT(difference.avg(), 0.1);
}

TEST_F(ImageFileReadingTest, AbandonedDecodesAreRefusedUntilResumed)
{
    const QString file = path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(640, 480), file));
    // This switch is not part of the fixture, so it has to be turned off again before the test
    // ends, or later reads in the same process would be refused too.
    setImageDecodesAbandoned(true);
    try {
        (void)readPreview(file);
        ADD_FAILURE() << "expected a refusal";
    } catch (const ImageReadException &error) {
        EXPECT_EQ(error.failure(), ImageReadFailure::cancelled);
    }
    setImageDecodesAbandoned(false);
    // A refused read must leave nothing behind: the same file opens at full size once decoding is
    // allowed again.
    EXPECT_EQ(readPreview(file).size(), QSize(640, 480));
}
