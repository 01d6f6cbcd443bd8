/*
 * Shows a QImage as a scene graph texture. Setters store state and call update(); updatePaintNode
 * later syncs the texture and places it on a plain or rounded node. The provider owns the texture
 * and also offers it to effects that sample this item, so both uses go through syncTexture and
 * share one upload. A provider is handed to the render thread for deletion whenever the item has a
 * window.
 */
#include "ImageView.h"

#include "RoundedTextureNode.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QSGImageNode>
#include <QSGTextureProvider>

// Owns the current texture together with the cache key of the image it was made from, which
// syncTexture compares to tell whether the texture is still current.
class ImageTextureProvider : public QSGTextureProvider
{
public:
    ~ImageTextureProvider() override { delete m_texture; }

    [[nodiscard]] QSGTexture *texture() const override { return m_texture; }
    [[nodiscard]] qint64 key() const { return m_key; }

    // Takes ownership of texture (which may be null) and drops the previous one.
    void replace(QSGTexture *texture, qint64 key)
    {
        if (texture == m_texture)
            return;
        delete m_texture;
        m_texture = texture;
        m_key = key;
        // Sent after the swap, so a listener that calls texture() gets the new one; the old
        // pointer is already dead.
        Q_EMIT textureChanged();
    }

private:
    QSGTexture *m_texture = nullptr;
    qint64 m_key = 0;
};

namespace {

// Deletes a provider on the render thread, where its texture belongs.
class ProviderCleanup : public QRunnable
{
public:
    explicit ProviderCleanup(ImageTextureProvider *provider) : m_provider(provider) {}
    void run() override { delete m_provider; }

private:
    ImageTextureProvider *m_provider;
};

// Centres the image at its own aspect ratio: 400 × 200 in bounds of 100 × 100 becomes 100 × 50,
// starting at y 25.
QRectF fittedRect(const QSizeF &imageSize, const QRectF &bounds)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return {};
    const QSizeF fitted = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    return {bounds.x() + (bounds.width() - fitted.width()) / 2,
            bounds.y() + (bounds.height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

// The part of the image that covers bounds when scaled to fill them, in image pixels.
QRectF croppedSourceRect(const QSizeF &imageSize, const QSizeF &bounds)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return {};
    // The roles are swapped here: the bounds are scaled to fit inside the image. For a 400 × 200
    // image and square bounds, the visible part is 200 × 200, starting at x 100.
    const QSizeF visible = bounds.scaled(imageSize, Qt::KeepAspectRatio);
    return {(imageSize.width() - visible.width()) / 2, (imageSize.height() - visible.height()) / 2,
            visible.width(), visible.height()};
}

} // namespace

ImageView::ImageView(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

ImageView::~ImageView()
{
    if (m_provider == nullptr)
        return;
    // The window takes ownership of the job and runs it on the render thread, after this item is
    // gone, so the job holds only the provider.
    if (QQuickWindow *w = window())
        w->scheduleRenderJob(new ProviderCleanup(m_provider), QQuickWindow::AfterSynchronizingStage);
    else
        delete m_provider;
}

void ImageView::setImage(const QImage &image)
{
    // Cache keys compare identity, not pixels: a shared copy is skipped, while an equal image
    // built separately counts as new.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    updatePaintedRect();
    update();
    Q_EMIT imageChanged();
}

void ImageView::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    updatePaintedRect();
    update();
    Q_EMIT fillModeChanged();
}

void ImageView::setMipmap(bool mipmap)
{
    if (mipmap == m_mipmap)
        return;
    m_mipmap = mipmap;
    update();
    Q_EMIT mipmapChanged();
}

void ImageView::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

QSGTextureProvider *ImageView::textureProvider() const
{
    // Asked for on the render thread while an effect that samples this item syncs.
    syncTexture();
    return m_provider;
}

// Brings the provider's texture in line with m_image. Whichever of textureProvider and
// updatePaintNode comes first does the upload; the other finds key and mipmap setting unchanged
// and returns early.
void ImageView::syncTexture() const
{
    if (m_provider == nullptr)
        m_provider = new ImageTextureProvider;
    if (m_image.isNull()) {
        m_provider->replace(nullptr, 0);
        return;
    }
    if (m_provider->texture() != nullptr && m_provider->key() == m_image.cacheKey()
        && m_textureMipmapped == m_mipmap)
        return;
    if (window() == nullptr)
        return;
    QQuickWindow::CreateTextureOptions options;
    if (m_image.hasAlphaChannel())
        options |= QQuickWindow::TextureHasAlphaChannel;
    QSGTexture *texture = window()->createTextureFromImage(m_image, options);
    if (texture != nullptr) {
        texture->setFiltering(QSGTexture::Linear);
        texture->setMipmapFiltering(m_mipmap ? QSGTexture::Linear : QSGTexture::None);
    }
    // If creation failed, the provider holds null, which the check above does not accept, so the
    // next sync tries again.
    m_textureMipmapped = m_mipmap;
    m_provider->replace(texture, m_image.cacheKey());
}

void ImageView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The painted rectangle is in item coordinates, so a mere move changes nothing here.
    if (newGeometry.size() != oldGeometry.size()) {
        updatePaintedRect();
        update();
    }
}

void ImageView::releaseResources()
{
    if (m_provider == nullptr)
        return;
    if (QQuickWindow *w = window())
        w->scheduleRenderJob(new ProviderCleanup(m_provider), QQuickWindow::AfterSynchronizingStage);
    else
        delete m_provider;
    // Lets a later sync make a fresh provider and keeps the destructor from deleting this one
    // again.
    m_provider = nullptr;
}

void ImageView::updatePaintedRect()
{
    const QRectF bounds(0, 0, width(), height());
    QRectF painted;
    if (!m_image.isNull())
        painted = m_fillMode == Fit ? fittedRect(m_image.deviceIndependentSize(), bounds) : bounds;
    if (painted == m_paintedRect)
        return;
    m_paintedRect = painted;
    Q_EMIT paintedRectChanged();
}

QSGNode *ImageView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // Creates the provider if there is none, so the next line can rely on it.
    syncTexture();
    QSGTexture *texture = m_provider->texture();
    const bool rounded = m_radius > 0;
    // Rounded and plain nodes are different classes. Dropping the old node when the rounding
    // switches on or off keeps the static_casts below valid.
    if (texture == nullptr || m_paintedRect.isEmpty() || (oldNode != nullptr && rounded != m_roundedNode)) {
        delete oldNode;
        oldNode = nullptr;
        if (texture == nullptr || m_paintedRect.isEmpty())
            return nullptr;
    }
    m_roundedNode = rounded;

    // Source rectangles are in texture pixels, whereas m_paintedRect is in item units.
    const QSizeF pixels = texture->textureSize();
    const QRectF sourceRect = m_fillMode == Fill ? croppedSourceRect(pixels, m_paintedRect.size())
                                                 : QRectF(QPointF(0, 0), pixels);
    if (rounded) {
        auto *node = oldNode != nullptr ? static_cast<RoundedTextureNode *>(oldNode) : new RoundedTextureNode;
        node->setTexture(texture);
        node->setGeometry(m_paintedRect, sourceRect, m_radius);
        return node;
    }

    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (node == nullptr) {
        node = window()->createImageNode();
        node->setFiltering(QSGTexture::Linear);
        // The provider deletes the texture; a node that owned it too would delete it twice.
        node->setOwnsTexture(false);
    }
    node->setMipmapFiltering(m_mipmap ? QSGTexture::Linear : QSGTexture::None);
    // Set on each pass, because syncTexture may have just deleted the texture the node still
    // points to.
    node->setTexture(texture);
    node->setRect(m_paintedRect);
    node->setSourceRect(sourceRect);
    return node;
}
