#include "LaunchState.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQuickWindow>

LaunchState::LaunchState(QObject *parent) : QObject(parent) {}

LaunchState *LaunchState::create(QQmlEngine *, QJSEngine *engine)
{
    LaunchState *state = &instance();
    Q_ASSERT(engine->thread() == state->thread());
    // One state for the whole process; QML must never delete it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

LaunchState &LaunchState::instance()
{
    static LaunchState *state = new LaunchState(QCoreApplication::instance());
    return *state;
}

void LaunchState::hold()
{
    if (!m_makesLaterInBackground) {
        m_makesLaterInBackground = true;
        Q_EMIT makesLaterInBackgroundChanged();
    }
    if (m_firstFrameShown) {
        m_firstFrameShown = false;
        Q_EMIT firstFrameShownChanged();
    }
}

void LaunchState::releaseAfterFirstFrameOf(QQuickWindow *window)
{
    if (m_firstFrameShown)
        return;
    if (window == nullptr) {
        release();
        return;
    }
    m_window = window;
    // Queued: the frame is out before anything else is made, and a render thread's
    // signal is handled on the GUI thread.
    connect(window, &QQuickWindow::frameSwapped, this, &LaunchState::release,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void LaunchState::afterFirstFrame(QObject *context, std::function<void()> work)
{
    if (m_firstFrameShown) {
        work();
        return;
    }
    connect(this, &LaunchState::aboutToRelease, context, std::move(work), Qt::SingleShotConnection);
}

void LaunchState::release()
{
    if (m_firstFrameShown)
        return;
    Q_EMIT aboutToRelease();
    m_firstFrameShown = true;
    Q_EMIT firstFrameShownChanged();
}
