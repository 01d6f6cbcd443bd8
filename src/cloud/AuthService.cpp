/*
 * Mirrors the client's signed-in user on the service's own thread and creates an anonymous account
 * when one is needed. Changes in the client are queued to setUid(), while ensureSignedIn() first
 * waits for the stored account and signs up only if there is none. setShared() has to run before
 * shared() is used.
 */
#include "AuthService.h"

#include "core/Async.h"

namespace {
AuthService *sharedService = nullptr;
}

AuthService::AuthService(AuthClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    m_uid = m_client->currentUser();
    // The client may call from any thread: the service is only touched on its own, and
    // only while it still exists.
    m_listener = m_client->addStateListener([self = QPointer<AuthService>(this)](std::optional<QString> uid) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self, [self, uid] {
                if (self)
                    self->setUid(uid);
            },
            Qt::QueuedConnection);
    });
}

AuthService &AuthService::shared()
{
    // The assertion is absent from release builds; code that may run without the services uses
    // sharedIfMade().
    Q_ASSERT_X(sharedService != nullptr, "AuthService::shared", "the cloud services are not set up");
    return *sharedService;
}

AuthService *AuthService::sharedIfMade()
{
    return sharedService;
}

void AuthService::setShared(AuthService *service)
{
    sharedService = service;
}

void AuthService::setUid(const std::optional<QString> &uid)
{
    // After a sign-in the same uid arrives twice, directly and through the queued listener; the
    // second is dropped here.
    if (uid == m_uid)
        return;
    m_uid = uid;
    Q_EMIT uidChanged();
}

QFuture<QString> AuthService::ensureSignedIn()
{
    auto promise = startedPromise<QString>();
    // The account kept from an earlier launch counts as signed in: wait until it is read.
    m_client->whenRestored(this, [this, promise] {
        if (const std::optional<QString> current = m_client->currentUser()) {
            // Set directly, since the queued listener may not have run yet and uid() must be right
            // when the promise is fulfilled.
            setUid(current);
            fulfil(*promise, *current);
            return;
        }
        whenFinished(m_client->signInAnonymously(), this, [this, promise](QFuture<QString> signIn) {
            if (const std::exception_ptr error = errorOf(signIn)) {
                reject(*promise, error);
                return;
            }
            // Calling result() needs a result to be there, so a cancelled or empty future becomes
            // an error first.
            if (signIn.isCanceled() || signIn.resultCount() == 0) {
                reject(*promise, std::make_exception_ptr(AuthError(QStringLiteral("Sign in required."))));
                return;
            }
            setUid(signIn.result());
            fulfil(*promise, signIn.result());
        });
    });
    return promise->future();
}
