/*
 * Turns image URLs into small previews on a one-thread pool and remembers the successful ones by
 * URL. Every lookup runs on that single thread, so the cache needs no lock, while the stop flag,
 * read on both sides, is atomic.
 */
#include "ThumbnailCache.h"

#include "imaging/ImageFiles.h"

#include <QtConcurrent/QtConcurrentRun>

ThumbnailCache::ThumbnailCache(QObject *parent)
    : QObject(parent)
{
    m_worker.setMaxThreadCount(1);
}

ThumbnailCache::~ThumbnailCache()
{
    m_worker.waitForDone();
}

ThumbnailCache &ThumbnailCache::shared()
{
    // Allocated once and not deleted here, so no destructor drains this instance at exit; stop()
    // does that.
    static ThumbnailCache *instance = new ThumbnailCache;
    return *instance;
}

void ThumbnailCache::stop()
{
    m_stopped = true;
    m_worker.waitForDone();
}

QFuture<QImage> ThumbnailCache::thumbnail(const QUrl &url)
{
    if (url.isEmpty() || m_stopped)
        return QtFuture::makeReadyFuture(QImage());
    return QtConcurrent::run(&m_worker, [this, url] { return lookUp(url); });
}

QImage ThumbnailCache::lookUp(const QUrl &url)
{
    if (m_stopped)
        return {}; // quitting: nobody waits for this picture any more
    if (const auto cached = m_cache.constFind(url); cached != m_cache.cend())
        return *cached;
    std::optional<QImage> thumbnail;
    if (url.isLocalFile())
        thumbnail = decodeThumbnail(url.toLocalFile(), kMaxPixelSize);
    if (!thumbnail) {
        m_cache.remove(url);
        return {};
    }
    m_cache.insert(url, *thumbnail);
    return *thumbnail;
}
