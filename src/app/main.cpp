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
    ui::prepareDesktopIntegration();
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Velmora"));
    QGuiApplication::setApplicationName(QStringLiteral("Velmora"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    ui::configureApplication();

    // The one editor, made before any window; every window shows it.
    EditorModel editor(resourceDirectory());
    EditorSingleton::setInstance(&editor);

    QQmlApplicationEngine engine;
    ui::configureEngine(engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(ui::mainWindowUrl());
    ui::reportFirstFrameIfAsked(engine);
    const int status = QGuiApplication::exec();

    // The thumbnail cache's worker must not be inside the image library while the
    // process ends; the thumbnails still asked for are dropped, not decoded.
    ThumbnailCache::shared().stop();
    return status;
}
