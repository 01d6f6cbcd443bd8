#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class ImageTextureProvider;

// Shows a QImage as one GPU texture. The texture is uploaded again only when the
// image's cacheKey changes, so re-assigning the same image is free. The item is
// also a texture provider, so a ShaderEffect can sample the image directly.
class ImageView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage RESET resetImage NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    // Corner radius of the drawn image; 0 draws square corners.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Smoother downscaling of large images (photos shown well below their size) at
    // the cost of building and sampling mipmaps; off for thumbnails.
    Q_PROPERTY(bool mipmap READ mipmap WRITE setMipmap NOTIFY mipmapChanged)
    // Where the image is drawn inside the item, in item coordinates.
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    enum FillMode {
        Fit,     // the whole image, aspect kept, centred
        Fill,    // covers the item, aspect kept, the overflow cut off
        Stretch, // covers the item exactly
    };
    Q_ENUM(FillMode)

    explicit ImageView(QQuickItem *parent = nullptr);
    ~ImageView() override;

    [[nodiscard]] QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // `image: undefined` in QML: no image.
    void resetImage() { setImage(QImage()); }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }

    [[nodiscard]] FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);

    [[nodiscard]] bool mipmap() const { return m_mipmap; }
    void setMipmap(bool mipmap);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    [[nodiscard]] QRectF paintedRect() const { return m_paintedRect; }

    [[nodiscard]] bool isTextureProvider() const override { return true; }
    [[nodiscard]] QSGTextureProvider *textureProvider() const override;

Q_SIGNALS:
    void imageChanged();
    void fillModeChanged();
    void radiusChanged();
    void mipmapChanged();
    void paintedRectChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void releaseResources() override;

private:
    void updatePaintedRect();
    // Render thread: makes the provider's texture match the image.
    void syncTexture() const;

    QImage m_image;
    FillMode m_fillMode = Fit;
    qreal m_radius = 0;
    bool m_mipmap = true;
    mutable bool m_textureMipmapped = false; // what the current texture was made with
    bool m_roundedNode = false; // which kind of node updatePaintNode made last
    QRectF m_paintedRect;
    // Lives on the render thread once created; handed back to it for deletion.
    mutable ImageTextureProvider *m_provider = nullptr;
};
