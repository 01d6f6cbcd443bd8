// velmora-engine: the render service's local engines on files.
//
//   velmora-engine sky PHOTO SKY OUT.png [--size N] [--compare SIDE_BY_SIDE.png]
//   velmora-engine upscale PHOTO MODEL FACTOR OUT.png
//
// --size sends the photo at most N pixels on its longer side, as the application does
// for a resolution (1024, 2048, 2560, 3072; default 2048). --compare writes the editor's
// draft and the engine's result side by side.

#include "engines/LocalEngines.h"
#include "imaging/DraftCompositor.h"
#include "imaging/ImageFiles.h"
#include "imaging/SkySegmenter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>

#include <cstdio>

using namespace Velmora::Engines;

namespace {

// VELMORA_RESOURCES wins when it is set and not empty. Otherwise the path is taken from the
// program's own place, not the working directory: a binary in /usr/bin gives
// /usr/bin/../share/velmora.
QString resourceDirectory()
{
    const QString configured = qEnvironmentVariable("VELMORA_RESOURCES");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/velmora"));
}

// Ends the process with code 2 when the file cannot be opened, so callers use the bytes without a
// check of their own.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    return file.readAll();
}

// Replaces an existing file. A short write counts as failure, because the number of bytes taken
// must equal the number given.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds the draft in the order its inputs depend on each other: the mask from the photo, the
// foreground mean from photo and mask, then the composite from these and the sky. When
// renderDraft() has no result the image is null, and the left half of the comparison stays black.
QImage draftOf(const QImage &photo, const QImage &skyImage)
{
    const std::unique_ptr<SkySegmenter> segmenter = SkySegmenter::create(resourceDirectory());
    const SkyMask mask = segmenter->segment(photo);
    const DraftCompositor compositor;
    const LinearImage linearPhoto = LinearImage::fromImage(photo);
    const LinearImage sky = LinearImage::fromImage(skyImage);
    const MeanColor foreground = compositor.foregroundMean(linearPhoto, mask.image);
    const DraftComposite composite = compositor.composite(linearPhoto, mask.image, mask.coverage, sky, std::nullopt,
                                                          foreground, false, DraftSettings{});
    return compositor.renderDraft(composite, linearPhoto, {}).value_or(QImage());
}

int runSky(const QStringList &args, int size, const QString &comparePath)
{
    // args[0] is the command word itself, so four means "sky" and three paths.
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: velmora-engine sky PHOTO SKY OUT.png [--size N] [--compare FILE]\n");
        return 2;
    }
    EngineJob job;
    job.task = QStringLiteral("sky");
    job.photo = {downsampledJPEG(args[1], size, 0.9), QStringLiteral("image/jpeg")};
    job.sky = EncodedInput{readAll(args[2]), QStringLiteral("image/jpeg")};
    // Started before the engine is made, so the printed time includes its creation as well as the
    // run.
    QElapsedTimer timer;
    timer.start();
    const EngineOutput output = makeLocalSkyEngine(resourceDirectory())->run(job, {});
    std::printf("sky: %lld ms\n", timer.elapsed());
    if (!writeAll(args[3], output.bytes))
        return 1;
    if (!comparePath.isEmpty()) {
        // The draft starts from the same reduced JPEG the engine received, so both halves share
        // one size and one loss of quality.
        const QImage photo = *decodeImageData(job.photo.bytes);
        timer.restart();
        const QImage draft = draftOf(photo, *decodeImageData(job.sky->bytes));
        std::printf("draft: %lld ms\n", timer.elapsed());
        QImage result;
        result.loadFromData(output.bytes);
        // Two photo widths with a black gap of 16 pixels: a photo 2048 wide gives an image 4112
        // wide, with the result starting at x = 2064.
        QImage both(photo.width() * 2 + 16, photo.height(), QImage::Format_RGBX8888);
        both.fill(Qt::black);
        QPainter painter(&both);
        painter.drawImage(0, 0, draft);
        painter.drawImage(photo.width() + 16, 0, result);
        // The painter has to let go of the image before it is saved.
        painter.end();
        both.save(comparePath);
    }
    return 0;
}

int runUpscale(const QStringList &args)
{
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: velmora-engine upscale PHOTO MODEL FACTOR OUT.png\n");
        return 2;
    }
    EngineJob job;
    job.task = QStringLiteral("upscale");
    // Unlike the sky command, the file's bytes are passed on as read, without reducing the photo
    // first.
    job.photo = {readAll(args[1]), QStringLiteral("image/jpeg")};
    job.upscaleModel = args[2];
    job.upscaleFactor = args[3].toDouble();
    QElapsedTimer timer;
    timer.start();
    const EngineOutput output = makeLocalUpscaleEngine(resourceDirectory())->run(job, {});
    std::printf("upscale: %lld ms\n", timer.elapsed());
    return writeAll(args[4], output.bytes) ? 0 : 1;
}

} // namespace

// Exit codes: 0 for success, 1 when an engine throws or the output cannot be written, 2 for wrong
// usage or an unreadable input.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the render service's local engines on files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size"), QStringLiteral("Longer side the photo is sent at (sky)."),
                      QStringLiteral("N"), QStringLiteral("2048")});
    parser.addOption({QStringLiteral("compare"), QStringLiteral("Write the draft and the result side by side (sky)."),
                      QStringLiteral("FILE")});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("sky or upscale"));
    // Handles --help and unknown options by itself and ends the process there.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    try {
        if (!args.isEmpty() && args[0] == QLatin1String("sky"))
            return runSky(args, parser.value(QStringLiteral("size")).toInt(), parser.value(QStringLiteral("compare")));
        if (!args.isEmpty() && args[0] == QLatin1String("upscale"))
            return runUpscale(args);
    } catch (const EngineError &error) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(error.status()), qPrintable(error.message()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // Reached for a missing or unknown command. showHelp() exits with the given code and does not
    // return.
    parser.showHelp(2);
}
