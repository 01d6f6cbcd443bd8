/*
 * A local HTTP server that plays the sign-up, token refresh and generate endpoints, plus the
 * downloads their answers point to. A client signs up for an id token, sends it with a photo to
 * generate, and gets a URL whose form depends on the reply mode set by the test; the normal result
 * is the same photo sent back. Handlers run on the server's threads while the test changes modes
 * and reads results, so the shared state is guarded by one mutex. Construction returns once the
 * server is running, and destruction cuts slow handlers short before joining.
 */
#include "FakeRenderService.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <set>
#include <thread>

struct FakeRenderService::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Atomic because the slow handlers poll it without holding the mutex.
    std::atomic<bool> stopping{false};

    // Guards the fields below it. The port above needs no lock, as it is set before the listening
    // thread starts.
    mutable std::mutex mutex;
    Reply reply = Reply::image;
    QString refreshError;
    QJsonObject lastPayload;
    QByteArray result; // the bytes the result URL serves
    // Tokens are added and never taken out, so an older id token is still accepted after a
    // refresh.
    std::set<std::string> idTokens;
    std::string refreshToken;
    // Shared by sign-up and refresh so that numbers do not repeat: sign-up gives id-1 and
    // refresh-1, the next refresh id-2 and refresh-2.
    int tokenCounter = 0;
    // Set once the single refusal of unauthenticatedOnce has been used up.
    bool unauthenticatedSent = false;
};

namespace {

void sendJson(httplib::Response &response, int status, const QJsonObject &body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Errors of the generate endpoint carry a status name and a message, whereas the two account
// endpoints send a numeric code and a message.
void sendFunctionError(httplib::Response &response, int status, const QString &name, const QString &message)
{
    sendJson(response, status,
             QJsonObject{{QStringLiteral("error"),
                          QJsonObject{{QStringLiteral("status"), name}, {QStringLiteral("message"), message}}}});
}

} // namespace

// Registers all handlers before the server starts. They hold plain pointers to this object and its
// Impl, which stay valid because the destructor stops the server and joins its thread first.
FakeRenderService::FakeRenderService()
    : d(std::make_unique<Impl>())
{
    auto &server = d->server;
    Impl *impl = d.get();

    server.Post("/v1/accounts:signUp", [this, impl](const httplib::Request &request, httplib::Response &response) {
        if (request.get_param_value("key") != apiKey().toStdString()) {
            sendJson(response, 400, QJsonObject{{QStringLiteral("error"),
                                                 QJsonObject{{QStringLiteral("code"), 400},
                                                             {QStringLiteral("message"), QStringLiteral("INVALID_API_KEY")}}}});
            return;
        }
        // Counted after the key check, so sign-ups with a wrong key are not included.
        ++m_signUps;
        std::lock_guard lock(impl->mutex);
        const std::string id = "id-" + std::to_string(++impl->tokenCounter);
        impl->idTokens.insert(id);
        impl->refreshToken = "refresh-" + std::to_string(impl->tokenCounter);
        sendJson(response, 200,
                 QJsonObject{{QStringLiteral("idToken"), QString::fromStdString(id)},
                             {QStringLiteral("refreshToken"), QString::fromStdString(impl->refreshToken)},
                             {QStringLiteral("localId"), QStringLiteral("user-1")},
                             {QStringLiteral("expiresIn"), QStringLiteral("3600")}});
    });

    server.Post("/v1/token", [this, impl](const httplib::Request &request, httplib::Response &response) {
        // Counted before any check, so refused refreshes are included.
        ++m_refreshes;
        std::lock_guard lock(impl->mutex);
        const std::string given = request.get_param_value("refresh_token");
        QString error = impl->refreshError;
        // An error set by the test comes first. Otherwise only the newest refresh token works:
        // once refresh-1 has been exchanged for refresh-2, sending refresh-1 again is refused.
        if (error.isEmpty() && (given != impl->refreshToken || request.get_param_value("grant_type") != "refresh_token"))
            error = QStringLiteral("INVALID_REFRESH_TOKEN");
        if (!error.isEmpty()) {
            sendJson(response, 400, QJsonObject{{QStringLiteral("error"),
                                                 QJsonObject{{QStringLiteral("code"), 400},
                                                             {QStringLiteral("message"), error}}}});
            return;
        }
        const std::string id = "id-" + std::to_string(++impl->tokenCounter);
        impl->idTokens.insert(id);
        impl->refreshToken = "refresh-" + std::to_string(impl->tokenCounter); // rotates on every use
        sendJson(response, 200,
                 QJsonObject{{QStringLiteral("id_token"), QString::fromStdString(id)},
                             {QStringLiteral("refresh_token"), QString::fromStdString(impl->refreshToken)},
                             {QStringLiteral("user_id"), QStringLiteral("user-1")},
                             {QStringLiteral("expires_in"), QStringLiteral("3600")}});
    });

    server.Post("/us-central1/generate", [this, impl](const httplib::Request &request, httplib::Response &response) {
        // Counted before the token is checked, so a refused call and its retry make two.
        ++m_calls;
        const std::string authorization = request.get_header_value("Authorization");
        // A lock that can be released early: slowCall waits for seconds below, and holding the
        // mutex would block the test's setters and the other handlers.
        std::unique_lock lock(impl->mutex);
        // Copied under the lock, so a mode set while this call is running affects later calls
        // only.
        const Reply reply = impl->reply;
        // rfind from position 0 tests whether the header starts with "Bearer "; the token follows
        // those 7 characters.
        const bool knownToken =
            authorization.rfind("Bearer ", 0) == 0 && impl->idTokens.count(authorization.substr(7)) > 0;
        // exchange returns the old flag and sets it, so the first call in this mode sees false and
        // is refused, and the next sees true and passes. The refusal is used up even if the token
        // was unknown anyway.
        const bool refuse = reply == Reply::unauthenticated
                            || (reply == Reply::unauthenticatedOnce && !std::exchange(impl->unauthenticatedSent, true));
        if (!knownToken || refuse) {
            sendFunctionError(response, 401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("No valid token."));
            return;
        }
        // A body that is not JSON, or has no "data" object, ends up as an empty payload here.
        const QJsonObject payload =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value(QStringLiteral("data")).toObject();
        impl->lastPayload = payload;
        // Keeps the decoded photo for /results/abc to serve, so each accepted call replaces the
        // result of the one before.
        impl->result = QByteArray::fromBase64(payload.value(QStringLiteral("photo")).toString().toLatin1());
        lock.unlock();

        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(impl->port);
        // Takes a JSON value instead of a string so that numericUrl can put a number where the URL
        // belongs.
        const auto withUrl = [&](const QJsonValue &url) {
            sendJson(response, 200, QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("imageUrl"), url}}}});
        };
        switch (reply) {
        case Reply::image:
        // A call that gets this far in the refuse-once mode comes after the refusal, so it is
        // answered like a normal one.
        case Reply::unauthenticatedOnce:
            return withUrl(base + QStringLiteral("/results/abc"));
        case Reply::list:
            return sendJson(response, 200, QJsonObject{{QStringLiteral("result"), QJsonArray{base + QStringLiteral("/results/abc")}}});
        case Reply::missingUrl:
            return sendJson(response, 200, QJsonObject{{QStringLiteral("result"), QJsonObject{}}});
        case Reply::numericUrl:
            return withUrl(42);
        case Reply::notAUrl:
            return withUrl(QStringLiteral("::not a url"));
        case Reply::fileUrl:
            return withUrl(QStringLiteral("file:///etc/hostname"));
        case Reply::htmlPage:
            return withUrl(base + QStringLiteral("/missing"));
        case Reply::redirectToFtp:
            return withUrl(base + QStringLiteral("/to-ftp"));
        case Reply::redirectToResult:
            return withUrl(base + QStringLiteral("/to-result"));
        case Reply::oversized:
            return withUrl(base + QStringLiteral("/huge"));
        case Reply::slowDownload:
            return withUrl(base + QStringLiteral("/slow"));
        case Reply::internal:
            return sendFunctionError(response, 500, QStringLiteral("INTERNAL"), kInternalMessage);
        case Reply::garbage:
            response.status = 502;
            response.set_content("<html><body>Bad gateway</body></html>", "text/html");
            return;
        case Reply::slowCall:
            // Waits up to 300 times 20 ms, about 6 seconds, but looks at the stop flag on each
            // turn so that shutdown need not wait for the rest.
            for (int i = 0; i < 300 && !impl->stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return withUrl(base + QStringLiteral("/results/abc"));
        // Not reached, since this mode is refused before the switch.
        case Reply::unauthenticated:
            return;
        }
    });

    server.Get("/results/abc", [this, impl](const httplib::Request &, httplib::Response &response) {
        ++m_downloads;
        // Another generate call may be replacing the bytes at the same time.
        std::lock_guard lock(impl->mutex);
        response.set_content(impl->result.toStdString(), "image/jpeg");
    });
    server.Get("/missing", [this](const httplib::Request &, httplib::Response &response) {
        ++m_downloads;
        response.status = 404;
        response.set_content("<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>", "text/html");
    });
    server.Get("/to-ftp", [](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("ftp://127.0.0.1/result.png");
    });
    server.Get("/to-result", [impl](const httplib::Request &, httplib::Response &response) {
        response.set_redirect(QStringLiteral("http://localhost:%1/results/abc").arg(impl->port).toStdString());
    });
    server.Get("/huge", [this](const httplib::Request &, httplib::Response &response) {
        ++m_downloads;
        // 600 MiB, or 629,145,600 bytes, announced as the length before any data is sent.
        const size_t size = size_t(600) << 20;
        // Called again and again for the rest of the body; one shared 64 KiB block is sent each
        // time, so the full size is never held in memory. The min trims the block when less than
        // that is left.
        response.set_content_provider(size, "image/png", [](size_t, size_t length, httplib::DataSink &sink) {
            static const std::string block(64 * 1024, '\0');
            return sink.write(block.data(), std::min(length, block.size()));
        });
    });
    server.Get("/chunked", [](const httplib::Request &, httplib::Response &response) {
        // Sent without a total length, so a client learns the size only by counting. At exactly 8
        // MiB the offset is not yet above the limit, so one more block goes out: 129 blocks,
        // 8,454,144 bytes.
        response.set_chunked_content_provider("image/png", [](size_t offset, httplib::DataSink &sink) {
            static const std::string block(64 * 1024, 'x');
            if (offset > (size_t(8) << 20)) {
                sink.done();
                return true;
            }
            return sink.write(block.data(), block.size());
        });
    });
    server.Get("/slow", [this, impl](const httplib::Request &, httplib::Response &response) {
        ++m_downloads;
        // The first call sends the opening bytes of a PNG, and the next one trickles a byte every
        // 10 ms, about 5 seconds in all unless the server is stopping.
        response.set_chunked_content_provider("image/png", [this, impl](size_t offset, httplib::DataSink &sink) {
            if (offset == 0)
                return sink.write("\x89PNG", 4);
            for (int i = 0; i < 500 && !impl->stopping; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // A failed write means that the client has closed the connection, which is
                // recorded for tests of cancelled downloads.
                if (!sink.write("x", 1)) {
                    m_slowAbandoned = true;
                    return false;
                }
            }
            sink.done();
            return true;
        });
    });

    // The system picks a free port, so several servers can run side by side. It has to be known
    // before the handlers run, as they build URLs from it.
    d->port = server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Waits for the listening thread, so that the first request, or an early stop, meets a running
    // server.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeRenderService::~FakeRenderService()
{
    // Set before stopping and joining, because a handler in a slow reply ends early only when it
    // sees this flag; otherwise the join could take seconds.
    d->stopping = true;
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

QUrl FakeRenderService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->port));
}

// Also renews the single refusal, so choosing unauthenticatedOnce a second time refuses one more
// call.
void FakeRenderService::setReply(Reply reply)
{
    std::lock_guard lock(d->mutex);
    d->reply = reply;
    d->unauthenticatedSent = false;
}

// An empty code switches the forced error off, and refreshes are again judged by their token.
void FakeRenderService::setRefreshError(const QString &code)
{
    std::lock_guard lock(d->mutex);
    d->refreshError = code;
}

// Returns a copy of the payload of the last accepted call; refused calls leave it as it was.
QJsonObject FakeRenderService::lastPayload() const
{
    std::lock_guard lock(d->mutex);
    return d->lastPayload;
}
