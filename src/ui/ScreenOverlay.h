#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The application's tiled texture ("pattern-bg-3" in the resource folder), repeated
// at its natural size over the item, tinted, and composited onto what lies below
// with a blend mode at the item's opacity. It handles no input, so clicks reach
// whatever lies below. Without the texture file it draws nothing.
class ScreenOverlay : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BlendMode blend READ blend WRITE setBlend NOTIFY blendChanged)
    // An invalid colour means no tint (white).
    Q_PROPERTY(QColor tint READ tint WRITE setTint RESET resetTint NOTIFY tintChanged)
    Q_PROPERTY(QString textureName READ textureName WRITE setTextureName NOTIFY textureNameChanged)
    // The texture is read on a worker thread; until then nothing is drawn.
    Q_PROPERTY(bool hasTexture READ hasTexture NOTIFY hasTextureChanged)

public:
    enum BlendMode { Normal, Multiply };
    Q_ENUM(BlendMode)

    explicit ScreenOverlay(QQuickItem *parent = nullptr);

    [[nodiscard]] BlendMode blend() const { return m_blend; }
    void setBlend(BlendMode blend);
    [[nodiscard]] QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    void resetTint() { setTint(QColor()); }
    [[nodiscard]] QString textureName() const { return m_textureName; }
    void setTextureName(const QString &name);
    [[nodiscard]] bool hasTexture() const { return !m_texture.isNull(); }

    // The texture file of that name in the resource folder (or one folder below
    // it), or an empty string.
    [[nodiscard]] static QString texturePath(const QString &resourceDirectory, const QString &name);

Q_SIGNALS:
    void blendChanged();
    void tintChanged();
    void textureNameChanged();
    void hasTextureChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void takeTexture();

    BlendMode m_blend = Multiply;
    QColor m_tint;
    QString m_textureName = QStringLiteral("pattern-bg-3");
    QImage m_texture;
    bool m_textureDirty = true;
};
