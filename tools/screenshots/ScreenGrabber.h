#pragma once

#include <QStringList>

#include <functional>

class QQuickWindow;

// Saves what a window shows as PNG files in one folder.
class ScreenGrabber
{
public:
    explicit ScreenGrabber(QString folder);

    // Lets animations run for the given time, then waits for a fresh frame and
    // writes <folder>/<name>.png. False when nothing could be grabbed or written.
    bool capture(QQuickWindow *window, const QString &name, int settleMilliseconds = 700);

    [[nodiscard]] const QStringList &written() const { return m_written; }

    // Runs the event loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMilliseconds);
    // Runs the event loop for the given time.
    static void runFor(int milliseconds);

private:
    QString m_folder;
    QStringList m_written;
};
