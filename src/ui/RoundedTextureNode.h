#pragma once

#include <QSGGeometryNode>

class QSGTexture;

// Draws part of a texture into a rectangle with rounded, antialiased corners.
// Cheaper than clipping through a layer: tiles in scrolling grids use it.
class RoundedTextureNode : public QSGGeometryNode
{
public:
    RoundedTextureNode();

    // The texture is not owned.
    void setTexture(QSGTexture *texture);
    // rect in item coordinates, sourceRect in texture pixels.
    void setGeometry(const QRectF &rect, const QRectF &sourceRect, qreal radius);
};
