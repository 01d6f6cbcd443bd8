#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString resourceDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_RESOURCES");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();

    if (QCoreApplication::instance() != nullptr) {
        const QString installed = QDir(QCoreApplication::applicationDirPath())
                                      .absoluteFilePath(QStringLiteral("../share/velmora"));
        if (QFileInfo(installed).isDir())
            return QDir(installed).absolutePath();
    }
    return QStringLiteral(VELMORA_BUILD_RESOURCE_DIR);
}
