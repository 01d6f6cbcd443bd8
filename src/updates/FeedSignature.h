#pragma once

#include <QByteArray>

// Ed25519 detached signatures over the update feed's exact bytes.
namespace FeedSignature {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSecretKeyBytes = 64;
inline constexpr int kSignatureBytes = 64;

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

[[nodiscard]] KeyPair generateKeyPair();

// The 64-byte signature of message; empty when the key is not a secret key.
[[nodiscard]] QByteArray sign(const QByteArray &message, const QByteArray &secretKey);

// True only for a well-formed key and signature that match message.
[[nodiscard]] bool verify(const QByteArray &message, const QByteArray &signature,
                          const QByteArray &publicKey);

} // namespace FeedSignature
