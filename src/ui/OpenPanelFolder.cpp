/*
 * Chooses a starting folder for the open panel and classifies typed paths, asking the file system
 * anew on each call. fileChosen() stores the setting that folder() later reads back, so the object
 * itself holds no copy of it. Whether the desktop has its own dialogs is worked out once, in the
 * constructor.
 */
#include "OpenPanelFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kFolderKey = QStringLiteral("openPanel.folder");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");

// Whether file dialogs come from the desktop: the portal theme when a portal
// answers on the session bus, or a desktop theme that brings its own dialogs.
bool desktopShowsFileDialogs()
{
    const QString theme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME").toLower();
    // An unset variable reads as empty too, so without an explicitly chosen theme the answer is
    // no.
    if (theme.isEmpty())
        return false;
    if (theme == QLatin1String("xdgdesktopportal") || theme == QLatin1String("flatpak")
        || theme == QLatin1String("snap")) {
        const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (bus == nullptr)
            return false;
        // A portal that is not running yet still counts when the bus can start it on demand.
        return bus->isServiceRegistered(kPortalService).value()
               || bus->activatableServiceNames().value().contains(kPortalService);
    }
    return theme.startsWith(QLatin1String("gtk")) || theme == QLatin1String("gnome") || theme == QLatin1String("kde");
}

QString expanded(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) keeps the slash, so "~/Photos" becomes the home path plus "/Photos". "~name" matches
    // neither test and stays relative.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    if (path.startsWith(QLatin1String("file://")))
        return QUrl(path).toLocalFile();
    return path;
}

} // namespace

OpenPanelFolder::OpenPanelFolder(QObject *parent) : QObject(parent), m_nativeDialogs(desktopShowsFileDialogs()) {}

QUrl OpenPanelFolder::folder() const
{
    const QString remembered = QSettings().value(kFolderKey).toString();
    // A missing folder is skipped but its setting stays, so it counts again once it is back, as on
    // a remounted drive.
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return QUrl::fromLocalFile(remembered);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return QUrl::fromLocalFile(pictures);
    return QUrl::fromLocalFile(QDir::homePath());
}

void OpenPanelFolder::fileChosen(const QUrl &file)
{
    if (!file.isLocalFile())
        return;
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    QSettings preferences;
    if (preferences.value(kFolderKey).toString() == folder)
        return;
    preferences.setValue(kFolderKey, folder);
    Q_EMIT folderChanged();
}

QString OpenPanelFolder::kindOfPath(const QString &path) const
{
    const QString local = expanded(path.trimmed());
    // A relative path would otherwise be looked up in the process's working directory.
    if (local.isEmpty() || QDir::isRelativePath(local))
        return {};
    const QFileInfo info(local);
    if (info.isDir())
        return QStringLiteral("folder");
    if (info.isFile())
        return QStringLiteral("file");
    return {};
}

// Checks neither existence nor relative paths, unlike kindOfPath(). "~/a/../b" becomes the URL of
// b in the home folder.
QUrl OpenPanelFolder::urlOfPath(const QString &path) const
{
    return QUrl::fromLocalFile(QDir::cleanPath(expanded(path.trimmed())));
}
