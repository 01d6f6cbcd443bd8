#include "cloud/CloudServices.h"
#include "core/Resources.h"
#include "editor/EditorModel.h"
#include "library/ThumbnailCache.h"
#include "ui/AppSetup.h"
#include "ui/EditorTypes.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velmora"));
    QGuiApplication::setApplicationName(QStringLiteral("Velmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    ui::configureApplication();

    // The one editor, made before any window; every window shows it.
    EditorModel editor(resourceDirectory());
    EditorSingleton::setInstance(&editor);
    // The render service's client comes after the editor, whose creation never touches
    // it. The embedded service starts on a worker: the window does not wait for it.
    CloudServices cloud(CloudServices::applicationOptions(resourceDirectory()));
    // Signed in ahead of the first run; a failure here is shown to nobody, the run tries again.
    (void)cloud.auth()->ensureSignedIn();

    QQmlApplicationEngine engine;
    ui::configureEngine(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(ui::mainWindowUrl());
    ui::reportFirstFrameIfAsked(engine);
    const int status = QGuiApplication::exec();

    // The thumbnail cache's worker must not be inside the image library while the
    // process ends; it serves requests in order, so a last one waits for the rest.
    ThumbnailCache::shared().thumbnail(QUrl::fromLocalFile(QStringLiteral("/"))).waitForFinished();
    return status;
}
