// scr_world's underground details (scr_world_details.cpp: soil edges, dirt
// specks, water tiles, lakes, the ocean and its flares, the turf strip) and
// the food glow (scr_world_food_glow.cpp). Their rows stand in scr_world's
// list through SCR_WORLD_DETAIL_ROWS.
#pragma once

#include <vector>

#include "runner/Script/CompiledGame.h"

namespace scr_world {
namespace details {
extern QXCFunctionRef row_world_draw_soil_edges;
extern QXCFunctionRef row_world_draw_dirt;
extern QXCFunctionRef row_world_draw_water_fill;
extern QXCFunctionRef row_world_draw_lakes;
extern QXCFunctionRef row_world_draw_ocean;
extern QXCFunctionRef row_world_draw_ocean_flares;
extern QXCFunctionRef row_world_draw_turf;
// world_draw_soil_edges(x, y, w, h): the edge strips along the band
// boundaries that can reach into the view.
VNL_DECLARE_SCRIPT(world_draw_soil_edges);
// world_draw_dirt(x, y, w, h): the hashed dirt specks of the soil in view.
VNL_DECLARE_SCRIPT(world_draw_dirt);

// One draw of the soil edges or the dirt specks: draw_sprite(sprite, 0, x, y),
// or with part draw_sprite_part(sprite, 0, left, 0, size, size, x, y).
struct SoilDetail {
    vnl::Local sprite;
    bool part;
    double left, size, x, y;
    bool operator==(const SoilDetail& o) const {
        return sprite.v64 == o.sprite.v64 && RValue_Kind(&sprite) == RValue_Kind(&o.sprite) && part == o.part &&
               left == o.left && size == o.size && x == o.x && y == o.y;
    }
};
// The draws world_draw_soil_edges and then world_draw_dirt make for the
// rectangle, in their order, recorded into out instead of drawn.
void CollectSoilDetails(CInstance* self, CInstance* other, double x, double y, double w, double h,
                        std::vector<SoilDetail>& out);
// Makes the recorded draws, each moved by (dx, dy).
void DrawSoilDetails(CInstance* self, CInstance* other, const std::vector<SoilDetail>& list, double dx, double dy);
// world_draw_water_fill(x, y, size): one water tile; leaves the colour white.
VNL_DECLARE_SCRIPT(world_draw_water_fill);
// world_draw_lakes(chunk, x, y, w, h): the chunk's lakes in view, advancing
// their flares.
VNL_DECLARE_SCRIPT(world_draw_lakes);
// world_draw_ocean(x, y, w, h): the water below world_ocean_y, its flares
// and the shore edge; leaves the colour white when it drew.
VNL_DECLARE_SCRIPT(world_draw_ocean);
// world_draw_ocean_flares(x, y, w, h, ocean_y): the hashed flares.
VNL_DECLARE_SCRIPT(world_draw_ocean_flares);
// world_draw_turf(x, y, w, h): the turf sprite along the surface line.
VNL_DECLARE_SCRIPT(world_draw_turf);
}  // namespace details
namespace food_glow {
extern QXCFunctionRef row_food_glow_pulse;
extern QXCFunctionRef row_world_draw_food_glow;
extern QXCFunctionRef row_world_draw_food_glow_inner;
// food_glow_pulse(): the glow's pulse factor now.
VNL_DECLARE_SCRIPT(food_glow_pulse);
// world_draw_food_glow(foods, x, y, w, h): the blurred light under the food
// sprites; a FoodGlowFrame {x, y, step, light, clip}, or undefined when
// nothing was lit (clip: the target's rectangle [x, y, w, h] both composites
// are clipped to, undefined when they are not clipped).
VNL_DECLARE_SCRIPT(world_draw_food_glow);
// world_draw_food_glow_inner(frame): the share of the light over the sprites.
VNL_DECLARE_SCRIPT(world_draw_food_glow_inner);
// For tests: off, the seed is stamped and blurred on every call, as when
// its inputs changed since the last call (and remembered as drawn, so a
// call after switching back on keeps it).
void SetKeptSeedForTests(bool on);
// For tests: off, both composites are drawn over the whole target.
void SetClippedGlowForTests(bool on);
}  // namespace food_glow
using details::vnl_Script_world_draw_soil_edges;
using details::vnl_Script_world_draw_dirt;
using details::vnl_Script_world_draw_water_fill;
using details::vnl_Script_world_draw_lakes;
using details::vnl_Script_world_draw_ocean;
using details::vnl_Script_world_draw_ocean_flares;
using details::vnl_Script_world_draw_turf;
using food_glow::vnl_Script_food_glow_pulse;
using food_glow::vnl_Script_world_draw_food_glow;
using food_glow::vnl_Script_world_draw_food_glow_inner;
}  // namespace scr_world

#define SCR_WORLD_DETAIL_ROW_(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_world::ns::vnl_Script_##name, &::scr_world::ns::row_##name)
#define SCR_WORLD_DETAIL_ROWS                                                                          \
    SCR_WORLD_DETAIL_ROW_(details, world_draw_soil_edges), SCR_WORLD_DETAIL_ROW_(details, world_draw_dirt),              \
        SCR_WORLD_DETAIL_ROW_(details, world_draw_water_fill), SCR_WORLD_DETAIL_ROW_(details, world_draw_lakes),         \
        SCR_WORLD_DETAIL_ROW_(details, world_draw_ocean), SCR_WORLD_DETAIL_ROW_(details, world_draw_ocean_flares),       \
        SCR_WORLD_DETAIL_ROW_(details, world_draw_turf), SCR_WORLD_DETAIL_ROW_(food_glow, food_glow_pulse),                \
        SCR_WORLD_DETAIL_ROW_(food_glow, world_draw_food_glow), SCR_WORLD_DETAIL_ROW_(food_glow, world_draw_food_glow_inner)
