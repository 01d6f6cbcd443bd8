/*
 * Saves a window's picture once it is exposed, has had time to settle and has been asked for a new
 * frame. Waiting runs nested event loops instead of sleeping, so animations and loading carry on
 * meanwhile.
 */
#include "ScreenGrabber.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQuickWindow>
#include <QTimer>

ScreenGrabber::ScreenGrabber(QString folder) : m_folder(std::move(folder))
{
    QDir().mkpath(m_folder);
}

bool ScreenGrabber::waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void ScreenGrabber::runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool ScreenGrabber::capture(QQuickWindow *window, const QString &name, int settleMilliseconds)
{
    if (!waitUntil([window] { return window->isExposed(); }, 5000))
        return false;
    runFor(settleMilliseconds);
    int frames = 0;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
    window->update();
    waitUntil([&frames] { return frames > 0; }, 2000);
    // The handler refers to a local counter and must not outlive this call. A missing frame is no
    // failure in itself; the grab decides.
    QObject::disconnect(connection);

    const QImage image = window->grabWindow();
    if (image.isNull())
        return false;
    const QString path = QDir(m_folder).absoluteFilePath(name + QStringLiteral(".png"));
    if (!image.save(path))
        return false;
    m_written.append(path);
    return true;
}
