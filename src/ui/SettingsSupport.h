#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the settings window needs of the desktop: the clipboard, the mail link to
// support, the version, and folder paths written the short way.
class SettingsSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString versionText READ versionText CONSTANT)

public:
    using QObject::QObject;

    // "Version 1.2.0 (34)", "?" standing for a part the build does not know.
    [[nodiscard]] static QString versionText();

    // The folder's path with the home folder at its start written "~".
    Q_INVOKABLE [[nodiscard]] static QString abbreviatedPath(const QUrl &folder);
    Q_INVOKABLE [[nodiscard]] static QString abbreviatedPath(const QString &path, const QString &home);

    // A mail to support carrying the account ID, the version and the system; empty
    // without an account ID.
    Q_INVOKABLE [[nodiscard]] static QUrl supportMail(const QString &accountID);

    // Replaces the clipboard's contents with the text.
    Q_INVOKABLE static void copyText(const QString &text);

    // Opens a mail or web link with the desktop's handler.
    Q_INVOKABLE static void openLink(const QUrl &link);
};
