// The compiled game: its registration point lists the units in row order.
#pragma once

#include "runner/Script/CompiledGameTables.h"

// The game's link tables, built on first use. A problem in the units' lists
// is a fault of the game's build: it is printed on the error console once.
vnl::GameTables& Game_Tables();

namespace game_registration {
// Every unit of the game, in row order, and their number.
extern const vnl::Unit* const kUnits[];
extern const int32_t kUnitCount;
}  // namespace game_registration
