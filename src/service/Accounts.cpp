/*
 * Creates anonymous users, trades refresh tokens for new sessions and checks the ID tokens that
 * calls carry. The store holds users and token hashes, while the signer issues and verifies ID
 * tokens; a refresh token itself goes only to the client. Expected failures are returned as the
 * second type of each variant, and the current time is passed in by the caller.
 */
#include "Accounts.h"

#include <QUuid>

namespace Velmora::Service {

// Only a reference to the store is kept, so the store must outlive this object.
Accounts::Accounts(ServiceStore &store, IdTokenSigner signer, int signUpsPerHour)
    : m_store(store), m_signer(std::move(signer)), m_signUpsPerHour(signUpsPerHour)
{
}

std::variant<Session, AccountError> Accounts::signUp(const QString &clientAddress, std::int64_t now)
{
    // Asked before anything is created, so a refused attempt leaves neither a user nor a token
    // behind. The window is 3600 seconds.
    if (!m_store.admitSignUp(clientAddress, now, m_signUpsPerHour, 3600))
        return AccountError{400, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")};
    // 122 random bits; written without dashes like the identifiers users see elsewhere.
    const QString uid = QUuid::createUuid().toString(QUuid::Id128);
    m_store.createUser({uid, now, false});
    const QString refreshToken = newRefreshToken();
    m_store.addRefreshToken(refreshTokenHash(refreshToken), uid, now);
    return Session{uid, m_signer.issue(uid, now), refreshToken};
}

std::variant<Session, AccountError> Accounts::refresh(const QString &refreshToken, std::int64_t now)
{
    // The upper bound keeps oversized input from being hashed and looked up.
    if (refreshToken.isEmpty() || refreshToken.size() > 512)
        return AccountError{400, QStringLiteral("INVALID_REFRESH_TOKEN")};
    // The successor is made first because the store is given the old and the new hash in one call.
    // If no uid comes back, it is simply dropped.
    const QString successor = newRefreshToken();
    const auto uid = m_store.rotateRefreshToken(refreshTokenHash(refreshToken), refreshTokenHash(successor), now);
    if (!uid)
        return AccountError{400, QStringLiteral("INVALID_REFRESH_TOKEN")};
    const auto user = m_store.user(*uid);
    if (!user)
        return AccountError{400, QStringLiteral("INVALID_REFRESH_TOKEN")};
    if (user->disabled)
        return AccountError{400, QStringLiteral("USER_DISABLED")};
    return Session{*uid, m_signer.issue(*uid, now), successor};
}

std::variant<Accounts::Caller, Accounts::Refusal> Accounts::authenticate(const QString &authorizationHeader,
                                                                         std::int64_t now)
{
    static const QString kBearer = QStringLiteral("Bearer ");
    if (!authorizationHeader.startsWith(kBearer, Qt::CaseInsensitive))
        return Refusal{QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The call carries no ID token.")};
    // Starts with a definite value, so the switch below is well defined even if verify() leaves it
    // untouched.
    TokenProblem problem = TokenProblem::malformed;
    const auto claims = m_signer.verify(authorizationHeader.mid(kBearer.size()).trimmed(), now, &problem);
    if (!claims) {
        switch (problem) {
        case TokenProblem::expired:
            return Refusal{QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The ID token has expired.")};
        case TokenProblem::wrongAudience:
            return Refusal{QStringLiteral("UNAUTHENTICATED"),
                           QStringLiteral("The ID token was issued for another service.")};
        case TokenProblem::badSignature:
        case TokenProblem::wrongAlgorithm:
        case TokenProblem::malformed:
            break;
        }
        return Refusal{QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The ID token is not valid.")};
    }
    // A valid signature says nothing about the account's present state, so the user is looked up
    // on each call and disabling takes effect before the token expires.
    const auto user = m_store.user(claims->uid);
    if (!user)
        return Refusal{QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The ID token names an unknown user.")};
    // The caller is known at this point but barred, hence a different status from the refusals
    // above.
    if (user->disabled)
        return Refusal{QStringLiteral("PERMISSION_DENIED"), QStringLiteral("This account has been disabled.")};
    return Caller{claims->uid};
}

} // namespace Velmora::Service
