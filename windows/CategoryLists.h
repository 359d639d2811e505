// The main window's category list and effect list: browsing the catalogue and choosing
// the effect whose parameter window is shown.
#pragma once

#include <QString>

#include <array>

class QListWidgetItem;

constexpr int CategoryCount = 7;
extern const std::array<QString, CategoryCount> CategoryNames;
// Owned by lstCategory; made once by create_categories.
extern std::array<QListWidgetItem*, CategoryCount> CategoryItems;

// Appends every line of ResourceLines to lstEffects; does not clear the list first.
void fill_effect_list();
// Selects the category and the first line of ResourceLines equal to PedalEffectName;
// false, with both lists left as they are, when there is none.
bool select_effect_in_lists(int category);
