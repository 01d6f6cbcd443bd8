#include "CloudServices.h"

#include "cloud/EmbeddedService.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {
CloudServices *sharedServices = nullptr;
}

CloudServices::CloudServices(Options options, QObject *parent)
    : QObject(parent)
    , m_config(std::move(options.config))
{
    // In this order: where the service is, then sign-in on top of it, then the calls.
    m_connection = new BackendConnection(m_config.accountKey(), this);
    m_authClient = new AuthClient(m_connection, options.secrets ? std::move(options.secrets) : makeDefaultSecretStore(),
                                  this);
    m_auth = new AuthService(m_authClient, this);
    m_functions = new FunctionsClient(m_connection, m_authClient, this);
    m_downloads = new QNetworkAccessManager(this);

    if (m_config.kind == BackendConfig::Kind::remote) {
        m_connection->setReady(m_config.remote);
    } else {
        m_serviceDataDirectory = options.serviceDataDirectory.isEmpty() ? defaultServiceDataDirectory()
                                                                         : options.serviceDataDirectory;
        m_resourceDirectory = options.resourceDirectory;
        if (!options.startEmbeddedLater)
            startEmbedded();
    }

    m_previousShared = sharedServices;
    sharedServices = this;
    AuthService::setShared(m_auth);
}

CloudServices::~CloudServices()
{
    // A start still in progress finishes first; then the service is stopped at once,
    // cancelling its running jobs rather than waiting for them.
    m_embeddedStart.waitForFinished();
    // A connection the client keeps open for its next call holds one of the service's
    // threads, waiting seconds for a request that never comes; stopping would wait
    // with it. They are closed first.
    m_authClient->closeIdleConnections();
    m_functions->closeIdleConnections();
    m_downloads->clearConnectionCache();
    if (m_embedded)
        m_embedded->stop();
    if (sharedServices == this) {
        sharedServices = m_previousShared;
        AuthService::setShared(m_previousShared != nullptr ? m_previousShared->auth() : nullptr);
    }
}

CloudServices &CloudServices::shared()
{
    Q_ASSERT_X(sharedServices != nullptr, "CloudServices::shared", "the cloud services are not set up");
    return *sharedServices;
}

bool CloudServices::exists()
{
    return sharedServices != nullptr;
}

QString CloudServices::defaultServiceDataDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("velmora/service"));
}

CloudServices::Options CloudServices::applicationOptions(const QString &resourceDirectory)
{
    Options options;
    options.config = BackendConfig::fromFile(BackendConfig::defaultPath(resourceDirectory));
    if (!options.config.error.isEmpty())
        qWarning("backend.json not used: %s", qPrintable(options.config.error));
    options.resourceDirectory = resourceDirectory;
    return options;
}

void CloudServices::startEmbedded()
{
    if (m_config.kind == BackendConfig::Kind::remote || m_embedded)
        return;
    m_embedded = std::make_shared<EmbeddedService>(m_serviceDataDirectory, m_resourceDirectory);
    struct Outcome {
        bool started = false;
        QString error;
        QUrl baseUrl;
    };
    // Opening the store and binding take a moment: never on the GUI thread.
    auto start = QtConcurrent::run([service = m_embedded] {
        Outcome outcome;
        outcome.started = service->start(&outcome.error);
        outcome.baseUrl = service->baseUrl();
        return outcome;
    });
    m_embeddedStart = QFuture<void>(start);
    start.then(this, [self = QPointer<CloudServices>(this), key = m_embedded->apiKey()](Outcome outcome) {
        if (!self)
            return;
        if (!outcome.started) {
            self->m_connection->setFailed(outcome.error.isEmpty()
                                              ? QStringLiteral("The built-in render service could not start.")
                                              : outcome.error);
            return;
        }
        self->m_connection->setReady(BackendConfig::endpointsAt(outcome.baseUrl, key));
    });
}
