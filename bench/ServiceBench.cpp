// A 2K sky replacement through the render service over loopback (sign-in done once;
// each call sends the payload, waits for the render and downloads the result) beside
// the same render by the engine alone: the difference is the protocol's overhead.

#include "Fixtures.h"

#include "engines/LocalEngines.h"
#include "imaging/ImageFiles.h"
#include "service/RenderService.h"

#include <QFile>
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

QString benchResources()
{
    const QString configured = qEnvironmentVariable("VELMORA_RESOURCES");
    return configured.isEmpty() ? QStringLiteral(VELMORA_BENCH_RESOURCES) : configured;
}

// The photo as the application sends it for a 2K sky replacement (2560 pixels on its
// longer side, JPEG 0.9) and a sky, as an engine job and as the call's body.
struct RoundTripInputs {
    Engines::EngineJob job;
    std::string body;
};

const RoundTripInputs &roundTripInputs()
{
    static const RoundTripInputs inputs = [] {
        RoundTripInputs made;
        QTemporaryDir dir;
        const QString photoPath = dir.filePath(QStringLiteral("photo.jpg"));
        const QString skyPath = dir.filePath(QStringLiteral("sky.jpg"));
        writeImageFile(makePhotoLikeImage(4000, 3000, 33), photoPath, {.quality = 92});
        writeImageFile(makeSkyLikeImage(2400, 1350, 8), skyPath, {.quality = 92});
        QFile skyFile(skyPath);
        skyFile.open(QIODevice::ReadOnly);
        made.job.task = QStringLiteral("sky");
        made.job.photo = {downsampledJPEG(photoPath, 2560, 0.9), QStringLiteral("image/jpeg")};
        made.job.sky = Engines::EncodedInput{skyFile.readAll(), QStringLiteral("image/jpeg")};
        made.job.aspectRatio = QStringLiteral("4:3");
        made.job.resolution = QStringLiteral("2K");
        const QJsonObject payload{{QStringLiteral("task"), made.job.task},
                                  {QStringLiteral("photo"), QString::fromLatin1(made.job.photo.bytes.toBase64())},
                                  {QStringLiteral("photoMime"), made.job.photo.mime},
                                  {QStringLiteral("sky"), QString::fromLatin1(made.job.sky->bytes.toBase64())},
                                  {QStringLiteral("skyMime"), made.job.sky->mime},
                                  {QStringLiteral("aspectRatio"), made.job.aspectRatio},
                                  {QStringLiteral("resolution"), made.job.resolution}};
        made.body = QJsonDocument(QJsonObject{{QStringLiteral("data"), payload}}).toJson(QJsonDocument::Compact).toStdString();
        return made;
    }();
    return inputs;
}

void BM_GenerateRoundTrip_EngineAlone(benchmark::State &state)
{
    const RoundTripInputs &inputs = roundTripInputs();
    const auto engine = Engines::makeLocalSkyEngine(benchResources());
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
    const RoundTripInputs &inputs = roundTripInputs();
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
    client.set_read_timeout(std::chrono::seconds(300));
    const auto signUp = client.Post("/v1/accounts:signUp?key=bench", "{}", "application/json");
    if (!signUp || signUp->status != 200) {
        state.SkipWithError("sign-up failed");
        return;
    }
    const std::string token =
        QJsonDocument::fromJson(QByteArray::fromStdString(signUp->body)).object().value(QStringLiteral("idToken")).toString().toStdString();
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};
    const auto call = [&]() -> bool {
        const auto reply = client.Post("/us-central1/generate", headers, inputs.body, "application/json");
        if (!reply || reply->status != 200)
            return false;
        const QString url = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
                                .object().value(QStringLiteral("result")).toObject().value(QStringLiteral("imageUrl")).toString();
        const auto image = client.Get(QUrl(url).path().toStdString());
        return image && image->status == 200 && !image->body.empty();
    };
    if (!call()) { // the first call loads the segmentation model
        state.SkipWithError("the call failed");
        return;
    }
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    state.counters["request_MiB"] = double(inputs.body.size()) / (1 << 20);
    service.stop(Service::StopMode::finishRunning);
}
BENCHMARK(BM_GenerateRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace
