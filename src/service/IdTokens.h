#pragma once

// ID tokens of the render service: JWTs signed with Ed25519 ("alg": "EdDSA").
// The signing key lives in a file only its owner can read; every process given
// the same file issues and accepts the same tokens.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace Velmora::Service {

struct TokenClaims {
    QString uid;
    std::int64_t issuedAt = 0;
    std::int64_t expiresAt = 0;
};

enum class TokenProblem {
    malformed,       // not three Base64url parts of JSON
    wrongAlgorithm,  // not EdDSA
    badSignature,    // signed by another key, or altered
    wrongAudience,   // issued by or for another service
    expired,
};

class IdTokenSigner
{
public:
    static constexpr std::int64_t kLifetimeSeconds = 3600;

    // Loads the key from keyFile, creating it (mode 0600) when the file does not
    // exist. Throws std::runtime_error when it cannot be read or written.
    static IdTokenSigner fromKeyFile(const QString &keyFile, const QString &issuer);
    // A key that lives only in memory (tests, throw-away services).
    static IdTokenSigner withNewKey(const QString &issuer);

    [[nodiscard]] QString issue(const QString &uid, std::int64_t now) const;
    // The claims of a token this service issued and that is still valid at `now`.
    [[nodiscard]] std::optional<TokenClaims> verify(const QString &token, std::int64_t now,
                                                    TokenProblem *problem = nullptr) const;

    [[nodiscard]] const QString &issuer() const { return m_issuer; }

private:
    IdTokenSigner(QByteArray secretKey, QString issuer);

    QByteArray m_secretKey; // libsodium's 64-byte Ed25519 secret key (seed + public key)
    QByteArray m_publicKey;
    QString m_issuer;
};

// 256 random bits as Base64url text, and the hash the store keeps instead of it.
[[nodiscard]] QString newRefreshToken();
[[nodiscard]] QByteArray refreshTokenHash(const QString &token);
// n random bytes as lowercase hex.
[[nodiscard]] QString randomHex(int bytes);
// Compares without leaking through timing where the two first differ.
[[nodiscard]] bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace Velmora::Service
