#include "IdTokens.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sodium.h>

#include <cerrno>
#include <stdexcept>

#include <unistd.h>

namespace Velmora::Service {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
}

QByteArray publicKeyOf(const QByteArray &secretKey)
{
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                                 reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return publicKey;
}

QByteArray newSecretKey()
{
    ensureSodium();
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
    return secretKey;
}

QString audienceFor(const QString &issuer)
{
    return issuer;
}

} // namespace

IdTokenSigner::IdTokenSigner(QByteArray secretKey, QString issuer)
    : m_secretKey(std::move(secretKey)), m_publicKey(publicKeyOf(m_secretKey)), m_issuer(std::move(issuer))
{
}

IdTokenSigner IdTokenSigner::withNewKey(const QString &issuer)
{
    return IdTokenSigner(newSecretKey(), issuer);
}

IdTokenSigner IdTokenSigner::fromKeyFile(const QString &keyFile, const QString &issuer)
{
    ensureSodium();
    const auto load = [&]() {
        QFile file(keyFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the signing key " + keyFile.toStdString());
        const QByteArray secretKey = QByteArray::fromBase64(file.readAll().trimmed());
        if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
            throw std::runtime_error("the signing key " + keyFile.toStdString() + " is not an Ed25519 key");
        return IdTokenSigner(secretKey, issuer);
    };
    if (QFile::exists(keyFile))
        return load();
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    // Written whole under another name, then linked into place: of several processes
    // starting together on one shared key file, exactly one key wins and all use it.
    const QString draft = keyFile + QStringLiteral(".new-%1").arg(randomHex(8));
    {
        QFile out(draft);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray line = newSecretKey().toBase64() + '\n';
        if (out.write(line) != line.size() || !out.flush() || ::fsync(out.handle()) != 0) {
            out.remove();
            throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
        }
    }
    const int linked = ::link(QFile::encodeName(draft).constData(), QFile::encodeName(keyFile).constData());
    const int linkError = errno;
    QFile::remove(draft);
    if (linked != 0 && linkError != EEXIST)
        throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
    return load();
}

QString IdTokenSigner::issue(const QString &uid, std::int64_t now) const
{
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("EdDSA")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const QJsonObject claims{{QStringLiteral("iss"), m_issuer},
                             {QStringLiteral("aud"), audienceFor(m_issuer)},
                             {QStringLiteral("sub"), uid},
                             {QStringLiteral("iat"), qint64(now)},
                             {QStringLiteral("exp"), qint64(now + kLifetimeSeconds)}};
    const QByteArray signingInput = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(kBase64Url)
                                    + '.'
                                    + QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(signingInput.constData()),
                         size_t(signingInput.size()),
                         reinterpret_cast<const unsigned char *>(m_secretKey.constData()));
    return QString::fromLatin1(signingInput + '.' + signature.toBase64(kBase64Url));
}

std::optional<TokenClaims> IdTokenSigner::verify(const QString &token, std::int64_t now, TokenProblem *problem) const
{
    const auto fail = [problem](TokenProblem reason) -> std::optional<TokenClaims> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };
    const QByteArray text = token.toLatin1();
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 3 || token.size() > 4096)
        return fail(TokenProblem::malformed);
    const auto decode = [](const QByteArray &part) {
        return QByteArray::fromBase64Encoding(part, kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto headerBytes = decode(parts[0]);
    const auto claimBytes = decode(parts[1]);
    const auto signature = decode(parts[2]);
    if (!headerBytes || !claimBytes || !signature)
        return fail(TokenProblem::malformed);
    const QJsonObject header = QJsonDocument::fromJson(*headerBytes).object();
    const QJsonObject claims = QJsonDocument::fromJson(*claimBytes).object();
    if (header.isEmpty() || claims.isEmpty())
        return fail(TokenProblem::malformed);
    if (header.value(QStringLiteral("alg")).toString() != QStringLiteral("EdDSA"))
        return fail(TokenProblem::wrongAlgorithm);
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    if (signature.decoded.size() != crypto_sign_BYTES
        || crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(signingInput.constData()),
                                       size_t(signingInput.size()),
                                       reinterpret_cast<const unsigned char *>(m_publicKey.constData()))
               != 0)
        return fail(TokenProblem::badSignature);
    if (claims.value(QStringLiteral("iss")).toString() != m_issuer
        || claims.value(QStringLiteral("aud")).toString() != audienceFor(m_issuer))
        return fail(TokenProblem::wrongAudience);
    TokenClaims result{claims.value(QStringLiteral("sub")).toString(),
                       qint64(claims.value(QStringLiteral("iat")).toDouble()),
                       qint64(claims.value(QStringLiteral("exp")).toDouble())};
    if (result.uid.isEmpty())
        return fail(TokenProblem::malformed);
    if (result.expiresAt <= now)
        return fail(TokenProblem::expired);
    return result;
}

QString newRefreshToken()
{
    ensureSodium();
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(kBase64Url));
}

QByteArray refreshTokenHash(const QString &token)
{
    ensureSodium();
    const QByteArray text = token.toUtf8();
    QByteArray hash(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char *>(hash.data()), size_t(hash.size()),
                       reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()), nullptr, 0);
    return hash;
}

QString randomHex(int bytes)
{
    ensureSodium();
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(raw.toHex());
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace Velmora::Service
