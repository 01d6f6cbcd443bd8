#pragma once

#include "cloud/AuthClient.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// Keeps the application signed in to the render service, anonymously, and publishes the
// signed-in user's identifier (shown in Settings). Bound to the main thread.
class AuthService : public QObject
{
    Q_OBJECT
    // Empty while nobody is signed in.
    Q_PROPERTY(QString uid READ uidText NOTIFY uidChanged)

public:
    // Takes the client's current user at once and listens for later changes.
    explicit AuthService(AuthClient *client, QObject *parent = nullptr);

    // The application's instance, made by the start-up wiring (CloudServices).
    [[nodiscard]] static AuthService &shared();
    static void setShared(AuthService *service);
    // The application's instance, or null where the program made none.
    [[nodiscard]] static AuthService *sharedIfMade();

    [[nodiscard]] std::optional<QString> uid() const { return m_uid; }

    // Makes sure a user is signed in and gives its identifier; fails with the sign-in
    // error unchanged. Nothing is retried.
    [[nodiscard]] QFuture<QString> ensureSignedIn();

    [[nodiscard]] AuthClient *client() const { return m_client; }

Q_SIGNALS:
    void uidChanged();

private:
    void setUid(const std::optional<QString> &uid);
    [[nodiscard]] QString uidText() const { return m_uid.value_or(QString()); }

    QPointer<AuthClient> m_client;
    std::optional<QString> m_uid;
    int m_listener = 0;
};
