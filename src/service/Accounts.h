#pragma once

// Anonymous accounts: sign-up, refresh-token rotation and ID-token checks.

#include "IdTokens.h"
#include "ServiceStore.h"

#include <QString>

#include <variant>

namespace Velmora::Service {

struct Session {
    QString uid;
    QString idToken;
    QString refreshToken;
    std::int64_t expiresIn = IdTokenSigner::kLifetimeSeconds;
};

// A refusal in the sign-in service's own words ("INVALID_REFRESH_TOKEN", …).
struct AccountError {
    int httpStatus = 400;
    QString message;
};

class Accounts
{
public:
    // At most signUpsPerHour sign-ups from one client address in any hour.
    Accounts(ServiceStore &store, IdTokenSigner signer, int signUpsPerHour);

    [[nodiscard]] std::variant<Session, AccountError> signUp(const QString &clientAddress, std::int64_t now);
    [[nodiscard]] std::variant<Session, AccountError> refresh(const QString &refreshToken, std::int64_t now);

    // The uid behind "Bearer <token>", or the reason it is refused (a message for
    // UNAUTHENTICATED / PERMISSION_DENIED replies).
    struct Caller {
        QString uid;
    };
    struct Refusal {
        QString status; // "UNAUTHENTICATED" or "PERMISSION_DENIED"
        QString message;
    };
    [[nodiscard]] std::variant<Caller, Refusal> authenticate(const QString &authorizationHeader, std::int64_t now);

    [[nodiscard]] const IdTokenSigner &signer() const { return m_signer; }

private:
    ServiceStore &m_store;
    IdTokenSigner m_signer;
    int m_signUpsPerHour;
};

} // namespace Velmora::Service
