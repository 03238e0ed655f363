// scr_world's cave capture and perks, the wrapping strands of taken caves and
// their drawing, the cave drawing (scr_world_capture.cpp); the cave popups,
// perk icons and tips, perk_debug_next and the cave debug overlay
// (scr_world_cave_hud.cpp); the stone clusters and pillars of a chunk's first
// layer (scr_world_stone_paint.cpp). Their rows stand in scr_world's list
// through SCR_WORLD_CAPTURE_ROWS.
#pragma once

#include <functional>
#include <string>

#include "runner/Script/CompiledGame.h"

#define SCR_WORLD_CAPTURE_NAMES(X)                                                                                 \
    X(capture, perk_has) X(capture, cave_taken) X(capture, caves_touch_at) X(capture, cave_take)                 \
    X(capture, perk_time_mult) X(capture, perk_cost_mult) X(capture, world_draw_cave) X(capture, caves_wrap_hit) \
    X(capture, caves_wrap_draw_visible) X(capture, cave_wrap_draw) X(cave_hud, cave_popups_draw)                  \
    X(cave_hud, cave_perk_icons_draw) X(cave_hud, cave_hover_tip) X(cave_hud, perk_debug_next)                    \
    X(cave_hud, caves_debug_draw) X(stone_paint, world_paint_stone_clusters) X(stone_paint, world_paint_stone_pillar)

namespace scr_world {

#define SCR_WORLD_CAPTURE_DECLARE(ns, name) \
    namespace ns {                          \
    extern QXCFunctionRef row_##name;       \
    VNL_DECLARE_SCRIPT(name);               \
    }                                       \
    using ns::vnl_Script_##name;
SCR_WORLD_CAPTURE_NAMES(SCR_WORLD_CAPTURE_DECLARE)
#undef SCR_WORLD_CAPTURE_DECLARE

// For tests only: called by cave_perk_icons_draw, cave_popups_draw and
// cave_hover_tip with their name and arguments before they run; while it is
// set, cave_hover_tip answers its text instead of looking. Empty by default.
void SetCaveHudHookForTests(std::function<std::string(const char* name, int32_t argc, RValue** args)> hook);

}  // namespace scr_world

#define SCR_WORLD_CAPTURE_ROW_(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_world::ns::vnl_Script_##name, &::scr_world::ns::row_##name),
// The trailing comma of the last row is taken by the row after it.
#define SCR_WORLD_CAPTURE_ROWS SCR_WORLD_CAPTURE_NAMES(SCR_WORLD_CAPTURE_ROW_)
