#pragma once

// How the application's sky catalogue turns folder and file names into what a user
// sees. The generator uses the same rules to label its contact sheet and to check that
// every category it writes gets the icon it was meant to get.

#include <QString>

namespace skygen {

// Hyphen and underscore runs become spaces, camel case splits, every word capitalised.
[[nodiscard]] QString displayName(const QString &name);
// A category folder's display name: the numbering prefix dropped, then displayName.
[[nodiscard]] QString categoryDisplayName(const QString &folderName);
// The symbol the catalogue picks for a category display name.
[[nodiscard]] QString categorySymbol(const QString &categoryDisplayName);

} // namespace skygen
