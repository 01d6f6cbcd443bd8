/*
 * Creates Ed25519 keys, signs and verifies through libsodium. The public functions first make sure
 * the library is initialised, then check the sizes of the keys and signatures they are given,
 * because libsodium takes bare pointers and would read past a short buffer.
 */
#include "FeedSignature.h"

#include <sodium.h>

namespace FeedSignature {
namespace {

bool sodiumReady()
{
    // sodium_init is safe to call repeatedly and from several threads; it returns
    // -1 only when the library cannot work at all.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Makes no copy: the pointer holds only while data lives unchanged.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

KeyPair generateKeyPair()
{
    KeyPair pair;
    if (!sodiumReady())
        return pair;
    // Both arrays need their full size first, as libsodium writes straight into them.
    pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

QByteArray sign(const QByteArray &message, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    // The null argument is the optional output length, not needed for a signature of fixed size.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, bytes(message),
                         static_cast<unsigned long long>(message.size()), bytes(secretKey));
    return signature;
}

bool verify(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES
        || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(bytes(signature), bytes(message),
                                       static_cast<unsigned long long>(message.size()), bytes(publicKey))
           == 0;
}

} // namespace FeedSignature
