// Stand-ins that obj_game calls until their issues land (obj_game_standins.cpp).
#pragma once

#include <cstdint>

#include "runner/Script/CompiledGame.h"

namespace obj_game {
namespace standins {
// save_game(): writes the current game (the saving issue); counts its calls.
VNL_DECLARE_SCRIPT(save_game);
// surface_fit(surface, w, h): surface when it exists at exactly w x h, else a
// new w x h surface (the old one freed).
VNL_DECLARE_SCRIPT(surface_fit);
// post_layer_draw(surface, x, y, w, h): the surface stretched over the
// rectangle; the black-and-white tone and glow are the post-process issue's.
VNL_DECLARE_SCRIPT(post_layer_draw);

extern QXCFunctionRef row_save_game;
extern QXCFunctionRef row_surface_fit;
extern QXCFunctionRef row_post_layer_draw;
}  // namespace standins
using standins::vnl_Script_save_game;
using standins::vnl_Script_surface_fit;
using standins::vnl_Script_post_layer_draw;

// For tests only: the calls of the save_game stand-in since the last reset.
int64_t SaveGameCallsForTests();
void ResetSaveGameCallsForTests();
}  // namespace obj_game
