#include "ThumbnailImage.h"

#include "library/ThumbnailCache.h"

ThumbnailImage::ThumbnailImage(QQuickItem *parent) : ImageView(parent)
{
    setFillMode(Fill);
}

void ThumbnailImage::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    resetImage();
    Q_EMIT urlChanged();
    if (url.isEmpty())
        return;
    // The continuation runs on this item's thread and is dropped with the item.
    ThumbnailCache::shared().thumbnail(url).then(this, [this, url](const QImage &thumbnail) {
        // Stale-result guard: the item may have been given another URL meanwhile.
        if (url != m_url)
            return;
        setImage(thumbnail);
    });
}
