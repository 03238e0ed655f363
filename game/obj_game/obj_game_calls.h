// The functions of other units that obj_game's events call.
#pragma once

#include "game/scr_game/scr_game_post.h"
#include "game/scr_save/scr_save.h"
#include "runner/Script/CompiledGame.h"

namespace obj_game {
using scr_save::vnl_Script_save_game;
using scr_game::post::vnl_Script_surface_fit;
using scr_game::post::vnl_Script_post_layer_draw;
}  // namespace obj_game
