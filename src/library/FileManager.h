#pragma once

#include <QString>

// The desktop's file manager, through its freedesktop D-Bus interface
// (org.freedesktop.FileManager1). Where no file manager answers, the folder is
// opened with the desktop's default handler instead. Main thread only; the calls
// return at once and the file manager is asked asynchronously.
namespace FileManager {

// Shows a file selected in its folder ("Show in File Manager").
void showFile(const QString &path);

// Opens a folder.
void showFolder(const QString &path);

} // namespace FileManager
