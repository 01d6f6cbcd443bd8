#pragma once

#include "ImageView.h"

#include <QUrl>

// An image file's cached thumbnail, asked of the shared ThumbnailCache whenever
// the URL changes. Decoding happens on the cache's worker; the answer is shown
// only if the item still wants that URL. Requests wait until the item's window
// has shown its first frame, so that decoding never delays the window opening.
class ThumbnailImage : public ImageView
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)

public:
    explicit ThumbnailImage(QQuickItem *parent = nullptr);

    [[nodiscard]] QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);

Q_SIGNALS:
    void urlChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void requestWhenShown();
    void request();

    QUrl m_url;
    QUrl m_requested;
    QMetaObject::Connection m_firstFrame;
};
