#pragma once

#include "SkyRecipe.h"

#include <vector>

namespace skygen {

// A category folder the generator writes, with the icon the catalogue should give it.
struct SkyCategoryPlan {
    QString folder;
    QString intendedSymbol;
};

[[nodiscard]] std::vector<SkyCategoryPlan> bundledCategories();
// Every sky that ships, in category order.
[[nodiscard]] std::vector<SkyRecipe> bundledSkies();

} // namespace skygen
