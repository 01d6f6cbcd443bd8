/*
 * Posts one encoded call to the render service and turns the reply into a future's value or a
 * FunctionsError. call() creates the promise and send() carries it through three asynchronous
 * steps: the ID token, the service's endpoints, then the HTTP reply. The lambdas share ownership
 * of the promise, so it outlives call() itself. A reply named UNAUTHENTICATED can lead back into
 * send() once, with the same promise and body, so the caller sees a single future throughout.
 */
#include "FunctionsClient.h"

#include "core/Async.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>

#include <array>
#include <utility>

namespace {

// The codes are not contiguous (14 is followed by 16), so search by pair and never use a code as
// an index.
constexpr std::array<std::pair<int, const char *>, 16> kStatusCodes{{
    {0, "OK"},
    {1, "CANCELLED"},
    {2, "UNKNOWN"},
    {3, "INVALID_ARGUMENT"},
    {4, "DEADLINE_EXCEEDED"},
    {5, "NOT_FOUND"},
    {6, "ALREADY_EXISTS"},
    {7, "PERMISSION_DENIED"},
    {8, "RESOURCE_EXHAUSTED"},
    {9, "FAILED_PRECONDITION"},
    {10, "ABORTED"},
    {11, "OUT_OF_RANGE"},
    {12, "UNIMPLEMENTED"},
    {13, "INTERNAL"},
    {14, "UNAVAILABLE"},
    {16, "UNAUTHENTICATED"},
}};

// What a reply that is not a result means, in the function client's domain.
FunctionsError errorFromReply(QNetworkReply *reply, const QByteArray &body)
{
    // Without an HTTP response the attribute is unset and converts to 0, which separates network
    // failures from answers of the service.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        if (reply->error() == QNetworkReply::TimeoutError)
            return {FunctionsError::kDeadlineExceeded, QStringLiteral("The render service did not answer in time.")};
        return {FunctionsError::kUnavailable, reply->errorString()};
    }
    // A body that is not JSON, or lacks these objects, gives an empty name here instead of
    // failing. An HTML page sent with status 502 therefore ends below as kInternal with "HTTP
    // status 502".
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    const QString name = error.value(QStringLiteral("status")).toString();
    const std::optional<int> code = FunctionsError::codeOf(name);
    // "OK" inside an error reply contradicts itself, so it is handled like an unknown name.
    if (!code || *code == 0)
        return {FunctionsError::kInternal, QStringLiteral("The render service replied with HTTP status %1.").arg(status)};
    QString message = error.value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        message = name;
    return {*code, message};
}

} // namespace

std::optional<int> FunctionsError::codeOf(const QString &status)
{
    for (const auto &[code, name] : kStatusCodes) {
        if (status == QLatin1String(name))
            return code;
    }
    return std::nullopt;
}

// Both pointers are borrowed and used again on later calls, so they must outlive this client.
FunctionsClient::FunctionsClient(BackendConnection *connection, AuthClient *auth, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_auth(auth)
{
}

QByteArray FunctionsClient::encodeCall(const QJsonObject &payload)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), payload}}).toJson(QJsonDocument::Compact);
}

QFuture<QJsonValue> FunctionsClient::call(const QByteArray &body, int timeoutMs)
{
    auto promise = startedPromise<QJsonValue>();
    send(promise, body, timeoutMs, false);
    return promise->future();
}

// `refreshed` does two jobs: it asks idToken() for a fresh token and marks the second attempt,
// which may not start a third.
void FunctionsClient::send(const std::shared_ptr<QPromise<QJsonValue>> &promise, const QByteArray &body,
                           int timeoutMs, bool refreshed)
{
    // The caller's token; a call without one gets UNAUTHENTICATED from the service.
    whenFinished(m_auth->idToken(refreshed), this, [this, promise, body, timeoutMs, refreshed](QFuture<QString> token) {
        // Nothing watches for cancellation until the request is posted, so a cancel made during
        // the token wait is picked up here.
        if (promise->isCanceled()) {
            promise->finish();
            return;
        }
        // A failed token fetch has no result to take; the call then goes out without an
        // Authorization header.
        const QString idToken = token.resultCount() > 0 ? token.result() : QString();
        m_connection->whenReady(this, [this, promise, body, timeoutMs, refreshed,
                                       idToken](std::optional<BackendEndpoints> endpoints, const QString &failure) {
            if (!endpoints) {
                reject(*promise, std::make_exception_ptr(FunctionsError(FunctionsError::kUnavailable, failure)));
                return;
            }
            QNetworkRequest request(endpoints->functionUrl);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            if (!idToken.isEmpty())
                request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
            // Applies to this request alone: waiting for the token or endpoints is not counted,
            // and a resend gets the full time again.
            request.setTransferTimeout(timeoutMs);
            QNetworkReply *reply = m_network.post(request, body);
            // The reply is the context, so the watcher goes away with it. abort() makes the reply
            // finish, and the handler below then closes the promise as cancelled.
            whenCancelled(promise->future(), reply, [reply] { reply->abort(); });
            connect(reply, &QNetworkReply::finished, this, [this, reply, promise, body, timeoutMs, refreshed] {
                reply->deleteLater();
                if (promise->isCanceled()) {
                    promise->finish();
                    return;
                }
                const QByteArray replyBody = reply->readAll();
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status == 200) {
                    const QJsonDocument document = QJsonDocument::fromJson(replyBody);
                    const QJsonObject object = document.object();
                    // Tests for the key and not its value, so {"result": null} succeeds with a
                    // null value.
                    if (document.isObject() && object.contains(QStringLiteral("result"))) {
                        fulfil(*promise, object.value(QStringLiteral("result")));
                        return;
                    }
                    reject(*promise, std::make_exception_ptr(FunctionsError(
                                         FunctionsError::kInternal, QStringLiteral("Response is missing data field."))));
                    return;
                }
                const FunctionsError error = errorFromReply(reply, replyBody);
                if (error.code() == FunctionsError::kUnauthenticated && !refreshed) {
                    // Once only: a fresh token, then the same call again.
                    send(promise, body, timeoutMs, true);
                    return;
                }
                reject(*promise, std::make_exception_ptr(error));
            });
        });
    });
}
