#pragma once

#include <QString>

// Access to a folder the user chose, held from start to stop. A normal install reads
// and writes such folders directly, so starting always succeeds; a sandboxed build
// asks for its portal access here.
[[nodiscard]] inline bool startFolderAccess(const QString &path)
{
    return !path.isEmpty();
}

inline void stopFolderAccess(const QString &path)
{
    Q_UNUSED(path);
}
