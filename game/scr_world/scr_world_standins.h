// scr_world stand-ins (scr_world_standins.cpp): their declarations and their
// rows, which stand in scr_world's list.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw_standins.h"
#include "runner/Script/CompiledGame.h"

namespace scr_world {
// world_draw and the sprite choosers (scr_world_draw.cpp).
using draw::vnl_Script_world_draw;
using draw::vnl_Script_world_soil_sprite;
using draw::vnl_Script_world_dirt_sprite;
using draw::vnl_Script_world_soil_edge_sprite;
}  // namespace scr_world
