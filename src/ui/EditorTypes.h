#pragma once

// The editor made known to QML. It is created by the application before any
// window exists and reaches the views as the singleton `Editor`.

#include "editor/EditorModel.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

// The type, for properties and its enumerations (EditorModel.Status.loading).
struct EditorModelForeign {
    Q_GADGET
    QML_FOREIGN(EditorModel)
    QML_NAMED_ELEMENT(EditorModel)
    QML_UNCREATABLE("The editor is made by the application")
};

// The application's one editor.
struct EditorSingleton {
    Q_GADGET
    QML_FOREIGN(EditorModel)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Editor)

public:
    static EditorModel *create(QQmlEngine *, QJSEngine *engine);

    // Set by whoever makes the editor, before the first QML engine asks for it.
    static void setInstance(EditorModel *editor);
};
