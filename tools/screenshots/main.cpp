// velmora-screenshots --out FOLDER: renders the application's screens into PNG
// files in FOLDER and lists them. Exits non-zero when a screen could not be made.

#include "MainWindowScenes.h"
#include "ModeScenes.h"
#include "RenderScenes.h"
#include "SampleImages.h"
#include "ScreenGrabber.h"

#include "library/ThumbnailCache.h"
#include "ui/AppSetup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

// The QML module is linked in as a static plugin, and this reference keeps it in the program so
// that the engine can find it.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

// Makes the draft by copying sunset pixels into a copy of the photo wherever the mask is not 0,
// then shows all three images in the gallery. The loops share row and column indexes, so photo,
// sky and mask must have the same size.
bool captureStyles(QQmlEngine &engine, ScreenGrabber &grabber)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/screenshots/StyleGallery.qml")));
    if (component.isError()) {
        QTextStream(stderr) << component.errorString();
        return false;
    }
    const QImage photo = sampleLandscape(1200, 800);
    QImage draft = photo.copy();
    {
        const QImage sky = sampleSunsetSky(1200, 800);
        const QImage mask = sampleSkyMask(1200, 800);
        for (int y = 0; y < draft.height(); ++y) {
            // Both images are RGBX8888 with four bytes per pixel. QRgb serves only as a 32-bit
            // unit here, so its different channel order does not matter.
            auto *out = reinterpret_cast<QRgb *>(draft.scanLine(y));
            const auto *in = reinterpret_cast<const QRgb *>(sky.constScanLine(y));
            const uchar *m = mask.constScanLine(y);
            for (int x = 0; x < draft.width(); ++x)
                if (m[x] != 0)
                    out[x] = in[x];
        }
    }
    const QVariantMap properties{{QStringLiteral("photo"), photo},
                                 {QStringLiteral("draft"), draft},
                                 {QStringLiteral("mask"), sampleSkyMask(1200, 800)}};
    // Initial properties are set before creation completes, so the gallery never runs without its
    // images.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (window == nullptr) {
        QTextStream(stderr) << component.errorString();
        return false;
    }
    return grabber.capture(window, QStringLiteral("styles"));
}

// Writes numbered files such as sky-0.png and returns their URLs in the same order. The hue moves
// on by 47 per file, so the 14 skies all get different tints; the last one has 13 * 47 % 360 =
// 251.
QVariantList writeSamples(const QString &folder, const QString &prefix, int count, bool skies)
{
    QVariantList urls;
    for (int i = 0; i < count; ++i) {
        QImage image = skies ? sampleSunsetSky(800, 400) : sampleLandscape(900, 600);
        // Vary the samples so the tiles can be told apart.
        image = image.transformed(QTransform().rotate(0)).mirrored(i % 2 == 1, false);
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor::fromHsv((i * 47) % 360, 120, 200, 60));
        // Painting has to be finished before the image is saved.
        painter.end();
        const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(prefix).arg(i));
        image.save(path);
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

// Writes the sample files first, because the gallery takes their URLs as initial properties. The
// loading screen is taken before the status is changed, and the failed one is taken even if the
// first could not be.
bool captureViews(QQmlEngine &engine, ScreenGrabber &grabber, const QString &samples)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/screenshots/ViewGallery.qml")));
    if (component.isError()) {
        QTextStream(stderr) << component.errorString();
        return false;
    }
    const QVariantMap properties{{QStringLiteral("skyFiles"), writeSamples(samples, QStringLiteral("sky"), 14, true)},
                                 {QStringLiteral("photoFiles"), writeSamples(samples, QStringLiteral("photo"), 5, false)},
                                 {QStringLiteral("renderFiles"), writeSamples(samples, QStringLiteral("render"), 3, false)}};
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (window == nullptr) {
        QTextStream(stderr) << component.errorString();
        return false;
    }
    bool ok = grabber.capture(window, QStringLiteral("views-loading"));
    window->setProperty("status", QStringLiteral("failed"));
    ok = grabber.capture(window, QStringLiteral("views-failed"), 300) && ok;
    return ok;
}

} // namespace

// Returns 2 when the sample folders or the --out option are missing, 1 when a screen failed and 0
// otherwise. The order matters: folders, application object, names, arguments, and only then the
// engine and the scenes.
int main(int argc, char *argv[])
{
    // Fresh home, settings and resource folders: nothing of the user's shows.
    QTemporaryDir environment;
    if (!environment.isValid() || !prepareSampleEnvironment(environment.path())) {
        QTextStream(stderr) << "velmora-screenshots: cannot prepare the sample folders\n";
        return 2;
    }
    QGuiApplication app(argc, argv);
    // Qt derives the default places for settings and data from these two names, so they are set
    // before the application code runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    ui::configureApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
                                       QStringLiteral("folder"));
    parser.addOption(outOption);
    // Handles --help and unknown options itself by ending the process, so only the missing folder
    // is left to check.
    parser.process(app);
    if (!parser.isSet(outOption)) {
        QTextStream(stderr) << "velmora-screenshots: --out FOLDER is required\n";
        return 2;
    }

    QQmlEngine engine;
    ui::configureEngine(engine);
    ScreenGrabber grabber(parser.value(outOption));
    // Declared outside the scenes so that the sample files exist for as long as the gallery shows
    // them; the folder is removed when main returns.
    QTemporaryDir samples;
    bool ok = captureStyles(engine, grabber);
    // Each scene is called before the flag is consulted, so one failure does not keep the others
    // from running.
    ok = captureViews(engine, grabber, samples.path()) && ok;
    ok = captureMainWindow(grabber) && ok;
    ok = captureModes(grabber) && ok;
    ok = captureRenderScenes(grabber) && ok;

    // Nothing may still be decoding a thumbnail while the process ends: the cache's
    // one worker serves requests in order, so a last request waits for the rest.
    ThumbnailCache::shared().thumbnail(QUrl::fromLocalFile(grabber.written().value(0))).waitForFinished();

    QTextStream out(stdout);
    // The list is printed after a failure too, and then names the screens that did succeed.
    for (const QString &path : grabber.written())
        out << path << '\n';
    return ok ? 0 : 1;
}
