// velmora-cli skies / draft: the sky catalogue, and the draft the editor shows for a sky.

#include "CliCommand.h"

#include "catalog/SkyCatalog.h"
#include "core/Resources.h"
#include "imaging/DraftCompositor.h"
#include "imaging/ImageFiles.h"
#include "imaging/SkySegmenter.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Lists the sky catalogue and composes a local draft of a photo with one of its skies. Both
// commands build the catalogue through this one helper, so --resources redirects them alike. The
// draft gathers a photo, a grey sky mask with its coverage and a sky image, then runs them through
// the compositor in linear light and encodes the result. Each stage depends on the one before, and
// the first that fails ends the command through cliFail.
SkyCatalog catalogFor(const CliArguments &parsed)
{
    return SkyCatalog(parsed.option(QStringLiteral("--resources"), resourceDirectory()));
}

int skies(const QStringList &arguments)
{
    const CliArguments parsed = CliArguments::parse(arguments);
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    if (!parsed.positional.isEmpty())
        return cliFail(QStringLiteral("usage: velmora-cli skies [--resources DIR]"));

    const SkyCatalog catalog = catalogFor(parsed);
    // One line per sky, with the category's name and symbol repeated, so each line can be read
    // alone. A category without skies prints nothing.
    for (const SkyCategory &category : catalog.categories()) {
        for (const Sky &sky : category.skies)
            cliPrint(QStringList{category.name, sky.id, sky.name, category.symbol}.join(QLatin1Char('\t')));
    }
    return 0;
}

// Returns a copy of the first sky whose id matches exactly, including case, or nothing.
std::optional<Sky> findSky(const SkyCatalog &catalog, const QString &id)
{
    for (const Sky &sky : catalog.allSkies()) {
        if (sky.id == id)
            return sky;
    }
    return std::nullopt;
}

int draft(const QStringList &arguments)
{
    const QString usage = QStringLiteral(
        "usage: velmora-cli draft PHOTO --sky ID [--flip] [--mask MASK.png --coverage C] [--report] -o OUT.png [--resources DIR]");
    // The two names listed here are switches without a value, which is why they are later queried
    // with has and not with option.
    const CliArguments parsed = CliArguments::parse(arguments, {QStringLiteral("--flip"), QStringLiteral("--report")});
    if (!parsed.error.isEmpty())
        return cliFail(parsed.error);
    const QString output = parsed.option(QStringLiteral("-o"));
    const QString skyId = parsed.option(QStringLiteral("--sky"));
    if (parsed.positional.size() != 1 || output.isEmpty() || skyId.isEmpty())
        return cliFail(usage);
    const QString photoPath = parsed.positional.first();
    const std::optional<QImage> photo = decodePreview(photoPath);
    if (!photo)
        return cliFail(QStringLiteral("cannot read %1: not a readable image").arg(photoPath));

    // The sky is found as the editor finds it, unless a mask is given.
    SkyMask skyMask;
    // With a mask given the segmenter is not created at all, and both the mask image and the
    // coverage come from the command line.
    const QString maskPath = parsed.option(QStringLiteral("--mask"));
    if (maskPath.isEmpty()) {
        try {
            skyMask = SkySegmenter::create(parsed.option(QStringLiteral("--resources"), resourceDirectory()))
                          ->segment(*photo);
        } catch (const SegmentationException &error) {
            return cliFail(error.description());
        }
    } else {
        // Makes --coverage compulsory beside --mask: a missing option gives empty text, which does
        // not convert. The limits themselves are allowed, so 0 and 1 pass while 1.2 is refused.
        bool coverageRead = false;
        skyMask.coverage = parsed.option(QStringLiteral("--coverage")).toDouble(&coverageRead);
        if (!coverageRead || skyMask.coverage < 0 || skyMask.coverage > 1)
            return cliFail(QStringLiteral("--coverage needs a number from 0 to 1"));
        const std::optional<QImage> mask = decodeImage(maskPath, ImagePurpose::photo);
        if (!mask)
            return cliFail(QStringLiteral("cannot read %1: not a readable image").arg(maskPath));
        // Brings a mask of any pixel format to one grey byte per pixel; a colour mask is reduced
        // to its grey values.
        skyMask.image = mask->convertToFormat(QImage::Format_Grayscale8);
    }
    // The catalogue is a temporary that is gone after this statement, so it matters that findSky
    // returns a copy and not a reference.
    const std::optional<Sky> sky = findSky(catalogFor(parsed), skyId);
    if (!sky)
        return cliFail(QStringLiteral("no sky '%1' (see velmora-cli skies)").arg(skyId));
    const std::optional<QImage> skyImage = decodeImage(sky->previewURL.toLocalFile(), ImagePurpose::sky);
    if (!skyImage)
        return cliFail(QStringLiteral("cannot read %1: not a readable image").arg(sky->previewURL.toLocalFile()));

    // As the editor does it: the foreground mean first, then the composite and its render.
    const DraftCompositor compositor;
    const DraftSettings settings;
    // Converted once and used by three steps: the foreground mean, the composite and the final
    // render.
    const LinearImage linearPhoto = LinearImage::fromImage(*photo);
    const QImage &greyMask = skyMask.image;
    // Computed separately because it is an input to the composite and is printed again in the
    // report.
    const MeanColor foregroundMean = compositor.foregroundMean(linearPhoto, greyMask);
    const DraftComposite composite =
        compositor.composite(linearPhoto, greyMask, skyMask.coverage, LinearImage::fromImage(*skyImage), std::nullopt,
                             foregroundMean, parsed.has(QStringLiteral("--flip")), settings);
    // The result is optional, so it has to be tested before the encoder below dereferences it.
    const std::optional<QImage> rendered = compositor.renderDraft(composite, linearPhoto, [] { return false; });
    if (!rendered)
        return cliFail(QStringLiteral("the draft could not be rendered"));

    // The suffix decides the format as in the other image commands: out.PNG gives PNG, out.jpg or
    // plain out gives JPEG.
    const bool png = QFileInfo(output).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    try {
        const QByteArray bytes = encodeImage(*rendered, png ? ImageFileType::png : ImageFileType::jpeg, 0.9);
        QFile file(output);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return cliFail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    } catch (const ImageFileException &) {
        return cliFail(QStringLiteral("cannot encode %1").arg(output));
    }
    cliPrint(QStringLiteral("%1 x %2").arg(rendered->width()).arg(rendered->height()));
    // The report comes after the file is written, so asking for it only adds lines and does not
    // change the image.
    if (!parsed.has(QStringLiteral("--report")))
        return 0;
    // The colour match's inputs and outcome, linear light, for checking it by hand.
    const auto triple = [](const std::array<float, 3> &v) {
        // Fixed notation with five decimals, so 0.0123456 prints as 0.01235 and small linear
        // values stay readable.
        return QStringLiteral("%1 %2 %3").arg(v[0], 0, 'f', 5).arg(v[1], 0, 'f', 5).arg(v[2], 0, 'f', 5);
    };
    cliPrint(QStringLiteral("coverage %1").arg(skyMask.coverage, 0, 'f', 4));
    cliPrint(QStringLiteral("sky mean %1").arg(triple(composite.skyMean)));
    cliPrint(QStringLiteral("foreground mean %1").arg(triple(foregroundMean)));
    // The gains are optional. They are dereferenced only when present, and otherwise the line says
    // none, so the report keeps the same number of lines.
    cliPrint(composite.gains ? QStringLiteral("gains %1").arg(triple(*composite.gains)) : QStringLiteral("gains none"));
    return 0;
}

// These objects are constructed during static initialisation, which is how the commands become
// known without a call from elsewhere in this code.
const CliCommandRegistration skiesCommand({QStringLiteral("skies"), QStringLiteral("skies [--resources DIR]"),
                                           QStringLiteral("list the bundled skies: category, id, name, symbol"),
                                           skies});
const CliCommandRegistration draftCommand(
    {QStringLiteral("draft"), QStringLiteral("draft PHOTO --sky ID [--flip] [--report] -o OUT.png"),
     QStringLiteral("write the sky draft the editor shows (--report: print its colour match)"), draft});

} // namespace
