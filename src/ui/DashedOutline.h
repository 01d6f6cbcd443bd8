/*
 * Declares a painted QML item whose five properties share one change signal, so a binding on one
 * of them is evaluated again when another changes. Lengths, dash and gap included, are in item
 * units.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A rounded rectangle stroked inside its edge with a dashed line; no fill.
class DashedOutline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY changed)
    Q_PROPERTY(qreal dash READ dash WRITE setDash NOTIFY changed)
    Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

public:
    explicit DashedOutline(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    [[nodiscard]] qreal dash() const { return m_dash; }
    void setDash(qreal dash);
    [[nodiscard]] qreal gap() const { return m_gap; }
    void setGap(qreal gap);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    // Shared by the numeric setters; field must be a member of this object, as it is written
    // through the reference.
    void set(qreal &field, qreal value);

    QColor m_color = Qt::white;
    qreal m_lineWidth = 1;
    qreal m_dash = 8;
    qreal m_gap = 6;
    // Rounding of the stroke's outer edge; values up to half the line width give a path with
    // square corners.
    qreal m_radius = 0;
};
