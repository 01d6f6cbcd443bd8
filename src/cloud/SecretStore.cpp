/*
 * Stores secrets by key in the desktop's keychain, in owner-only files, or in the first with the
 * second as fallback. The file store works synchronously and calls its handlers before returning,
 * while the keychain store starts a job whose outcome arrives later through runJob(). The fallback
 * store uses the reporting forms of the keychain store to learn the outcome, then calls readNow()
 * or writeNow() on the file store. On reading, a secret found in the keychain wins over one in the
 * file.
 */
#include "SecretStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <utility>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A key becomes a file name that cannot leave the folder.
QString fileNameFor(const QString &key)
{
    // Keeps 32 hex digits, 128 bits of the hash. Changing the hash or the length would make files
    // already written unfindable.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32))
           + QStringLiteral(".secret");
}

} // namespace

FileSecretStore::FileSecretStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString FileSecretStore::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("velmora/secrets"));
}

QString FileSecretStore::pathFor(const QString &key) const
{
    return QDir(m_folder).filePath(fileNameFor(key));
}

std::optional<QByteArray> FileSecretStore::readNow(const QString &key) const
{
    // Any failure to open reads as "no secret"; an empty file still gives a present but empty
    // value.
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool FileSecretStore::writeNow(const QString &key, const QByteArray &secret) const
{
    if (!QDir().mkpath(m_folder))
        return false;
    // Repeated on each write, because mkpath() also succeeds for a folder that already exists with
    // wider permissions.
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The secret goes to a temporary file that replaces the real one only in commit(), so an early
    // return leaves the previous secret in place.
    QSaveFile file(pathFor(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file is made owner-only before a byte of the secret goes in.
    if (!file.setPermissions(kOwnerOnly))
        return false;
    file.write(secret);
    // Also returns false when the write above failed, which is why that result is not checked
    // separately.
    return file.commit();
}

void FileSecretStore::read(const QString &key, ReadHandler done)
{
    done(readNow(key));
}

void FileSecretStore::write(const QString &key, const QByteArray &secret, WriteHandler done)
{
    done(writeNow(key, secret) ? name() : QString());
}

void FileSecretStore::remove(const QString &key)
{
    QFile::remove(pathFor(key));
}

QString FileSecretStore::name() const
{
    return QStringLiteral("file");
}

KeychainSecretStore::KeychainSecretStore(QString service, int timeoutMs)
    : m_service(std::move(service))
    , m_timeoutMs(timeoutMs)
{
}

namespace {

// Runs a keychain job and reports once: when it finishes or when the time is up.
void runJob(QKeychain::Job *job, int timeoutMs, std::function<void(QKeychain::Job *)> finished)
{
    // Shared by both handlers below: whichever runs first sets it, and the other then does
    // nothing.
    auto reported = std::make_shared<bool>(false);
    auto *timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, job, [job, reported, finished] {
        if (std::exchange(*reported, true))
            return;
        // A null job tells the callback that the time ran out.
        finished(nullptr);
        job->deleteLater();
    });
    QObject::connect(job, &QKeychain::Job::finished, job, [job, reported, finished] {
        if (std::exchange(*reported, true))
            return;
        // The callback reads the error and data from the job, so it must run before the job is
        // released.
        finished(job);
        job->deleteLater();
    });
    // The handlers above delete the job themselves; automatic deletion would compete with them.
    job->setAutoDelete(false);
    timer->start(timeoutMs);
    job->start();
}

} // namespace

void KeychainSecretStore::readReporting(const QString &key,
                                        std::function<void(bool, std::optional<QByteArray>)> done)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // Keeps the library from storing in plain text on its own; the file store is the only
    // fallback.
    job->setInsecureFallback(false);
    runJob(job, m_timeoutMs, [done](QKeychain::Job *finished) {
        if (finished == nullptr) {
            done(false, std::nullopt);
            return;
        }
        switch (finished->error()) {
        case QKeychain::NoError:
            // The cast holds because runJob() passes back the very job created above.
            done(true, static_cast<QKeychain::ReadPasswordJob *>(finished)->binaryData());
            return;
        // A missing entry still counts as an answer, unlike a timeout or the errors under default.
        case QKeychain::EntryNotFound:
            done(true, std::nullopt);
            return;
        default:
            done(false, std::nullopt);
            return;
        }
    });
}

void KeychainSecretStore::writeReporting(const QString &key, const QByteArray &secret,
                                         std::function<void(bool)> done)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setBinaryData(secret);
    runJob(job, m_timeoutMs, [done](QKeychain::Job *finished) {
        done(finished != nullptr && finished->error() == QKeychain::NoError);
    });
}

void KeychainSecretStore::read(const QString &key, ReadHandler done)
{
    readReporting(key, [done](bool, std::optional<QByteArray> secret) { done(std::move(secret)); });
}

void KeychainSecretStore::write(const QString &key, const QByteArray &secret, WriteHandler done)
{
    writeReporting(key, secret, [done, where = name()](bool stored) { done(stored ? where : QString()); });
}

void KeychainSecretStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    job->setInsecureFallback(false);
    // The outcome is ignored, but runJob() is still needed to limit the wait and delete the job.
    runJob(job, m_timeoutMs, [](QKeychain::Job *) {});
}

QString KeychainSecretStore::name() const
{
    return QStringLiteral("secret store");
}

// The stores become shared so that a callback still pending can hold the file store after this
// object is gone.
FallbackSecretStore::FallbackSecretStore(std::unique_ptr<KeychainSecretStore> keychain,
                                         std::unique_ptr<FileSecretStore> file)
    : m_keychain(std::move(keychain))
    , m_file(std::move(file))
{
}

void FallbackSecretStore::read(const QString &key, ReadHandler done)
{
    // Captures the file store and not `this`, for the same reason.
    m_keychain->readReporting(key, [file = m_file, key, done](bool answered, std::optional<QByteArray> secret) {
        if (secret) {
            done(std::move(secret));
            return;
        }
        // Kept in the file while no secret store answered, perhaps on an earlier launch.
        Q_UNUSED(answered)
        done(file->readNow(key));
    });
}

void FallbackSecretStore::write(const QString &key, const QByteArray &secret, WriteHandler done)
{
    // The keychain's name is copied now, so the callback needs nothing from that store later.
    m_keychain->writeReporting(key, secret, [file = m_file, keychainName = m_keychain->name(), key, secret,
                                             done](bool stored) {
        if (stored) {
            file->remove(key); // one copy only, in the safer place
            done(keychainName);
            return;
        }
        done(file->writeNow(key, secret) ? file->name() : QString());
    });
}

// Either place may hold the secret, so both are cleared.
void FallbackSecretStore::remove(const QString &key)
{
    m_keychain->remove(key);
    m_file->remove(key);
}

QString FallbackSecretStore::name() const
{
    return m_keychain->name() + QStringLiteral(", else ") + m_file->name();
}

std::unique_ptr<SecretStore> makeDefaultSecretStore()
{
    return std::make_unique<FallbackSecretStore>(std::make_unique<KeychainSecretStore>(),
                                                 std::make_unique<FileSecretStore>());
}
