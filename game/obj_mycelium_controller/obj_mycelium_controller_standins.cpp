// STAND-INS: the controller's methods that later issues build, bound by the
// Create event under their own names. Each answers "nothing" (undefined,
// false, 0, "", a miss record, no drawing) until its issue replaces it; the
// exceptions are marked. Drop each one here when its real method merges.
//
// Below them, the functions of other units that the shot hyphae call before
// those units land (stones, hyphae sound, tutorial state, repeller prices,
// mushroom_index_of), each marked with where the real one will live. Their
// test hooks are in the header.
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"

#include <algorithm>
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_balance/scr_balance.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(round, "round");
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_index);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_build_hint);
VNL_VAR(hit);
VNL_VAR(index);
VNL_VAR(ok);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_GLOBALVAR(mushrooms);
VNL_STRING(empty, "");
VNL_STRING(repeller_regen_cost, "repeller_regen_cost");
VNL_STRING(repeller_base_charges, "repeller_base_charges");

namespace {
Hooks g_hooks;

double Num(const vnl::Arg& v) { return vnl::Real(v); }
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
vnl::Local Rect(CInstance* self, CInstance* other, double a, double b, double c, double d) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_x1, a);
    vnl::SetOn(r, var_y1, b);
    vnl::SetOn(r, var_x2, c);
    vnl::SetOn(r, var_y2, d);
    return r;
}
}  // namespace

Hooks& TestHooks() { return g_hooks; }
void ResetForTests() { g_hooks = Hooks{}; }

#define MYC_STANDIN_NOTHING(name) \
    VNL_SCRIPT(name) { return result; }
#define MYC_STANDIN_FALSE(name) \
    VNL_SCRIPT(name) { VNL_RETURN(false); }
#define MYC_STANDIN_ZERO(name) \
    VNL_SCRIPT(name) { VNL_RETURN(0); }

// Build prompts and buttons.
MYC_STANDIN_NOTHING(myc_button_rect)
VNL_SCRIPT(myc_build_option_label) { VNL_RETURN(str_empty); }
// Fixed GUI rectangles {x1, y1, x2, y2}, so that the step's hover tests have
// buttons to find: the spore and recharge buttons at (100, 100)-(200, 140),
// build option i at (100 + 120 i, 200)-(200 + 120 i, 240).
VNL_SCRIPT(myc_spore_button_rect) { VNL_RETURN(Rect(self, other, 100, 100, 200, 140)); }
VNL_SCRIPT(myc_build_button_rect) {
    const double i = Num(VNL_ARG(0));
    VNL_RETURN(Rect(self, other, 100 + 120 * i, 200, 200 + 120 * i, 240));
}
VNL_SCRIPT(myc_regen_button_rect) { VNL_RETURN(Rect(self, other, 100, 100, 200, 140)); }
MYC_STANDIN_NOTHING(myc_draw_prompt)
// Not a stub: closing every prompt is all of its behaviour (aiming calls it).
VNL_SCRIPT(myc_clear_prompts) {
    vnl::Set(self, var_myc_spore_prompt, false);
    vnl::Set(self, var_myc_spore_prompt_index, -1);
    vnl::Set(self, var_myc_regen_prompt, false);
    vnl::Set(self, var_myc_mushroom_prompt, false);
    vnl::Set(self, var_myc_build_options, vnl::Array(self));
    vnl::Set(self, var_myc_build_hover, -1);
    vnl::Set(self, var_myc_build_hint, str_empty);
    return result;
}
MYC_STANDIN_NOTHING(myc_build_hint_rect)

// Build spots, the build menu and build options.
MYC_STANDIN_FALSE(myc_has_mushroom_near)
MYC_STANDIN_NOTHING(myc_origin_box)
// {hit, index, x, y} of the first mushroom of the global list within 40 px,
// else the origin mushroom (index -1) at the controller's x, y when within
// 40 px, else a miss {hit: false, index: -1, x: 0, y: 0}.
VNL_SCRIPT(myc_get_mushroom_at) {
    const double px = Num(VNL_ARG(0)), py = Num(VNL_ARG(1));
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_hit, false);
    vnl::SetOn(r, var_index, -1);
    vnl::SetOn(r, var_x, 0);
    vnl::SetOn(r, var_y, 0);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int i = 0, n = Length(self, other, list); i < n; ++i) {
        const vnl::Local m = vnl::Item(list, i);
        if (std::hypot(Num(vnl::GetOn(m, var_x)) - px, Num(vnl::GetOn(m, var_y)) - py) <= 40) {
            vnl::SetOn(r, var_hit, true);
            vnl::SetOn(r, var_index, i);
            vnl::SetOn(r, var_x, vnl::GetOn(m, var_x));
            vnl::SetOn(r, var_y, vnl::GetOn(m, var_y));
            VNL_RETURN(r);
        }
    }
    const vnl::Local sx = vnl::Get(self, var_x), sy = vnl::Get(self, var_y);
    if (std::hypot(Num(sx) - px, Num(sy) - py) <= 40) {
        vnl::SetOn(r, var_hit, true);
        vnl::SetOn(r, var_x, sx);
        vnl::SetOn(r, var_y, sy);
    }
    VNL_RETURN(r);
}
MYC_STANDIN_NOTHING(myc_find_tree_near)
MYC_STANDIN_FALSE(myc_can_build_type)
MYC_STANDIN_FALSE(myc_build_type_at)
VNL_SCRIPT(myc_build_options_at) { VNL_RETURN(vnl::Array(self)); }
MYC_STANDIN_FALSE(myc_can_build_option)
MYC_STANDIN_FALSE(myc_open_build_menu_at)
MYC_STANDIN_FALSE(myc_node_quick)
MYC_STANDIN_FALSE(myc_apply_build_option)

// Mushroom placement and spores.
MYC_STANDIN_NOTHING(myc_consumptor_spot)
// A refusal: {ok: false, x, y: the surface line}.
VNL_SCRIPT(myc_place_check) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_ok, false);
    vnl::SetOn(r, var_x, VNL_ARG(1));
    vnl::SetOn(r, var_y, VNL_ARG(2));
    VNL_RETURN(r);
}
MYC_STANDIN_NOTHING(myc_add_link_growth)
MYC_STANDIN_FALSE(myc_place_mushroom)
MYC_STANDIN_ZERO(myc_spore_root_chance)
// Records the release point for tests.
VNL_SCRIPT(myc_spawn_spores_from) {
    g_hooks.spores.push_back({Num(VNL_ARG(0)), Num(VNL_ARG(1))});
    VNL_RETURN(false);
}
MYC_STANDIN_NOTHING(myc_spawn_spores_show)
MYC_STANDIN_NOTHING(myc_spawn_spores_rays)
MYC_STANDIN_NOTHING(myc_update_spores)

// The hit test and the bursts.
// A miss: {hit: false, x, y: the query point}.
VNL_SCRIPT(myc_get_mycelium_hit) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_hit, false);
    vnl::SetOn(r, var_x, VNL_ARG(0));
    vnl::SetOn(r, var_y, VNL_ARG(1));
    VNL_RETURN(r);
}
MYC_STANDIN_NOTHING(myc_digger_burst)
MYC_STANDIN_NOTHING(myc_node_burst)
MYC_STANDIN_NOTHING(myc_node_burst_step)

#undef MYC_STANDIN_NOTHING
#undef MYC_STANDIN_FALSE
#undef MYC_STANDIN_ZERO

// --- other units' functions the shot hyphae call -----------------------------------------------

// repeller_regen_price(), repeller_max_charges() (life and mushrooms): their
// values at upgrade level 0.
VNL_SCRIPT(repeller_regen_price) {
    VNL_RETURN(std::max(1.0, Num(VNL_CALL(round, Bal(self, other, str_repeller_regen_cost)))));
}
VNL_SCRIPT(repeller_max_charges) { VNL_RETURN(std::max(1.0, Num(Bal(self, other, str_repeller_base_charges)))); }
// mushroom_index_of(m) (the intro and squirrels): the index of that very
// record in mushrooms, or -1.
VNL_SCRIPT(mushroom_index_of) {
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&m) != VALUE_OBJECT) VNL_RETURN(-1);
    for (int i = 0, n = Length(self, other, list); i < n; ++i) {
        const vnl::Local e = vnl::Item(list, i);
        if (RValue_Kind(&e) == VALUE_OBJECT && e.pObj == m.pObj) VNL_RETURN(i);
    }
    VNL_RETURN(-1);
}

}  // namespace standins
}  // namespace obj_mycelium_controller
