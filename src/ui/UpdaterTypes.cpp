/*
 * Hands QML the updater registered as shared, first registering one without a configuration,
 * parented to the engine, when there is none.
 */
#include "UpdaterTypes.h"

#include <QJSEngine>

UpdaterService *UpdaterSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    UpdaterService *updater = UpdaterService::shared();
    if (!updater) {
        updater = new UpdaterService(std::nullopt, UpdaterService::builtVersion(),
                                     UpdaterService::builtBuildNumber(), engine);
        UpdaterService::setShared(updater);
    }
    // Keeps the QML engine from deleting an object that C++ owns.
    QJSEngine::setObjectOwnership(updater, QJSEngine::CppOwnership);
    return updater;
}
