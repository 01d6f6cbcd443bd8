#pragma once

#include <QUrl>

class QQmlEngine;

namespace ui {

// Process-wide look: the restyled Basic controls and the body font. Call after
// the QGuiApplication exists and before any QML is loaded.
void configureApplication();

// Lets the engine find the Velmora module.
void configureEngine(QQmlEngine &engine);

// The main window's scene.
[[nodiscard]] QUrl mainWindowUrl();

} // namespace ui
