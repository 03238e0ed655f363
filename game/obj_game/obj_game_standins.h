// The stand-in of save_game that obj_game calls until saving lands
// (obj_game_standins.cpp), and the post-process functions it calls.
#pragma once

#include <cstdint>

#include "game/scr_game/scr_game_post.h"
#include "runner/Script/CompiledGame.h"

namespace obj_game {
namespace standins {
// save_game(): writes the current game (the saving issue); counts its calls.
VNL_DECLARE_SCRIPT(save_game);
extern QXCFunctionRef row_save_game;
}  // namespace standins
using standins::vnl_Script_save_game;
using scr_game::post::vnl_Script_surface_fit;
using scr_game::post::vnl_Script_post_layer_draw;

// For tests only: the calls of the save_game stand-in since the last reset.
int64_t SaveGameCallsForTests();
void ResetSaveGameCallsForTests();
}  // namespace obj_game
