#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Watches the application's key events for the backslash key before any focused
// control sees them. While enabled, a backslash press and release are taken
// (pressed, released) unless the user is typing in a text field; repeats of a held
// key are taken without a signal, so holding the key does not flicker.
class CompareKeyMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The monitor is installed exactly while active (the canvas is on screen).
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Whether the key is ours at all (a render is displayed).
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit CompareKeyMonitor(QObject *parent = nullptr);
    ~CompareKeyMonitor() override;

    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);
    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

Q_SIGNALS:
    void activeChanged();
    void enabledChanged();
    void pressed();
    void released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] static bool userIsTyping();

    bool m_active = false;
    bool m_enabled = false;
};
