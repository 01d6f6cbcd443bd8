#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The freedesktop recent-files list (recently-used.xbel in the user data folder),
// shared with every other program on the desktop.
namespace RecentDocuments {

// Notes a local file as opened by this application, with its MIME type. Written
// under a lock file and atomically; entries of other programs are kept as they are.
void noteOpened(const QUrl &file);

// This application's recent image files, most recent first, existing files only,
// at most `limit` of them.
[[nodiscard]] QList<QUrl> recentImageFiles(int limit);

} // namespace RecentDocuments
