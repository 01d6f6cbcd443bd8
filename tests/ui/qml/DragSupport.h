#pragma once

// Files dragged onto a view from outside the application, which Qt Quick Test
// cannot do: the drag events a window gets from the platform, with file URLs.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

class DragSupport : public QObject
{
    Q_OBJECT

public:
    // Drags the files over the point of the item (in its own coordinates).
    Q_INVOKABLE void enter(QQuickItem *item, QPointF point, const QList<QUrl> &files)
    {
        m_data = std::make_unique<QMimeData>();
        m_data->setUrls(files);
        const QPoint scenePoint = item->mapToScene(point).toPoint();
        QDragEnterEvent enterEvent(scenePoint, Qt::CopyAction, m_data.get(), Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(item->window(), &enterEvent);
        QDragMoveEvent moveEvent(scenePoint, Qt::CopyAction, m_data.get(), Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(item->window(), &moveEvent);
    }

    // Drops what was dragged there; true when the view took the drop.
    Q_INVOKABLE bool drop(QQuickItem *item, QPointF point)
    {
        QDropEvent dropEvent(item->mapToScene(point), Qt::CopyAction, m_data.get(), Qt::LeftButton, Qt::NoModifier);
        QGuiApplication::sendEvent(item->window(), &dropEvent);
        return dropEvent.isAccepted() && dropEvent.dropAction() == Qt::CopyAction;
    }

    Q_INVOKABLE void leave(QQuickItem *item)
    {
        QDragLeaveEvent leaveEvent;
        QGuiApplication::sendEvent(item->window(), &leaveEvent);
    }

private:
    std::unique_ptr<QMimeData> m_data;
};
