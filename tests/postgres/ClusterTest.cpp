// The deployment for many users, on 127.0.0.1: a real PostgreSQL, HAProxy in front of
// two API processes, two render workers. Twenty clients make sixty sky calls while one
// worker is killed in the middle of a render.

#include "SharedPostgres.h"

#include "Fixtures.h"
#include "ServiceHarness.h"
#include "service/PgConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace ServiceTesting;
using Velmora::Service::PgConnection;
using Velmora::Service::PgResult;

namespace {

constexpr int kCalls = 60;
constexpr int kClients = 20;

// A program whose standard error goes to a file the test reads.
class Program
{
public:
    Program(const QString &logPath) : m_logPath(logPath) {}
    ~Program() { stop(); }

    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.setStandardErrorFile(m_logPath);
        m_process.setStandardOutputFile(m_logPath + QStringLiteral(".out"));
        m_process.start(program, arguments);
        return m_process.waitForStarted(30000);
    }
    [[nodiscard]] QString log() const
    {
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Waits for the log to match; the first capture, or empty after the deadline or an exit.
    QString waitForLog(const QRegularExpression &pattern, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const auto match = pattern.match(log());
            if (match.hasMatch())
                return match.captured(1);
            if (m_process.waitForFinished(50))
                return {};
        }
        return {};
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    [[nodiscard]] bool running() const { return m_process.state() == QProcess::Running; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signal(SIGTERM);
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }

private:
    QString m_logPath;
    QProcess m_process;
};

struct CallOutcome {
    bool image = false;
    QString status;  // the protocol's status name when it failed
    QString message; // its message
    int httpStatus = 0;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Cluster, SixtyCallsThroughHaproxySurviveAWorkerKilledMidRender)
{
    VELMORA_NEW_DATABASE(url);
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});
    if (haproxy.isEmpty())
        GTEST_SKIP() << "HAProxy is not installed (apt-get install haproxy)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString server = QStringLiteral(VELMORA_SERVER_PROGRAM);
    const QString apiKeyFile = dir.filePath(QStringLiteral("api-key"));
    ASSERT_TRUE(writeBytes(apiKeyFile, "cluster-key\n"));
    // One key file for every API process, as an operator distributes it.
    const QString signingKey = dir.filePath(QStringLiteral("signing-key"));
    const QString resources = qEnvironmentVariable("VELMORA_RESOURCES");

    // Two API processes.
    std::vector<std::unique_ptr<Program>> apis;
    std::vector<int> apiPorts;
    for (int i = 1; i <= 2; ++i) {
        auto api = std::make_unique<Program>(dir.filePath(QStringLiteral("api%1.log").arg(i)));
        ASSERT_TRUE(api->start(server, {QStringLiteral("--role"), QStringLiteral("api"), QStringLiteral("--database"), url,
                                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"),
                                        dir.filePath(QStringLiteral("api%1").arg(i)), QStringLiteral("--api-key-file"),
                                        apiKeyFile, QStringLiteral("--signing-key-file"), signingKey,
                                        QStringLiteral("--queue"), QStringLiteral("60")}));
        apis.push_back(std::move(api));
    }
    for (auto &api : apis) {
        const QString port = api->waitForLog(QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")));
        ASSERT_FALSE(port.isEmpty()) << api->log().toStdString();
        apiPorts.push_back(port.toInt());
    }

    // Two render workers with a short lease, so a dead one's job moves on quickly, yet long
    // enough that a live worker starved of CPU on a busy machine keeps renewing it.
    std::map<QString, std::unique_ptr<Program>> workers;
    for (const QString &name : {QStringLiteral("w1"), QStringLiteral("w2")}) {
        auto worker = std::make_unique<Program>(dir.filePath(name + QStringLiteral(".log")));
        QStringList arguments{QStringLiteral("--role"), QStringLiteral("worker"), QStringLiteral("--database"), url,
                              QStringLiteral("--worker-name"), name, QStringLiteral("--workers"), QStringLiteral("1"),
                              QStringLiteral("--lease"), QStringLiteral("8")};
        if (!resources.isEmpty())
            arguments << QStringLiteral("--resources") << resources;
        ASSERT_TRUE(worker->start(server, arguments));
        ASSERT_FALSE(worker->waitForLog(QRegularExpression(QStringLiteral("worker (\\w+) rendering"))).isEmpty())
            << worker->log().toStdString();
        workers.emplace(name, std::move(worker));
    }

    // HAProxy in front of the API processes.
    const int proxyPort = freeLocalPort();
    const QString config = QStringLiteral(
                               "global\n  maxconn 512\n"
                               "defaults\n  mode http\n  timeout connect 5s\n  timeout client 300s\n  timeout server 300s\n"
                               "frontend velmora\n  bind 127.0.0.1:%1\n  default_backend api\n"
                               "backend api\n  balance roundrobin\n  option httpchk GET /healthz\n"
                               "  server api1 127.0.0.1:%2 check inter 500ms\n"
                               "  server api2 127.0.0.1:%3 check inter 500ms\n")
                               .arg(proxyPort)
                               .arg(apiPorts[0])
                               .arg(apiPorts[1]);
    ASSERT_TRUE(writeBytes(dir.filePath(QStringLiteral("haproxy.cfg")), config.toUtf8()));
    Program proxy(dir.filePath(QStringLiteral("haproxy.log")));
    ASSERT_TRUE(proxy.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"), dir.filePath(QStringLiteral("haproxy.cfg"))}));
    {
        // Ready once both backends answer their health check through it.
        httplib::Client probe("127.0.0.1", proxyPort);
        std::set<int> answered;
        QElapsedTimer clock;
        clock.start();
        bool ready = false;
        while (!ready && clock.elapsed() < 30000 && proxy.running()) {
            const auto health = probe.Get("/healthz");
            ready = health && health->status == 200;
            if (!ready)
                proxy.process().waitForFinished(50);
        }
        ASSERT_TRUE(ready) << proxy.log().toStdString();
    }

    // The call every client makes: a real photo-like scene and sky, rendered by the
    // workers' own sky engine.
    QTemporaryDir inputs;
    ASSERT_TRUE(inputs.isValid());
    ASSERT_TRUE(writeImageFile(makePhotoLikeImage(480, 360, 5), inputs.filePath(QStringLiteral("p.jpg"))));
    ASSERT_TRUE(writeImageFile(makeSkyLikeImage(480, 270, 6), inputs.filePath(QStringLiteral("s.jpg"))));
    const QJsonObject payload{
        {QStringLiteral("task"), QStringLiteral("sky")},
        {QStringLiteral("photo"), QString::fromLatin1(fileBytes(inputs.filePath(QStringLiteral("p.jpg"))).toBase64())},
        {QStringLiteral("photoMime"), QStringLiteral("image/jpeg")},
        {QStringLiteral("sky"), QString::fromLatin1(fileBytes(inputs.filePath(QStringLiteral("s.jpg"))).toBase64())},
        {QStringLiteral("skyMime"), QStringLiteral("image/jpeg")},
        {QStringLiteral("aspectRatio"), QStringLiteral("4:3")},
        {QStringLiteral("resolution"), QStringLiteral("0.5K")}};
    const std::string body =
        QJsonDocument(QJsonObject{{QStringLiteral("data"), payload}}).toJson(QJsonDocument::Compact).toStdString();

    std::vector<CallOutcome> outcomes(kCalls);
    std::atomic<int> nextCall{0};
    std::atomic<int> finishedCalls{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", proxyPort);
            client.set_read_timeout(std::chrono::seconds(300));
            const auto signUp = client.Post("/v1/accounts:signUp?key=cluster-key", "{}", "application/json");
            const QString token = signUp && signUp->status == 200
                                      ? QJsonDocument::fromJson(QByteArray::fromStdString(signUp->body))
                                            .object().value(QStringLiteral("idToken")).toString()
                                      : QString();
            for (int i; (i = nextCall++) < kCalls;) {
                CallOutcome &outcome = outcomes[size_t(i)];
                const auto reply = client.Post("/us-central1/generate",
                                               {{"Authorization", "Bearer " + token.toStdString()}}, body,
                                               "application/json");
                if (!reply) {
                    outcome.message = QStringLiteral("no answer: ") + QString::fromStdString(httplib::to_string(reply.error()));
                } else {
                    const Reply parsed = toReply(reply);
                    outcome.httpStatus = parsed.status;
                    outcome.status = errorStatus(parsed);
                    outcome.message = errorMessage(parsed);
                    const QString imageUrl = imageUrlOf(parsed);
                    if (parsed.status == 200 && !imageUrl.isEmpty()) {
                        // Fetched through the proxy: whichever API process answers serves it.
                        const auto image = client.Get(QUrl(imageUrl).path().toStdString());
                        outcome.image = image && image->status == 200
                                        && !QImage::fromData(QByteArray::fromStdString(image->body)).isNull();
                        if (!outcome.image)
                            outcome.message = QStringLiteral("the result URL did not give an image");
                    }
                }
                ++finishedCalls;
            }
        });
    }

    // Midway, kill w1 while it holds a job.
    std::int64_t killedJob = 0;
    {
        PgConnection db(url);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 240000 && finishedCalls.load() < kCalls) {
            if (finishedCalls.load() >= kCalls / 4) {
                const PgResult held =
                    db.exec("SELECT id FROM render_queue WHERE state = 'running' AND worker = 'w1' LIMIT 1");
                if (held.rows() > 0) {
                    workers.at(QStringLiteral("w1"))->signal(SIGKILL);
                    killedJob = held.integer(0, 0);
                    break;
                }
            }
            workers.at(QStringLiteral("w1"))->process().waitForFinished(20);
        }
    }
    for (auto &client : clients)
        client.join();
    ASSERT_NE(killedJob, 0) << "w1 was never seen holding a job";
    ASSERT_TRUE(workers.at(QStringLiteral("w1"))->process().waitForFinished(10000));

    // Every call ended with an image or a clear error.
    int images = 0;
    QStringList errors;
    for (int i = 0; i < kCalls; ++i) {
        SCOPED_TRACE(i);
        const CallOutcome &outcome = outcomes[size_t(i)];
        if (outcome.image) {
            ++images;
            continue;
        }
        errors << QStringLiteral("%1 %2 %3").arg(outcome.httpStatus).arg(outcome.status, outcome.message);
        EXPECT_FALSE(outcome.status.isEmpty()) << outcome.message.toStdString();
        EXPECT_FALSE(outcome.message.isEmpty()) << outcome.status.toStdString();
    }
    // The killed worker's job went to the other: nothing was lost.
    EXPECT_EQ(images, kCalls) << errors.join(QLatin1Char('\n')).toStdString();

    PgConnection db(url);
    EXPECT_EQ(db.exec("SELECT count(*) FROM render_queue WHERE state IN ('queued', 'running')").integer(0, 0), 0);
    EXPECT_EQ(db.exec("SELECT count(*) FROM render_queue").integer(0, 0), kCalls);
    const PgResult killed = db.exec("SELECT state, attempts, worker FROM render_queue WHERE id = $1", {killedJob});
    ASSERT_EQ(killed.rows(), 1);
    EXPECT_EQ(killed.text(0, 0), QStringLiteral("done"));
    EXPECT_EQ(killed.integer(0, 1), 2);
    EXPECT_EQ(killed.text(0, 2), QStringLiteral("w2"));

    // No job was rendered to completion twice, by the two workers' own accounts.
    std::map<long long, int> rendered;
    const QRegularExpression line(QStringLiteral("finished job (\\d+) \\(attempt \\d+\\): rendered"));
    for (auto &[name, worker] : workers) {
        auto matches = line.globalMatch(worker->log());
        while (matches.hasNext())
            ++rendered[matches.next().captured(1).toLongLong()];
    }
    EXPECT_EQ(int(rendered.size()), kCalls) << workers.at(QStringLiteral("w1"))->log().toStdString()
                                            << workers.at(QStringLiteral("w2"))->log().toStdString();
    for (const auto &[job, times] : rendered)
        EXPECT_EQ(times, 1) << "job " << job;
    EXPECT_EQ(rendered.count(killedJob), 1u);

    for (auto &[name, worker] : workers)
        worker->stop();
    for (auto &api : apis)
        api->stop();
    proxy.stop();
    for (auto &api : apis)
        EXPECT_EQ(api->process().exitCode(), 0) << api->log().toStdString();
    EXPECT_EQ(workers.at(QStringLiteral("w2"))->process().exitCode(), 0);
}
