// A corpus of ordinary, unusual and hostile files, each taken the whole way a photo
// goes when it is opened: its size, the working copy, the sky mask and a draft.
// Every file must come back within a time limit, either as a photo or refused for
// the cause it has.

#include "imaging/BuiltinSkyModel.h"
#include "imaging/DraftCompositor.h"
#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"
#include "imaging/LinearLight.h"
#include "imaging/SkySegmenter.h"
#include "imaging/VipsRuntime.h"

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A file that cannot open must be refused this fast; one that opens has this long
// for the whole way through on a busy machine.
constexpr auto kTimeLimit = 60s;

// The defaults describe a file that did not get through. A refused file carries its cause in
// failure and leaves the rest untouched, while an opened one leaves failure empty, so a stage that
// is skipped reads as failed.
struct Outcome {
    bool opened = false;
    std::optional<ImageReadFailure> failure;
    QSize photo;
    bool masked = false;
    bool drafted = false;
};

// Only ImageReadException counts as a refusal. Any other exception leaves this function and
// reaches the test through the promise in takeThroughWithin.
Outcome takeThrough(const QString &file)
{
    Outcome outcome;
    // Only the presence of the size matters here. Its value is not compared with the preview,
    // which may be smaller than the file's own picture.
    const std::optional<QSizeF> size = orientedPixelSize(file);
    QImage photo;
    try {
        photo = readPreview(file);
    } catch (const ImageReadException &error) {
        outcome.failure = error.failure();
        return outcome;
    }
    outcome.opened = true;
    outcome.photo = photo.size();
    // A preview without a readable size stops here with masked and drafted still false, so a
    // corpus entry that is expected to open fails on both checks.
    if (!size)
        return outcome;

    // The segmenter is built anew for each file, so a thread left behind by an earlier file shares
    // none with the current one.
    SkySegmenter segmenter(std::make_shared<BuiltinSkyModel>(QSize(256, 256)));
    const SkyMask mask = segmenter.segment(photo);
    outcome.masked = !mask.image.isNull();

    // Being a function-local static, the sky is built once, by the first file to get this far, and
    // the language makes that initialisation safe across the per-file threads.
    static const LinearImage sky = LinearImage::fromImage(makeSkyLikeImage(300, 150));
    const DraftCompositor compositor;
    const LinearImage linear = LinearImage::fromImage(photo);
    const DraftComposite composite =
        compositor.composite(linear, mask.image, mask.coverage, sky, std::nullopt, std::nullopt, false, {});
    // The callback answers false each time, so nothing here asks for the draft to be abandoned.
    const std::optional<QImage> draft = compositor.renderDraft(composite, linear, [] { return false; });
    // A draft counts only if it exists and has exactly the pixel size of the working copy.
    outcome.drafted = draft && draft->size() == photo.size();
    return outcome;
}

// Runs the file through on its own thread. A file that never comes back fails the
// test instead of hanging it; its thread is left behind.
std::optional<Outcome> takeThroughWithin(const QString &file)
{
    // Shared ownership keeps the promise alive for whichever side finishes last: after a timeout
    // this function returns while the detached thread may still set a result. The thread holds its
    // own copy of the file name for the same reason. The future of std::async would not do, as its
    // destructor waits for the task.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> result = promise->get_future();
    std::thread([promise, file] {
        try {
            promise->set_value(takeThrough(file));
        } catch (...) {
            // An exception escaping a thread's function would terminate the whole process, so it
            // is stored and thrown again by get() on the test's thread.
            promise->set_exception(std::current_exception());
        }
    }).detach();
    if (result.wait_for(kTimeLimit) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// The suffix of the file name selects the format. libvips takes over the options and deletes them,
// so each call needs a fresh set.
void write(const vips::VImage &image, const QString &file, vips::VOption *options = nullptr)
{
    image.write_to_file(QFile::encodeName(file).constData(), options);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray bytesOf(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

TEST(FileCorpusTest, EveryFileOpensOrIsRefusedForItsCauseInTime)
{
    // This comes before the first direct use of libvips below.
    ensureVipsStarted();
    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromUtf8(name)); };

    const QImage landscape = makePhotoLikeImage(900, 600, 5);
    // This file is written first because the libvips variants and the byte-level damage below are
    // derived from it.
    ASSERT_TRUE(writeImageFile(landscape, at("landscape.jpg")));
    const vips::VImage rgb = vips::VImage::new_from_file(QFile::encodeName(at("landscape.jpg")).constData());
    const QByteArray jpeg = bytesOf(at("landscape.jpg"));

    // Orientations 5 to 8 swap the axes, so the stored 1200 x 900 picture is expected back as 900
    // x 1200; 1 to 4 keep its shape.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        ASSERT_TRUE(writeImageFile(makePhotoLikeImage(1200, 900, orientation), dir.filePath(QStringLiteral("orientation-%1.jpg").arg(orientation)),
                                   {.quality = 88, .orientation = orientation}));
    }
    write(rgb, at("photo.png"));
    write(rgb, at("interlaced.png"), vips::VImage::option()->set("interlace", true));
    write(rgb, at("photo.webp"));
    write(rgb, at("photo.tif"));
    write(rgb, at("progressive.jpg"), vips::VImage::option()->set("interlace", true));
    write(rgb.colourspace(VIPS_INTERPRETATION_B_W), at("grey.png"));
    write(rgb.bandjoin_const({128}), at("half-transparent.png"));
    // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535 and 0 stays 0. The
    // arithmetic yields a wider format, hence the second cast, and copy only relabels the pixels
    // as 16-bit RGB.
    write((rgb.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
          at("sixteen-bit.png"));
    write(rgb.icc_export(vips::VImage::option()->set("output_profile", "cmyk")), at("cmyk.jpg"));
    write(rgb.crop(0, 0, 1, 1), at("one-pixel.png"));
    // 900 x 600 becomes 7200 x 6 and is cropped to 7000 x 6. Scaled to 2048 wide, the height would
    // be about 1.76, which the table expects as 2 and not 0.
    write(rgb.resize(8.0, vips::VImage::option()->set("vscale", 0.01)).crop(0, 0, 7000, 6), at("wide-strip.jpg"));
    // The upright counterpart is 9 x 4800. At 2048 high its width is about 3.84, expected as 4.
    write(rgb.resize(0.01, vips::VImage::option()->set("vscale", 8.0)).crop(0, 0, 9, 4800), at("tall-strip.png"));
    // Intact JPEG bytes under a text name must open, so the content has to decide and not the
    // suffix.
    ASSERT_TRUE(writeBytes(at("photo-named.txt"), jpeg));
    // The start of the file is intact, so it is still recognisable as a JPEG and must be refused
    // as damaged, not as an unsupported type.
    ASSERT_TRUE(writeBytes(at("truncated.jpg"), jpeg.left(jpeg.size() / 2)));
    const QByteArray png = bytesOf(at("photo.png"));
    ASSERT_TRUE(writeBytes(at("truncated.png"), png.left(png.size() / 2)));
    QByteArray badCrc = png;
    // A PNG has 8 signature bytes, then 8 of chunk length and type and 13 of header data, so bytes
    // 29 to 32 hold the checksum. Only that changes; the dimensions stay readable.
    badCrc[30] = char(badCrc[30] ^ 0x55); // inside the header chunk
    ASSERT_TRUE(writeBytes(at("bad-crc.png"), badCrc));
    ASSERT_TRUE(writeBytes(at("empty.jpg"), {}));
    ASSERT_TRUE(writeBytes(at("text.jpg"), "Dear diary,\nno photo today.\n"));
    QByteArray noise(4096, '\0');
    // Unsigned multiplication wraps, so the bytes are the same on every run: index 0 gives 0x00
    // and index 1 gives 0xBB.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    ASSERT_TRUE(writeBytes(at("noise.heic"), noise));
    ASSERT_TRUE(writeBytes(at("jpeg-header-only.jpg"), jpeg.left(600)));
    ASSERT_TRUE(writeBytes(at("drawing.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'/>"));
    // The 16 pixel bytes match the 4 x 4 header, so the file is well formed and its refusal rests
    // on its type alone.
    ASSERT_TRUE(writeBytes(at("image.pgm"), "P5\n4 4\n255\n" + QByteArray(16, '\x80')));
    // A 20000 x 20000 image in a few hundred kilobytes.
    write(vips::VImage::black(20000, 20000), at("bomb.png"), vips::VImage::option()->set("compression", 9));
    // Nothing writes to this pipe, so a plain blocking open for reading would wait forever. The
    // reader has to notice the file kind before that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe.jpg")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(at("folder.jpg")));
    // The link is the second argument. Its target does not exist yet, which a symbolic link
    // allows, and the next line closes the circle.
    ASSERT_TRUE(QFile::link(at("loop-b.jpg"), at("loop-a.jpg")));
    ASSERT_TRUE(QFile::link(at("loop-a.jpg"), at("loop-b.jpg")));
    ASSERT_TRUE(QFile::link(at("nowhere.jpg"), at("dangling.jpg")));
    ASSERT_TRUE(QFile::link(at("photo.png"), at("link-to-photo.png")));

    // Refused entries leave photo empty because the loop does not look at it for them. For the
    // others it is the size of the working copy, not of the file.
    const struct {
        QString file;
        std::optional<ImageReadFailure> refused; // nothing: it opens
        QSize photo = {};
    } corpus[] = {
        {at("landscape.jpg"), {}, {900, 600}},
        {dir.filePath(QStringLiteral("orientation-1.jpg")), {}, {1200, 900}},
        {dir.filePath(QStringLiteral("orientation-2.jpg")), {}, {1200, 900}},
        {dir.filePath(QStringLiteral("orientation-3.jpg")), {}, {1200, 900}},
        {dir.filePath(QStringLiteral("orientation-4.jpg")), {}, {1200, 900}},
        {dir.filePath(QStringLiteral("orientation-5.jpg")), {}, {900, 1200}},
        {dir.filePath(QStringLiteral("orientation-6.jpg")), {}, {900, 1200}},
        {dir.filePath(QStringLiteral("orientation-7.jpg")), {}, {900, 1200}},
        {dir.filePath(QStringLiteral("orientation-8.jpg")), {}, {900, 1200}},
        {at("photo.png"), {}, {900, 600}},
        {at("interlaced.png"), {}, {900, 600}},
        {at("photo.webp"), {}, {900, 600}},
        {at("photo.tif"), {}, {900, 600}},
        {at("progressive.jpg"), {}, {900, 600}},
        {at("grey.png"), {}, {900, 600}},
        {at("half-transparent.png"), {}, {900, 600}},
        {at("sixteen-bit.png"), {}, {900, 600}},
        {at("cmyk.jpg"), {}, {900, 600}},
        {at("one-pixel.png"), {}, {1, 1}},
        {at("wide-strip.jpg"), {}, {2048, 2}},
        {at("tall-strip.png"), {}, {4, 2048}},
        {at("photo-named.txt"), {}, {900, 600}},
        {at("link-to-photo.png"), {}, {900, 600}},
        {at("truncated.jpg"), ImageReadFailure::damaged},
        {at("truncated.png"), ImageReadFailure::damaged},
        {at("bad-crc.png"), ImageReadFailure::damaged},
        {at("jpeg-header-only.jpg"), ImageReadFailure::damaged},
        {at("empty.jpg"), ImageReadFailure::unsupportedType},
        {at("text.jpg"), ImageReadFailure::unsupportedType},
        {at("noise.heic"), ImageReadFailure::unsupportedType},
        {at("drawing.svg"), ImageReadFailure::unsupportedType},
        {at("image.pgm"), ImageReadFailure::unsupportedType},
        {at("bomb.png"), ImageReadFailure::tooLarge},
        {at("pipe.jpg"), ImageReadFailure::notRegularFile},
        {QStringLiteral("/dev/zero"), ImageReadFailure::notRegularFile},
        {QStringLiteral("/dev/urandom"), ImageReadFailure::notRegularFile},
        {at("folder.jpg"), ImageReadFailure::directory},
        {at("loop-a.jpg"), ImageReadFailure::symlinkLoop},
        {at("dangling.jpg"), ImageReadFailure::missing},
        {at("missing.jpg"), ImageReadFailure::missing},
    };

    for (const auto &entry : corpus) {
        SCOPED_TRACE(entry.file.toStdString());
        const std::optional<Outcome> outcome = takeThroughWithin(entry.file);
        // A timeout ends the whole test here, so the entries after it are not tried.
        ASSERT_TRUE(outcome) << "did not come back in time";
        if (entry.refused) {
            EXPECT_FALSE(outcome->opened);
            // Both sides are optionals, so a file that opened by mistake, with no failure set,
            // fails this comparison too.
            EXPECT_EQ(outcome->failure, entry.refused);
            continue;
        }
        EXPECT_TRUE(outcome->opened);
        EXPECT_EQ(outcome->photo, entry.photo);
        EXPECT_TRUE(outcome->masked);
        EXPECT_TRUE(outcome->drafted);
    }
}
