#pragma once

#include <QImage>
#include <QString>

namespace skygen {

// One review image of every sky in the resource folder, exactly as the application's
// sky catalogue lists them: grouped by category, labelled with the catalogue's display
// names and category symbols. Needs a QGuiApplication (for fonts).
[[nodiscard]] QImage contactSheet(const QString &resourceDirectory);

} // namespace skygen
