#pragma once

#include <QUrl>

class EditorModel;
class QQmlApplicationEngine;

namespace app {

class SingleInstance;

// Photos from the command line and from later starts reach the editor the way the
// open panel's do: unsaved renders are only discarded after the window asks. A later
// start also brings the window to the front.
void openFromOutside(EditorModel &editor, QQmlApplicationEngine &engine, SingleInstance &instance,
                     const QUrl &initialPhoto);

} // namespace app
