/*
 * Paints a named SVG symbol in one colour and line width, centred in the item. paint() asks for a
 * parsed renderer; a cached one is reused, otherwise the SVG text comes from a second cache, is
 * recoloured and restroked by text replacement, and is parsed. Both caches are static, drop no
 * entries and rely on the mutex that paint() holds through lookup and drawing.
 */
#include "SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>
#include <mutex>

namespace {

QByteArray symbolSource(const QString &name)
{
    static QHash<QString, QByteArray> sources;
    const auto found = sources.constFind(name);
    if (found != sources.constEnd())
        return *found;
    QByteArray source;
    // An icon whose name is not bound yet, or names no symbol, draws nothing.
    if (const QString path = SymbolIcon::resourcePath(name); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            source = file.readAll();
    }
    // An empty result is stored too, so an unknown name costs one resource lookup and not one per
    // repaint.
    sources.insert(name, source);
    return source;
}

// Renderers are kept per symbol, colour and weight: a sidebar repaints the same few often.
// Each window paints on its own render thread.
std::mutex cacheMutex;

QSvgRenderer *rendererFor(const QString &name, const QColor &color, qreal weight)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // "cloud.sun" in white at weight 2 gives the key "cloud.sun|#ffffff|2".
    const QString key = QStringLiteral("%1|%2|%3").arg(name, color.name(QColor::HexRgb)).arg(weight);
    if (auto found = renderers.constFind(key); found != renderers.constEnd())
        return found->get();
    QByteArray source = symbolSource(name);
    if (source.isEmpty())
        return nullptr;
    source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    // Only this exact attribute text is matched, so a stroke of another width keeps it.
    source.replace("stroke-width=\"2\"", QByteArray("stroke-width=\"") + QByteArray::number(weight) + '"');
    auto renderer = std::make_shared<QSvgRenderer>(source);
    if (!renderer->isValid())
        return nullptr;
    renderers.insert(key, renderer);
    // The pointer outlives this call because the hash keeps its own reference and nothing removes
    // entries.
    return renderer.get();
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

QString SymbolIcon::resourcePath(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString path = QStringLiteral(":/velmora/symbols/%1.svg").arg(name);
    return QFile::exists(path) ? path : QString();
}

bool SymbolIcon::isKnown() const
{
    return !resourcePath(m_name).isEmpty();
}

void SymbolIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
    Q_EMIT nameChanged();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolIcon::setWeight(qreal weight)
{
    if (qFuzzyCompare(weight, m_weight))
        return;
    m_weight = weight;
    update();
    Q_EMIT weightChanged();
}

void SymbolIcon::paint(QPainter *painter)
{
    // Alpha is applied as painter opacity, so icons that differ only in transparency share a
    // renderer.
    QColor opaque = m_color;
    opaque.setAlphaF(1);
    const qreal side = std::min(width(), height());
    // A 24 by 16 item gets a side of 16, placed at (4, 0).
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setOpacity(m_color.alphaF());
    // A renderer is shared by every icon of the same symbol, colour and weight.
    const std::lock_guard lock(cacheMutex);
    QSvgRenderer *renderer = rendererFor(m_name, opaque, m_weight);
    if (renderer != nullptr)
        renderer->render(painter, square);
}
