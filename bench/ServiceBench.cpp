// A 2K sky replacement through the render service over loopback (sign-in done once;
// each call sends the payload, waits for the render and downloads the result) beside
// the same render by the engine alone: the difference is the protocol's overhead.

#include "BenchFiles.h"

#include "engines/LocalEngines.h"
#include "imaging/ImageFiles.h"
#include "service/RenderService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>

namespace {

using namespace Velmora;

// Gives the baseline: the job is handed straight to the engine, so no HTTP, JSON or download falls
// within the measured time.
void BM_GenerateRoundTrip_EngineAlone(benchmark::State &state)
{
    const BenchSkyCall &inputs = benchSkyCall2K();
    const auto engine = Engines::makeLocalSkyEngine(benchResources());
    // The context keeps only the address of this flag, so the flag must outlive each run. It stays
    // false here, so no run is cancelled through it.
    std::atomic<bool> cancelled{false};
    Engines::EngineContext context;
    context.cancelled = &cancelled;
    (void)engine->run(inputs.job, context); // loads the segmentation model once, as a running service has
    for (auto _ : state) {
        const Engines::EngineOutput output = engine->run(inputs.job, context);
        benchmark::DoNotOptimize(output.bytes.data());
    }
}
BENCHMARK(BM_GenerateRoundTrip_EngineAlone)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_GenerateRoundTrip(benchmark::State &state)
{
    const BenchSkyCall &inputs = benchSkyCall2K();
    // Declared before the service, so it is destroyed after it and the data folder exists for the
    // service's whole life.
    QTemporaryDir dir;
    Service::ServiceConfig config;
    config.dataDirectory = dir.filePath(QStringLiteral("service"));
    config.apiKey = QStringLiteral("bench");
    config.resourceDirectory = benchResources();
    config.workers = 1;
    config.logRequests = false;
    Service::RenderService service(config);
    if (!service.start()) {
        state.SkipWithError("the service did not start");
        return;
    }
    httplib::Client client("127.0.0.1", int(service.port()));
    // The image address arrives in the reply, after the render, so this limit has to exceed the
    // slowest render.
    client.set_read_timeout(std::chrono::seconds(300));
    // The key in the query repeats the apiKey set in the configuration above; change both
    // together.
    const auto signUp = client.Post("/v1/accounts:signUp?key=bench", "{}", "application/json");
    if (!signUp || signUp->status != 200) {
        state.SkipWithError("sign-up failed");
        return;
    }
    const std::string token =
        QJsonDocument::fromJson(QByteArray::fromStdString(signUp->body)).object().value(QStringLiteral("idToken")).toString().toStdString();
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    // Makes one full round trip and returns false on a transport error, a status other than 200 or
    // an empty image, so a failed render cannot count as a fast one.
    const auto call = [&]() -> bool {
        const auto reply = client.Post("/us-central1/generate", headers, inputs.body, "application/json");
        if (!reply || reply->status != 200)
            return false;
        const QString url = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
                                .object().value(QStringLiteral("result")).toObject().value(QStringLiteral("imageUrl")).toString();
        // The client already holds the host and port, so it needs only the path of the returned
        // URL.
        const auto image = client.Get(QUrl(url).path().toStdString());
        return image && image->status == 200 && !image->body.empty();
    };
    if (!call()) { // the first call loads the segmentation model
        state.SkipWithError("the call failed");
        return;
    }
    for (auto _ : state) {
        if (!call()) {
            // Leaves the loop but not the function, so the service is still stopped below.
            state.SkipWithError("the call failed");
            break;
        }
    }
    // Divides by 1048576, so a body of 3145728 bytes is reported as 3.
    state.counters["request_MiB"] = double(inputs.body.size()) / (1 << 20);
    service.stop(Service::StopMode::finishRunning);
}
BENCHMARK(BM_GenerateRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
