// The render service as API process and render workers around PostgreSQL, beside the
// single process with its in-memory pool, on a 2K sky replacement:
// - the hand-off alone: a renderer that answers at once with a finished 2K image, so
//   what is measured is the trip through the queue and the result store;
// - calls per minute with one and with two workers, real sky renders, four clients.
// A PostgreSQL server is started for the run (as the postgres account under root).

#include "BenchFiles.h"
#include "LocalPostgres.h"

#include "engines/LocalEngines.h"
#include "imaging/ImageFiles.h"
#include "service/RenderService.h"
#include "service/RenderWorkers.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace Velmora;

LocalPostgres *postgres()
{
    static std::unique_ptr<LocalPostgres> server = [] {
        auto made = std::make_unique<LocalPostgres>();
        QString why;
        if (!made->start(&why)) {
            std::fprintf(stderr, "PostgreSQL did not start: %s\n", qPrintable(why));
            made.reset();
        }
        return made;
    }();
    return server.get();
}

// A finished 2K image, handed back at once by the instant renderer.
const Engines::EngineOutput &renderedImage()
{
    static const Engines::EngineOutput made{encodeImage(makePhotoLikeImage(2048, 1536, 34), ImageFileType::png, 1.0),
                                            QStringLiteral("image/png")};
    return made;
}

class InstantEngine : public Engines::Engine
{
public:
    Engines::EngineOutput run(const Engines::EngineJob &, const Engines::EngineContext &) override
    {
        return renderedImage();
    }
};

// One client of a running service: signs up once, then makes calls and downloads.
class Caller
{
public:
    explicit Caller(int port) : m_client("127.0.0.1", port)
    {
        m_client.set_read_timeout(std::chrono::seconds(300));
        const auto signUp = m_client.Post("/v1/accounts:signUp?key=bench", "{}", "application/json");
        if (signUp && signUp->status == 200)
            m_token = QJsonDocument::fromJson(QByteArray::fromStdString(signUp->body))
                          .object().value(QStringLiteral("idToken")).toString().toStdString();
    }
    bool call()
    {
        const auto reply = m_client.Post("/us-central1/generate", {{"Authorization", "Bearer " + m_token}},
                                         benchSkyCall2K().body, "application/json");
        if (!reply || reply->status != 200)
            return false;
        const QString url = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
                                .object().value(QStringLiteral("result")).toObject()
                                .value(QStringLiteral("imageUrl")).toString();
        const auto image = m_client.Get(QUrl(url).path().toStdString());
        return image && image->status == 200 && !image->body.empty();
    }

private:
    httplib::Client m_client;
    std::string m_token;
};

Service::ServiceConfig baseConfig(const QTemporaryDir &dir)
{
    Service::ServiceConfig config;
    config.dataDirectory = dir.filePath(QStringLiteral("service"));
    config.apiKey = QStringLiteral("bench");
    config.resourceDirectory = benchResources();
    config.logRequests = false;
    config.workers = 1;
    return config;
}

void runHandoff(benchmark::State &state, bool throughDatabase)
{
    QTemporaryDir dir;
    Service::ServiceConfig config = baseConfig(dir);
    config.skyEngine = std::make_shared<InstantEngine>();
    if (throughDatabase) {
        if (!postgres()) {
            state.SkipWithError("PostgreSQL is not available");
            return;
        }
        QString why;
        config.database = postgres()->createDatabase(&why);
        config.role = Service::ServiceRole::all;
    }
    Service::RenderService service(config);
    if (!service.start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    Caller caller(service.port());
    if (!caller.call()) {
        state.SkipWithError("the call failed");
        return;
    }
    for (auto _ : state) {
        if (!caller.call()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    service.stop(Service::StopMode::finishRunning);
}

// Baseline: one process, the in-memory pool, results as files.
void BM_Handoff_SingleProcess(benchmark::State &state)
{
    runHandoff(state, false);
}
BENCHMARK(BM_Handoff_SingleProcess)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Handoff_ThroughPostgres(benchmark::State &state)
{
    runHandoff(state, true);
}
BENCHMARK(BM_Handoff_ThroughPostgres)->Unit(benchmark::kMillisecond)->Iterations(10);

// Real 2K sky renders by `workers` worker processes' worth of renderers (one thread
// each), fed by one API process; four clients keep them busy.
void BM_QueueThroughput(benchmark::State &state)
{
    const int workerCount = int(state.range(0));
    constexpr int kCalls = 8;
    constexpr int kClients = 4;
    if (!postgres()) {
        state.SkipWithError("PostgreSQL is not available");
        return;
    }
    QTemporaryDir dir;
    Service::ServiceConfig config = baseConfig(dir);
    QString why;
    config.database = postgres()->createDatabase(&why);
    config.role = Service::ServiceRole::api;
    config.queueLimit = kCalls;
    Service::RenderService service(config);
    if (!service.start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    std::vector<std::unique_ptr<Service::RenderWorkers>> workers;
    for (int w = 0; w < workerCount; ++w) {
        Service::WorkerSettings settings;
        settings.connectionString = config.database;
        settings.name = QStringLiteral("bench-%1").arg(w);
        settings.logJobs = false;
        std::shared_ptr<Engines::Engine> sky = Engines::makeLocalSkyEngine(benchResources());
        workers.push_back(std::make_unique<Service::RenderWorkers>(Service::EngineSet{sky, nullptr, nullptr}, settings));
        workers.back()->start();
    }
    {
        // Every worker loads its segmentation model once, as a running one has.
        std::vector<std::thread> warmUp;
        for (int w = 0; w < workerCount; ++w)
            warmUp.emplace_back([&] { Caller(service.port()).call(); });
        for (auto &t : warmUp)
            t.join();
    }
    double callsPerMinute = 0;
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> failed{0};
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                Caller caller(service.port());
                while (next++ < kCalls)
                    if (!caller.call())
                        ++failed;
            });
        for (auto &t : clients)
            t.join();
        if (failed.load() > 0)
            state.SkipWithError("a call failed");
        callsPerMinute = kCalls * 60000.0 / double(clock.elapsed());
    }
    state.counters["calls_per_minute"] = callsPerMinute;
    service.stop(Service::StopMode::finishRunning);
    for (auto &w : workers)
        w->stop(true);
}
BENCHMARK(BM_QueueThroughput)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
