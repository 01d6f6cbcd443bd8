#include "AppSetup.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>

namespace ui {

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
}

QUrl mainWindowUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmora/Main.qml"));
}

} // namespace ui
