#pragma once

namespace app {

// The id of the desktop entry and the icon the window shows, so that docks and task
// switchers match the window with its launcher. Call once the QGuiApplication exists.
void applyDesktopIdentity();

} // namespace app
