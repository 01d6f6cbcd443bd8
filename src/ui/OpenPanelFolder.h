#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the open panel needs of the desktop: where it starts (the folder a photo was
// last chosen from while it still exists, else the pictures folder, else the home
// folder; remembered under "openPanel.folder"), whether the desktop shows its own
// file dialog, and what a typed path names.
class OpenPanelFolder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl folder READ folder NOTIFY folderChanged)
    // True when the desktop portal or the chosen platform theme shows file dialogs.
    Q_PROPERTY(bool nativeDialogs READ nativeDialogs CONSTANT)

public:
    explicit OpenPanelFolder(QObject *parent = nullptr);

    [[nodiscard]] QUrl folder() const;
    [[nodiscard]] bool nativeDialogs() const { return m_nativeDialogs; }

    // Remembers the folder of a file chosen in the panel.
    Q_INVOKABLE void fileChosen(const QUrl &file);
    // "folder", "file" or "" for a typed path ("~" stands for the home folder).
    Q_INVOKABLE [[nodiscard]] QString kindOfPath(const QString &path) const;
    Q_INVOKABLE [[nodiscard]] QUrl urlOfPath(const QString &path) const;

Q_SIGNALS:
    void folderChanged();

private:
    bool m_nativeDialogs = false;
};
