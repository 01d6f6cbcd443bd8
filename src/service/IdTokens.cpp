/*
 * Signs and checks Ed25519 JSON web tokens, and makes random refresh tokens and their hashes.
 * Signing and checking both ask one key ring, shared by copies of a signer; it compares the key
 * file's stamp with the last one seen and parses the file again when they differ, so a rotation by
 * another process takes effect at the next call. Creating and rotating keys go through a second
 * file that takes the final name once it is complete. libsodium must be initialised before keys or
 * random bytes are made, so the functions that make them see to that first.
 */
#include "IdTokens.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sodium.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include <unistd.h>

namespace Velmora::Service {

namespace {

// JWT parts use the URL alphabet without padding: a 64-byte signature takes 86 characters instead
// of 88.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// May be called repeatedly: sodium_init returns 1 when the library is already running, so only a
// negative result is a failure.
void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
}

// The public half is copied out of the secret key, which is why the key file needs no field for
// it. libsodium reads a fixed 64 bytes here, so the length must be checked beforehand, as
// parseKeys does.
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

struct SigningKey {
    QByteArray secretKey; // libsodium's 64-byte Ed25519 secret key (seed + public key)
    QByteArray publicKey;
    // First second at which the key may sign; it plays no part in verifying.
    std::int64_t notBefore = 0;
    QString id; // "kid" in the token header
};

SigningKey makeKey(const QByteArray &secretKey, std::int64_t notBefore)
{
    SigningKey key{secretKey, publicKeyOf(secretKey), notBefore, {}};
    // Derived from the key instead of stored: the first 8 public-key bytes give 16 hex digits, so
    // processes reading the same file arrive at the same id.
    key.id = QString::fromLatin1(key.publicKey.left(8).toHex());
    return key;
}

// Throws std::runtime_error naming the file (never a key) when a line is not a key.
std::vector<SigningKey> parseKeys(const QByteArray &text, const QString &keyFile)
{
    std::vector<SigningKey> keys;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // simplified turns tabs and runs of spaces into single spaces. A lone key gets notBefore
        // 0; a key followed by 5000 starts signing at second 5000.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QByteArray secretKey = QByteArray::fromBase64(fields[0]);
        bool timeOk = true;
        const std::int64_t notBefore = fields.size() > 1 ? fields[1].toLongLong(&timeOk) : 0;
        // The Base64 decoder skips characters it does not know, so the decoded size is checked as
        // well. One bad line rejects the whole file: callers get a complete list or an exception.
        if (secretKey.size() != crypto_sign_SECRETKEYBYTES || !timeOk || fields.size() > 2)
            throw std::runtime_error("the signing key file " + keyFile.toStdString() + " holds a line that is not an Ed25519 key");
        keys.push_back(makeKey(secretKey, notBefore));
    }
    // signingKey relies on at least one key, since it dereferences the result of min_element.
    if (keys.empty())
        throw std::runtime_error("the signing key file " + keyFile.toStdString() + " holds no key");
    return keys;
}

QByteArray formatKeys(const std::vector<SigningKey> &keys)
{
    QByteArray text;
    for (const auto &key : keys)
        text += key.secretKey.toBase64() + ' ' + QByteArray::number(qlonglong(key.notBefore)) + '\n';
    return text;
}

// Tells one version of the file from the next: replacing it by rename brings another inode, an
// edit in place another size or modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp &) const = default;
};

// Nothing when stat fails, for example while the file is missing; refresh then leaves the loaded
// keys in use.
std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, std::int64_t(info.st_size),
                     std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

QByteArray readKeyFile(const QString &keyFile)
{
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the signing key " + keyFile.toStdString());
    return file.readAll();
}

} // namespace

// The keys of one file (or of memory only), re-read whenever the file changes.
struct IdTokenSigner::KeyRing {
    QString path; // empty: the keys live in memory only
    std::mutex mutex;
    std::optional<FileStamp> stamp;
    std::vector<SigningKey> keys;

    // Call with the mutex held. The stamp is taken before the file is read, so a write landing in
    // between leaves an outdated stamp behind and the next call reads again.
    void refresh()
    {
        if (path.isEmpty())
            return;
        const auto now = stampOf(path);
        if (!now || now == stamp)
            return;
        try {
            keys = parseKeys(readKeyFile(path), path);
            stamp = now;
        } catch (const std::exception &error) {
            // Half-copied or damaged: keep the keys we have and say so once.
            if (stamp != now)
                std::fprintf(stderr, "velmora-server: %s; keeping the keys read before\n", error.what());
            // The damaged version's stamp is remembered too; otherwise each call would parse and
            // report the same file again.
            stamp = now;
        }
    }

    // The newest key whose time has come; the earliest when none has come yet.
    SigningKey signingKey(std::int64_t now)
    {
        std::lock_guard lock(mutex);
        refresh();
        const SigningKey *chosen = nullptr;
        // With keys starting at 0, 5000 and 9000 and now at 6000, the loop takes 0, then 5000, and
        // passes over 9000. On equal starts, >= lets the later line win.
        for (const auto &key : keys)
            if (key.notBefore <= now && (!chosen || key.notBefore >= chosen->notBefore))
                chosen = &key;
        if (!chosen)
            chosen = &*std::min_element(keys.begin(), keys.end(),
                                        [](const auto &a, const auto &b) { return a.notBefore < b.notBefore; });
        // Returned as a copy, because another thread's refresh may replace the vector once the
        // lock is released.
        return *chosen;
    }

    // An empty id selects every key and an unknown id none, which verify reports as a bad
    // signature. Start times are ignored, so a process whose clock runs behind still accepts
    // tokens of a key it would not sign with yet.
    std::vector<QByteArray> verifyingKeys(const QString &keyId)
    {
        std::lock_guard lock(mutex);
        refresh();
        std::vector<QByteArray> found;
        for (const auto &key : keys)
            if (keyId.isEmpty() || key.id == keyId)
                found.push_back(key.publicKey);
        return found;
    }
};

IdTokenSigner::IdTokenSigner(std::shared_ptr<KeyRing> keys, QString issuer)
    : m_keys(std::move(keys)), m_issuer(std::move(issuer))
{
}

// The ring's path stays empty, so refresh does nothing and this one key, usable from second 0, is
// kept as long as the ring.
IdTokenSigner IdTokenSigner::withNewKey(const QString &issuer)
{
    auto ring = std::make_shared<KeyRing>();
    ring->keys.push_back(makeKey(newSecretKey(), 0));
    return IdTokenSigner(std::move(ring), issuer);
}

IdTokenSigner IdTokenSigner::fromKeyFile(const QString &keyFile, const QString &issuer)
{
    ensureSodium();
    const auto load = [&]() {
        auto ring = std::make_shared<KeyRing>();
        ring->path = keyFile;
        ring->stamp = stampOf(keyFile);
        // A damaged file throws to the caller here, as there are no earlier keys to fall back on.
        ring->keys = parseKeys(readKeyFile(keyFile), keyFile);
        return IdTokenSigner(std::move(ring), issuer);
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
        // Narrowed while the file is still empty, before key text goes in.
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray text = formatKeys({makeKey(newSecretKey(), 0)});
        // The text must reach the disk before the file gets its final name; otherwise a crash
        // could leave a key file without its key.
        if (out.write(text) != text.size() || !out.flush() || ::fsync(out.handle()) != 0) {
            out.remove();
            throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
        }
    }
    // link fails when the name exists, whereas rename would replace a key that another process may
    // already be signing with.
    const int linked = ::link(QFile::encodeName(draft).constData(), QFile::encodeName(keyFile).constData());
    // Saved at once, because removing the draft may change errno.
    const int linkError = errno;
    QFile::remove(draft);
    // EEXIST means another process linked first: load then reads its key, and the one drafted here
    // is dropped.
    if (linked != 0 && linkError != EEXIST)
        throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
    return load();
}

// The new key is written ahead of its use, so running processes can verify with it before the
// first token it signs arrives. The key with the latest start is not retired, as no other starts
// after it.
int IdTokenSigner::rotateKeyFile(const QString &keyFile, std::int64_t now, std::int64_t delaySeconds)
{
    ensureSodium();
    std::vector<SigningKey> keys;
    if (QFile::exists(keyFile))
        keys = parseKeys(readKeyFile(keyFile), keyFile);
    std::vector<SigningKey> kept;
    for (const auto &key : keys) {
        // Replaced by a newer key that has signed for a whole token lifetime: every
        // token this one signed has expired.
        const bool retired = std::any_of(keys.begin(), keys.end(), [&](const SigningKey &other) {
            // With keys starting at 0 and 10000, the first is kept at 13599 and dropped at 13600,
            // when the last token it could have signed runs out.
            return other.notBefore > key.notBefore && other.notBefore + kLifetimeSeconds <= now;
        });
        if (!retired)
            kept.push_back(key);
    }
    // Without earlier keys nothing else could sign during the delay, so the first key starts at
    // now.
    kept.push_back(makeKey(newSecretKey(), keys.empty() ? now : now + delaySeconds));
    QDir().mkpath(QFileInfo(keyFile).absolutePath());
    QSaveFile out(keyFile);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The result needs no check here: QSaveFile remembers a failed write and commit then returns
    // false, leaving the old file in place.
    out.write(formatKeys(kept));
    if (!out.commit())
        throw std::runtime_error("cannot write the signing key " + keyFile.toStdString());
    return int(kept.size());
}

QString IdTokenSigner::issue(const QString &uid, std::int64_t now) const
{
    // One copy of the key supplies both the kid and the signature, so a rotation in between cannot
    // make them disagree.
    const SigningKey key = m_keys->signingKey(now);
    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("EdDSA")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")},
                             {QStringLiteral("kid"), key.id}};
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
                         reinterpret_cast<const unsigned char *>(key.secretKey.constData()));
    return QString::fromLatin1(signingInput + '.' + signature.toBase64(kBase64Url));
}

// Claims are judged after the signature holds, so wrongAudience and expired are reported only for
// tokens signed by a listed key.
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
    // Text that is not a JSON object gives an empty object, which the next check reports as
    // malformed.
    const QJsonObject header = QJsonDocument::fromJson(*headerBytes).object();
    const QJsonObject claims = QJsonDocument::fromJson(*claimBytes).object();
    if (header.isEmpty() || claims.isEmpty())
        return fail(TokenProblem::malformed);
    // The header does not get to choose the method: any other name is refused before a key is
    // looked up.
    if (header.value(QStringLiteral("alg")).toString() != QStringLiteral("EdDSA"))
        return fail(TokenProblem::wrongAlgorithm);
    // Built from the parts as received, because encoding the parsed JSON again could change its
    // order or spacing and so break the signature.
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    bool verified = false;
    // libsodium reads a fixed 64 bytes of signature, so a shorter one must not reach it.
    if (signature.decoded.size() == crypto_sign_BYTES) {
        // Tokens from before key ids name none; every key is tried for them.
        for (const QByteArray &publicKey : m_keys->verifyingKeys(header.value(QStringLiteral("kid")).toString())) {
            verified = crypto_sign_verify_detached(
                           reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                           reinterpret_cast<const unsigned char *>(signingInput.constData()),
                           size_t(signingInput.size()), reinterpret_cast<const unsigned char *>(publicKey.constData()))
                       == 0;
            if (verified)
                break;
        }
    }
    if (!verified)
        return fail(TokenProblem::badSignature);
    if (claims.value(QStringLiteral("iss")).toString() != m_issuer
        || claims.value(QStringLiteral("aud")).toString() != audienceFor(m_issuer))
        return fail(TokenProblem::wrongAudience);
    TokenClaims result{claims.value(QStringLiteral("sub")).toString(),
                       qint64(claims.value(QStringLiteral("iat")).toDouble()),
                       qint64(claims.value(QStringLiteral("exp")).toDouble())};
    if (result.uid.isEmpty())
        return fail(TokenProblem::malformed);
    // A token issued at 1000 expires at 4600: it is accepted at 4599 and refused at 4600.
    if (result.expiresAt <= now)
        return fail(TokenProblem::expired);
    return result;
}

// 32 random bytes become 43 characters.
QString newRefreshToken()
{
    ensureSodium();
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toBase64(kBase64Url));
}

// No key or salt goes in, so the same token gives the same hash each time and can be looked up by
// it.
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
    // sodium_memcmp takes one length for both sides. Returning early reveals that the lengths
    // differ, but nothing about the content.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace Velmora::Service
