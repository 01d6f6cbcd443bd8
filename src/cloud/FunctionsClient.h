#pragma once

#include "cloud/AuthClient.h"
#include "cloud/BackendConnection.h"

#include <QException>
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>

#include <optional>

// An error of a callable function, in the function client's own domain: the numeric
// code of the status the service named, and its message.
class FunctionsError : public QException
{
public:
    static constexpr int kCancelled = 1;
    static constexpr int kDeadlineExceeded = 4;
    static constexpr int kInternal = 13;
    static constexpr int kUnavailable = 14;
    static constexpr int kUnauthenticated = 16;

    FunctionsError(int code, QString message)
        : m_code(code)
        , m_message(std::move(message))
    {
    }
    [[nodiscard]] int code() const { return m_code; }
    // What the user is shown for this error.
    [[nodiscard]] const QString &localizedDescription() const { return m_message; }

    void raise() const override { throw *this; }
    [[nodiscard]] FunctionsError *clone() const override { return new FunctionsError(*this); }
    [[nodiscard]] const char *what() const noexcept override { return "callable function failed"; }

    // The code of a status name ("UNAUTHENTICATED" is 16); nothing for unknown names.
    [[nodiscard]] static std::optional<int> codeOf(const QString &status);

private:
    int m_code;
    QString m_message;
};

// Calls the service's callable functions with the signed-in user's ID token. A reply of
// UNAUTHENTICATED is answered by one token refresh and one more call, nothing else is
// retried. Bound to the main thread.
class FunctionsClient : public QObject
{
    Q_OBJECT

public:
    FunctionsClient(BackendConnection *connection, AuthClient *auth, QObject *parent = nullptr);

    // Closes the connections kept open for the next call.
    void closeIdleConnections() { m_network.clearConnectionCache(); }

    // The body of a call: {"data": payload}, compact. Safe on any thread, so that a large
    // payload is serialised off the GUI thread.
    [[nodiscard]] static QByteArray encodeCall(const QJsonObject &payload);

    // Calls the function "generate" with an encoded body; the function's result value.
    // Fails with FunctionsError; cancelling the future aborts the call.
    [[nodiscard]] QFuture<QJsonValue> call(const QByteArray &body, int timeoutMs);

private:
    void send(const std::shared_ptr<QPromise<QJsonValue>> &promise, const QByteArray &body, int timeoutMs,
              bool refreshed);

    BackendConnection *m_connection;
    AuthClient *m_auth;
    QNetworkAccessManager m_network;
};
