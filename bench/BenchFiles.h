#pragma once

#include "Fixtures.h"

#include <QDir>
#include <QTemporaryDir>

// A generated photograph written once per run and shared by the cases that read it.
inline const QString &benchPhoto6000x4000()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("photo-6000x4000.jpg"));
        writeImageFile(makePhotoLikeImage(6000, 4000, 42), file, {.quality = 90});
        return file;
    }();
    return path;
}
