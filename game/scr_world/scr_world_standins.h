// scr_world stand-ins (scr_world_standins.cpp): their declarations and their
// rows, which stand in scr_world's list.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_draw_standins.h"
#include "runner/Script/CompiledGame.h"

namespace scr_world {
extern QXCFunctionRef row_world_draw_soil_edges;
VNL_DECLARE_SCRIPT(world_draw_soil_edges);
extern QXCFunctionRef row_world_draw_ocean;
VNL_DECLARE_SCRIPT(world_draw_ocean);
extern QXCFunctionRef row_world_draw_ocean_flares;
VNL_DECLARE_SCRIPT(world_draw_ocean_flares);
extern QXCFunctionRef row_world_draw_water_fill;
VNL_DECLARE_SCRIPT(world_draw_water_fill);
extern QXCFunctionRef row_world_draw_lakes;
VNL_DECLARE_SCRIPT(world_draw_lakes);
extern QXCFunctionRef row_world_draw_dirt;
VNL_DECLARE_SCRIPT(world_draw_dirt);
extern QXCFunctionRef row_world_draw_food_glow;
VNL_DECLARE_SCRIPT(world_draw_food_glow);
extern QXCFunctionRef row_food_glow_pulse;
VNL_DECLARE_SCRIPT(food_glow_pulse);
extern QXCFunctionRef row_world_draw_food_glow_inner;
VNL_DECLARE_SCRIPT(world_draw_food_glow_inner);
// world_draw and the sprite choosers (scr_world_draw.cpp); world_draw_turf is
// the world drawing's recording stand-in until the turf lands.
using draw::vnl_Script_world_draw;
using draw::vnl_Script_world_soil_sprite;
using draw::vnl_Script_world_dirt_sprite;
using draw::vnl_Script_world_soil_edge_sprite;
using draw_standins::vnl_Script_world_draw_turf;
}  // namespace scr_world

// The stand-ins' rows, one a line: a real function that lands takes its line's place.
#define SCR_WORLD_STANDIN_ROWS \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_soil_edges", ::scr_world::vnl_Script_world_draw_soil_edges, &::scr_world::row_world_draw_soil_edges), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_ocean", ::scr_world::vnl_Script_world_draw_ocean, &::scr_world::row_world_draw_ocean), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_ocean_flares", ::scr_world::vnl_Script_world_draw_ocean_flares, &::scr_world::row_world_draw_ocean_flares), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_water_fill", ::scr_world::vnl_Script_world_draw_water_fill, &::scr_world::row_world_draw_water_fill), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_lakes", ::scr_world::vnl_Script_world_draw_lakes, &::scr_world::row_world_draw_lakes), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_dirt", ::scr_world::vnl_Script_world_draw_dirt, &::scr_world::row_world_draw_dirt), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_food_glow", ::scr_world::vnl_Script_world_draw_food_glow, &::scr_world::row_world_draw_food_glow), \
    ::vnl::ScriptRow<false, false>("vnl_Script_food_glow_pulse", ::scr_world::vnl_Script_food_glow_pulse, &::scr_world::row_food_glow_pulse), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_food_glow_inner", ::scr_world::vnl_Script_world_draw_food_glow_inner, &::scr_world::row_world_draw_food_glow_inner)
