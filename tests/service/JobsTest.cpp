/*
 * Tests how calls are admitted, queued, cancelled, recorded and ended by a stop. CountingEngine
 * finishes by itself and keeps counts, while GateEngine holds a call until release(), which lets a
 * test fix the moment at which something happens. Tests with a held call go on only after
 * waitStarted(); without it they would race the service. RawConnection serves where a request must
 * be sent in part or dropped midway. Job records are read by opening the store after the service
 * has stopped.
 */
#include "ServiceHarness.h"

#include "service/SqliteStore.h"

#include <QSet>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

using namespace ServiceTesting;
using Velmora::Service::ServiceConfig;
using Velmora::Service::StopMode;

namespace {

// A plain TCP connection to the service, for what an HTTP client library hides.
class RawConnection
{
public:
    // Connects to loopback at once. A failure is only remembered, so callers must check
    // connected() before they send.
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        // A receive that gets nothing for 20 seconds fails, so a silent service ends readReply()
        // instead of hanging the suite.
        timeval timeout{20, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { close(); }
    // May be called twice: the descriptor is reset to -1, so the destructor does not close a
    // number that the process has since reused.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    [[nodiscard]] bool connected() const { return m_connected; }
    // True only when one send took all the bytes; a partial write counts as failure. MSG_NOSIGNAL
    // turns a write to a closed peer into an error, where SIGPIPE would end the test process.
    bool send(const QByteArray &bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    // Reads until the headers of a reply and its short body have arrived (or the peer closes).
    QByteArray readReply()
    {
        QByteArray reply;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero means that the peer closed, a negative value an error or the timeout. Either
            // way the caller gets what has arrived so far.
            if (n <= 0)
                break;
            reply.append(buffer, n);
            const qsizetype end = reply.indexOf("\r\n\r\n");
            if (end >= 0) {
                // Header names may come in any case. Lowering keeps the length, so the offset
                // found is valid in the original reply too.
                const qsizetype lengthAt = reply.toLower().indexOf("content-length:");
                if (lengthAt >= 0) {
                    const qsizetype lineEnd = reply.indexOf("\r\n", lengthAt);
                    // 15 is the length of "content-length:". From "Content-Length: 57" this leaves
                    // " 57", which is trimmed and read as 57.
                    const int length = reply.mid(lengthAt + 15, lineEnd - lengthAt - 15).trimmed().toInt();
                    // The 4 skips the blank line after the headers: with headers ending at 120 and
                    // a length of 57, the reply is complete at 181 bytes. Without a length,
                    // reading goes on until the peer closes or the timeout strikes.
                    if (reply.size() >= end + 4 + length)
                        break;
                }
            }
        }
        return reply;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Builds only the head. The content length is whatever the caller claims, so a test can announce a
// body that it does not send. An empty token leaves out the Authorization header.
QByteArray requestHead(const QString &token, qint64 contentLength)
{
    QByteArray head = "POST /us-central1/generate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty())
        head += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
    return head;
}

} // namespace

TEST(ServiceJobs, ABodyOverTheLimitIsRefusedBeforeItIsSent)
{
    ServiceConfig config;
    // 1 << 20 is 1048576, the number expected in the refusal's text. The head below announces
    // fifty times as much.
    config.maxBodyBytes = 1 << 20;
    config.skyEngine = std::make_shared<CountingEngine>();
    ServiceHarness harness(config);
    RawConnection connection(harness.service->port());
    ASSERT_TRUE(connection.connected());
    // Only the head goes out: the answer must come without a byte of the body.
    ASSERT_TRUE(connection.send(requestHead(harness.idToken(), 50ll << 20)));
    // A service that waited for the body would let this read time out with an empty reply, and the
    // checks below would fail.
    const QByteArray reply = connection.readReply();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 413")) << reply.left(200).toStdString();
    EXPECT_TRUE(reply.contains("INVALID_ARGUMENT"));
    EXPECT_TRUE(reply.contains("1048576 bytes"));
}

TEST(ServiceJobs, TheTokenIsCheckedBeforeTheBodyIsRead)
{
    ServiceHarness harness;
    RawConnection connection(harness.service->port());
    ASSERT_TRUE(connection.connected());
    // A thousand bytes are announced and none sent, so the 401 has to be given while the body is
    // still outstanding.
    ASSERT_TRUE(connection.send(requestHead(QStringLiteral("forged.token.here"), 1000)));
    const QByteArray reply = connection.readReply();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 401")) << reply.left(200).toStdString();
    EXPECT_TRUE(reply.contains("UNAUTHENTICATED"));
}

TEST(ServiceJobs, TwentyConcurrentCallsAllFinishWithinTheWorkerBound)
{
    auto engine = std::make_shared<CountingEngine>();
    // Gives each render some length, so that calls overlap and a breach of the worker bound can
    // show.
    engine->m_workTime = std::chrono::milliseconds(30);
    ServiceConfig config;
    config.workers = 2;
    // Room for all twenty even if they arrive together, so none may be turned away.
    config.queueLimit = 20;
    config.skyEngine = engine;
    ServiceHarness harness(config);
    const QString token = harness.idToken();

    // Declared after the harness and the token that the threads use. Futures from std::async wait
    // in their destructor, so even a failed ASSERT lets the calls end before those are destroyed.
    std::vector<std::future<Reply>> calls;
    for (int i = 0; i < 20; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return harness.generate(skyPayload(), token); }));
    // Twenty different URLs show that no two calls were given the same result.
    QSet<QString> urls;
    for (auto &call : calls) {
        const Reply reply = call.get();
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.status, 200) << reply.body;
        urls.insert(imageUrlOf(reply));
    }
    EXPECT_EQ(urls.size(), 20);
    EXPECT_EQ(engine->m_calls.load(), 20);
    // Memory stays bounded because no more than the workers render at once.
    EXPECT_LE(engine->m_maxRunning.load(), 2);
    for (const QString &url : urls)
        EXPECT_EQ(harness.get(url).status, 200);
}

TEST(ServiceJobs, CallsPastTheQueueGetResourceExhaustedAndNoneIsLost)
{
    auto engine = std::make_shared<GateEngine>();
    ServiceConfig config;
    config.workers = 1;
    config.queueLimit = 2;
    config.skyEngine = engine;
    ServiceHarness harness(config);
    const QString token = harness.idToken();

    auto call = [&] { return std::async(std::launch::async, [&] { return harness.generate(skyPayload(), token); }); };
    std::future<Reply> first = call();
    // The first call must hold the only worker before the others are sent; otherwise it might
    // itself be refused.
    ASSERT_TRUE(engine->waitStarted());
    // One runs and two may wait: of five more calls, three are answered at once.
    std::vector<std::future<Reply>> more;
    for (int i = 0; i < 5; ++i)
        more.push_back(call());
    std::vector<Reply> answered;
    std::vector<std::future<Reply>> waiting;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        for (auto &future : more) {
            // get() leaves a future invalid, so each reply is collected once and the futures still
            // valid afterwards are the calls in the queue.
            if (future.valid() && future.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                answered.push_back(future.get());
        }
    }
    ASSERT_EQ(answered.size(), 3u);
    for (const Reply &reply : answered) {
        EXPECT_EQ(reply.status, 429);
        EXPECT_EQ(errorStatus(reply), QStringLiteral("RESOURCE_EXHAUSTED"));
    }
    // Opened only after the refusals are in; earlier, the queue would drain and accept calls that
    // should be refused.
    engine->release();
    EXPECT_EQ(first.get().status, 200);
    int finished = 0;
    for (auto &future : more) {
        if (!future.valid())
            continue;
        EXPECT_EQ(future.get().status, 200);
        ++finished;
    }
    EXPECT_EQ(finished, 2);
}

TEST(ServiceJobs, ACallWhoseClientGoesAwayIsCancelledAndRecorded)
{
    auto engine = std::make_shared<GateEngine>();
    ServiceConfig config;
    config.skyEngine = engine;
    ServiceHarness harness(config);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("data"), skyPayload()}}).toJson(QJsonDocument::Compact);
    {
        RawConnection connection(harness.service->port());
        ASSERT_TRUE(connection.connected());
        // Here the announced length is the real one, so the service has the whole request before
        // the client leaves.
        ASSERT_TRUE(connection.send(requestHead(harness.idToken(), body.size()) + body));
        // Closing after the render has started makes this the cancelling of a running call, not of
        // a waiting one.
        ASSERT_TRUE(engine->waitStarted());
        connection.close();
    }
    EXPECT_TRUE(engine->waitSawCancel());
    // Waits for the call to end, so that its outcome is recorded before the store is read.
    harness.service->stop(StopMode::finishRunning);

    Velmora::Service::SqliteStore store(harness.dataPath(QStringLiteral("service.sqlite")));
    const auto jobs = store.jobs(10);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].start.task, QStringLiteral("sky"));
    EXPECT_EQ(jobs[0].start.photoWidth, 64);
    // The end is optional in a record, so it is checked before it is read.
    ASSERT_TRUE(jobs[0].end);
    EXPECT_EQ(jobs[0].end->outcome, QStringLiteral("CANCELLED"));
}

TEST(ServiceJobs, EveryCallLeavesAJobRecord)
{
    ServiceConfig config;
    config.skyEngine = std::make_shared<CountingEngine>();
    ServiceHarness harness(config);
    EXPECT_EQ(harness.generate(skyPayload()).status, 200);
    QJsonObject bad = skyPayload();
    // Not valid Base64, so this call is refused without rendering and still has to leave a record.
    bad.insert(QStringLiteral("photo"), QStringLiteral("@@@"));
    EXPECT_EQ(harness.generate(bad).status, 400);
    harness.service->stop(StopMode::finishRunning);

    Velmora::Service::SqliteStore store(harness.dataPath(QStringLiteral("service.sqlite")));
    const auto jobs = store.jobs(10);
    ASSERT_EQ(jobs.size(), 2u);
    ASSERT_TRUE(jobs[0].end && jobs[1].end);
    // Records come newest first: index 0 is the refused second call, index 1 the successful first.
    EXPECT_EQ(jobs[0].end->outcome, QStringLiteral("INVALID_ARGUMENT"));
    EXPECT_EQ(jobs[1].end->outcome, QStringLiteral("OK"));
    EXPECT_GT(jobs[1].end->outputBytes, 0);
    EXPECT_GE(jobs[1].end->endedAtMs, jobs[1].start.startedAtMs);
}

TEST(ServiceJobs, StopFinishingRunningLetsTheRunningCallEnd)
{
    auto engine = std::make_shared<GateEngine>();
    ServiceConfig config;
    config.skyEngine = engine;
    ServiceHarness harness(config);
    const QString token = harness.idToken();
    auto running = std::async(std::launch::async, [&] { return harness.generate(skyPayload(), token); });
    ASSERT_TRUE(engine->waitStarted());
    // Runs on its own thread, because this stop blocks until the held call is released below.
    auto stopped = std::async(std::launch::async, [&] { harness.service->stop(StopMode::finishRunning); });
    // Once the service says it is stopping (it does so before it drains), new calls are
    // refused. Calling before that would make a second running call of the held engine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (harness.get(QStringLiteral("/healthz")).status != 503) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the service never began to stop";
        std::this_thread::yield();
    }
    const Reply refused = harness.generate(skyPayload(), token);
    // The stopping service may answer UNAVAILABLE or no longer accept the connection; both count
    // as refused.
    EXPECT_TRUE(!refused.ok || errorStatus(refused) == QStringLiteral("UNAVAILABLE")) << refused.body;
    // The timeout is the wanted result: the stop is still waiting for the running call.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    engine->release();
    EXPECT_EQ(running.get().status, 200);
    stopped.get();
}

TEST(ServiceJobs, StopCancellingRunningReturnsWithoutWaitingForTheRenderer)
{
    // A renderer that ignores its cancel flag must not hold the application's quit.
    auto engine = std::make_shared<GateEngine>(false);
    ServiceConfig config;
    config.skyEngine = engine;
    auto harness = std::make_unique<ServiceHarness>(config);
    const QString token = harness->idToken();
    auto running = std::async(std::launch::async, [&] { return harness->generate(skyPayload(), token); });
    ASSERT_TRUE(engine->waitStarted());
    // Called on the test's own thread while the engine is held. If the stop waited for the
    // renderer, release() below would not be reached.
    harness->service->stop(StopMode::cancelRunning);
    const Reply reply = running.get();
    EXPECT_TRUE(!reply.ok || errorStatus(reply) == QStringLiteral("CANCELLED")) << reply.body;
    // Lets the held render finish, now that the stop has returned without it.
    engine->release();
}

TEST(ServiceJobs, AServiceStoppedAsSoonAsItStartsStops)
{
    // The application may quit in the first moments after it started its embedded service.
    for (int round = 0; round < 100; ++round) {
        std::promise<void> stopped;
        auto done = stopped.get_future();
        // Detached, because joining or a std::async future would block for good on a stop that
        // hangs, and the wait below could not report it.
        std::thread([stopped = std::move(stopped)]() mutable {
            ServiceHarness harness;
            harness.service->stop(StopMode::cancelRunning);
            // Set while the harness still exists, so the wait measures the stop and not the
            // destruction that follows.
            stopped.set_value();
        }).detach();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "round " << round << ": the service never stopped";
    }
}
