// scr_world stand-ins (scr_world_standins.cpp): their declarations and their
// rows, which stand in scr_world's list.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw_standins.h"
#include "runner/Script/CompiledGame.h"

namespace scr_world {
extern QXCFunctionRef row_perk_has;
VNL_DECLARE_SCRIPT(perk_has);
extern QXCFunctionRef row_cave_taken;
VNL_DECLARE_SCRIPT(cave_taken);
extern QXCFunctionRef row_caves_touch_at;
VNL_DECLARE_SCRIPT(caves_touch_at);
extern QXCFunctionRef row_cave_take;
VNL_DECLARE_SCRIPT(cave_take);
extern QXCFunctionRef row_perk_time_mult;
VNL_DECLARE_SCRIPT(perk_time_mult);
extern QXCFunctionRef row_perk_cost_mult;
VNL_DECLARE_SCRIPT(perk_cost_mult);
extern QXCFunctionRef row_world_draw_cave;
VNL_DECLARE_SCRIPT(world_draw_cave);
extern QXCFunctionRef row_caves_wrap_hit;
VNL_DECLARE_SCRIPT(caves_wrap_hit);
extern QXCFunctionRef row_caves_wrap_draw_visible;
VNL_DECLARE_SCRIPT(caves_wrap_draw_visible);
extern QXCFunctionRef row_cave_wrap_draw;
VNL_DECLARE_SCRIPT(cave_wrap_draw);
extern QXCFunctionRef row_cave_popups_draw;
VNL_DECLARE_SCRIPT(cave_popups_draw);
extern QXCFunctionRef row_cave_perk_icons_draw;
VNL_DECLARE_SCRIPT(cave_perk_icons_draw);
extern QXCFunctionRef row_cave_hover_tip;
VNL_DECLARE_SCRIPT(cave_hover_tip);
extern QXCFunctionRef row_perk_debug_next;
VNL_DECLARE_SCRIPT(perk_debug_next);
extern QXCFunctionRef row_caves_debug_draw;
VNL_DECLARE_SCRIPT(caves_debug_draw);
extern QXCFunctionRef row_world_paint_stone_clusters;
VNL_DECLARE_SCRIPT(world_paint_stone_clusters);
extern QXCFunctionRef row_world_paint_stone_pillar;
VNL_DECLARE_SCRIPT(world_paint_stone_pillar);
// For tests only: called by cave_perk_icons_draw, cave_popups_draw and
// cave_hover_tip with their name and arguments; its answer is
// cave_hover_tip's text. None by default: no tip ("").
void SetCaveHudHookForTests(std::function<std::string(const char* name, int32_t argc, RValue** args)> hook);
// world_draw and the sprite choosers (scr_world_draw.cpp).
using draw::vnl_Script_world_draw;
using draw::vnl_Script_world_soil_sprite;
using draw::vnl_Script_world_dirt_sprite;
using draw::vnl_Script_world_soil_edge_sprite;
}  // namespace scr_world

// The stand-ins' rows, one a line: a real function that lands takes its line's place.
#define SCR_WORLD_STANDIN_ROWS \
    ::vnl::ScriptRow<false, false>("vnl_Script_perk_has", ::scr_world::vnl_Script_perk_has, &::scr_world::row_perk_has), \
    ::vnl::ScriptRow<false, false>("vnl_Script_cave_taken", ::scr_world::vnl_Script_cave_taken, &::scr_world::row_cave_taken), \
    ::vnl::ScriptRow<false, false>("vnl_Script_caves_touch_at", ::scr_world::vnl_Script_caves_touch_at, &::scr_world::row_caves_touch_at), \
    ::vnl::ScriptRow<false, false>("vnl_Script_cave_take", ::scr_world::vnl_Script_cave_take, &::scr_world::row_cave_take), \
    ::vnl::ScriptRow<false, false>("vnl_Script_perk_time_mult", ::scr_world::vnl_Script_perk_time_mult, &::scr_world::row_perk_time_mult), \
    ::vnl::ScriptRow<false, false>("vnl_Script_perk_cost_mult", ::scr_world::vnl_Script_perk_cost_mult, &::scr_world::row_perk_cost_mult), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_draw_cave", ::scr_world::vnl_Script_world_draw_cave, &::scr_world::row_world_draw_cave), \
    ::vnl::ScriptRow<false, false>("vnl_Script_caves_wrap_hit", ::scr_world::vnl_Script_caves_wrap_hit, &::scr_world::row_caves_wrap_hit), \
    ::vnl::ScriptRow<false, false>("vnl_Script_caves_wrap_draw_visible", ::scr_world::vnl_Script_caves_wrap_draw_visible, &::scr_world::row_caves_wrap_draw_visible), \
    ::vnl::ScriptRow<false, false>("vnl_Script_cave_wrap_draw", ::scr_world::vnl_Script_cave_wrap_draw, &::scr_world::row_cave_wrap_draw), \
    ::vnl::ScriptRow<false, false>("vnl_Script_cave_popups_draw", ::scr_world::vnl_Script_cave_popups_draw, &::scr_world::row_cave_popups_draw), \
    ::vnl::ScriptRow<false, false>("vnl_Script_cave_perk_icons_draw", ::scr_world::vnl_Script_cave_perk_icons_draw, &::scr_world::row_cave_perk_icons_draw), \
    ::vnl::ScriptRow<false, false>("vnl_Script_cave_hover_tip", ::scr_world::vnl_Script_cave_hover_tip, &::scr_world::row_cave_hover_tip), \
    ::vnl::ScriptRow<false, false>("vnl_Script_perk_debug_next", ::scr_world::vnl_Script_perk_debug_next, &::scr_world::row_perk_debug_next), \
    ::vnl::ScriptRow<false, false>("vnl_Script_caves_debug_draw", ::scr_world::vnl_Script_caves_debug_draw, &::scr_world::row_caves_debug_draw), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_paint_stone_clusters", ::scr_world::vnl_Script_world_paint_stone_clusters, &::scr_world::row_world_paint_stone_clusters), \
    ::vnl::ScriptRow<false, false>("vnl_Script_world_paint_stone_pillar", ::scr_world::vnl_Script_world_paint_stone_pillar, &::scr_world::row_world_paint_stone_pillar)
