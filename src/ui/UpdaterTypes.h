#pragma once

// The application's updater made known to QML as the singleton `Updater`.

#include "updates/UpdaterService.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

struct UpdaterServiceForeign {
    Q_GADGET
    QML_FOREIGN(UpdaterService)
    QML_NAMED_ELEMENT(UpdaterService)
    QML_UNCREATABLE("The updater is made by the application")
};

struct UpdaterSingleton {
    Q_GADGET
    QML_FOREIGN(UpdaterService)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Updater)

public:
    // The shared updater; where the program made none (a view shown on its own), an
    // updater without a feed that never checks.
    static UpdaterService *create(QQmlEngine *, QJSEngine *engine);
};
