/*
 * Passes the auth service's uid on to QML, or an empty string without a service.
 */
#include "AccountTypes.h"

Account::Account(QObject *parent) : QObject(parent), m_auth(AuthService::sharedIfMade())
{
    if (m_auth)
        connect(m_auth, &AuthService::uidChanged, this, &Account::uidChanged);
}

QString Account::uid() const
{
    return m_auth ? m_auth->uid().value_or(QString()) : QString();
}
