// Qt Quick Test runner for the views: the Velmora module, preferences and user
// data in a temporary folder, and a resource folder with a known flat texture.

#include "ui/AppSetup.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable()
    {
        const QString home = m_home.path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));

        // A mid-grey texture makes the overlay's multiply blend measurable.
        const QString resources = home + QStringLiteral("/resources");
        QDir().mkpath(resources + QStringLiteral("/Textures"));
        QImage texture(8, 8, QImage::Format_RGBA8888);
        texture.fill(QColor(128, 128, 128));
        texture.save(resources + QStringLiteral("/Textures/pattern-bg-3.png"));
        qputenv("VELMORA_RESOURCES", QFile::encodeName(resources));

        ui::configureApplication();
    }

    void qmlEngineAvailable(QQmlEngine *engine) { ui::configureEngine(*engine); }

private:
    QTemporaryDir m_home;
};

QUICK_TEST_MAIN_WITH_SETUP(velmora_ui, Setup)

#include "QmlTestMain.moc"
