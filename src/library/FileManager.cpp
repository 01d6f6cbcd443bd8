/*
 * Asks the desktop's file manager over the session bus to show a file or folder, without waiting
 * for the answer. If there is no bus or the call fails, a folder is opened through
 * QDesktopServices instead.
 */
#include "FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

void askFileManager(const QString &method, const QString &path, const QString &fallbackFolder)
{
    const QUrl fallback = QUrl::fromLocalFile(fallbackFolder);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(fallback);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString(); // no startup id
    // The application as parent frees the watcher if no reply arrives before exit.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    // The reply comes after this function has returned, so the fallback is captured by value.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallback] {
        if (watcher->isError())
            QDesktopServices::openUrl(fallback);
        // Deletion is deferred because the watcher is still emitting its signal.
        watcher->deleteLater();
    });
}

} // namespace

namespace FileManager {

// The fallback can only open the containing folder: for /a/b.jpg that is /a.
void showFile(const QString &path)
{
    askFileManager(QStringLiteral("ShowItems"), path, QFileInfo(path).absolutePath());
}

void showFolder(const QString &path)
{
    askFileManager(QStringLiteral("ShowFolders"), path, path);
}

} // namespace FileManager
