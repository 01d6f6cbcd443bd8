/*
 * Draws one textured quad whose corners a shader rounds, as a scene graph node that owns its
 * geometry and material but not the texture. setGeometry turns pixel coordinates into texture
 * coordinates by the size of the current texture, so setTexture has to come first, and setGeometry
 * again after a texture of another size. The vertices carry positions; the rectangle's size and
 * corner radius travel through the material into the shader's uniforms.
 */
#include "RoundedTextureNode.h"

#include <QSGMaterial>
#include <QSGTexture>

#include <cstring>

namespace {

struct Vertex {
    float x, y; // item coordinates
    float u, v; // texture coordinates
    float localX, localY; // position inside the rectangle, for the corner distance
};

// The locations 0, 1 and 2 and the float pairs follow the field order of Vertex, with a stride of
// 24 bytes. The set is static because QSGGeometry keeps a reference to it, not a copy.
const QSGGeometry::AttributeSet &vertexAttributes()
{
    static const QSGGeometry::Attribute attributes[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 2, QSGGeometry::FloatType,
                                                        QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set = {3, sizeof(Vertex), attributes};
    return set;
}

class RoundedTextureMaterial : public QSGMaterial
{
public:
    // The rounded corners are partly transparent, so the node must be drawn blended even when the
    // texture itself is opaque.
    RoundedTextureMaterial() { setFlag(Blending); }

    [[nodiscard]] QSGMaterialType *type() const override
    {
        // The address of this static identifies the material class. The renderer compares only
        // materials of one type, which is what makes the cast in compare() valid.
        static QSGMaterialType kind;
        return &kind;
    }
    [[nodiscard]] QSGMaterialShader *createShader(QSGRendererInterface::RenderMode) const override;
    // Zero tells the renderer that both materials can share one set of uniforms and one texture,
    // so every field that the shader reads from the material takes part.
    [[nodiscard]] int compare(const QSGMaterial *other) const override
    {
        const auto *that = static_cast<const RoundedTextureMaterial *>(other);
        if (texture != that->texture)
            return texture < that->texture ? -1 : 1;
        if (size != that->size)
            return size.width() < that->size.width() ? -1 : 1;
        return radius == that->radius ? 0 : (radius < that->radius ? -1 : 1);
    }

    QSGTexture *texture = nullptr;
    QSizeF size;
    float radius = 0;
};

class RoundedTextureShader : public QSGMaterialShader
{
public:
    RoundedTextureShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/velmora/shaders/roundedTexture.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/velmora/shaders/roundedTexture.frag.qsb"));
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        // Byte layout of the uniform block, which the shader files must share: matrix at 0 (64
        // bytes), opacity at 64, radius at 68, size at 72 (8 bytes), 80 bytes in all.
        QByteArray *buffer = state.uniformData();
        if (state.isMatrixDirty()) {
            const QMatrix4x4 matrix = state.combinedMatrix();
            std::memcpy(buffer->data(), matrix.constData(), 64);
        }
        const auto *material = static_cast<RoundedTextureMaterial *>(newMaterial);
        const float opacity = state.opacity();
        const float size[2] = {float(material->size.width()), float(material->size.height())};
        std::memcpy(buffer->data() + 64, &opacity, 4);
        std::memcpy(buffer->data() + 68, &material->radius, 4);
        std::memcpy(buffer->data() + 72, size, 8);
        return true;
    }

    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        // The texture sits at binding 1; other bindings are left alone.
        if (binding != 1)
            return;
        auto *material = static_cast<RoundedTextureMaterial *>(newMaterial);
        if (material->texture == nullptr)
            return;
        // Queues any pending upload of the texture, which must happen before the draw that samples
        // it.
        material->texture->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = material->texture;
    }
};

QSGMaterialShader *RoundedTextureMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new RoundedTextureShader;
}

} // namespace

RoundedTextureNode::RoundedTextureNode()
{
    auto *geometry = new QSGGeometry(vertexAttributes(), 4);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    // Qualified because this class's own setGeometry hides the base class's.
    QSGGeometryNode::setGeometry(geometry);
    setFlag(OwnsGeometry);
    setMaterial(new RoundedTextureMaterial);
    setFlag(OwnsMaterial);
}

void RoundedTextureNode::setTexture(QSGTexture *texture)
{
    auto *material = static_cast<RoundedTextureMaterial *>(this->material());
    if (material->texture == texture)
        return;
    material->texture = texture;
    markDirty(DirtyMaterial);
}

void RoundedTextureNode::setGeometry(const QRectF &rect, const QRectF &sourceRect, qreal radius)
{
    auto *material = static_cast<RoundedTextureMaterial *>(this->material());
    // Without a texture, a size of 1 by 1 keeps the divisions below defined.
    const QSize pixels = material->texture != nullptr ? material->texture->textureSize() : QSize(1, 1);
    // Pixels to the 0 to 1 range: a source from 50 to 150 in a texture 200 pixels wide gives u0 =
    // 0.25 and u1 = 0.75.
    const float u0 = float(sourceRect.left() / pixels.width());
    const float u1 = float(sourceRect.right() / pixels.width());
    const float v0 = float(sourceRect.top() / pixels.height());
    const float v1 = float(sourceRect.bottom() / pixels.height());
    const float w = float(rect.width());
    const float h = float(rect.height());
    const float x0 = float(rect.left());
    const float y0 = float(rect.top());
    auto *vertices = static_cast<Vertex *>(geometry()->vertexData());
    // Strip order is top left, bottom left, top right, bottom right, so the two triangles share
    // the diagonal. The last pair starts at 0, 0 whatever the rectangle's position.
    vertices[0] = {x0, y0, u0, v0, 0, 0};
    vertices[1] = {x0, y0 + h, u0, v1, 0, h};
    vertices[2] = {x0 + w, y0, u1, v0, w, 0};
    vertices[3] = {x0 + w, y0 + h, u1, v1, w, h};
    material->size = rect.size();
    // A radius above half the shorter side would make corners overlap: 30 on a 100 by 40 rectangle
    // becomes 20.
    material->radius = float(std::min(radius, std::min(rect.width(), rect.height()) / 2));
    markDirty(DirtyGeometry | DirtyMaterial);
}
