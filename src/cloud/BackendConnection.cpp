/*
 * Holds the outcome of starting the service and hands it to callers, either directly or, while it
 * is still pending, through a one-time connection to settled().
 */
#include "BackendConnection.h"

#include <QPointer>

BackendConnection::BackendConnection(QString accountKey, QObject *parent)
    : QObject(parent)
    , m_accountKey(std::move(accountKey))
{
}

void BackendConnection::setReady(const BackendEndpoints &endpoints)
{
    m_endpoints = endpoints;
    m_failure.clear();
    m_state = State::ready;
    // Emitted last, because waiting handlers read the state and its data from the members when
    // this fires.
    Q_EMIT settled();
}

void BackendConnection::setFailed(const QString &message)
{
    m_failure = message;
    m_state = State::failed;
    Q_EMIT settled();
}

void BackendConnection::whenReady(QObject *context,
                                  std::function<void(std::optional<BackendEndpoints>, const QString &)> handler)
{
    const auto deliver = [this, handler] {
        if (m_state == State::ready)
            handler(m_endpoints, QString());
        else
            handler(std::nullopt, m_failure);
    };
    if (m_state != State::pending) {
        deliver();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &BackendConnection::settled, context, [connection, deliver] {
        // Disconnected before delivery, so a handler runs once even if the connection settles
        // again.
        QObject::disconnect(*connection);
        deliver();
    });
}
