#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;
class QQuickWindow;

// Whether the main window has shown its first frame yet. Until it has, views make
// only what that frame shows; the rest (the other modes' panels, dialogs, the
// settings window) is made after it, a little at a time between frames, and at
// once the moment it is needed. Nothing is held unless the application asks, so a
// view made anywhere else (a test, a tool) is whole as soon as it is created.
class LaunchState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool firstFrameShown READ firstFrameShown NOTIFY firstFrameShownChanged)
    // True once a launch has been held: what waits is then made in the background.
    Q_PROPERTY(bool makesLaterInBackground READ makesLaterInBackground NOTIFY makesLaterInBackgroundChanged)

public:
    // The application uses instance(); a test may make a state of its own.
    explicit LaunchState(QObject *parent = nullptr);

    // The process's one state, for QML.
    static LaunchState *create(QQmlEngine *, QJSEngine *engine);
    [[nodiscard]] static LaunchState &instance();

    [[nodiscard]] bool firstFrameShown() const { return m_firstFrameShown; }
    [[nodiscard]] bool makesLaterInBackground() const { return m_makesLaterInBackground; }

    // Holds back what the first frame does not show. Call before the window is loaded.
    void hold();
    // Lets it go once `window` has shown its first frame, or at once without a window.
    void releaseAfterFirstFrameOf(QQuickWindow *window);
    // Runs `work` on the GUI thread just after the first frame (before anything held
    // back is made), or now when nothing is held.
    void afterFirstFrame(QObject *context, std::function<void()> work);

Q_SIGNALS:
    void firstFrameShownChanged();
    void makesLaterInBackgroundChanged();
    // Emitted just before firstFrameShown turns true.
    void aboutToRelease();

private:
    void release();

    bool m_firstFrameShown = true;
    bool m_makesLaterInBackground = false;
    QPointer<QQuickWindow> m_window;
};
