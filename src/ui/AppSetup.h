#pragma once

#include <QUrl>

#include <memory>

class QQmlApplicationEngine;
class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

namespace ui {

// Lets the desktop's own file dialogs (through the desktop portal) stand in for the
// built-in one, unless a platform theme is chosen already. Call before the
// QGuiApplication exists.
void prepareDesktopIntegration();

// Process-wide look: the restyled Basic controls and the body font. Call after
// the QGuiApplication exists and before any QML is loaded.
void configureApplication();

// Lets the engine find the Velmora module.
void configureEngine(QQmlEngine &engine);

// The main window's scene.
[[nodiscard]] QUrl mainWindowUrl();

// Starts reading the main window's scene on the engine's loader thread; a later
// load of mainWindowUrl() finishes it instead of starting over. Keep the component
// until then.
[[nodiscard]] std::unique_ptr<QQmlComponent> startLoadingMainWindow(QQmlEngine &engine);

// Sets up the scene graph's render loop (loading the graphics driver, finding a
// pixel format) now, while the scene is still being read on the loader thread,
// instead of when the main window is created.
void prepareRendering();

// The engine's first window, if it made one.
[[nodiscard]] QQuickWindow *mainWindow(QQmlApplicationEngine &engine);

// For start-up measurements: with VELMORA_EXIT_AFTER_FIRST_FRAME set, prints
// "first-frame" once the engine's window has shown its first frame, then quits.
void reportFirstFrameIfAsked(QQmlApplicationEngine &engine);

} // namespace ui
