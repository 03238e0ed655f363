// scr_game: what the other units of the game call directly.
#pragma once

#include "game/scr_game/scr_game_display.h"
#include "game/scr_game/scr_game_progression.h"
#include "runner/Script/CompiledGame.h"

namespace scr_game {
// Gathers the scripts that other units call on scr_game, and lifts the two display scripts out of
// their nested namespace so that they can be called as scr_game's own.
VNL_DECLARE_SCRIPT(game_init);
VNL_DECLARE_SCRIPT(game_step);
VNL_DECLARE_SCRIPT(cheats_step);
VNL_DECLARE_SCRIPT(cheat_flash);
VNL_DECLARE_SCRIPT(ui_blocking);
VNL_DECLARE_SCRIPT(pixels_to_cm);
VNL_DECLARE_SCRIPT(length_text);
VNL_DECLARE_SCRIPT(mycelium_cm);
VNL_DECLARE_SCRIPT(mycelium_add_length);
VNL_DECLARE_SCRIPT(food_add);
VNL_DECLARE_SCRIPT(food_spend);
VNL_DECLARE_SCRIPT(steam_step);
using display::vnl_Script_display_init;
using display::vnl_Script_display_step;
// Needs the extern, since a const at namespace scope would otherwise be private to each unit.
extern const vnl::Unit kUnit;
}  // namespace scr_game
