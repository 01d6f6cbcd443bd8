/*
 * Runs the HTTP side of a render service, its render threads, or both, depending on the configured
 * role. Starting resolves the configuration, opens the store, builds the job dispatcher, binds the
 * port and then launches a listener and a clean-up thread; a pure worker ends after the store and
 * its renderers. A render call is authenticated, read, parsed, recorded, queued, waited for on its
 * connection thread and answered with the URL of an image that a later GET fetches. Shutdown and
 * the calls meet in one mutex, which guards the stopping flag and the count of active calls.
 */
#include "RenderService.h"

#include "Accounts.h"
#include "ClientAddress.h"
#include "GeneratePayload.h"
#include "JobDispatcher.h"
#include "PeerWatch.h"
#include "PostgresJobQueue.h"
#include "PostgresStore.h"
#include "RenderWorkers.h"
#include "ResultFiles.h"
#include "SqliteStore.h"
#include "core/Resources.h"
#include "engines/LocalEngines.h"
#include "engines/ProviderEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>
#include <QUrlQuery>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace Velmora::Service {

namespace {

using Engines::EngineError;
using Engines::EngineOutput;

// Bounds the bodies of sign-up and token calls. Render calls carry images and are held to
// config.maxBodyBytes instead.
constexpr std::int64_t kSmallBodyLimit = 64 * 1024;

std::int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A status missing from the table becomes 500, so an engine may report a new name and the caller
// still gets a valid reply. CANCELLED maps to 499, which is not a registered HTTP code.
int httpStatusOf(const QString &status)
{
    static const QHash<QString, int> table{
        {QStringLiteral("CANCELLED"), 499},          {QStringLiteral("UNKNOWN"), 500},
        {QStringLiteral("INVALID_ARGUMENT"), 400},   {QStringLiteral("DEADLINE_EXCEEDED"), 504},
        {QStringLiteral("NOT_FOUND"), 404},          {QStringLiteral("PERMISSION_DENIED"), 403},
        {QStringLiteral("RESOURCE_EXHAUSTED"), 429}, {QStringLiteral("FAILED_PRECONDITION"), 400},
        {QStringLiteral("UNIMPLEMENTED"), 501},      {QStringLiteral("INTERNAL"), 500},
        {QStringLiteral("UNAVAILABLE"), 503},        {QStringLiteral("UNAUTHENTICATED"), 401},
    };
    return table.value(status, 500);
}

void sendJson(httplib::Response &res, int status, const QJsonObject &body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// An httpStatus of 0 means that the code is looked up from the status name. An oversized body
// passes 413 explicitly, because its INVALID_ARGUMENT would otherwise be sent as 400.
void sendFunctionError(httplib::Response &res, const QString &status, const QString &message, int httpStatus = 0)
{
    sendJson(res, httpStatus ? httpStatus : httpStatusOf(status),
             {{QStringLiteral("error"),
               QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("message"), message}}}});
}

// The account calls answer in another shape than the render call: a numeric "code" stands where
// sendFunctionError puts a "status" name.
void sendAccountError(httplib::Response &res, int httpStatus, const QString &message)
{
    sendJson(res, httpStatus,
             {{QStringLiteral("error"),
               QJsonObject{{QStringLiteral("code"), httpStatus}, {QStringLiteral("message"), message}}}});
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

// What the request log line says beyond method, path and status. Set by the
// handler on the connection's thread, read by the logger after the reply.
struct RequestNote {
    // Zero means that the pre-routing handler has not run for this request; log() then prints 0 ms
    // instead of the time since 1970.
    std::int64_t startedAtMs = 0;
    QString detail;
};
// Pool threads serve one connection after another, so a note must not outlive its request. It is
// reset both before routing and after logging.
thread_local RequestNote t_note;

// Reads a body of at most `limit` bytes through the library's reader; false when it
// is longer or the connection breaks.
bool readBody(const httplib::Request &req, const httplib::ContentReader &reader, std::int64_t limit,
              QByteArray &body, bool &tooLarge)
{
    tooLarge = false;
    const std::string declared = req.get_header_value("Content-Length");
    if (!declared.empty()) {
        char *end = nullptr;
        const unsigned long long length = std::strtoull(declared.c_str(), &end, 10);
        // An honest header settles the matter before a byte is read: with a limit of 65536, a
        // declared 70000 returns here as too large. The check also has to come before the reserve
        // below, which would otherwise allocate whatever size the header names.
        if (end == declared.c_str() || *end != '\0' || length > std::uint64_t(limit)) {
            tooLarge = end != declared.c_str();
            return false;
        }
        body.reserve(qsizetype(length));
    }
    bool overLimit = false;
    const bool complete = reader([&](const char *data, size_t length) {
        // Counts the bytes that really arrive, so a chunked body without a declared length is held
        // to the same limit. Returning false makes the library stop reading, and overLimit then
        // tells this case from a broken connection.
        if (std::int64_t(body.size()) + std::int64_t(length) > limit) {
            overLimit = true;
            return false;
        }
        body.append(data, qsizetype(length));
        return true;
    });
    tooLarge = overLimit;
    return complete && !overLimit;
}

} // namespace

// Members are destroyed in reverse order, so the store outlives the accounts and results built on
// it. The two threads have to be joined by stop() first, since destroying a joinable std::thread
// ends the process.
struct RenderService::Impl {
    ServiceConfig config;
    std::unique_ptr<ServiceStore> store;
    std::unique_ptr<Accounts> accounts;
    ClientAddresses clientAddresses;
    std::unique_ptr<ResultFiles> results;
    // Null in a pure worker process, which is how stop() recognises one.
    std::unique_ptr<JobDispatcher> jobs;
    // Set when this process renders from the shared queue; with the local pool and in a pure API
    // process it stays null.
    std::unique_ptr<RenderWorkers> renderWorkers;
    httplib::Server server;
    std::thread listener;
    // Written by the listener thread and polled by start(), hence atomic.
    std::atomic<bool> listenerEnded{false};
    std::thread sweeper;
    int port = 0;
    bool running = false;

    // Guards activeCalls and stopping. Do not hold it across store, file or render work, because
    // each render call needs it on entry and exit and the health check takes it too.
    std::mutex mutex;
    // Notified when a call ends and when stopping is set. The sweeper sleeps on it and a finishing
    // stop() waits on it, so both wake-ups use notify_all.
    std::condition_variable changed;
    int activeCalls = 0;
    bool stopping = false;

    std::mutex logMutex;

    bool start(QString *errorMessage);
    void startWorkers();
    void stop(StopMode mode);
    EngineSet makeEngines() const;

    void routes();
    void handlePost(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void signUp(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void refresh(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void generate(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void serveResult(const httplib::Request &req, httplib::Response &res);
    bool checkApiKey(const httplib::Request &req, httplib::Response &res) const;
    QString resultUrl(const httplib::Request &req, const QString &id) const;
    void log(const httplib::Request &req, const httplib::Response &res);
};

// Fills each engine by precedence: one given in the configuration wins, then the provider if a URL
// is set, then a built-in default. The later steps test for an empty slot, so their order is what
// decides.
EngineSet RenderService::Impl::makeEngines() const
{
    EngineSet engines;
    engines.sky = config.skyEngine;
    engines.upscale = config.upscaleEngine;
    engines.edit = config.editEngine;
    if (!config.providerUrl.isEmpty()) {
        std::shared_ptr<Engines::Engine> provider =
            Engines::makeProviderEngine({config.providerUrl, config.providerKeyFile});
        if (!engines.edit)
            engines.edit = provider;
        // The provider takes over skies only on request; otherwise the slot stays empty and the
        // local engine fills it below. Upscaling never goes to the provider here.
        if (config.providerRendersSky && !config.skyEngine)
            engines.sky = provider;
    }
    const QString resources = config.resourceDirectory.isEmpty() ? resourceDirectory() : config.resourceDirectory;
    if (!engines.sky)
        engines.sky = Engines::makeLocalSkyEngine(resources);
    if (!engines.upscale)
        engines.upscale = Engines::makeLocalUpscaleEngine(resources);
    if (!engines.edit)
        engines.edit = Engines::makeUnconfiguredEditEngine();
    return engines;
}

// Returns false with a message when a checked step fails, and sets running last, so stop() does
// nothing for a start that failed. Derived settings are written back into config, where the
// handlers and config() read them.
bool RenderService::Impl::start(QString *errorMessage)
{
    const auto fail = [errorMessage](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    if (config.dataDirectory.isEmpty())
        config.dataDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/velmora/service");
    if (!QDir().mkpath(config.dataDirectory))
        return fail(QStringLiteral("Cannot create the data folder %1.").arg(config.dataDirectory));
    QFile::setPermissions(config.dataDirectory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Done before the routes exist, so checkApiKey never compares against an empty key, which a
    // request without a key would match. The owner of the service can read the generated key
    // through config().
    if (config.apiKey.isEmpty())
        config.apiKey = randomHex(20);
    if (config.signingKeyFile.isEmpty())
        config.signingKeyFile = QDir(config.dataDirectory).filePath(QStringLiteral("signing-key"));
    const bool shared = isPostgresUrl(config.database);
    // A local SQLite file serves a single process here, so splitting the roles is refused before
    // anything is opened.
    if (!shared && config.role != ServiceRole::all)
        return fail(QStringLiteral("Separate API and worker processes need a shared PostgreSQL database."));
    // Zero or fewer workers means one per processor, and a negative queue limit means four per
    // worker. On 8 processors the defaults give 8 workers and 32 waiting jobs; a queue limit of 0
    // is kept and means that no extra jobs wait.
    const int workers = config.workers > 0 ? config.workers : std::max(1, QThread::idealThreadCount());
    const int queueLimit = config.queueLimit >= 0 ? config.queueLimit : 4 * workers;
    config.workers = workers;
    config.queueLimit = queueLimit;
    if (config.workerName.isEmpty())
        config.workerName = QStringLiteral("%1:%2").arg(QSysInfo::machineHostName()).arg(QCoreApplication::applicationPid());
    if (config.role == ServiceRole::worker) {
        // A worker serves no HTTP: it renders what the API processes queue.
        try {
            // Constructing the store connects and applies pending migrations, so the schema is in
            // place before the render threads start. One connection is enough, as the workers get
            // the connection string themselves.
            store = std::make_unique<PostgresStore>(config.database, 1);
            startWorkers();
        } catch (const std::exception &error) {
            return fail(QString::fromUtf8(error.what()));
        }
        running = true;
        return true;
    }
    try {
        // Each admitted call can be using the store at once, so the pool is sized from workers
        // plus queue, with four spare. With 8 workers and a queue of 32 that is up to 44
        // connections per API process.
        if (shared)
            store = std::make_unique<PostgresStore>(config.database, workers + queueLimit + 4);
        else
            store = std::make_unique<SqliteStore>(QDir(config.dataDirectory).filePath(QStringLiteral("service.sqlite")));
        clientAddresses = ClientAddresses(config.trustedProxies);
        accounts = std::make_unique<Accounts>(*store, IdTokenSigner::fromKeyFile(config.signingKeyFile, config.issuer),
                                              config.signUpsPerAddressPerHour);
        results = std::make_unique<ResultFiles>(*store, QDir(config.dataDirectory).filePath(QStringLiteral("results")),
                                                config.resultLifetimeSeconds);
        if (shared) {
            QueueSettings queue;
            // The shared queue does not count running and waiting jobs apart as the local pool
            // does, so its single limit is the sum of both.
            queue.maxWaiting = workers + queueLimit;
            queue.pollIntervalMs = config.queuePollIntervalMs;
            jobs = std::make_unique<PostgresJobQueue>(config.database, queue);
            if (config.role == ServiceRole::all)
                startWorkers();
        } else {
            jobs = std::make_unique<LocalJobPool>(makeEngines(), workers, queueLimit);
        }
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }
    results->sweep(nowSeconds());

    // Every accepted call and every waiting one holds a connection thread, plus a few
    // for sign-ins and downloads; the library queues connections beyond that.
    const size_t threads = size_t(config.workers + config.queueLimit + 8);
    // The library calls this when it begins to listen and takes ownership of the returned pool.
    // With 8 workers and a queue of 32 it has 48 threads, so 40 waiting render calls still leave 8
    // for other requests.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // One byte above the limit that readBody enforces, so a body just over the limit is still
    // refused by our own check, with our JSON error.
    server.set_payload_max_length(size_t(config.maxBodyBytes) + 1);
    server.set_read_timeout(30, 0);
    // An idle kept-alive connection occupies a pool thread, so by default each connection serves
    // one request and is closed.
    if (!config.keepConnectionsOpen)
        server.set_keep_alive_max_count(1);
    routes();

    // Binding happens on the calling thread, so a port in use is reported by start() itself. For
    // port 0 the system picks a free one, and the number actually bound is what port() and
    // resultUrl() use.
    if (config.port == 0)
        port = server.bind_to_any_port(config.listenAddress.toStdString());
    else
        port = server.bind_to_port(config.listenAddress.toStdString(), config.port) ? config.port : -1;
    if (port <= 0)
        return fail(QStringLiteral("Cannot listen on %1:%2.").arg(config.listenAddress).arg(config.port));
    // Blocks in the accept loop until server.stop(). The flag is set however the loop ends, so the
    // wait below cannot hang when listening fails at once.
    listener = std::thread([this] {
        server.listen_after_bind();
        listenerEnded = true;
    });
    // The server ignores stop() until its accept loop has begun, so a service stopped right
    // after it started would listen for ever. Starting is not finished before that loop runs.
    while (!server.is_running() && !listenerEnded)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    sweeper = std::thread([this] {
        std::unique_lock lock(mutex);
        // The wait returns false when the interval passes and true once stopping is set, so the
        // loop sweeps once per interval and leaves promptly on shutdown.
        while (!changed.wait_for(lock, std::chrono::milliseconds(config.resultSweepIntervalMs),
                                 [this] { return stopping; })) {
            // Sweeping touches the store and may be slow, so calls can enter and leave meanwhile.
            // The lock must be held again before the next wait.
            lock.unlock();
            try {
                results->sweep(nowSeconds());
            } catch (const std::exception &error) {
                // An exception leaving the thread would end the whole process. A failed sweep is
                // just reported, and the next interval tries again.
                std::fprintf(stderr, "velmora-server: result clean-up failed: %s\n", error.what());
            }
            lock.lock();
        }
    });
    running = true;
    return true;
}

// Needs the resolved worker count, worker name and an open store, so start() calls it after those
// steps. The render threads are given the database address rather than this process's store.
void RenderService::Impl::startWorkers()
{
    WorkerSettings settings;
    settings.connectionString = config.database;
    settings.name = config.workerName;
    settings.threads = config.workers;
    settings.leaseSeconds = config.leaseSeconds;
    settings.pollIntervalMs = config.queuePollIntervalMs;
    settings.resultLifetimeSeconds = config.resultLifetimeSeconds;
    settings.logJobs = config.logRequests;
    renderWorkers = std::make_unique<RenderWorkers>(makeEngines(), settings);
    renderWorkers->start();
}

// Stops in dependency order: refuse new calls, let the present ones end, stop the job machinery,
// then close the server and join the threads. A second call returns at once, so the destructor may
// follow an explicit stop.
void RenderService::Impl::stop(StopMode mode)
{
    if (!running)
        return;
    running = false;
    if (!jobs) {
        // A worker process: only its renderers to stop.
        renderWorkers->stop(mode == StopMode::finishRunning);
        return;
    }
    {
        std::unique_lock lock(mutex);
        // Set under the lock that generate() takes to check it and count itself. A call is
        // therefore either counted before this point and waited for, or refused. Nothing clears
        // the flag, so an Impl serves one run.
        stopping = true;
        changed.notify_all();
        // Waiting releases the mutex, so calls can count themselves out and the health check can
        // report 503 while the server still answers.
        if (mode == StopMode::finishRunning)
            changed.wait(lock, [this] { return activeCalls == 0; });
    }
    // Has to precede server.stop(): when running work is cancelled, connection threads may still
    // sit in generate() until their ticket has an outcome, and the listener cannot be joined
    // before they return.
    jobs->shutdown(mode == StopMode::finishRunning);
    if (renderWorkers)
        renderWorkers->stop(mode == StopMode::finishRunning);
    server.stop();
    if (listener.joinable())
        listener.join();
    if (sweeper.joinable())
        sweeper.join();
}

// Answers the request itself on a mismatch, so callers just return when it is false. The key comes
// from the query string, and a missing one reads as empty.
bool RenderService::Impl::checkApiKey(const httplib::Request &req, httplib::Response &res) const
{
    if (!constantTimeEquals(QByteArray::fromStdString(req.get_param_value("key")), config.apiKey.toUtf8())) {
        sendAccountError(res, 400, QStringLiteral("INVALID_API_KEY"));
        return false;
    }
    return true;
}

// Prefers the configured public URL, then the host the caller used, then the listening address
// with the bound port. The header matters behind a forwarded name, where the listening address
// would be of no use to the caller.
QString RenderService::Impl::resultUrl(const httplib::Request &req, const QString &id) const
{
    QString base = config.publicUrl;
    if (base.isEmpty()) {
        const std::string host = req.get_header_value("Host");
        base = QStringLiteral("http://")
               + (host.empty() ? QStringLiteral("%1:%2").arg(config.listenAddress).arg(port) : text(host));
    }
    // Lets the public URL be configured with or without trailing slashes and still yields a single
    // slash before "results".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/results/") + id;
}

void RenderService::Impl::routes()
{
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        // Starts the clock and drops what the previous request on this thread left, which matters
        // when logging is off and log() never clears it. Unhandled lets normal routing continue.
        t_note = {nowMs(), {}};
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (config.logRequests)
        server.set_logger([this](const httplib::Request &req, const httplib::Response &res) { log(req, res); });
    // Registering with a content reader leaves the body unread, so the handlers can refuse a
    // request by key or token before receiving its images.
    server.Post(".*", [this](const httplib::Request &req, httplib::Response &res,
                             const httplib::ContentReader &reader) { handlePost(req, res, reader); });
    // Answers 503 as soon as stopping is set, so a prober can turn traffic away while running
    // calls finish.
    server.Get("/healthz", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(mutex);
        sendJson(res, stopping ? 503 : 200,
                 {{QStringLiteral("status"), stopping ? QStringLiteral("stopping") : QStringLiteral("ok")},
                  {QStringLiteral("workers"), config.workers},
                  {QStringLiteral("activeCalls"), activeCalls}});
    });
    server.Get("/results/(.*)", [this](const httplib::Request &req, httplib::Response &res) { serveResult(req, res); });
}

// Dispatches by path and is the last catch for the handlers below: a standard exception is written
// to stderr and becomes a 500 with a fixed message.
void RenderService::Impl::handlePost(const httplib::Request &req, httplib::Response &res,
                                     const httplib::ContentReader &reader)
{
    try {
        if (req.path == "/v1/accounts:signUp")
            return signUp(req, res, reader);
        if (req.path == "/v1/token")
            return refresh(req, res, reader);
        // The leading slash yields an empty first part, so "/us-central1/generate" splits into
        // three. A trailing slash would make four and end in NOT_FOUND.
        const QStringList parts = text(req.path).split(QLatin1Char('/'));
        if (parts.size() == 3 && parts[1] == QStringLiteral("us-central1") && parts[2] == QStringLiteral("generate"))
            return generate(req, res, reader);
        sendFunctionError(res, QStringLiteral("NOT_FOUND"), QStringLiteral("There is no function at this address."));
    } catch (const std::exception &error) {
        // The store or the file system failed; the caller learns no more than that.
        std::fprintf(stderr, "velmora-server: %s\n", error.what());
        sendFunctionError(res, QStringLiteral("INTERNAL"), QStringLiteral("The render service failed to store its data."));
    }
}

void RenderService::Impl::signUp(const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader)
{
    if (!checkApiKey(req, res))
        return;
    QByteArray body;
    bool tooLarge = false;
    if (!readBody(req, reader, kSmallBodyLimit, body, tooLarge))
        return sendAccountError(res, tooLarge ? 413 : 400, QStringLiteral("INVALID_ARGUMENT"));
    QStringList forwardedFor;
    // The header may occur several times, once per proxy that added its own, so each occurrence is
    // passed on in the order received.
    for (size_t i = 0, n = req.get_header_value_count("X-Forwarded-For"); i < n; ++i)
        forwardedFor << text(req.get_header_value("X-Forwarded-For", i));
    const auto outcome = accounts->signUp(clientAddresses.of(text(req.remote_addr), forwardedFor), nowSeconds());
    if (const auto *error = std::get_if<AccountError>(&outcome))
        return sendAccountError(res, error->httpStatus, error->message);
    const auto &session = std::get<Session>(outcome);
    t_note.detail = QStringLiteral("uid=") + session.uid;
    sendJson(res, 200,
             {{QStringLiteral("idToken"), session.idToken},
              {QStringLiteral("refreshToken"), session.refreshToken},
              {QStringLiteral("localId"), session.uid},
              {QStringLiteral("expiresIn"), QString::number(session.expiresIn)}});
}

void RenderService::Impl::refresh(const httplib::Request &req, httplib::Response &res,
                                  const httplib::ContentReader &reader)
{
    if (!checkApiKey(req, res))
        return;
    QByteArray body;
    bool tooLarge = false;
    if (!readBody(req, reader, kSmallBodyLimit, body, tooLarge))
        return sendAccountError(res, tooLarge ? 413 : 400, QStringLiteral("INVALID_ARGUMENT"));
    // The body is form-encoded, unlike the JSON of the render call. FullyDecoded undoes percent
    // escapes, so the token is looked up as it was issued.
    const QUrlQuery form(QString::fromUtf8(body));
    if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) != QStringLiteral("refresh_token"))
        return sendAccountError(res, 400, QStringLiteral("INVALID_GRANT_TYPE"));
    const auto outcome =
        accounts->refresh(form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded), nowSeconds());
    if (const auto *error = std::get_if<AccountError>(&outcome))
        return sendAccountError(res, error->httpStatus, error->message);
    const auto &session = std::get<Session>(outcome);
    t_note.detail = QStringLiteral("uid=") + session.uid;
    sendJson(res, 200,
             {{QStringLiteral("id_token"), session.idToken},
              {QStringLiteral("refresh_token"), session.refreshToken},
              {QStringLiteral("user_id"), session.uid},
              {QStringLiteral("expires_in"), QString::number(session.expiresIn)}});
}

void RenderService::Impl::generate(const httplib::Request &req, httplib::Response &res,
                                   const httplib::ContentReader &reader)
{
    // The caller is known before a byte of the body is read.
    const auto caller = accounts->authenticate(text(req.get_header_value("Authorization")), nowSeconds());
    if (const auto *refusal = std::get_if<Accounts::Refusal>(&caller))
        return sendFunctionError(res, refusal->status, refusal->message);
    const QString uid = std::get<Accounts::Caller>(caller).uid;
    t_note.detail = QStringLiteral("uid=") + uid;

    {
        // The check and the increment share one lock; apart, a stop could see zero calls just
        // before this one joined.
        std::lock_guard lock(mutex);
        if (stopping)
            return sendFunctionError(res, QStringLiteral("UNAVAILABLE"),
                                     QStringLiteral("The render service is shutting down."));
        ++activeCalls;
    }
    // Counts the call out on every return path and during an exception, which a finishing stop()
    // relies on. Being declared before the body and the ticket, it is destroyed after them.
    struct CallCount {
        Impl *impl;
        ~CallCount()
        {
            std::lock_guard lock(impl->mutex);
            --impl->activeCalls;
            impl->changed.notify_all();
        }
    } countGuard{this};

    QByteArray body;
    bool tooLarge = false;
    if (!readBody(req, reader, config.maxBodyBytes, body, tooLarge)) {
        // Part of the body may still be unread on this connection, and a following request would
        // start in the middle of it.
        res.set_header("Connection", "close");
        if (tooLarge)
            return sendFunctionError(res, QStringLiteral("INVALID_ARGUMENT"),
                                     QStringLiteral("The request is larger than the %1 bytes this service accepts.")
                                         .arg(config.maxBodyBytes),
                                     413);
        return sendFunctionError(res, QStringLiteral("INVALID_ARGUMENT"),
                                 QStringLiteral("The request body could not be read."));
    }

    const std::int64_t startedAt = nowMs();
    ParsedCall call;
    try {
        call = parseGeneratePayload(body);
    } catch (const EngineError &error) {
        // An unreadable call is recorded as well, with an empty task, no model, a size of 0 by 0
        // and the length of the whole body instead of the photo's.
        const std::int64_t jobId = store->recordJobStart({uid, QString(), QString(), body.size(), 0, 0, startedAt});
        store->recordJobEnd(jobId, {error.status(), error.message(), 0, nowMs()});
        return sendFunctionError(res, error.status(), error.message());
    }
    body = QByteArray(); // the decoded job holds the images now
    const QString task = call.job.task;
    t_note.detail += QStringLiteral(" task=") + task;
    // Everything needed from call.job has to be taken by now, because submitting moves the job
    // away. That is also why the task was copied out above.
    const std::int64_t jobId =
        store->recordJobStart({uid, task, call.job.model.value_or(QString()), call.job.photo.bytes.size(),
                               call.photoSize.width(), call.photoSize.height(), startedAt});
    // Closes the job record and completes the log line. Each outcome from here on, refusal by the
    // queue included, goes through it before its reply.
    const auto finishJob = [&](const QString &outcome, const QString &message, std::int64_t outputBytes) {
        store->recordJobEnd(jobId, {outcome, message, outputBytes, nowMs()});
        t_note.detail += QStringLiteral(" job=%1 outcome=%2").arg(jobId).arg(outcome);
    };

    const std::shared_ptr<JobTicket> ticket = jobs->submit(std::move(call.job));
    // No ticket means that the queue is full. The caller gets 429 right away instead of waiting on
    // a connection thread.
    if (!ticket) {
        const QString message = QStringLiteral("The render service is busy; try again in a moment.");
        finishJob(QStringLiteral("RESOURCE_EXHAUSTED"), message, 0);
        return sendFunctionError(res, QStringLiteral("RESOURCE_EXHAUSTED"), message);
    }

    const int socket = findConnectionSocket(req.remote_addr, req.remote_port, req.local_port);
    std::optional<JobTicket::Outcome> outcome;
    // Wakes ten times a second to see whether the caller has hung up. Cancelling does not leave
    // the loop: the ticket still has to deliver an outcome, so the job record gets its true
    // ending.
    while (!(outcome = ticket->waitFor(std::chrono::milliseconds(100)))) {
        if (peerHasGone(socket))
            ticket->cancel();
    }
    if (const auto *error = std::get_if<EngineError>(&*outcome)) {
        finishJob(error->status(), error->message(), 0);
        return sendFunctionError(res, error->status(), error->message());
    }
    const auto &output = std::get<EngineOutput>(*outcome);
    QString id;
    std::int64_t outputBytes = output.bytes.size();
    // When the job was rendered elsewhere the image is already in the store, so its id and size
    // are taken from there. Otherwise the bytes are in hand and are saved now, before the URL is
    // given out.
    if (const auto stored = ticket->storedResult()) {
        id = stored->id;
        outputBytes = stored->size;
    } else {
        id = results->put(output.bytes, output.mime, nowSeconds());
    }
    finishJob(QStringLiteral("OK"), QString(), outputBytes);
    sendJson(res, 200,
             {{QStringLiteral("result"), QJsonObject{{QStringLiteral("imageUrl"), resultUrl(req, id)}}}});
}

// Results come in two forms: an empty path means that the store holds the bytes, otherwise they
// are read from a file. An unknown id and a file that cannot be opened both answer 404. No sign-in
// is asked for; knowing the id is enough.
void RenderService::Impl::serveResult(const httplib::Request &req, httplib::Response &res)
{
    const QString id = text(req.matches[1]);
    const auto found = results->find(id, nowSeconds());
    if (!found) {
        res.status = 404;
        res.set_content("Not found\n", "text/plain");
        return;
    }
    if (found->path.isEmpty()) {
        // Sent a piece at a time as the store hands it over, so that reading the
        // image and sending it overlap.
        static constexpr std::int64_t kPiece = 1 << 20;
        res.status = 200;
        res.set_header("Cache-Control", "private, max-age=3600");
        // The library runs this after the handler has returned, once per piece with a growing
        // offset, hence the captured copy of the id. An image of 2.5 MiB takes three reads: 1, 1
        // and 0.5 MiB.
        res.set_content_provider(size_t(found->size), found->mime.toStdString(),
                                 [this, id](size_t offset, size_t length, httplib::DataSink &sink) {
                                     try {
                                         const auto piece = results->read(id, nowSeconds(), std::int64_t(offset),
                                                                          std::min(std::int64_t(length), kPiece));
                                         // The image may expire or be swept during the download.
                                         // The length was already announced, so ending the
                                         // connection is the one way left to signal failure.
                                         if (!piece || piece->isEmpty())
                                             return false;
                                         sink.write(piece->constData(), size_t(piece->size()));
                                         return true;
                                     } catch (const std::exception &) {
                                         return false; // the connection is closed short: the client sees it
                                     }
                                 });
        return;
    }
    // The stream must live until the last piece is sent, and the library stores the callback in a
    // std::function, which needs copyable captures. A stream cannot be copied, so it is shared.
    auto file = std::make_shared<std::ifstream>(QFile::encodeName(found->path).toStdString(), std::ios::binary);
    if (!*file) {
        res.status = 404;
        res.set_content("Not found\n", "text/plain");
        return;
    }
    res.status = 200;
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_content_provider(size_t(found->size), found->mime.toStdString(),
                             [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                 char chunk[64 * 1024];
                                 file->seekg(std::streamoff(offset));
                                 const size_t wanted = std::min(length, sizeof chunk);
                                 file->read(chunk, std::streamsize(wanted));
                                 const auto got = file->gcount();
                                 // Reached when the file is shorter than its recorded size;
                                 // returning true without progress would make the library ask
                                 // again for ever.
                                 if (got <= 0)
                                     return false;
                                 sink.write(chunk, size_t(got));
                                 return true;
                             });
}

// "/results/" has 9 characters, so cutting at 13 leaves four of the id. The collected note is
// printed last, for example "uid=… task=… job=7 outcome=OK".
void RenderService::Impl::log(const httplib::Request &req, const httplib::Response &res)
{
    // The path only: the query carries the API key. A result id is a capability, so
    // only its first characters are written.
    QString path = text(req.path);
    if (path.startsWith(QStringLiteral("/results/")) && path.size() > 13)
        path = path.left(13) + QStringLiteral("…");
    const std::int64_t elapsed = t_note.startedAtMs ? nowMs() - t_note.startedAtMs : 0;
    const QString line = QStringLiteral("%1 %2 %3 %4 %5 %6ms%7\n")
                             .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), text(req.remote_addr),
                                  text(req.method), path)
                             .arg(res.status)
                             .arg(elapsed)
                             .arg(t_note.detail.isEmpty() ? QString() : QStringLiteral(" ") + t_note.detail);
    // Keeps lines of parallel requests whole. It is a lock of its own, so a slow stderr does not
    // hold up calls being counted in or out.
    std::lock_guard lock(logMutex);
    std::fputs(line.toUtf8().constData(), stderr);
    t_note = {};
}

RenderService::RenderService(ServiceConfig config) : d(std::make_unique<Impl>())
{
    d->config = std::move(config);
}

// Cancels running work instead of waiting for it; call stop() with finishRunning first to let
// calls complete.
RenderService::~RenderService()
{
    stop(StopMode::cancelRunning);
}

bool RenderService::start(QString *errorMessage)
{
    return d->start(errorMessage);
}

void RenderService::stop(StopMode mode)
{
    d->stop(mode);
}

// Reports 0 before start(), in a worker process and after a failed bind, which leaves a negative
// number in d->port.
std::uint16_t RenderService::port() const
{
    return std::uint16_t(d->port > 0 ? d->port : 0);
}

// Built from the listening address and the bound port, so it suits callers on the same network;
// the links in replies come from resultUrl() instead.
QString RenderService::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(d->config.listenAddress).arg(port());
}

// After a successful start this holds the resolved values, such as the generated key and the
// actual worker count, rather than those passed in. The port field stays as configured, so ask
// port() for the bound one.
const ServiceConfig &RenderService::config() const
{
    return d->config;
}

} // namespace Velmora::Service
