// velmora-skygen: renders the skies and the canvas texture that ship with Velmora into
// the resource folder, and makes a labelled contact sheet of them for review.

#include "ContactSheet.h"
#include "SkyGeneration.h"
#include "SkyRecipes.h"
#include "SkyRenderer.h"

#include "imaging/ImageFiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <exception>

namespace {

// Reads the command line and takes one of two paths. With --preview it renders the chosen skies
// straight into a folder and stops. Otherwise it hands the recipes to generateResources, which
// reports what it wrote, reused, left alone or removed, and then draws a contact sheet if one was
// asked for. Both paths save PNGs through writeBytes and report trouble through fail, whose return
// value of 1 becomes the exit code. Standard exceptions thrown while rendering end up there too.
int fail(const QString &message)
{
    QTextStream(stderr) << "velmora-skygen: " << message << '\n';
    return 1;
}

// Replaces an existing file. A short write counts as failure because the written count is compared
// with the full size. The folder must already exist, since QFile creates only the file.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts for the contact sheet need a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin inside this constructor, so the variable has to be set before
    // it. A value already in the environment wins over offscreen.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-skygen"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders Velmora's bundled skies and canvas texture."));
    parser.addHelpOption();
    // This default and the manifest's are macros set at compile time. They must expand to string
    // literals, because QStringLiteral accepts nothing else.
    const QCommandLineOption resources(QStringLiteral("resources"), QStringLiteral("Resource folder to fill."),
                                       QStringLiteral("dir"), QStringLiteral(VELMORA_SKYGEN_RESOURCE_DIR));
    const QCommandLineOption manifest(QStringLiteral("manifest"),
                                      QStringLiteral("File that records what is already up to date."),
                                      QStringLiteral("file"), QStringLiteral(VELMORA_SKYGEN_MANIFEST));
    const QCommandLineOption cache(QStringLiteral("cache"),
                                   QStringLiteral("Folder of earlier renders shared by every build (empty: none)."),
                                   QStringLiteral("dir"), skygen::defaultCacheDirectory());
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("Render everything again."));
    const QCommandLineOption sheet(QStringLiteral("sheet"),
                                   QStringLiteral("Also write a labelled contact sheet of every sky."),
                                   QStringLiteral("png"));
    const QCommandLineOption preview(QStringLiteral("preview"),
                                     QStringLiteral("Only render skies (see --only) into this folder, for tuning."),
                                     QStringLiteral("dir"));
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("With --preview: skies whose name contains this."),
                                  QStringLiteral("text"));
    // Has no default value, so isSet can tell a chosen width from none: a preview then uses 1500,
    // a normal run whatever OutputSettings starts with.
    const QCommandLineOption imageWidth(QStringLiteral("width"),
                                        QStringLiteral("Sky width in pixels (smaller for quick reviews)."),
                                        QStringLiteral("pixels"));
    parser.addOptions({resources, manifest, cache, force, sheet, preview, only, imageWidth});
    // Ends the program by itself on --help or an unknown option, so option values are read only
    // below this call.
    parser.process(app);

    const std::vector<skygen::SkyRecipe> skies = skygen::bundledSkies();
    QTextStream out(stdout);
    QElapsedTimer timer;
    timer.start();
    try {
        // This branch returns before any resource is touched, so --resources, --manifest, --cache,
        // --force and --sheet have no effect together with --preview.
        if (parser.isSet(preview)) {
            const QDir folder(parser.value(preview));
            QDir().mkpath(folder.path());
            const int width = parser.isSet(imageWidth) ? parser.value(imageWidth).toInt() : 1500;
            for (const skygen::SkyRecipe &recipe : skies) {
                if (parser.isSet(only) && !recipe.name.contains(parser.value(only), Qt::CaseInsensitive))
                    continue;
                QElapsedTimer one;
                one.start();
                const QImage image = skygen::renderSky(recipe, width, width / 2);
                // The recipe's name is the file name, so two recipes with one name would overwrite
                // each other here.
                const QString path = folder.filePath(recipe.name + QStringLiteral(".png"));
                if (!writeBytes(path, encodeImage(image, ImageFileType::png, 1.0)))
                    return fail(QStringLiteral("cannot write %1").arg(path));
                out << recipe.name << ": " << one.elapsed() << " ms\n";
                out.flush();
            }
            return 0;
        }

        skygen::OutputSettings settings;
        if (parser.isSet(imageWidth)) {
            // toInt gives 0 for text that is not a number, and the lower bound lifts that to 64,
            // which makes a 64 by 32 sky.
            settings.width = std::max(64, parser.value(imageWidth).toInt());
            // Taken from the width after clamping, which keeps the two-to-one shape; an odd width
            // rounds down, so 1001 gives 500.
            settings.height = settings.width / 2;
        }
        const skygen::GenerationSummary summary = skygen::generateResources(
            parser.value(resources), parser.value(manifest), skies, settings, parser.isSet(force),
            [&out](const QString &path) {
                out << "  rendering " << path << '\n';
                out.flush();
            },
            parser.value(cache));
        out << "velmora-skygen: " << summary.written.size() << " written, " << summary.reused.size()
            << " from the cache, " << summary.unchanged.size()
            << " up to date, " << summary.removed.size() << " removed in " << timer.elapsed() / 1000.0 << " s\n";

        if (parser.isSet(sheet)) {
            // Built from the resource folder and not from the recipes, so it has to come after
            // generateResources has filled that folder.
            const QImage contact = skygen::contactSheet(parser.value(resources));
            const QString path = parser.value(sheet);
            if (!writeBytes(path, encodeImage(contact, ImageFileType::png, 1.0)))
                return fail(QStringLiteral("cannot write %1").arg(path));
            out << "velmora-skygen: contact sheet " << path << '\n';
        }
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }
    return 0;
}
