#pragma once

#include "SkyRecipe.h"

#include <QImage>

#include <vector>

namespace skygen {

// One review image of every generated sky, read back from the resource folder, grouped
// by category and labelled with the names the application shows. Needs a
// QGuiApplication (for fonts).
[[nodiscard]] QImage contactSheet(const std::vector<SkyRecipe> &skies, const QString &resourceDirectory);

} // namespace skygen
