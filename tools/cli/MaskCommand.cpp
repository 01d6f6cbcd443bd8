// velmora-cli mask / sky-eval: the sky segmentation as the editor runs it, and its
// quality on generated scenes with exact masks.

#include "CliCommand.h"

#include "SkyEvaluation.h"
#include "core/Resources.h"
#include "imaging/ImageFiles.h"
#include "imaging/ImageReadFailure.h"
#include "imaging/SkySegmenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

// An absent or empty --model selects the model in the resource folder; otherwise the option names
// a description file.
std::unique_ptr<SkySegmenter> loadSegmenter(const CliArguments &parsed)
{
    const QString description = parsed.option(QStringLiteral("--model"));
    return description.isEmpty() ? SkySegmenter::create(resourceDirectory()) : SkySegmenter::fromDescription(description);
}

// Counts a write that takes fewer bytes than given as a failure. The error text is set only on
// failure, so a caller can pass one string to several writes and still find an earlier error in
// it.
bool writeFile(const QString &path, const QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

int mask(const QStringList &arguments)
{
    const CliArguments parsed = CliArguments::parse(arguments);
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    const QString output = parsed.option(QStringLiteral("-o"));
    if (parsed.positional.size() != 1 || output.isEmpty())
        return cliFail(QStringLiteral("usage: velmora-cli mask PHOTO -o MASK.png [--model DESCRIPTION.json]"));
    const QString path = parsed.positional.first();

    // Declared outside the try block so that the image outlives it. Reading has its own handler
    // because its exception carries a reason, which is shown together with the path.
    std::optional<QImage> photo;
    try {
        photo = readPreview(path);
    } catch (const ImageReadException &error) {
        return cliFail(QStringLiteral("cannot read %1: %2").arg(path, error.reason()));
    }
    try {
        // The segmenter is a temporary that goes away after this statement; a single photo gives
        // no cause to keep it.
        const SkyMask sky = loadSegmenter(parsed)->segment(*photo);
        QString error;
        // The image is encoded before writeFile() opens the output, so an encoding failure leaves
        // an existing file as it was.
        if (!writeFile(output, encodeImage(sky.image, ImageFileType::png, 1.0), error))
            return cliFail(error);
        cliPrint(QStringLiteral("mask: %1 x %2").arg(sky.image.width()).arg(sky.image.height()));
        cliPrint(QStringLiteral("coverage: %1").arg(sky.coverage, 0, 'f', 4));
    } catch (const SegmentationException &error) {
        return cliFail(error.description());
    } catch (const ImageFileException &) {
        return cliFail(QStringLiteral("cannot encode %1").arg(output));
    }
    return 0;
}

// Turns a fraction into a percentage with two decimals: 0.0312 becomes "3.12%". The last % has no
// digit after it, so arg() leaves it as text.
QString percent(double fraction)
{
    return QStringLiteral("%1%").arg(fraction * 100.0, 0, 'f', 2);
}

// Scores the segmenter on real photographs. Each photo is paired with the PNG of the same base
// name in the mask folder; photos without one are skipped, while a pair that cannot be read ends
// the run. Photos with and without sky are summed up separately, because they are measured
// differently.
int photoEval(const CliArguments &parsed)
{
    const QDir photos(parsed.option(QStringLiteral("--photos")));
    const QDir masks(parsed.option(QStringLiteral("--masks")));
    const QString overlays = parsed.option(QStringLiteral("--overlays"));
    if (!overlays.isEmpty() && !QDir().mkpath(overlays))
        return cliFail(QStringLiteral("cannot create %1").arg(overlays));
    // Sorting by name gives the same order on each run, so two reports can be compared line by
    // line.
    const QStringList names = photos.entryList(QDir::Files, QDir::Name);
    std::vector<PhotoScore> scores;
    QElapsedTimer clock;
    // Started before the model loads, so the time printed at the end covers loading, reading,
    // scoring and the overlays.
    clock.start();
    try {
        std::unique_ptr<SkySegmenter> segmenter = loadSegmenter(parsed);
        // The run goes on with the built-in detector, so this line is needed to know what the
        // scores describe.
        if (!segmenter->loadError().isEmpty())
            cliPrint(QStringLiteral("model failed to load (%1); the built-in detector stands in").arg(segmenter->loadError()));
        for (const QString &file : names) {
            // Drops the last suffix only: "lake.v2.jpg" looks for "lake.v2.png".
            const QString name = QFileInfo(file).completeBaseName();
            const QString maskFile = masks.filePath(name + QStringLiteral(".png"));
            if (!QFileInfo::exists(maskFile))
                continue;
            const std::optional<QImage> photo = decodePreview(photos.filePath(file));
            const std::optional<QImage> truthImage = decodeImage(maskFile, ImagePurpose::photo);
            if (!photo || !truthImage)
                return cliFail(QStringLiteral("cannot read %1 or its mask").arg(file));
            // A hand mask may be stored in another pixel format; scoring gets one gray byte per
            // pixel.
            const QImage truth = truthImage->convertToFormat(QImage::Format_Grayscale8);
            const SkyMask sky = segmenter->segment(*photo);
            // The comparison takes place at the hand mask's size. The segmenter's mask is brought
            // to that size with the photo at hand, so the truth itself is never resampled.
            const QImage found = refinedSkyAtSize(*photo, sky.image, truth.size());
            scores.push_back(scoreAgainstHandMask(name, found, truth));
            // The reference holds until the next push_back, which comes in the next round at the
            // earliest.
            const PhotoScore &score = scores.back();
            // Without sky in the truth the intersection is empty, so IoU would be 0 for one wrong
            // pixel as for a thousand. Such photos report the share of falsely marked sky instead.
            cliPrint(score.hasSky ? QStringLiteral("%1  sky     IoU %2").arg(name.leftJustified(34)).arg(score.iou, 0, 'f', 3)
                                  : QStringLiteral("%1  no sky  false sky %2").arg(name.leftJustified(34), percent(score.falseSky)));
            if (!overlays.isEmpty()) {
                QString error;
                // Ignoring the aspect ratio gives exactly the mask's size, even where rounding
                // made the two shapes differ by a pixel, so the overlay lines up.
                const QImage small = photo->scaled(truth.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (!writeFile(QDir(overlays).filePath(name + QStringLiteral(".png")),
                               encodeImage(maskOverlay(small, found), ImageFileType::png, 1.0), error))
                    return cliFail(error);
            }
        }
    } catch (const SegmentationException &error) {
        return cliFail(error.description());
    } catch (const ImageFileException &) {
        return cliFail(QStringLiteral("cannot encode an overlay"));
    }
    // Also reached when the photo folder does not exist, since its listing is then empty.
    if (scores.empty())
        return cliFail(QStringLiteral("no photo in %1 has a mask in %2").arg(photos.path(), masks.path()));

    // The worst values start at the best possible score, 1 for IoU and 0 for false sky, so that a
    // worse one replaces them. IoUs of 0.9 and 0.7 give a mean of 0.8000 and a worst of 0.700.
    double iouSum = 0, falseSum = 0, worstFalse = 0, worstIoU = 1;
    int skyPhotos = 0;
    for (const PhotoScore &score : scores) {
        if (score.hasSky) {
            ++skyPhotos;
            iouSum += score.iou;
            worstIoU = std::min(worstIoU, score.iou);
        } else {
            falseSum += score.falseSky;
            worstFalse = std::max(worstFalse, score.falseSky);
        }
    }
    const int noSky = int(scores.size()) - skyPhotos;
    cliPrint(QStringLiteral("photos: %1 with sky, %2 without").arg(skyPhotos).arg(noSky));
    // Each group is reported only if it has photos, which also keeps the divisions off zero.
    if (skyPhotos > 0)
        cliPrint(QStringLiteral("mean IoU (sky photos): %1, worst %2").arg(iouSum / skyPhotos, 0, 'f', 4).arg(worstIoU, 0, 'f', 3));
    if (noSky > 0)
        cliPrint(QStringLiteral("false sky (photos without sky): mean %1, worst %2").arg(percent(falseSum / noSky), percent(worstFalse)));
    cliPrint(QStringLiteral("time: %1 s").arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 1));
    return 0;
}

// Has two modes: with --photos and --masks it hands over to photoEval(), otherwise it scores
// generated scenes whose exact masks are known. Options and folders are checked before the model
// loads, so a mistake shows up before the long part begins.
int skyEval(const QStringList &arguments)
{
    // --verbose has to be listed as a flag. Otherwise "--verbose --seeds 4" would take "--seeds"
    // as its value and leave the 4 as a positional argument.
    const CliArguments parsed = CliArguments::parse(arguments, {QStringLiteral("--verbose")});
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    // Real photographs with hand masks, instead of generated scenes.
    if (parsed.options.contains(QStringLiteral("--photos")) || parsed.options.contains(QStringLiteral("--masks"))) {
        // One of the two options is enough to get here, but both are required. Giving just one
        // prints the usage instead of quietly scoring generated scenes.
        if (parsed.option(QStringLiteral("--photos")).isEmpty() || parsed.option(QStringLiteral("--masks")).isEmpty()
            || !parsed.positional.isEmpty())
            return cliFail(QStringLiteral("usage: velmora-cli sky-eval --photos DIR --masks DIR [--overlays DIR] [--model DESCRIPTION.json]"));
        return photoEval(parsed);
    }
    bool seedsOk = false;
    // toInt() returns 0 for text such as "two", so the flag tells bad input from a real number.
    // The count must be at least 1, while the first seed may be any integer, including 0 and
    // negative ones.
    const int seeds = parsed.option(QStringLiteral("--seeds"), QStringLiteral("2")).toInt(&seedsOk);
    bool firstSeedOk = false;
    const int firstSeed = parsed.option(QStringLiteral("--first-seed"), QStringLiteral("1")).toInt(&firstSeedOk);
    if (!parsed.positional.isEmpty() || !seedsOk || seeds < 1 || !firstSeedOk)
        return cliFail(QStringLiteral("usage: velmora-cli sky-eval [--seeds N] [--first-seed S] [--only GROUND,...] [--overlays DIR] "
                                      "[--scenes DIR] [--model DESCRIPTION.json] [--verbose]"));
    // --only ridges,wall: just those grounds.
    const QStringList only = parsed.option(QStringLiteral("--only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString overlays = parsed.option(QStringLiteral("--overlays"));
    const QString scenesFolder = parsed.option(QStringLiteral("--scenes"));
    // An empty name means that the option was not given. mkpath() also succeeds for a folder that
    // already exists.
    for (const QString &folder : {overlays, scenesFolder}) {
        if (!folder.isEmpty() && !QDir().mkpath(folder))
            return cliFail(QStringLiteral("cannot create %1").arg(folder));
    }

    try {
        std::unique_ptr<SkySegmenter> segmenter = loadSegmenter(parsed);
        QString writeError;
        // Passed to the evaluation to report and save single scenes. It has no way to return an
        // exit status, so the first failed write is remembered in writeError, later scenes are not
        // written, and the error is reported after the evaluation.
        const auto observe = [&](const SkyScene &scene, const SkyMask &sky, const SceneScore &score) {
            if (parsed.has(QStringLiteral("--verbose"))) {
                cliPrint(score.hasSky ? QStringLiteral("%1  IoU %2").arg(scene.name.leftJustified(26)).arg(score.iou, 0, 'f', 3)
                                      : QStringLiteral("%1  sky %2").arg(scene.name.leftJustified(26), percent(score.skyFraction)));
            }
            if (!overlays.isEmpty() && writeError.isEmpty()) {
                const QString file = QDir(overlays).filePath(scene.name + QStringLiteral(".png"));
                writeFile(file, encodeImage(maskOverlay(scene.photo, sky.image), ImageFileType::png, 1.0), writeError);
            }
            if (!scenesFolder.isEmpty() && writeError.isEmpty()) {
                const QDir folder(scenesFolder);
                // The photo and its mask are both attempted. If the photo fails and the mask
                // succeeds, the error stays, because a successful write does not clear it.
                writeFile(folder.filePath(scene.name + QStringLiteral(".png")),
                          encodeImage(scene.photo, ImageFileType::png, 1.0), writeError);
                writeFile(folder.filePath(scene.name + QStringLiteral("-truth.png")),
                          encodeImage(scene.truth, ImageFileType::png, 1.0), writeError);
            }
        };
        QElapsedTimer clock;
        // Unlike in photoEval(), the clock starts once the model is loaded.
        clock.start();
        std::vector<SceneRecipe> recipes = benchmarkRecipes(seeds, firstSeed);
        if (!only.isEmpty()) {
            // Keeps the recipes whose ground is named in --only. A list that matches none, for
            // example through a typing error, is reported instead of giving averages over nothing.
            std::erase_if(recipes, [&](const SceneRecipe &recipe) { return !only.contains(name(recipe.ground)); });
            if (recipes.empty())
                return cliFail(QStringLiteral("no scenes of %1").arg(only.join(QLatin1Char(','))));
        }
        const SkyEvaluation evaluation = evaluateSkySegmentation(*segmenter, recipes, observe);
        // Taken before the report is printed, but it includes the time observe() spent on writing
        // files.
        const qint64 elapsed = clock.nsecsElapsed();
        if (!writeError.isEmpty())
            return cliFail(writeError);

        int skyScenes = 0;
        for (const SceneScore &score : evaluation.scenes)
            skyScenes += score.hasSky ? 1 : 0;
        // The cast keeps the subtraction unsigned; it cannot wrap, because the sky scenes are
        // counted from the same list.
        cliPrint(QStringLiteral("scenes: %1 with sky, %2 without").arg(skyScenes).arg(evaluation.scenes.size() - size_t(skyScenes)));
        for (const auto &[ground, iou] : evaluation.meanIoUByGround)
            cliPrint(QStringLiteral("  IoU %1 %2").arg(ground.leftJustified(12)).arg(iou, 0, 'f', 3));
        for (const auto &[sky, iou] : evaluation.meanIoUBySky)
            cliPrint(QStringLiteral("  IoU %1 %2").arg(sky.leftJustified(12)).arg(iou, 0, 'f', 3));
        cliPrint(QStringLiteral("mean IoU (sky scenes): %1").arg(evaluation.meanIoU, 0, 'f', 4));
        cliPrint(QStringLiteral("false sky (scenes without sky): mean %1, worst %2")
                     .arg(percent(evaluation.meanFalseSky), percent(evaluation.worstFalseSky)));
        cliPrint(QStringLiteral("time (scenes made and segmented): %1 s").arg(double(elapsed) / 1e9, 0, 'f', 1));
    } catch (const SegmentationException &error) {
        return cliFail(error.description());
    } catch (const ImageFileException &) {
        return cliFail(QStringLiteral("cannot encode an overlay"));
    }
    return 0;
}

// Nothing refers to this object again: its constructor adds the command before main() runs. The
// object file must be linked in directly, since a linker may leave an unreferenced one out of a
// static library, and the command would then be missing.
const CliCommandRegistration maskCommand({QStringLiteral("mask"),
                                          QStringLiteral("mask PHOTO -o MASK.png [--model DESCRIPTION.json]"),
                                          QStringLiteral("segment the working copy's sky; write the model-size mask"),
                                          mask});
const CliCommandRegistration skyEvalCommand({QStringLiteral("sky-eval"),
                                             QStringLiteral("sky-eval [--seeds N | --photos DIR --masks DIR] [--overlays DIR] [--model D.json]"),
                                             QStringLiteral("score sky segmentation on generated scenes or on photos with hand masks"),
                                             skyEval});

} // namespace
