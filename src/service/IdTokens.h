#pragma once

// ID tokens of the render service: JWTs signed with Ed25519 ("alg": "EdDSA").
// The signing keys live in a file only its owner can read; every process given
// the same file issues and accepts the same tokens. The file may hold several keys,
// one per line ("<Base64 secret key> [<first second it signs>]"): every key listed
// verifies, the newest whose time has come signs, and the file is re-read when it
// changes, so keys are rotated without signing anyone out or restarting anything.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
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

    // Loads the keys from keyFile, creating it with one key (mode 0600) when the file
    // does not exist. Throws std::runtime_error when it cannot be read or written.
    static IdTokenSigner fromKeyFile(const QString &keyFile, const QString &issuer);

    // Adds a key that starts signing `delaySeconds` after `now` (at once when the file
    // has no key yet) and drops keys whose tokens have all expired: those a newer key
    // replaced more than a token's lifetime ago. Returns the number of keys kept.
    // Throws std::runtime_error.
    static int rotateKeyFile(const QString &keyFile, std::int64_t now, std::int64_t delaySeconds = kLifetimeSeconds);
    // A key that lives only in memory (tests, throw-away services).
    static IdTokenSigner withNewKey(const QString &issuer);

    [[nodiscard]] QString issue(const QString &uid, std::int64_t now) const;
    // The claims of a token this service issued and that is still valid at `now`.
    [[nodiscard]] std::optional<TokenClaims> verify(const QString &token, std::int64_t now,
                                                    TokenProblem *problem = nullptr) const;

    [[nodiscard]] const QString &issuer() const { return m_issuer; }

    struct KeyRing;

private:
    IdTokenSigner(std::shared_ptr<KeyRing> keys, QString issuer);

    std::shared_ptr<KeyRing> m_keys;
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
