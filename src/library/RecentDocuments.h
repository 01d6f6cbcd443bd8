#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The freedesktop recent-files list (recently-used.xbel in the user data folder),
// shared with every other program on the desktop. The functions do file work and
// may run on any thread.
namespace RecentDocuments {

// The list's location: recently-used.xbel in the generic user data folder.
[[nodiscard]] QString listPath();

// Notes a local file as opened by this application ("Velmora"), with its MIME type.
// Written under a lock file and atomically; what other programs wrote is kept as it
// was. False when the file is not local, or the list cannot be read as XBEL (it is
// then left alone) or written.
bool noteOpened(const QUrl &file);

// Takes back this application's note of a file (one that turned out unreadable);
// the entry stays for the other applications that list the file. True when a note
// was removed.
bool forgetOpened(const QUrl &file);

// This application's recent image files, most recent first, existing files only,
// at most `limit` of them.
[[nodiscard]] QList<QUrl> recentImageFiles(int limit);

} // namespace RecentDocuments
