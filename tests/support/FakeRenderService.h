#pragma once

// A small render service on 127.0.0.1 that speaks the sign-in and function protocol and
// can be told to misbehave: the other side of the client's tests.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class FakeRenderService
{
public:
    // What the function answers with.
    enum class Reply {
        image,            // {"result": {"imageUrl": <its result>}}: the photo sent, as it came
        list,             // {"result": ["…"]}
        missingUrl,       // {"result": {}}
        numericUrl,       // {"result": {"imageUrl": 42}}
        notAUrl,          // {"result": {"imageUrl": "::not a url"}}
        fileUrl,          // {"result": {"imageUrl": "file:///etc/hostname"}}
        htmlPage,         // an imageUrl that answers with an HTML error page
        redirectToFtp,    // an imageUrl that redirects to ftp://
        redirectToResult, // an imageUrl that redirects (loopback) to the image
        oversized,        // an imageUrl whose body announces 600 MiB
        slowDownload,     // an imageUrl that sends headers and then nothing for a long time
        unauthenticated,  // code 16 on every call
        unauthenticatedOnce, // code 16 on the first call only
        internal,         // code 13 with a message
        garbage,          // HTTP 502 with an HTML body
        slowCall,         // the function takes long to answer
    };

    FakeRenderService();
    ~FakeRenderService();

    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] QString apiKey() const { return QStringLiteral("test-key"); }

    void setReply(Reply reply);
    // Refuses the next refreshes with this service code ("INVALID_REFRESH_TOKEN", …).
    void setRefreshError(const QString &code);

    [[nodiscard]] QJsonObject lastPayload() const;
    [[nodiscard]] int signUps() const { return m_signUps; }
    [[nodiscard]] int refreshes() const { return m_refreshes; }
    [[nodiscard]] int calls() const { return m_calls; }
    [[nodiscard]] int downloads() const { return m_downloads; }
    // Whether the slow download's client went away.
    [[nodiscard]] bool slowDownloadAbandoned() const { return m_slowAbandoned; }

    // The message of Reply::internal.
    static inline const QString kInternalMessage = QStringLiteral("The image model crashed.");

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<int> m_signUps{0};
    std::atomic<int> m_refreshes{0};
    std::atomic<int> m_calls{0};
    std::atomic<int> m_downloads{0};
    std::atomic<bool> m_slowAbandoned{false};
};
