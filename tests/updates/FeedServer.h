/*
 * Answers HTTP requests from an in-memory map that the test fills and empties while the server
 * runs. The handler runs on the server's threads and the test on its own, so a mutex guards the
 * map and the request counter is atomic. Construction ends once the server is listening, so its
 * address can be used at once.
 */
#pragma once

// A feed server on 127.0.0.1 for the updater's tests: serves whatever the test puts
// at a path, from its own thread, on a port the system chooses.

#include <httplib.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class FeedServer
{
public:
    FeedServer()
    {
        m_server.Get(R"(/.*)", [this](const httplib::Request &request, httplib::Response &response) {
            // Counted before the lookup, so a request that ends in a 404 counts too.
            ++m_requests;
            std::lock_guard lock(m_mutex);
            const auto found = m_files.find(request.path);
            if (found == m_files.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Without this wait, a request or a stop() could come before the listening loop has
        // started.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer()
    {
        // Ends listen_after_bind(); without it the join would wait forever.
        m_server.stop();
        m_thread.join();
    }
    FeedServer(const FeedServer &) = delete;
    FeedServer &operator=(const FeedServer &) = delete;

    void put(const QString &path, const QByteArray &body)
    {
        std::lock_guard lock(m_mutex);
        m_files[path.toStdString()] = body.toStdString();
    }
    void remove(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        m_files.erase(path.toStdString());
    }
    [[nodiscard]] QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::atomic_int m_requests = 0;
    int m_port = 0;
};
