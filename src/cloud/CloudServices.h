#pragma once

// The client side of the render service for the whole process, set up once at start-up
// from backend.json and torn down once at quit: the connection (with the embedded
// service when that is the configured kind), the authentication and function clients,
// the sign-in service and the network the results are downloaded with.

#include "cloud/AuthClient.h"
#include "cloud/AuthService.h"
#include "cloud/BackendConfig.h"
#include "cloud/BackendConnection.h"
#include "cloud/FunctionsClient.h"
#include "cloud/SecretStore.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>

#include <memory>

class EmbeddedService;

class CloudServices : public QObject
{
    Q_OBJECT

public:
    struct Options {
        BackendConfig config;
        std::unique_ptr<SecretStore> secrets;   // makeDefaultSecretStore() when null
        QString serviceDataDirectory;           // the embedded service's home; $XDG_DATA_HOME/velmora/service when empty
        QString resourceDirectory;              // handed to the embedded service
        bool startEmbeddedLater = false;        // the owner calls startEmbedded() when it suits it
    };

    // Configures the clients. A remote service can be called at once; the embedded one is
    // started on a worker thread and calls wait for it, so the caller is never held up.
    explicit CloudServices(Options options, QObject *parent = nullptr);
    // Stops the embedded service, cancelling what it still runs, after its start is over.
    ~CloudServices() override;

    // Starts the embedded service on a worker when that is the configured kind and it
    // was held back by startEmbeddedLater; calls made meanwhile wait for it.
    void startEmbedded();

    // The process's instance, set by whoever made it (the application, the command line,
    // a test).
    [[nodiscard]] static CloudServices &shared();
    [[nodiscard]] static bool exists();

    [[nodiscard]] const BackendConfig &config() const { return m_config; }
    [[nodiscard]] BackendConnection *connection() const { return m_connection; }
    [[nodiscard]] AuthClient *authClient() const { return m_authClient; }
    [[nodiscard]] AuthService *auth() const { return m_auth; }
    [[nodiscard]] FunctionsClient *functions() const { return m_functions; }
    [[nodiscard]] QNetworkAccessManager *downloads() const { return m_downloads; }

    [[nodiscard]] static QString defaultServiceDataDirectory();

    // The application's set-up: backend.json from the resource folder (or $VELMORA_BACKEND),
    // the desktop's secret store. A file that cannot be used leaves the embedded service.
    [[nodiscard]] static Options applicationOptions(const QString &resourceDirectory);

private:
    QString m_serviceDataDirectory;
    QString m_resourceDirectory;

    BackendConfig m_config;
    BackendConnection *m_connection = nullptr;
    AuthClient *m_authClient = nullptr;
    AuthService *m_auth = nullptr;
    FunctionsClient *m_functions = nullptr;
    QNetworkAccessManager *m_downloads = nullptr;
    std::shared_ptr<EmbeddedService> m_embedded;
    QFuture<void> m_embeddedStart;
    CloudServices *m_previousShared = nullptr;
};
