// STAND-INS: the controller's methods that later issues build, bound by the
// Create event under their own names. Each answers "nothing" (undefined,
// false, 0, "", a miss record, no drawing) until its issue replaces it; the
// exceptions are marked. Drop each one here when its real method merges.
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_index);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_build_hint);
VNL_VAR(myc_glow_on);
VNL_VAR(myc_pulses);
VNL_VAR(hit);
VNL_VAR(index);
VNL_VAR(ok);
VNL_VAR(x);
VNL_VAR(y);
VNL_STRING(empty, "");

#define MYC_STANDIN_NOTHING(name) \
    VNL_SCRIPT(name) { return result; }
#define MYC_STANDIN_FALSE(name) \
    VNL_SCRIPT(name) { VNL_RETURN(false); }
#define MYC_STANDIN_ZERO(name) \
    VNL_SCRIPT(name) { VNL_RETURN(0); }

// Build prompts and buttons.
MYC_STANDIN_NOTHING(myc_button_rect)
VNL_SCRIPT(myc_build_option_label) { VNL_RETURN(str_empty); }
MYC_STANDIN_NOTHING(myc_spore_button_rect)
MYC_STANDIN_NOTHING(myc_build_button_rect)
MYC_STANDIN_NOTHING(myc_regen_button_rect)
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
// A miss: {hit: false, index: -1, x: 0, y: 0}.
VNL_SCRIPT(myc_get_mushroom_at) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_hit, false);
    vnl::SetOn(r, var_index, -1);
    vnl::SetOn(r, var_x, 0);
    vnl::SetOn(r, var_y, 0);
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
MYC_STANDIN_FALSE(myc_spawn_spores_from)
MYC_STANDIN_NOTHING(myc_spawn_spores_show)
MYC_STANDIN_NOTHING(myc_spawn_spores_rays)
MYC_STANDIN_NOTHING(myc_update_spores)

// The hit test, branches, rasterisation, growths, bursts and scanning.
// A miss: {hit: false, x, y: the query point}.
VNL_SCRIPT(myc_get_mycelium_hit) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_hit, false);
    vnl::SetOn(r, var_x, VNL_ARG(0));
    vnl::SetOn(r, var_y, VNL_ARG(1));
    VNL_RETURN(r);
}
VNL_SCRIPT(myc_make_branch) { VNL_RETURN(vnl::Array(self)); }
MYC_STANDIN_NOTHING(myc_build_branch)
VNL_SCRIPT(myc_rasterize_branch) { VNL_RETURN(vnl::Array(self)); }
MYC_STANDIN_NOTHING(myc_add_growth_from)
MYC_STANDIN_NOTHING(myc_digger_burst)
MYC_STANDIN_NOTHING(myc_node_burst)
MYC_STANDIN_NOTHING(myc_node_burst_step)
MYC_STANDIN_NOTHING(myc_finish_growth)
MYC_STANDIN_NOTHING(myc_harvest_at)
MYC_STANDIN_NOTHING(myc_scan_growths)

// Strand drawing, glow and pulses, baked tiles.
MYC_STANDIN_NOTHING(myc_draw_glow)
// Not a stub: the switch itself, without starting a pulse.
VNL_SCRIPT(myc_glow_set) {
    vnl::Set(self, var_myc_glow_on, vnl::Bool(vnl::Truth(VNL_ARG(0))));
    if (!vnl::Truth(VNL_ARG(0))) vnl::Set(self, var_myc_pulses, vnl::Array(self));
    return result;
}
MYC_STANDIN_NOTHING(myc_pulse_start)
MYC_STANDIN_ZERO(myc_pulse_radius)
MYC_STANDIN_NOTHING(myc_pulse_ring)
MYC_STANDIN_NOTHING(myc_glow_composite)

#undef MYC_STANDIN_NOTHING
#undef MYC_STANDIN_FALSE
#undef MYC_STANDIN_ZERO

}  // namespace standins
}  // namespace obj_mycelium_controller
