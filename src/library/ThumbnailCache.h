#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <atomic>

// Small previews of image files for the sky tiles, reference tiles and recent lists:
// at most 400 pixels on the longer side, upright, decoded at once and kept for the
// rest of the process. One worker serves the requests in arrival order, so a file
// asked for many times is decoded once (the later requests find the first one's
// result); a file that cannot be read is tried again next time.
class ThumbnailCache : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxPixelSize = 400;

    explicit ThumbnailCache(QObject *parent = nullptr);
    ~ThumbnailCache() override;

    [[nodiscard]] static ThumbnailCache &shared();

    // The file's thumbnail, or a null image when there is no URL or no readable image
    // file behind it. Made on the cache's worker, never on the calling thread; use
    // .then(context, …) to continue on the main thread.
    [[nodiscard]] QFuture<QImage> thumbnail(const QUrl &url);

    // At quit: the requests still waiting come back empty without being decoded, the
    // one in hand is finished, and later requests come back empty at once. Returns
    // when the worker is idle.
    void stop();

private:
    // Runs on the worker only: the cache is touched by one request at a time.
    [[nodiscard]] QImage lookUp(const QUrl &url);

    QHash<QUrl, QImage> m_cache;
    std::atomic_bool m_stopped{false};
    QThreadPool m_worker; // declared last: it finishes its requests before m_cache goes
};
