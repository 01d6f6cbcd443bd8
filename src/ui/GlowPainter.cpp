/*
 * Computes a glow pixel by pixel from the signed distance to a rounded rectangle, without a blur
 * pass. Setters limit their input, then repaint and notify if the value changed; paint renders a
 * new image from the current fields. glowImage depends on its arguments alone, so it works without
 * an item.
 */
#include "GlowPainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

GlowPainter::GlowPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::transparent);
}

void GlowPainter::set(qreal &field, qreal value)
{
    if (qFuzzyCompare(field, value))
        return;
    field = value;
    update();
    Q_EMIT changed();
}

void GlowPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT changed();
}

void GlowPainter::setGlowRadius(qreal radius) { set(m_glowRadius, std::max<qreal>(0, radius)); }
void GlowPainter::setSpread(qreal spread) { set(m_spread, std::clamp<qreal>(spread, 0, 1)); }
void GlowPainter::setCornerRadius(qreal radius) { set(m_cornerRadius, std::max<qreal>(0, radius)); }

QImage GlowPainter::glowImage(QSize size, const QColor &color, qreal glowRadius, qreal spread, qreal cornerRadius)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (size.isEmpty() || color.alpha() == 0)
        return image;

    const double glow = glowRadius;
    // The shape: the image inset by the glow, its half-extents and corner radius.
    const double halfWidth = std::max(0.0, size.width() / 2.0 - glow);
    const double halfHeight = std::max(0.0, size.height() / 2.0 - glow);
    // With cornerRadius 30 and glow 20 the shape's corners get radius 10; the upper limit stops
    // them at a full half-circle.
    const double corner = std::clamp(cornerRadius - glow, 0.0, std::min(halfWidth, halfHeight));
    // The fade runs over [inner, glow] of the distance outside the shape: a blurred edge
    // reaches half its colour at the shape's edge.
    const double inner = -glow * (1.0 - spread);
    // For glow 20, spread 0 fades from -20 to 20 and spread 0.5 from -10 to 20.
    const double fade = glow - inner;
    const QRgb premultiplied = qPremultiply(color.rgba());

    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // Sampled at the pixel's centre and folded by symmetry into one quadrant; positive values
        // lie beyond the centre of the corner's arc.
        const double py = std::abs(y + 0.5 - size.height() / 2.0) - (halfHeight - corner);
        for (int x = 0; x < size.width(); ++x) {
            const double px = std::abs(x + 0.5 - size.width() / 2.0) - (halfWidth - corner);
            const double outside = std::hypot(std::max(px, 0.0), std::max(py, 0.0));
            // Negative inside the shape, zero on its edge. In a 100 × 100 image with glow 20 and
            // corner 10, the pixel at x 79 in a middle row has px 9.5, giving -0.5.
            const double distance = outside + std::min(std::max(px, py), 0.0) - corner;
            double strength = 1.0;
            if (fade > 0) {
                const double t = std::clamp((distance - inner) / fade, 0.0, 1.0);
                // A smoothstep turned round: halfway through the fade it gives 0.5, with zero
                // slope at both ends.
                strength = 1.0 - t * t * (3.0 - 2.0 * t);
            } else if (distance > 0) {
                strength = 0.0;
            }
            if (strength <= 0)
                continue;
            // Scaling all four premultiplied channels by one factor keeps the colour within its
            // alpha; adding 0.5 rounds to nearest.
            line[x] = qRgba(int(qRed(premultiplied) * strength + 0.5), int(qGreen(premultiplied) * strength + 0.5),
                            int(qBlue(premultiplied) * strength + 0.5), int(qAlpha(premultiplied) * strength + 0.5));
        }
    }
    return image;
}

void GlowPainter::paint(QPainter *painter)
{
    const QSize size(int(std::ceil(width())), int(std::ceil(height())));
    painter->drawImage(QPointF(0, 0), glowImage(size, m_color, m_glowRadius, m_spread, m_cornerRadius));
}
