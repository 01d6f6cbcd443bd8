// velmora-screenshots --out FOLDER: renders the application's screens into PNG
// files in FOLDER and lists them. Exits non-zero when a screen could not be made.

#include "SampleImages.h"
#include "ScreenGrabber.h"

#include "ui/AppSetup.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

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
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (window == nullptr) {
        QTextStream(stderr) << component.errorString();
        return false;
    }
    return grabber.capture(window, QStringLiteral("styles"));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    ui::configureApplication();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
                                       QStringLiteral("folder"));
    parser.addOption(outOption);
    parser.process(app);
    if (!parser.isSet(outOption)) {
        QTextStream(stderr) << "velmora-screenshots: --out FOLDER is required\n";
        return 2;
    }

    QQmlEngine engine;
    ui::configureEngine(engine);
    ScreenGrabber grabber(parser.value(outOption));
    bool ok = captureStyles(engine, grabber);

    QTextStream out(stdout);
    for (const QString &path : grabber.written())
        out << path << '\n';
    return ok ? 0 : 1;
}
