/*
 * Runs the render service inside the application when the build includes it; otherwise start()
 * fails with a message and baseUrl() stays empty. The key is made at construction, start() hands
 * it to the service, and the address is read afterwards. stop() cancels running jobs and also runs
 * from the destructor.
 */
#include "EmbeddedService.h"

#include <QByteArray>
#include <QDir>
#include <QRandomGenerator>

#ifdef VELMORA_HAVE_RENDER_SERVICE
#include "service/RenderService.h"
#endif

namespace {

QString randomKey()
{
    // 32 bytes are filled as eight 32-bit words, so the size must stay a multiple of four. As
    // unpadded Base64 they give 43 characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

struct EmbeddedService::Impl {
    QString dataDirectory;
    QString resourceDirectory;
#ifdef VELMORA_HAVE_RENDER_SERVICE
    std::unique_ptr<Velmora::Service::RenderService> service;
#endif
};

EmbeddedService::EmbeddedService(QString dataDirectory, QString resourceDirectory)
    : d(std::make_unique<Impl>())
    , m_apiKey(randomKey())
{
    d->dataDirectory = std::move(dataDirectory);
    d->resourceDirectory = std::move(resourceDirectory);
}

EmbeddedService::~EmbeddedService()
{
    stop();
}

bool EmbeddedService::available()
{
#ifdef VELMORA_HAVE_RENDER_SERVICE
    return true;
#else
    return false;
#endif
}

bool EmbeddedService::start(QString *error)
{
#ifdef VELMORA_HAVE_RENDER_SERVICE
    QDir().mkpath(d->dataDirectory);
    Velmora::Service::ServiceConfig config;
    config.listenAddress = QStringLiteral("127.0.0.1");
    // Port 0 asks the system for a free port, so the address is known only once start() has
    // returned.
    config.port = 0;
    config.dataDirectory = d->dataDirectory;
    config.apiKey = m_apiKey;
    config.resourceDirectory = d->resourceDirectory;
    config.logRequests = false;
    // Quitting stops the service at once instead of waiting out the window's idle connection.
    config.keepConnectionsOpen = false;
    d->service = std::make_unique<Velmora::Service::RenderService>(config);
    return d->service->start(error);
#else
    if (error != nullptr)
        *error = QStringLiteral("This build of Velmora has no built-in render service; choose a remote one in backend.json.");
    return false;
#endif
}

void EmbeddedService::stop()
{
#ifdef VELMORA_HAVE_RENDER_SERVICE
    // The service object is kept after stopping, so an explicit stop() is followed by a second one
    // from the destructor.
    if (d->service)
        d->service->stop(Velmora::Service::StopMode::cancelRunning);
#endif
}

QUrl EmbeddedService::baseUrl() const
{
#ifdef VELMORA_HAVE_RENDER_SERVICE
    if (d->service)
        return QUrl(d->service->baseUrl());
#endif
    return {};
}
