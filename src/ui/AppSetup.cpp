#include "AppSetup.h"

#include "core/GenerationTypes.h"

#include <QFont>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QQuickStyle>

namespace ui {

void prepareDesktopIntegration()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME"))
        return; // the user's or the desktop's choice stands
    // The portal theme keeps the desktop's own theme underneath and, where no portal
    // answers, its dialogs; without the plugin the built-in dialog is used.
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
                           + QStringLiteral("/platformthemes/libqxdgdesktopportal.so");
    if (QFileInfo::exists(plugin))
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
}

void configureApplication()
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QFont body(QStringLiteral("Inter"));
    body.setPixelSize(13);
    QGuiApplication::setFont(body);
}

void configureEngine(QQmlEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The generation enumerations as Velmora.Mode.skyReplace and so on. Registered by
    // hand: the type registrar of Qt 6.4 cannot take a foreign namespace.
    static const bool enumerationsRegistered = [] {
        qmlRegisterUncreatableMetaObject(Velmora::staticMetaObject, "Velmora", 1, 0, "Velmora",
                                         QStringLiteral("Velmora only holds enumerations"));
        qmlRegisterUncreatableMetaObject(GenerationPhase::staticMetaObject, "Velmora", 1, 0, "GenerationPhase",
                                         QStringLiteral("Phases come from the editor"));
        return true;
    }();
    Q_UNUSED(enumerationsRegistered)
}

QUrl mainWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmora/Main.qml"));
}

std::unique_ptr<QQmlComponent> startLoadingMainWindow(QQmlEngine &engine)
{
    auto scene = std::make_unique<QQmlComponent>(&engine);
    scene->loadUrl(mainWindowUrl(), QQmlComponent::Asynchronous);
    return scene;
}

void prepareRendering()
{
    // The first window made in the process sets the render loop up; this one is
    // never shown.
    QQuickWindow window;
    Q_UNUSED(window)
}

QQuickWindow *mainWindow(QQmlApplicationEngine &engine)
{
    const QList<QObject *> roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
}

void reportFirstFrameIfAsked(QQmlApplicationEngine &engine)
{
    if (!qEnvironmentVariableIsSet("VELMORA_EXIT_AFTER_FIRST_FRAME"))
        return;
    QQuickWindow *window = mainWindow(engine);
    if (window == nullptr)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, qApp,
        [] {
            QTextStream(stdout) << "first-frame" << Qt::endl;
            QCoreApplication::quit();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace ui
