/*
 * Signs in anonymously over HTTP, holds one session in memory and hands out its ID token,
 * refreshed when it nears its end. The constructor starts reading the stored account; idToken()
 * waits for that read through whenRestored(), then answers from the session or joins the callers
 * waiting on a shared refresh. Sign-up and refresh both go through post(), and a complete reply
 * reaches adoptSession(), which stores the account before anyone is told of it. The userChanged
 * signal marks the end of the restore as well as a new or lost session, so its receivers must
 * check which state they are in.
 */
#include "AuthClient.h"

#include "core/Async.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace {

// A token this close to its end is refreshed before it is used.
constexpr qint64 kRefreshMarginSeconds = 300;

// Codes are matched exactly; one without its own sentence is quoted, so "EMAIL_EXISTS" gives
// "Sign-in failed (EMAIL_EXISTS).".
QString describeServiceCode(const QString &code)
{
    if (code == QLatin1String("INVALID_API_KEY"))
        return QStringLiteral("The render service refused the application's key.");
    if (code == QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER"))
        return QStringLiteral("Too many sign-in attempts. Try again later.");
    if (code == QLatin1String("USER_DISABLED"))
        return QStringLiteral("This account has been disabled.");
    if (code == QLatin1String("INVALID_REFRESH_TOKEN") || code == QLatin1String("TOKEN_EXPIRED"))
        return QStringLiteral("The sign-in has expired.");
    return QStringLiteral("Sign-in failed (%1).").arg(code);
}

// The account as it is kept between launches: the uid and the refresh token only.
QByteArray encodeStoredAccount(const QString &uid, const QString &refreshToken)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("refreshToken"), refreshToken}})
        .toJson(QJsonDocument::Compact);
}

int expiresInSeconds(const QJsonValue &value)
{
    // The lifetime may come as text or as a number: "1800" and 1800 both give 1800. A missing,
    // unreadable, zero or negative value counts as one hour.
    const int seconds = value.isString() ? value.toString().toInt() : value.toInt();
    return seconds > 0 ? seconds : 3600;
}

} // namespace

AuthClient::AuthClient(BackendConnection *connection, std::unique_ptr<SecretStore> store, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_store(std::move(store))
{
    // The answer may come after the client is destroyed, so the callback holds a guarded pointer
    // instead of a bare `this`.
    m_store->read(m_connection->accountKey(), [self = QPointer<AuthClient>(this)](std::optional<QByteArray> secret) {
        if (self)
            self->restore(secret);
    });
}

AuthClient::~AuthClient()
{
    // Unanswered callers get an error, not a future that never finishes. The list is emptied
    // before the loop, so a continuation cannot change the vector being walked.
    for (const auto &waiter : std::exchange(m_tokenWaiters, {}))
        reject(*waiter, std::make_exception_ptr(AuthError(QStringLiteral("The application is closing."))));
}

std::optional<QString> AuthClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->uid;
}

void AuthClient::restore(const std::optional<QByteArray> &secret)
{
    if (m_restored)
        return;
    // Set before the signal below, because handlers queued by whenRestored() ignore userChanged
    // until this is true.
    m_restored = true;
    // A sign-in that completed during the read wins over the stored account. Unreadable JSON
    // yields an empty object, hence empty strings and no session.
    if (secret && !m_session) {
        const QJsonObject stored = QJsonDocument::fromJson(*secret).object();
        const QString uid = stored.value(QStringLiteral("uid")).toString();
        const QString refreshToken = stored.value(QStringLiteral("refreshToken")).toString();
        // Only the uid and refresh token are kept between launches; with the ID token empty, the
        // first idToken() call has to refresh.
        if (!uid.isEmpty() && !refreshToken.isEmpty())
            m_session = Session{uid, refreshToken, {}, {}};
    }
    if (m_session)
        setUser(m_session->uid);
    Q_EMIT userChanged(); // also wakes whoever waits for the restore
}

// Runs the handler inside this call when the restore is already over, otherwise once, later, and
// not at all if `context` is destroyed first.
void AuthClient::whenRestored(QObject *context, std::function<void()> handler)
{
    if (m_restored) {
        handler();
        return;
    }
    // The lambda needs its own connection to disconnect itself, but that exists only after
    // connect() returns; the shared pointer is filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &AuthClient::userChanged, context, [this, connection, handler] {
        // A sign-in that finishes before the store has answered also emits userChanged; keep
        // waiting in that case.
        if (!m_restored)
            return;
        // Disconnected first, since the handler may itself lead to another userChanged and would
        // then run twice.
        QObject::disconnect(*connection);
        handler();
    });
}

// Returns the listener's number, counted from 1. The current user is not reported on registration,
// so a caller reads currentUser() itself.
int AuthClient::addStateListener(Listener listener)
{
    m_listeners.push_back(std::move(listener));
    return int(m_listeners.size());
}

void AuthClient::setUser(std::optional<QString> uid)
{
    // Compares with the last user reported, not with the session, so a token refresh for the same
    // uid does not call the listeners.
    if (uid == m_reportedUser)
        return;
    m_reportedUser = uid;
    for (const Listener &listener : m_listeners)
        listener(uid);
}

void AuthClient::adoptSession(Session session)
{
    // The session is in place before listeners and signal receivers run, so currentUser() already
    // gives them the new user.
    m_session = std::move(session);
    persist();
    setUser(m_session->uid);
    Q_EMIT userChanged();
}

// Also deletes the stored account, otherwise the next launch would restore the one the service has
// just refused.
void AuthClient::signOut()
{
    m_session.reset();
    m_store->remove(m_connection->accountKey());
    setUser(std::nullopt);
    Q_EMIT userChanged();
}

void AuthClient::persist()
{
    if (!m_session)
        return;
    m_store->write(m_connection->accountKey(), encodeStoredAccount(m_session->uid, m_session->refreshToken),
                   [self = QPointer<AuthClient>(this)](const QString &where) {
                       if (self)
                           self->m_storedIn = where;
                   });
}

// `done` gets either the reply object with a null error or an empty object with an AuthError.
void AuthClient::post(std::function<QUrl(const BackendEndpoints &)> endpoint, QByteArray contentType,
                      QByteArray body, std::function<void(const QJsonObject &, std::exception_ptr)> done)
{
    m_connection->whenReady(this, [this, endpoint, contentType, body,
                                   done](std::optional<BackendEndpoints> endpoints, const QString &failure) {
        if (!endpoints) {
            done({}, std::make_exception_ptr(AuthError(failure)));
            return;
        }
        // The address is asked for only here, because the endpoints are not known until the
        // connection is ready.
        QUrl url = endpoint(*endpoints);
        // Starting from the URL's own query keeps parameters that a configured address already
        // carries.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("key"), endpoints->apiKey);
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        request.setTransferTimeout(60000);
        QNetworkReply *reply = m_network.post(request, body);
        connect(reply, &QNetworkReply::finished, this, [reply, done] {
            reply->deleteLater();
            // Parsed for failures too: the service puts its code in the body, as in {"error":
            // {"message": "USER_DISABLED"}}.
            const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
            // Zero means that no HTTP response arrived, which separates transport failures from
            // refusals below.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 200 && reply->error() == QNetworkReply::NoError) {
                done(object, nullptr);
                return;
            }
            const QString code =
                object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
            if (status != 0 && !code.isEmpty()) {
                done({}, std::make_exception_ptr(AuthError(describeServiceCode(code), code)));
                return;
            }
            // A 503 with an HTML body has no code and is reported by its status; a refused
            // connection has status 0 and is reported in the network layer's words.
            const QString reason = status != 0 ? QStringLiteral("The sign-in service replied with HTTP status %1.").arg(status)
                                               : reply->errorString();
            done({}, std::make_exception_ptr(AuthError(reason)));
        });
    });
}

QFuture<QString> AuthClient::signInAnonymously()
{
    auto promise = startedPromise<QString>();
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("returnSecureToken"), true}})
                                .toJson(QJsonDocument::Compact);
    post([](const BackendEndpoints &endpoints) { return endpoints.signUpUrl; }, "application/json", body,
         [this, promise](const QJsonObject &reply, std::exception_ptr error) {
             if (error) {
                 reject(*promise, error);
                 return;
             }
             Session session;
             session.uid = reply.value(QStringLiteral("localId")).toString();
             session.refreshToken = reply.value(QStringLiteral("refreshToken")).toString();
             session.idToken = reply.value(QStringLiteral("idToken")).toString();
             session.idTokenExpiry = QDateTime::currentDateTimeUtc().addSecs(
                 expiresInSeconds(reply.value(QStringLiteral("expiresIn"))));
             // Checked before adopting, so an incomplete reply leaves the current session and the
             // stored account untouched.
             if (session.uid.isEmpty() || session.refreshToken.isEmpty() || session.idToken.isEmpty()) {
                 reject(*promise, std::make_exception_ptr(
                                      AuthError(QStringLiteral("The sign-in service sent an incomplete reply."))));
                 return;
             }
             // Adopted before the promise is fulfilled, so the caller's continuation finds
             // currentUser() set. A copy is passed, which leaves `session.uid` usable on the next
             // line.
             adoptSession(session);
             fulfil(*promise, session.uid);
         });
    return promise->future();
}

QFuture<QString> AuthClient::idToken(bool forceRefresh)
{
    auto promise = startedPromise<QString>();
    whenRestored(this, [this, promise, forceRefresh] {
        if (!m_session) {
            reject(*promise, std::make_exception_ptr(AuthError(QStringLiteral("Sign in required."))));
            return;
        }
        // With 301 seconds left the token is handed out as it is; with 300 or fewer it is
        // refreshed.
        const bool fresh = !m_session->idToken.isEmpty()
                           && QDateTime::currentDateTimeUtc().secsTo(m_session->idTokenExpiry) > kRefreshMarginSeconds;
        if (fresh && !forceRefresh) {
            fulfil(*promise, m_session->idToken);
            return;
        }
        // Queued before refresh() is called, so the promise is in the list however soon the
        // refresh ends.
        m_tokenWaiters.push_back(promise);
        refresh();
    });
    return promise->future();
}

// Needs a session, which idToken() has checked; the refresh token is read from it without a
// further test.
void AuthClient::refresh()
{
    if (m_refreshing)
        return; // the refresh in flight answers every waiter
    m_refreshing = true;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), m_session->refreshToken);
    // The uid is captured now as the fallback for a reply without a "user_id".
    post([](const BackendEndpoints &endpoints) { return endpoints.refreshUrl; },
         "application/x-www-form-urlencoded", form.toString(QUrl::FullyEncoded).toUtf8(),
         [this, uid = m_session->uid](const QJsonObject &reply, std::exception_ptr error) {
             if (error) {
                 try {
                     // Rethrowing is the way to get the AuthError, and with it the service code,
                     // back out of an exception_ptr.
                     std::rethrow_exception(error);
                 } catch (const AuthError &authError) {
                     // The account itself is gone: sign out, so that the next call signs up anew.
                     const QString code = authError.serviceCode();
                     // Other failures, such as a timeout or a 503, keep the account, so a later
                     // call can try the same refresh token again.
                     if (code == QLatin1String("INVALID_REFRESH_TOKEN") || code == QLatin1String("TOKEN_EXPIRED")
                         || code == QLatin1String("USER_DISABLED"))
                         signOut();
                 } catch (...) {
                 }
                 finishRefresh(error);
                 return;
             }
             Session session;
             session.uid = reply.value(QStringLiteral("user_id")).toString(uid);
             session.refreshToken = reply.value(QStringLiteral("refresh_token")).toString();
             session.idToken = reply.value(QStringLiteral("id_token")).toString();
             session.idTokenExpiry = QDateTime::currentDateTimeUtc().addSecs(
                 expiresInSeconds(reply.value(QStringLiteral("expires_in"))));
             if (session.refreshToken.isEmpty() || session.idToken.isEmpty()) {
                 finishRefresh(std::make_exception_ptr(
                     AuthError(QStringLiteral("The sign-in service sent an incomplete reply."))));
                 return;
             }
             // The refresh token rotates on every use: the new one replaces the stored one.
             adoptSession(session);
             // Comes after adoptSession(), because the waiters are given the ID token found in the
             // session.
             finishRefresh(nullptr);
         });
}

void AuthClient::finishRefresh(std::exception_ptr error)
{
    // Cleared before the waiters are answered: a continuation that calls idToken() can then start
    // a new refresh, and its promise goes into the emptied list, not the one being walked.
    m_refreshing = false;
    for (const auto &waiter : std::exchange(m_tokenWaiters, {})) {
        if (error || !m_session)
            reject(*waiter, error ? error : std::make_exception_ptr(AuthError(QStringLiteral("Sign in required."))));
        else
            fulfil(*waiter, m_session->idToken);
    }
}
