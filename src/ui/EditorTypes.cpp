#include "EditorTypes.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<EditorModel> theEditor;
} // namespace

EditorModel *EditorSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    Q_ASSERT(theEditor != nullptr);
    Q_ASSERT(engine->thread() == theEditor->thread());
    // The application owns the editor; QML must never delete it.
    QJSEngine::setObjectOwnership(theEditor, QJSEngine::CppOwnership);
    return theEditor;
}

void EditorSingleton::setInstance(EditorModel *editor)
{
    theEditor = editor;
}
