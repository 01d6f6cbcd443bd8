#include "ThumbnailImage.h"

#include "core/Async.h"
#include "library/ThumbnailCache.h"

#include <QQuickWindow>

namespace {

// Set on a window once it has put its first frame on screen.
constexpr char kFirstFrameShown[] = "velmoraFirstFrameShown";

bool hasShownAFrame(QQuickWindow *window)
{
    return window != nullptr && window->property(kFirstFrameShown).toBool();
}

} // namespace

ThumbnailImage::ThumbnailImage(QQuickItem *parent) : ImageView(parent)
{
    setFillMode(Fill);
    // At most 400 pixels shown at about their size: mipmaps would cost more than they give.
    setMipmap(false);
}

void ThumbnailImage::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    m_requested = QUrl();
    resetImage();
    Q_EMIT urlChanged();
    requestWhenShown();
}

void ThumbnailImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    ImageView::itemChange(change, value);
    if (change == ItemSceneChange)
        requestWhenShown();
}

void ThumbnailImage::requestWhenShown()
{
    QObject::disconnect(m_firstFrame);
    if (m_url.isEmpty() || m_url == m_requested)
        return;
    QQuickWindow *shownIn = window();
    if (shownIn == nullptr)
        return;
    if (hasShownAFrame(shownIn)) {
        request();
        return;
    }
    m_firstFrame = connect(
        shownIn, &QQuickWindow::frameSwapped, this,
        [this, shownIn] {
            shownIn->setProperty(kFirstFrameShown, true);
            request();
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void ThumbnailImage::request()
{
    const QUrl url = m_url;
    if (url.isEmpty() || url == m_requested)
        return;
    m_requested = url;
    // The continuation runs on this item's thread and is dropped with the item.
    whenResult(ThumbnailCache::shared().thumbnail(url), this, [this, url](const QImage &thumbnail) {
        // Stale-result guard: the item may have been given another URL meanwhile.
        if (url != m_url)
            return;
        setImage(thumbnail);
    });
}
