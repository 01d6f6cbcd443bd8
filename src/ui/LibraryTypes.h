#pragma once

// The render library made known to QML: the type, and its shared instance as the
// singleton `Library`.

#include "library/RenderLibrary.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct RenderLibraryForeign {
    Q_GADGET
    QML_FOREIGN(RenderLibrary)
    QML_NAMED_ELEMENT(RenderLibrary)
    QML_UNCREATABLE("The render library is shared")
};

struct RenderLibrarySingleton {
    Q_GADGET
    QML_FOREIGN(RenderLibrary)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Library)

public:
    static RenderLibrary *create(QQmlEngine *, QJSEngine *engine);
};
