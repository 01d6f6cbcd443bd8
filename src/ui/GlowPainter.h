#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The glow of a rounded rectangle inset glowRadius from this item's edges: full colour
// well inside the shape, half at its edge, fading to nothing glowRadius past it, as a
// blurred shape would. `spread` (0…1) moves the fade outwards, making the glow denser.
// `cornerRadius` is the rounding of the glow's outer edge; the shape's own corners are
// rounded by cornerRadius - glowRadius. Used through SoftGlow, which sizes it.
class GlowPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal glowRadius READ glowRadius WRITE setGlowRadius NOTIFY changed)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY changed)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)

public:
    explicit GlowPainter(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal glowRadius() const { return m_glowRadius; }
    void setGlowRadius(qreal radius);
    [[nodiscard]] qreal spread() const { return m_spread; }
    void setSpread(qreal spread);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    void paint(QPainter *painter) override;

    // The glow drawn into an image of the given size, premultiplied.
    [[nodiscard]] static QImage glowImage(QSize size, const QColor &color, qreal glowRadius, qreal spread,
                                          qreal cornerRadius);

Q_SIGNALS:
    void changed();

private:
    void set(qreal &field, qreal value);

    QColor m_color = Qt::white;
    qreal m_glowRadius = 0;
    qreal m_spread = 0;
    qreal m_cornerRadius = 0;
};
