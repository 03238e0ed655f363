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
}  // namespace standins


// --- stand-ins: Caves, bones and perks (the caves and bones issue; the cave capture, perks and cave HUD issue) ---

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



}  // namespace scr_world
