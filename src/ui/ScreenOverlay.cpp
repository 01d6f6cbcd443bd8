/*
 * Tiles a named texture over an item and blends it onto what lies below. A process-wide store
 * reads each image on a worker thread and announces it by name; every overlay listens, takes the
 * image when the name is its own and asks for a repaint. updatePaintNode then uploads the image
 * for that overlay's own node and passes blend mode and tint to the material, whose shader also
 * switches the pipeline's blend factors. Setters only store state and call update(), so scene
 * graph objects are touched in updatePaintNode alone.
 */
#include "ScreenOverlay.h"

#include "core/Async.h"
#include "core/Resources.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGTexture>

namespace {

// The overlay textures, read once each on a worker thread and kept for the life of
// the process. Lives on the GUI thread.
class TextureStore : public QObject
{
    Q_OBJECT

public:
    // Created on first use and never deleted, so it outlives every overlay connected to it.
    static TextureStore &shared()
    {
        static auto *store = new TextureStore;
        return *store;
    }

    // The texture if it has been read (a null image when it could not be), else
    // nothing yet: textureReady(name) follows.
    std::optional<QImage> texture(const QString &name)
    {
        // A stored null image counts as found, so a file that could not be read is not tried
        // again.
        if (auto found = m_textures.constFind(name); found != m_textures.constEnd())
            return *found;
        // Several overlays may ask for the same name before the read ends; only the first starts
        // one, and textureReady serves them all.
        if (!m_loading.contains(name)) {
            m_loading.insert(name);
            // The folder is looked up here, on the calling thread, and the worker gets copies, so
            // it touches no member of the store.
            const auto read = QtConcurrent::run([name, folder = resourceDirectory()] {
                QImage image;
                const QString path = ScreenOverlay::texturePath(folder, name);
                // A failed load leaves the image null. Premultiplied alpha suits the One and
                // OneMinusSrcAlpha factors of the normal blend mode, and converting here keeps the
                // work off the GUI thread.
                if (!path.isEmpty() && image.load(path))
                    image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
                return image;
            });
            // The image is stored before the signal goes out, because the slots call texture()
            // again and must find it.
            whenResult(read, this, [this, name](const QImage &image) {
                m_loading.remove(name);
                m_textures.insert(name, image);
                Q_EMIT textureReady(name);
            });
        }
        return std::nullopt;
    }

Q_SIGNALS:
    void textureReady(const QString &name);

private:
    QHash<QString, QImage> m_textures;
    QSet<QString> m_loading;
};

class OverlayMaterial : public QSGMaterial
{
public:
    OverlayMaterial() { setFlag(Blending); }
    // The material owns its texture, which thus goes away with the node that owns the material.
    ~OverlayMaterial() override { delete texture; }

    [[nodiscard]] QSGMaterialType *type() const override
    {
        static QSGMaterialType kind;
        return &kind;
    }
    [[nodiscard]] QSGMaterialShader *createShader(QSGRendererInterface::RenderMode) const override;
    // Compares all that the shader and the blend state take from the material, since materials
    // that compare equal may be drawn with the same state.
    [[nodiscard]] int compare(const QSGMaterial *other) const override
    {
        const auto *that = static_cast<const OverlayMaterial *>(other);
        if (texture != that->texture)
            return texture < that->texture ? -1 : 1;
        if (multiply != that->multiply)
            return multiply ? 1 : -1;
        return tint.rgba() == that->tint.rgba() ? 0 : (tint.rgba() < that->tint.rgba() ? -1 : 1);
    }

    QSGTexture *texture = nullptr;
    qint64 textureKey = 0;
    QColor tint = Qt::white;
    bool multiply = true;
};

class OverlayShader : public QSGMaterialShader
{
public:
    OverlayShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/velmora/shaders/screenOverlay.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/velmora/shaders/screenOverlay.frag.qsb"));
        // Without this flag Qt does not call updateGraphicsPipelineState, and both blend modes
        // would composite alike.
        setFlag(UpdatesGraphicsPipelineState);
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        QByteArray *buffer = state.uniformData();
        if (state.isMatrixDirty()) {
            const QMatrix4x4 matrix = state.combinedMatrix();
            memcpy(buffer->data(), matrix.constData(), 64);
        }
        const auto *material = static_cast<OverlayMaterial *>(newMaterial);
        const float opacity = state.opacity();
        const float multiply = material->multiply ? 1.0F : 0.0F;
        const QColor tint = material->tint.toRgb();
        // The tint is premultiplied: red at half alpha goes in as (0.5, 0, 0, 0.5).
        const float color[4] = {float(tint.redF() * tint.alphaF()), float(tint.greenF() * tint.alphaF()),
                                float(tint.blueF() * tint.alphaF()), float(tint.alphaF())};
        // Opacity is at byte 64 and the multiply switch at 68. The colour, a four-float vector,
        // needs 16-byte alignment under std140, so it starts at 80 and bytes 72 to 79 stay unused.
        memcpy(buffer->data() + 64, &opacity, 4);
        memcpy(buffer->data() + 68, &multiply, 4);
        memcpy(buffer->data() + 80, color, 16);
        return true;
    }

    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        if (binding != 1)
            return;
        auto *material = static_cast<OverlayMaterial *>(newMaterial);
        material->texture->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = material->texture;
    }

    bool updateGraphicsPipelineState(RenderState &, GraphicsPipelineState *ps, QSGMaterial *newMaterial,
                                     QSGMaterial *) override
    {
        const auto *material = static_cast<OverlayMaterial *>(newMaterial);
        ps->blendEnable = true;
        if (material->multiply) {
            // The shader writes the factor; the blend stage multiplies what is below by it.
            ps->srcColor = GraphicsPipelineState::DstColor;
            // Result = source × below + 0: a factor of 0.5 over 0.8 gives 0.4, and a factor of 1
            // leaves the background as it is.
            ps->dstColor = GraphicsPipelineState::Zero;
        } else {
            // Premultiplied source over: the source is added as it is, and what is below is scaled
            // by one minus the source's alpha.
            ps->srcColor = GraphicsPipelineState::One;
            ps->dstColor = GraphicsPipelineState::OneMinusSrcAlpha;
        }
        return true;
    }
};

QSGMaterialShader *OverlayMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new OverlayShader;
}

} // namespace

ScreenOverlay::ScreenOverlay(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode for the item.
    setFlag(ItemHasContents, true);
    connect(&TextureStore::shared(), &TextureStore::textureReady, this, [this](const QString &name) {
        if (name == m_textureName)
            takeTexture();
    });
    // Requests the default texture here, since setTextureName returns early when given the name
    // already set.
    takeTexture();
}

// Runs on construction, on a new name and when a read ends. While the image is still being read a
// null one is taken, so after a change of name the old texture disappears until the new one
// arrives.
void ScreenOverlay::takeTexture()
{
    const std::optional<QImage> texture = TextureStore::shared().texture(m_textureName);
    const QImage image = texture.value_or(QImage());
    // Equal cache keys mean the same image data, and null images all have key 0, so going from
    // nothing to nothing emits no signal.
    if (image.cacheKey() == m_texture.cacheKey())
        return;
    m_texture = image;
    m_textureDirty = true;
    update();
    Q_EMIT hasTextureChanged();
}

// The resource folder itself comes before its subfolders, which follow by name, and within a
// folder png comes before jpg before webp. So a webp at the top wins over a png one level down.
// The worker thread calls this, so it must not use state of the item.
QString ScreenOverlay::texturePath(const QString &resourceDirectory, const QString &name)
{
    static const QStringList extensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("webp")};
    const QDir root(resourceDirectory);
    QStringList folders = {root.absolutePath()};
    const QStringList children = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &child : children)
        folders.append(root.absoluteFilePath(child));
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &extension : extensions) {
            const QString candidate = QDir(folder).absoluteFilePath(name + QLatin1Char('.') + extension);
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
    }
    return {};
}

void ScreenOverlay::setBlend(BlendMode blend)
{
    if (blend == m_blend)
        return;
    m_blend = blend;
    update();
    Q_EMIT blendChanged();
}

void ScreenOverlay::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
    Q_EMIT tintChanged();
}

void ScreenOverlay::setTextureName(const QString &name)
{
    if (name == m_textureName)
        return;
    m_textureName = name;
    Q_EMIT textureNameChanged();
    takeTexture();
}

void ScreenOverlay::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move changes only the item's transform; the tiling depends on the size.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

// Called on the render thread while the GUI thread is blocked, which is why the item's members can
// be read here directly.
QSGNode *ScreenOverlay::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    if (m_texture.isNull() || width() <= 0 || height() <= 0) {
        // Deleting the node frees its geometry, material and texture through the ownership flags.
        // A later call with an image and a size builds a new one.
        delete oldNode;
        return nullptr;
    }

    auto *node = static_cast<QSGGeometryNode *>(oldNode);
    if (node == nullptr) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
        geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new OverlayMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
        // The flag may have been cleared for an earlier node, but this material has no texture
        // yet.
        m_textureDirty = true;
    }

    auto *material = static_cast<OverlayMaterial *>(node->material());
    if (m_textureDirty || material->texture == nullptr) {
        delete material->texture;
        material->texture = window()->createTextureFromImage(m_texture, QQuickWindow::TextureHasAlphaChannel);
        material->texture->setFiltering(QSGTexture::Linear);
        // Coordinates above 1 must start the image over; clamping would stretch its edge pixels
        // instead.
        material->texture->setHorizontalWrapMode(QSGTexture::Repeat);
        material->texture->setVerticalWrapMode(QSGTexture::Repeat);
        m_textureDirty = false;
    }
    material->multiply = m_blend == Multiply;
    material->tint = m_tint.isValid() ? m_tint : QColor(Qt::white);

    // Texture coordinates run past 1 so the repeat wrap mode tiles the texture at its
    // natural size (in device-independent pixels).
    const QSizeF tile = m_texture.deviceIndependentSize();
    // Number of tiles across: an item 320 wide with a tile of 128 gives u = 2.5, so the third
    // column is cut in half.
    const float u = float(width() / tile.width());
    const float v = float(height() / tile.height());
    QSGGeometry::updateTexturedRectGeometry(node->geometry(), QRectF(0, 0, width(), height()),
                                            QRectF(0, 0, u, v));
    // The scene graph does not notice direct writes to geometry or material, so both are reported.
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

#include "ScreenOverlay.moc"
