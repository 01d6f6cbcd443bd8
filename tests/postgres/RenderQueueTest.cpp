#include "SharedPostgres.h"

#include "ServiceHarness.h"
#include "service/PostgresJobQueue.h"
#include "service/PostgresStore.h"
#include "service/QueuedJob.h"
#include "service/RenderWorkers.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

using namespace Velmora;
using namespace Velmora::Service;
using namespace ServiceTesting;

namespace {

Engines::EngineJob skyJob()
{
    Engines::EngineJob job;
    job.task = QStringLiteral("sky");
    job.photo = {jpegBytes(64, 48), QStringLiteral("image/jpeg")};
    job.sky = Engines::EncodedInput{pngBytes(32, 32), QStringLiteral("image/png")};
    job.notes = QStringLiteral("warmer");
    job.aspectRatio = QStringLiteral("4:3");
    job.resolution = QStringLiteral("1K");
    return job;
}

WorkerSettings workerSettings(const QString &url, const QString &name)
{
    WorkerSettings settings;
    settings.connectionString = url;
    settings.name = name;
    settings.leaseSeconds = 5;
    settings.pollIntervalMs = 100;
    settings.logJobs = false;
    return settings;
}

QueueSettings fastPolling()
{
    QueueSettings settings;
    settings.pollIntervalMs = 100;
    return settings;
}

// The one row of the queue, as text.
struct QueueRow {
    QString state;
    int attempts = 0;
    QString worker;
    bool hasPayload = false;
};

QueueRow onlyRow(const QString &url)
{
    PgConnection db(url);
    const PgResult row = db.exec("SELECT state, attempts, coalesce(worker, ''), payload IS NOT NULL FROM render_queue");
    EXPECT_EQ(row.rows(), 1);
    if (row.rows() != 1)
        return {};
    return {row.text(0, 0), int(row.integer(0, 1)), row.text(0, 2), row.boolean(0, 3)};
}

void execute(const QString &url, const char *sql)
{
    PgConnection db(url);
    db.run(sql);
}

} // namespace

TEST(RenderQueue, AnyApiProcessTakesTheOthersTokensAndServesTheirResults)
{
    VELMORA_NEW_DATABASE(url);
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    ServiceConfig config;
    config.database = url;
    config.role = ServiceRole::api;
    config.signingKeyFile = keys.filePath(QStringLiteral("signing-key"));
    config.queuePollIntervalMs = 100;
    ServiceHarness first(config);
    ServiceHarness second(config);

    auto engine = std::make_shared<CountingEngine>();
    RenderWorkers workers(EngineSet{engine, engine, engine}, workerSettings(url, QStringLiteral("w")));
    workers.start();

    const Reply signUp = first.signUp();
    ASSERT_EQ(signUp.status, 200) << signUp.body;
    const QString token = signUp.json.value(QStringLiteral("idToken")).toString();
    const Reply call = second.generate(skyPayload(), token);
    ASSERT_EQ(call.status, 200) << call.body;
    EXPECT_EQ(engine->m_calls.load(), 1);

    // The URL names the process that answered; the other one serves it too.
    const QString imageUrl = imageUrlOf(call);
    ASSERT_TRUE(imageUrl.startsWith(second.service->baseUrl())) << imageUrl.toStdString();
    const Reply image = first.get(imageUrl.mid(second.service->baseUrl().size()));
    ASSERT_EQ(image.status, 200);
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(image.body)).isNull());

    const Reply refreshed =
        second.refresh(signUp.json.value(QStringLiteral("refreshToken")).toString());
    EXPECT_EQ(refreshed.status, 200) << refreshed.body;

    // Both processes record the call in the one shared job table.
    PostgresStore store(url, 1);
    const auto records = store.jobs(5);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].end);
    EXPECT_EQ(records[0].end->outcome, QStringLiteral("OK"));
    EXPECT_GT(records[0].end->outputBytes, 0);
}

TEST(RenderQueue, ADeadWorkersJobIsClaimedAgainOnceItsLeaseRunsOut)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    const auto ticket = queue.submit(skyJob());
    ASSERT_TRUE(ticket);
    // A worker claimed it and died: its lease runs out in a second, unrenewed.
    execute(url, "UPDATE render_queue SET state = 'running', attempts = 1, worker = 'ghost', "
                 "lease_until = now() + interval '1 second'");

    auto engine = std::make_shared<CountingEngine>();
    RenderWorkers workers(EngineSet{engine, engine, engine}, workerSettings(url, QStringLiteral("live")));
    workers.start();
    const auto outcome = ticket->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<Engines::EngineOutput>(*outcome));
    const auto stored = ticket->storedResult();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(store.resultBytes(stored->id, QDateTime::currentSecsSinceEpoch(), 0, 1 << 20));
    const QueueRow row = onlyRow(url);
    EXPECT_EQ(row.state, QStringLiteral("done"));
    EXPECT_EQ(row.attempts, 2);
    EXPECT_EQ(row.worker, QStringLiteral("live"));
    EXPECT_FALSE(row.hasPayload);
    EXPECT_EQ(engine->m_calls.load(), 1);
}

TEST(RenderQueue, AJobWhoseWorkerDiedOnItsLastAttemptFailsWithInternal)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    const auto ticket = queue.submit(skyJob());
    ASSERT_TRUE(ticket);
    execute(url, "UPDATE render_queue SET state = 'running', attempts = 2, worker = 'ghost', "
                 "lease_until = now() - interval '1 second'");
    // No worker runs: the waiting API process itself settles the job.
    const auto outcome = ticket->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    const auto *error = std::get_if<Engines::EngineError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status(), QStringLiteral("INTERNAL"));
    EXPECT_TRUE(error->message().contains(QStringLiteral("2 times"))) << error->message().toStdString();
    EXPECT_EQ(onlyRow(url).state, QStringLiteral("failed"));
}

TEST(RenderQueue, AnOutcomeNobodyAnnouncedArrivesByPolling)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    const auto ticket = queue.submit(skyJob());
    ASSERT_TRUE(ticket);
    execute(url, "UPDATE render_queue SET state = 'failed', outcome = 'UNAVAILABLE', message = 'The provider is down.'");
    const auto outcome = ticket->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    const auto *error = std::get_if<Engines::EngineError>(&*outcome);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status(), QStringLiteral("UNAVAILABLE"));
    EXPECT_EQ(error->message(), QStringLiteral("The provider is down."));
}

TEST(RenderQueue, CancellingAWaitingCallDropsItsJob)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    const auto ticket = queue.submit(skyJob());
    ASSERT_TRUE(ticket);
    ticket->cancel();
    const auto outcome = ticket->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<Engines::EngineError>(*outcome));
    EXPECT_EQ(std::get<Engines::EngineError>(*outcome).status(), QStringLiteral("CANCELLED"));
    const QueueRow row = onlyRow(url);
    EXPECT_EQ(row.state, QStringLiteral("cancelled"));
    EXPECT_FALSE(row.hasPayload);
}

TEST(RenderQueue, CancellingACallStopsItsRunningJob)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    auto gate = std::make_shared<GateEngine>();
    RenderWorkers workers(EngineSet{gate, gate, gate}, workerSettings(url, QStringLiteral("w")));
    workers.start();
    const auto ticket = queue.submit(skyJob());
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(gate->waitStarted());
    ticket->cancel();
    EXPECT_TRUE(gate->waitSawCancel());
    const auto outcome = ticket->waitFor(std::chrono::seconds(60));
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<Engines::EngineError>(*outcome));
    EXPECT_EQ(std::get<Engines::EngineError>(*outcome).status(), QStringLiteral("CANCELLED"));
    EXPECT_EQ(onlyRow(url).state, QStringLiteral("cancelled"));
}

TEST(RenderQueue, AWorkerThatLostItsLeaseStoresNothing)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    // Deaf to cancellation, so it runs to the end after losing the job.
    auto gate = std::make_shared<GateEngine>(false);
    RenderWorkers workers(EngineSet{gate, gate, gate}, workerSettings(url, QStringLiteral("slow")));
    workers.start();
    const auto ticket = queue.submit(skyJob());
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(gate->waitStarted());
    // Its lease ran out while it was stalled, and another worker took the job.
    execute(url, "UPDATE render_queue SET worker = 'other', attempts = attempts + 1");
    gate->release();
    workers.stop(true);
    const QueueRow row = onlyRow(url);
    EXPECT_EQ(row.state, QStringLiteral("running"));
    EXPECT_EQ(row.worker, QStringLiteral("other"));
    EXPECT_TRUE(row.hasPayload);
    PgConnection db(url);
    EXPECT_EQ(db.exec("SELECT count(*) FROM results").integer(0, 0), 0);
    EXPECT_FALSE(ticket->waitFor(std::chrono::milliseconds(0)));
}

TEST(RenderQueue, AJobClaimedWhileTheLeasesAreRenewedKeepsRunning)
{
    VELMORA_NEW_DATABASE(url);
    PostgresStore store(url, 1);
    PostgresJobQueue queue(url, fastPolling());
    auto gate = std::make_shared<GateEngine>();
    WorkerSettings settings = workerSettings(url, QStringLiteral("w"));
    settings.threads = 2;
    settings.leaseSeconds = 6;
    RenderWorkers workers(EngineSet{gate, gate, gate}, settings);
    workers.start();
    const auto first = queue.submit(skyJob());
    ASSERT_TRUE(first);
    ASSERT_TRUE(gate->waitStarted());

    PgConnection probe(url);
    const auto waitFor = [&](const char *sql) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            if (probe.exec(sql).integer(0, 0) > 0)
                return true;
            QThread::msleep(20);
        }
        return false;
    };
    // Hold the first job's row, so that the next renewal of the leases waits on it.
    PgConnection holder(url);
    holder.run("BEGIN");
    holder.run("SELECT id FROM render_queue FOR UPDATE");
    ASSERT_TRUE(waitFor("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                        "AND query LIKE '%SET lease_until%'"));
    // The second job is claimed while that renewal is under way, and is not in it.
    const auto second = queue.submit(skyJob());
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitFor("SELECT (count(*) = 2)::int FROM render_queue WHERE state = 'running'"));
    const std::int64_t secondJob = probe.exec("SELECT max(id) FROM render_queue").integer(0, 0);
    const QString claimedUntil =
        probe.exec("SELECT lease_until::text FROM render_queue WHERE id = $1", {secondJob}).text(0, 0);
    holder.run("COMMIT");

    // Once a later round has renewed the second job's lease, the round it missed is over.
    const QByteArray renewed = QStringLiteral("SELECT count(*) FROM render_queue WHERE id = %1 "
                                              "AND (state <> 'running' OR lease_until > '%2'::timestamptz)")
                                   .arg(secondJob)
                                   .arg(claimedUntil)
                                   .toUtf8();
    ASSERT_TRUE(waitFor(renewed.constData()));
    EXPECT_EQ(probe.exec("SELECT state FROM render_queue WHERE id = $1", {secondJob}).text(0, 0).toStdString(),
              "running");
    EXPECT_FALSE(gate->waitSawCancel(std::chrono::seconds(0)));
    gate->release();
    for (const auto &ticket : {first, second}) {
        const auto outcome = ticket->waitFor(std::chrono::seconds(60));
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<Engines::EngineOutput>(*outcome));
    }
}

TEST(RenderQueue, AQueuedJobSurvivesTheTripThroughTheDatabase)
{
    Engines::EngineJob job = skyJob();
    job.task = QStringLiteral("edit");
    job.prompt = QStringLiteral("make it snow");
    job.references = {{QByteArray("\x00\x01\x02", 3), QStringLiteral("image/png")},
                      {QByteArray("ref"), QStringLiteral("image/jpeg")}};
    job.model = QStringLiteral("provider/model");
    job.upscaleModel = QStringLiteral("Wonder 3.5");
    job.upscaleFactor = 1.5;
    const auto back = decodeQueuedJob(encodeQueuedJob(job));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->task, job.task);
    EXPECT_EQ(back->photo.bytes, job.photo.bytes);
    ASSERT_TRUE(back->sky);
    EXPECT_EQ(back->sky->mime, QStringLiteral("image/png"));
    EXPECT_EQ(back->prompt, job.prompt);
    EXPECT_EQ(back->notes, job.notes);
    ASSERT_EQ(back->references.size(), 2);
    EXPECT_EQ(back->references[0].bytes, job.references[0].bytes);
    EXPECT_EQ(back->model, job.model);
    EXPECT_EQ(back->upscaleFactor, 1.5);
    EXPECT_FALSE(decodeQueuedJob(QByteArray("not a job")));
    EXPECT_FALSE(decodeQueuedJob(encodeQueuedJob(job).left(20)));
}

TEST(RenderQueue, OneProcessWithBothRolesRendersItsOwnQueue)
{
    VELMORA_NEW_DATABASE(url);
    auto engine = std::make_shared<CountingEngine>();
    ServiceConfig config;
    config.database = url;
    config.role = ServiceRole::all;
    config.workers = 2;
    config.skyEngine = engine;
    config.queuePollIntervalMs = 100;
    ServiceHarness harness(config);
    for (int i = 0; i < 3; ++i) {
        const Reply call = harness.generate(skyPayload());
        ASSERT_EQ(call.status, 200) << call.body;
        EXPECT_EQ(harness.get(imageUrlOf(call)).status, 200);
    }
    EXPECT_EQ(engine->m_calls.load(), 3);
    // A task with no renderer fails with the renderer's own words, through the queue.
    QJsonObject upscale = skyPayload();
    upscale.insert(QStringLiteral("task"), QStringLiteral("edit"));
    upscale.insert(QStringLiteral("prompt"), QStringLiteral("snow"));
    const Reply edit = harness.generate(upscale);
    EXPECT_EQ(errorStatus(edit), QStringLiteral("FAILED_PRECONDITION")) << edit.body;
    EXPECT_FALSE(errorMessage(edit).isEmpty());
}
