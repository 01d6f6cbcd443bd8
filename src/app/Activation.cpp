/*
 * Passes photos from this start and from later ones to the editor through the same requestOpen
 * call, and raises the windows for later starts even when they bring no photo.
 */
#include "Activation.h"

#include "SingleInstance.h"
#include "editor/EditorModel.h"

#include <QQmlApplicationEngine>
#include <QWindow>

namespace app {

namespace {

void bringToFront(QQmlApplicationEngine &engine)
{
    for (QObject *root : engine.rootObjects()) {
        auto *window = qobject_cast<QWindow *>(root);
        if (window == nullptr)
            continue;
        // Clears only the minimized flag, so a maximized window stays maximized.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->requestActivate();
    }
}

} // namespace

void openFromOutside(EditorModel &editor, QQmlApplicationEngine &engine, SingleInstance &instance,
                     const QUrl &initialPhoto)
{
    if (!initialPhoto.isEmpty())
        editor.requestOpen(initialPhoto);
    // The editor is the connection's context, so destroying it disconnects the handler; the engine
    // is captured by reference.
    QObject::connect(&instance, &SingleInstance::activationRequested, &editor,
                     [&editor, &engine](const QUrl &photo) {
                         if (!photo.isEmpty())
                             editor.requestOpen(photo);
                         bringToFront(engine);
                     });
}

} // namespace app
