#pragma once

#include "cloud/BackendConnection.h"
#include "cloud/SecretStore.h"

#include <QDateTime>
#include <QException>
#include <QFuture>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A failed sign-in or token refresh, in the words the user is shown.
class AuthError : public QException
{
public:
    explicit AuthError(QString description, QString serviceCode = {})
        : m_description(std::move(description))
        , m_serviceCode(std::move(serviceCode))
    {
    }
    [[nodiscard]] const QString &description() const { return m_description; }
    // The service's own code ("INVALID_REFRESH_TOKEN", …), empty for transport failures.
    [[nodiscard]] const QString &serviceCode() const { return m_serviceCode; }

    void raise() const override { throw *this; }
    [[nodiscard]] AuthError *clone() const override { return new AuthError(*this); }
    [[nodiscard]] const char *what() const noexcept override { return "sign-in failed"; }

private:
    QString m_description;
    QString m_serviceCode;
};

// The authentication client of the render service: anonymous sign-up, the ID token that
// goes with every call (refreshed before it expires), and the account kept between
// launches in a secret store. Bound to the main thread.
class AuthClient : public QObject
{
    Q_OBJECT

public:
    using Listener = std::function<void(std::optional<QString> uid)>;

    // Starts reading the stored account at once; currentUser() knows it once restored().
    AuthClient(BackendConnection *connection, std::unique_ptr<SecretStore> store, QObject *parent = nullptr);
    ~AuthClient() override;

    [[nodiscard]] std::optional<QString> currentUser() const;
    [[nodiscard]] bool restored() const { return m_restored; }
    // Calls `handler` on the main thread once the stored account has been read.
    void whenRestored(QObject *context, std::function<void()> handler);
    // Closes the connections kept open for the next call.
    void closeIdleConnections() { m_network.clearConnectionCache(); }

    // Called, on the main thread, with the user (or none) each time the signed-in user
    // changes. Listeners stay for the life of the client.
    int addStateListener(Listener listener);

    // Creates an anonymous account and signs it in; its uid. Fails with AuthError.
    [[nodiscard]] QFuture<QString> signInAnonymously();

    // The ID token for a call, refreshed first when it is within five minutes of its end
    // or when `forceRefresh`. Fails with AuthError (also when nobody is signed in).
    [[nodiscard]] QFuture<QString> idToken(bool forceRefresh = false);

    // Which store took the account the last time it was written ("secret store", "file").
    [[nodiscard]] const QString &storedIn() const { return m_storedIn; }

Q_SIGNALS:
    void userChanged();

private:
    struct Session {
        QString uid;
        QString refreshToken;
        QString idToken;
        QDateTime idTokenExpiry;
    };

    void restore(const std::optional<QByteArray> &secret);
    void adoptSession(Session session);
    void signOut();
    void persist();
    void setUser(std::optional<QString> uid);
    void refresh();
    void finishRefresh(std::exception_ptr error);
    // POSTs to a sign-in endpoint once the service is ready; `done` gets the JSON reply
    // object or the error.
    void post(std::function<QUrl(const BackendEndpoints &)> endpoint, QByteArray contentType, QByteArray body,
              std::function<void(const QJsonObject &reply, std::exception_ptr error)> done);

    BackendConnection *m_connection;
    std::unique_ptr<SecretStore> m_store;
    QNetworkAccessManager m_network;
    bool m_restored = false;
    std::optional<Session> m_session;
    std::optional<QString> m_reportedUser;
    std::vector<Listener> m_listeners;
    // Callers waiting for the one refresh in flight.
    std::vector<std::shared_ptr<QPromise<QString>>> m_tokenWaiters;
    bool m_refreshing = false;
    QString m_storedIn;
};
