#pragma once

#include "cloud/BackendConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Whether the render service can be reached yet. A remote service is ready at once; the
// embedded one becomes ready once it listens, which the window never waits for: calls
// made before then wait here instead. Bound to the main thread.
class BackendConnection : public QObject
{
    Q_OBJECT

public:
    enum class State { pending, ready, failed };

    explicit BackendConnection(QString accountKey, QObject *parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const QString &accountKey() const { return m_accountKey; }
    [[nodiscard]] const BackendEndpoints &endpoints() const { return m_endpoints; }
    [[nodiscard]] const QString &failure() const { return m_failure; }

    void setReady(const BackendEndpoints &endpoints);
    // The service could not be started; every waiting and later call fails with `message`.
    void setFailed(const QString &message);

    // Calls `handler` on the main thread once the service is ready (with its endpoints) or
    // has failed (with nothing and the reason): at once when that is already known.
    void whenReady(QObject *context,
                   std::function<void(std::optional<BackendEndpoints>, const QString &failure)> handler);

Q_SIGNALS:
    void settled();

private:
    QString m_accountKey;
    State m_state = State::pending;
    BackendEndpoints m_endpoints;
    QString m_failure;
};
