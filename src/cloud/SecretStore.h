#pragma once

// Where the signed-in account (uid and refresh token) is kept between launches: the
// desktop's secret store, or where none answers, a file only the user can read.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SecretStore
{
public:
    using ReadHandler = std::function<void(std::optional<QByteArray> secret)>;
    // `where` names the store that took the secret, empty when none did.
    using WriteHandler = std::function<void(const QString &where)>;

    virtual ~SecretStore() = default;

    // The handlers run on the main thread, possibly before the call returns.
    virtual void read(const QString &key, ReadHandler done) = 0;
    virtual void write(const QString &key, const QByteArray &secret, WriteHandler done) = 0;
    virtual void remove(const QString &key) = 0;
    [[nodiscard]] virtual QString name() const = 0;
};

// One file per account under a folder, created with mode 0600 in a folder of mode 0700.
class FileSecretStore : public SecretStore
{
public:
    // $XDG_CONFIG_HOME/velmora/secrets by default.
    explicit FileSecretStore(QString folder = defaultFolder());

    void read(const QString &key, ReadHandler done) override;
    void write(const QString &key, const QByteArray &secret, WriteHandler done) override;
    void remove(const QString &key) override;
    [[nodiscard]] QString name() const override;

    [[nodiscard]] QString pathFor(const QString &key) const;
    [[nodiscard]] static QString defaultFolder();

    // Synchronous forms, for the fallback store.
    [[nodiscard]] std::optional<QByteArray> readNow(const QString &key) const;
    [[nodiscard]] bool writeNow(const QString &key, const QByteArray &secret) const;

private:
    QString m_folder;
};

// The desktop's secret store through QtKeychain (Secret Service, KWallet).
class KeychainSecretStore : public SecretStore
{
public:
    // A store that does not answer within `timeoutMs` counts as absent.
    explicit KeychainSecretStore(QString service = QStringLiteral("Velmora"), int timeoutMs = 3000);

    void read(const QString &key, ReadHandler done) override;
    void write(const QString &key, const QByteArray &secret, WriteHandler done) override;
    void remove(const QString &key) override;
    [[nodiscard]] QString name() const override;

    // Reports whether the store answered at all (false: no secret store on this desktop).
    void readReporting(const QString &key, std::function<void(bool answered, std::optional<QByteArray>)> done);
    void writeReporting(const QString &key, const QByteArray &secret, std::function<void(bool stored)> done);

private:
    QString m_service;
    int m_timeoutMs;
};

// The secret store first; the file where the secret store does not answer.
class FallbackSecretStore : public SecretStore
{
public:
    FallbackSecretStore(std::unique_ptr<KeychainSecretStore> keychain, std::unique_ptr<FileSecretStore> file);

    void read(const QString &key, ReadHandler done) override;
    void write(const QString &key, const QByteArray &secret, WriteHandler done) override;
    void remove(const QString &key) override;
    [[nodiscard]] QString name() const override;

private:
    std::shared_ptr<KeychainSecretStore> m_keychain;
    std::shared_ptr<FileSecretStore> m_file;
};

// The application's store: the secret store with the file as fallback.
[[nodiscard]] std::unique_ptr<SecretStore> makeDefaultSecretStore();
