/*
 * ServiceHarness starts a real service and sends each request through a new HTTP client; the
 * answer becomes a Reply, from which small helpers pick the error or the image URL. The image
 * helpers supply encoded pictures for payloads and for the engines' output. The two engines share
 * state between the threads that run jobs and the test thread: one counts with atomics, the other
 * waits on a condition variable.
 */
#pragma once

// A render service on 127.0.0.1 in a temporary folder, test renderers, and small
// helpers to speak the protocol to it over real HTTP.

#include "engines/Engine.h"
#include "imaging/ImageFiles.h"
#include "service/RenderService.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ServiceTesting {

using namespace Velmora;

// Returns an encoded file rather than raw pixels. Different sizes or colours let a test tell
// images apart.
inline QByteArray pngBytes(int width, int height, QColor colour = QColor(40, 90, 200))
{
    QImage image(width, height, QImage::Format_RGBX8888);
    image.fill(colour);
    return encodeImage(image, ImageFileType::png, 1.0);
}

inline QByteArray jpegBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    image.fill(QColor(200, 120, 40));
    return encodeImage(image, ImageFileType::jpeg, 0.9);
}

// Renders every call as a small PNG; counts calls and how many ran at once.
class CountingEngine : public Engines::Engine
{
public:
    Engines::EngineOutput run(const Engines::EngineJob &job, const Engines::EngineContext &context) override
    {
        const int now = ++m_running;
        int seen = m_maxRunning.load();
        // Raises the recorded maximum without a lock. If two calls overlap, the second has now = 2
        // and swaps 1 for 2. When another thread was faster and stored 3, the exchange fails, seen
        // becomes 3 and the loop ends.
        while (now > seen && !m_maxRunning.compare_exchange_weak(seen, now)) {
        }
        // Sleeping while counted as running gives other calls time to overlap. The sleep does not
        // watch the cancel flag.
        std::this_thread::sleep_for(m_workTime);
        --m_running;
        ++m_calls;
        // Checked after the counters are settled, so a cancelled call still counts as a call and
        // no longer as running.
        context.throwIfCancelled();
        lastTask = job.task;
        // The red value follows the call count, so calls made one after another return different
        // images; it repeats after 256.
        return {pngBytes(8, 8, QColor(m_calls.load() % 256, 10, 10)), QStringLiteral("image/png")};
    }
    std::chrono::milliseconds m_workTime{0};
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxRunning{0};
    std::atomic<int> m_calls{0};
    QString lastTask;
};

// Blocks until released or cancelled; says whether it saw the cancel flag.
class GateEngine : public Engines::Engine
{
public:
    // With false, a cancelled run stays blocked until release(), like a renderer that cannot be
    // interrupted.
    explicit GateEngine(bool honoursCancel = true) : m_honoursCancel(honoursCancel) {}

    Engines::EngineOutput run(const Engines::EngineJob &, const Engines::EngineContext &context) override
    {
        std::unique_lock lock(m_mutex);
        // The flags are never reset, so waitStarted() reports the first run, and after release()
        // later runs return at once.
        m_started = true;
        m_changed.notify_all();
        while (!m_released) {
            if (m_honoursCancel && context.isCancelled()) {
                m_sawCancel = true;
                m_changed.notify_all();
                context.throwIfCancelled();
            }
            // Setting the cancel flag does not notify this condition variable, so the wait wakes
            // every 10 ms to look at it.
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return {pngBytes(4, 4), QStringLiteral("image/png")};
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    // Returns false on time-out. The predicate is tested first, so a run that started before this
    // call is not missed.
    bool waitStarted(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_started; });
    }
    bool waitSawCancel(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_sawCancel; });
    }

private:
    bool m_honoursCancel;
    // Guards the three state flags below, which the job's thread and the test thread both use.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_released = false;
    bool m_sawCancel = false;
};

struct Reply {
    int status = 0;
    QJsonObject json;
    std::string body;
    bool ok = false; // the request got an answer
};

// A request without an answer gives status 0 and ok false. A body that is not a JSON object, such
// as an image, leaves json empty while body keeps the bytes.
inline Reply toReply(const httplib::Result &result)
{
    Reply reply;
    if (!result)
        return reply;
    reply.ok = true;
    reply.status = result->status;
    reply.body = result->body;
    reply.json = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    return reply;
}

// Missing levels read as empty objects, so a reply without an error gives an empty string.
inline QString errorStatus(const Reply &reply)
{
    return reply.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString();
}
inline QString errorMessage(const Reply &reply)
{
    return reply.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

class ServiceHarness
{
public:
    explicit ServiceHarness(Service::ServiceConfig config = {})
    {
        EXPECT_TRUE(m_dir.isValid());
        // A caller may pass its own folder, for instance to open the same data with a second
        // harness.
        if (config.dataDirectory.isEmpty())
            config.dataDirectory = m_dir.filePath(QStringLiteral("service"));
        // The key and the logging switch are overwritten whatever the caller passed.
        config.apiKey = QStringLiteral("test-key");
        config.logRequests = false;
        // Tests sign up often from one address, so the default limit is raised to 1000. A limit
        // that differs from the default is kept.
        if (config.signUpsPerAddressPerHour == Service::ServiceConfig().signUpsPerAddressPerHour)
            config.signUpsPerAddressPerHour = 1000;
        service = std::make_unique<Service::RenderService>(config);
        QString message;
        // A failed start is recorded but does not end the test, and its message is shown.
        const bool started = service->start(&message);
        EXPECT_TRUE(started) << message.toStdString();
    }

    [[nodiscard]] std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", int(service->port()));
        c->set_read_timeout(std::chrono::seconds(60));
        return c;
    }

    Reply signUp(const QString &key = QStringLiteral("test-key")) const
    {
        return toReply(client()->Post("/v1/accounts:signUp?key=" + key.toStdString(),
                                      R"({"returnSecureToken":true})", "application/json"));
    }
    // A sign-up whose request carries these X-Forwarded-For lines, as a balancer's would.
    Reply signUpForwardedFor(std::initializer_list<const char *> forwardedFor) const
    {
        // Headers is a multimap, so repeated lines are kept as separate headers instead of
        // replacing each other.
        httplib::Headers headers;
        for (const char *line : forwardedFor)
            headers.emplace("X-Forwarded-For", line);
        return toReply(client()->Post("/v1/accounts:signUp?key=test-key", headers, R"({"returnSecureToken":true})",
                                      "application/json"));
    }

    Reply refresh(const QString &refreshToken, const QString &key = QStringLiteral("test-key")) const
    {
        return toReply(client()->Post("/v1/token?key=" + key.toStdString(),
                                      "grant_type=refresh_token&refresh_token=" + refreshToken.toStdString(),
                                      "application/x-www-form-urlencoded"));
    }

    // Signs up on first use and keeps the token, so later calls act as the same user. A failed
    // sign-up leaves it empty and the next call tries again.
    QString idToken()
    {
        if (m_idToken.isEmpty())
            m_idToken = signUp().json.value(QStringLiteral("idToken")).toString();
        return m_idToken;
    }

    Reply generate(const QJsonObject &payload, const QString &token) const
    {
        // The protocol expects the payload inside a data object.
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("data"), payload}}).toJson(QJsonDocument::Compact);
        return generateRaw(body, token);
    }
    Reply generate(const QJsonObject &payload) { return generate(payload, idToken()); }

    // Sends the bytes unchanged, so a test can post malformed JSON. An empty token leaves the
    // Authorization header out altogether.
    Reply generateRaw(const QByteArray &body, const QString &token) const
    {
        httplib::Headers headers;
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        return toReply(client()->Post("/us-central1/generate", headers, body.constData(), size_t(body.size()),
                                      "application/json"));
    }

    // GET of a path or of a full URL this service handed out.
    Reply get(const QString &pathOrUrl) const
    {
        QString path = pathOrUrl;
        const QString base = service->baseUrl();
        // Only the path is kept, because the client already points at this service.
        if (path.startsWith(base))
            path = path.mid(base.size());
        return toReply(client()->Get(path.toStdString()));
    }

    [[nodiscard]] QString dataPath(const QString &name) const
    {
        return service->config().dataDirectory + QLatin1Char('/') + name;
    }

    // Declared before the service, so it is destroyed after it and the folder is removed only when
    // the service is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<Service::RenderService> service;

private:
    QString m_idToken;
};

// A complete sky job; the 64 by 48 photo agrees with the 4:3 ratio.
inline QJsonObject skyPayload()
{
    return {{QStringLiteral("task"), QStringLiteral("sky")},
            {QStringLiteral("photo"), QString::fromLatin1(jpegBytes(64, 48).toBase64())},
            {QStringLiteral("photoMime"), QStringLiteral("image/jpeg")},
            {QStringLiteral("sky"), QString::fromLatin1(pngBytes(32, 32).toBase64())},
            {QStringLiteral("skyMime"), QStringLiteral("image/png")},
            {QStringLiteral("aspectRatio"), QStringLiteral("4:3")},
            {QStringLiteral("resolution"), QStringLiteral("2K")}};
}

inline QString imageUrlOf(const Reply &reply)
{
    return reply.json.value(QStringLiteral("result")).toObject().value(QStringLiteral("imageUrl")).toString();
}

} // namespace ServiceTesting
