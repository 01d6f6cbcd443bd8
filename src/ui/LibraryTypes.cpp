/*
 * Gives QML the process-wide render library as a singleton and keeps ownership in C++, so the QML
 * engine never deletes it.
 */
#include "LibraryTypes.h"

#include <QJSEngine>

RenderLibrary *RenderLibrarySingleton::create(QQmlEngine *, QJSEngine *)
{
    RenderLibrary *library = &RenderLibrary::shared();
    QJSEngine::setObjectOwnership(library, QJSEngine::CppOwnership);
    return library;
}
