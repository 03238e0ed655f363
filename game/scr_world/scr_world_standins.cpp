// scr_world stand-ins: the world functions that the world script binds by
// name (scr_world_bindings.cpp) and that other issues build. Each is marked,
// answers nothing, false, [] or (for the perk multipliers, no perk owned) 1,
// and ignores its arguments (perk_has and cave_taken read the globals
// game_init makes), until the real function lands; then its body
// here and its line in SCR_WORLD_STANDIN_ROWS (scr_world_standins.h) go.
#include "game/scr_world/scr_world_standins.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace standins {
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(is_struct, "is_struct");
VNL_VAR(cave_taken);
VNL_VAR(cave_perks);
VNL_VAR(id);
VNL_STRING(cave_taken_name, "cave_taken");
VNL_STRING(cave_perks_name, "cave_perks");
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
}  // namespace standins

namespace {
std::vector<std::array<double, 4>>& CaveRects() {
    static std::vector<std::array<double, 4>> rects;
    return rects;
}
}  // namespace

void SetCaveRectsForTests(std::vector<std::array<double, 4>> rects) { CaveRects() = std::move(rects); }


// --- stand-ins: Caves, bones and perks (the caves and bones issue; the cave capture, perks and cave HUD issue) ---

VNL_SCRIPT(cave_defs) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_def) { return result; }
VNL_SCRIPT(cave_range) { return result; }
VNL_SCRIPT(cave_place) { return result; }
VNL_SCRIPT(cave_host_pick) { return result; }
// world_cave_rects(): the rectangles a test gave, as {x1, y1, x2, y2}
// records in their order; none by default.
VNL_SCRIPT(world_cave_rects) {
    vnl::Local out = vnl::Array(self);
    for (const auto& r : CaveRects()) {
        vnl::Local c = vnl::EmptyStruct(self, other, standins::fn_NewVNLObject);
        GCRootScope keep(c.pObj);
        vnl::SetOn(c, standins::var_x1, r[0]);
        vnl::SetOn(c, standins::var_y1, r[1]);
        vnl::SetOn(c, standins::var_x2, r[2]);
        vnl::SetOn(c, standins::var_y2, r[3]);
        vnl::CallBuiltin(self, other, standins::fn_array_push, out, c);
    }
    VNL_RETURN(out);
}
VNL_SCRIPT(cave_blue_place) { return result; }
// caves_extend(x): places nothing.
VNL_SCRIPT(caves_extend) { return result; }
VNL_SCRIPT(world_clear_zones) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(bone_kinds) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(bone_kind_weight) { return result; }
VNL_SCRIPT(bone_kind_pick) { return result; }
VNL_SCRIPT(world_paint_bones) { return result; }
VNL_SCRIPT(world_big_bones) { return result; }
VNL_SCRIPT(world_draw_bones) { return result; }
VNL_SCRIPT(caves_mask_init) { return result; }
VNL_SCRIPT(cave_hash) { return result; }
VNL_SCRIPT(cave_branch_points) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_outline_build) { VNL_RETURN(vnl::Array(self)); }
VNL_SCRIPT(cave_solid_at) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(world_clear_caves) { return result; }
// perk_has(kind): the global cave_perks (game_init makes it an empty struct)
// holds true under kind; a missing member, undefined or a pointer is false.
VNL_SCRIPT(perk_has) {
    VNL_LINE(2);
    if (!vnl::Truth(vnl::CallBuiltin(self, other, standins::fn_variable_global_exists, standins::str_cave_perks_name))) VNL_RETURN(vnl::Bool(false));
    vnl::Local perks = vnl::GetGlobal(standins::var_cave_perks);
    if (!vnl::Truth(vnl::CallBuiltin(self, other, standins::fn_is_struct, perks))) VNL_RETURN(vnl::Bool(false));
    vnl::Local v = vnl::CallBuiltin(self, other, standins::fn_variable_struct_get, perks, VNL_ARG(0));
    VNL_RETURN(vnl::Bool(RValue_Kind(&v) == VALUE_BOOL && vnl::Truth(v)));
}
// cave_taken(cave): the global cave_taken (game_init makes it a struct, over
// the function value the bindings gave the name) holds true under cave.id.
VNL_SCRIPT(cave_taken) {
    VNL_LINE(1);
    if (!vnl::Truth(vnl::CallBuiltin(self, other, standins::fn_variable_global_exists, standins::str_cave_taken_name))) VNL_RETURN(vnl::Bool(false));
    vnl::Local taken = vnl::GetGlobal(standins::var_cave_taken);
    if (!vnl::Truth(vnl::CallBuiltin(self, other, standins::fn_is_struct, taken))) VNL_RETURN(vnl::Bool(false));
    vnl::Local v = vnl::CallBuiltin(self, other, standins::fn_variable_struct_get, taken, vnl::GetOn(VNL_ARG(0), standins::var_id));
    VNL_RETURN(vnl::Bool(RValue_Kind(&v) == VALUE_BOOL && vnl::Truth(v)));
}
VNL_SCRIPT(caves_touch_at) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(cave_take) { return result; }
VNL_SCRIPT(perk_time_mult) { VNL_RETURN(1); }
VNL_SCRIPT(perk_cost_mult) { VNL_RETURN(1); }
VNL_SCRIPT(world_draw_cave) { return result; }
VNL_SCRIPT(caves_wrap_hit) { VNL_RETURN(vnl::Bool(false)); }
VNL_SCRIPT(caves_wrap_draw_visible) { return result; }
VNL_SCRIPT(cave_wrap_draw) { return result; }
namespace {
std::function<std::string(const char*, int32_t, RValue**)>& CaveHudHook() {
    static std::function<std::string(const char*, int32_t, RValue**)> hook;
    return hook;
}
}  // namespace
void SetCaveHudHookForTests(std::function<std::string(const char* name, int32_t argc, RValue** args)> hook) {
    CaveHudHook() = std::move(hook);
}
VNL_SCRIPT(cave_popups_draw) {
    if (CaveHudHook()) CaveHudHook()("cave_popups_draw", argc, args);
    return result;
}
VNL_SCRIPT(cave_perk_icons_draw) {
    if (CaveHudHook()) CaveHudHook()("cave_perk_icons_draw", argc, args);
    return result;
}
// cave_hover_tip(mx, my, icons_x, icons_y, view_x, view_y): no tip.
VNL_SCRIPT(cave_hover_tip) {
    const std::string text = CaveHudHook() ? CaveHudHook()("cave_hover_tip", argc, args) : std::string();
    vnl::Local out;
    RValue_SetString(&out, text.c_str());
    VNL_RETURN(out);
}
VNL_SCRIPT(perk_debug_next) { return result; }
VNL_SCRIPT(caves_debug_draw) { return result; }

// --- stand-ins: The stone terrain's tile-grid painters (the stone terrain issue) ---

VNL_SCRIPT(world_paint_stone_clusters) { return result; }
VNL_SCRIPT(world_paint_stone_pillar) { return result; }

// --- stand-ins: The chunk pipeline, queries, harvesting, water economy and start area (built now with the chunk pipeline issue) ---


// --- stand-ins: The world drawing (built now with the world and strand drawing issue) ---

VNL_SCRIPT(world_draw_soil_edges) { return result; }
VNL_SCRIPT(world_draw_ocean) { return result; }
VNL_SCRIPT(world_draw_ocean_flares) { return result; }
VNL_SCRIPT(world_draw_water_fill) { return result; }
VNL_SCRIPT(world_draw_lakes) { return result; }
VNL_SCRIPT(world_draw_dirt) { return result; }
VNL_SCRIPT(world_draw_food_glow) { return result; }
VNL_SCRIPT(food_glow_pulse) { return result; }
VNL_SCRIPT(world_draw_food_glow_inner) { return result; }



namespace {
std::vector<std::array<double, 4>>& SolidCaveRects() {
    static std::vector<std::array<double, 4>> rects;
    return rects;
}
}  // namespace

void SetSolidCaveRectsForTests(std::vector<std::array<double, 4>> rects) { SolidCaveRects() = std::move(rects); }

// world_cave_solid_any(x, y): no cave wall, unless a test gave solid rectangles.
VNL_SCRIPT(world_cave_solid_any) {
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    for (const auto& r : SolidCaveRects())
        if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3]) VNL_RETURN(true);
    VNL_RETURN(false);
}

}  // namespace scr_world
