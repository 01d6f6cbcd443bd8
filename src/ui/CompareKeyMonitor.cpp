/*
 * Turns the backslash key into pressed and released signals through an event filter on the
 * application object, which sees events before their receivers do. setActive installs and removes
 * that filter, while the enabled flag and the focus are read again at each key event, so either
 * can change without reinstalling it.
 */
#include "CompareKeyMonitor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

CompareKeyMonitor::CompareKeyMonitor(QObject *parent) : QObject(parent) {}

CompareKeyMonitor::~CompareKeyMonitor()
{
    setActive(false);
}

void CompareKeyMonitor::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    Q_EMIT activeChanged();
}

void CompareKeyMonitor::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

bool CompareKeyMonitor::userIsTyping()
{
    // Matching by class name avoids linking to Qt Quick's private classes or to Widgets.
    // inherits() also accepts subclasses, so a Controls TextField counts as a QQuickTextInput.
    const QObject *focus = QGuiApplication::focusObject();
    return focus
           && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit")
               || focus->inherits("QLineEdit") || focus->inherits("QTextEdit"));
}

bool CompareKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key event reaches the window first and then the focused item; deciding at the
    // window decides once, before any control sees it.
    if (!watched->isWindowType())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool ours = key->key() == Qt::Key_Backslash && m_enabled && !userIsTyping();
    if (!ours)
        return false;
    if (key->isAutoRepeat())
        return true;
    if (type == QEvent::KeyPress)
        Q_EMIT pressed();
    else
        Q_EMIT released();
    return true;
}
