/*
 * Locates resource files at run time, relative to the running program unless an environment
 * variable overrides that.
 */
#include "Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString resourceDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_RESOURCES");
    // An override is made absolute but not checked for existence.
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();

    const QString installed = installedPath(QStringLiteral("share/velmora"));
    if (QFileInfo(installed).isDir())
        return installed;
    return QStringLiteral(VELMORA_BUILD_RESOURCE_DIR);
}

QString installedPath(const QString &relative)
{
    if (QCoreApplication::instance() == nullptr)
        return {};
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../") + relative);
    // From /usr/bin, "share/velmora" gives /usr/bin/../share/velmora, cleaned to
    // /usr/share/velmora.
    return QFileInfo::exists(path) ? QDir::cleanPath(path) : QString();
}
