/*
 * Strokes a dashed rounded rectangle with QPainter. A setter that really changes a value schedules
 * a repaint and emits the one shared signal, and paint works everything out again from the fields.
 */
#include "DashedOutline.h"

#include <QPainter>
#include <QPen>

DashedOutline::DashedOutline(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DashedOutline::set(qreal &field, qreal value)
{
    if (qFuzzyCompare(field, value))
        return;
    field = value;
    update();
    Q_EMIT changed();
}

void DashedOutline::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT changed();
}

void DashedOutline::setLineWidth(qreal width) { set(m_lineWidth, width); }
void DashedOutline::setDash(qreal dash) { set(m_dash, dash); }
void DashedOutline::setGap(qreal gap) { set(m_gap, gap); }
void DashedOutline::setRadius(qreal radius) { set(m_radius, radius); }

void DashedOutline::paint(QPainter *painter)
{
    // Also keeps the divisions by the line width below from dividing by zero.
    if (m_lineWidth <= 0)
        return;
    QPen pen(m_color, m_lineWidth);
    // Qt measures dash patterns in line widths.
    pen.setDashPattern({m_dash / m_lineWidth, m_gap / m_lineWidth});
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the path moves in by half the line width. With width 2
    // and radius 10 it lies 1 inside the edge with radius 9, and the stroke's outer edge keeps
    // radius 10.
    const qreal inset = m_lineWidth / 2;
    const QRectF outline = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = std::max<qreal>(0, m_radius - inset);
    painter->drawRoundedRect(outline, radius, radius);
}
