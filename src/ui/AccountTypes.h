#pragma once

#include "cloud/AuthService.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The signed-in user as the settings window shows it: it follows the application's
// AuthService, and stays empty where the program made none (a view shown on its own).
class Account : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Empty while nobody is signed in.
    Q_PROPERTY(QString uid READ uid NOTIFY uidChanged)

public:
    explicit Account(QObject *parent = nullptr);

    [[nodiscard]] QString uid() const;

Q_SIGNALS:
    void uidChanged();

private:
    QPointer<AuthService> m_auth;
};
