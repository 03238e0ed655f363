// obj_mycelium_controller: the player's mycelium. The room places one
// instance; its Create event sets the whole state, binds the 73 methods to
// instance variables of their names and adds the first knot at the origin
// (unless the intro plays: the intro adds it when it ends); Clean Up frees
// the buffers and surfaces it holds.
//
// Step runs the mycelium's frame (myc_step.cpp); Draw and Draw GUI draw it
// (myc_draw.cpp).
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"

#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_camera.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"

#include "game/obj_mycelium_controller/myc_growth.h"
#include "game/obj_mycelium_controller/myc_draw.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"

namespace obj_mycelium_controller {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(vertex_format_begin, "vertex_format_begin");
VNL_BUILTIN(vertex_format_add_position, "vertex_format_add_position");
VNL_BUILTIN(vertex_format_add_colour, "vertex_format_add_colour");
VNL_BUILTIN(vertex_format_end, "vertex_format_end");
VNL_BUILTIN(vertex_delete_buffer, "vertex_delete_buffer");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(window_set_cursor, "window_set_cursor");
VNL_BUILTIN(array_length, "array_length");
VNL_VAR(view_camera);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(image_speed);
VNL_VAR(depth);
VNL_VAR(start_x);
VNL_VAR(intro_active);
VNL_VAR(myc_vformat);
VNL_VAR(myc_camera);
VNL_VAR(myc_camera_x);
VNL_VAR(myc_camera_y);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_surface_y);
VNL_VAR(myc_tile);
VNL_VAR(myc_sample_step);
VNL_VAR(myc_min_growth_len);
VNL_VAR(myc_growth_duration);
VNL_VAR(myc_default_aim_dir);
VNL_VAR(myc_food_pickup_radius);
VNL_VAR(myc_dragging);
VNL_VAR(myc_has_aim);
VNL_VAR(myc_aim_origin_x);
VNL_VAR(myc_aim_origin_y);
VNL_VAR(myc_aim_dir);
VNL_VAR(myc_aim_len);
VNL_VAR(myc_aim_reach);
VNL_VAR(myc_aim_cost);
VNL_VAR(myc_aim_food);
VNL_VAR(myc_growths);
VNL_VAR(myc_knots);
VNL_VAR(myc_knot_radius);
VNL_VAR(myc_mycelium_pick_radius);
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_hover);
VNL_VAR(myc_spore_prompt_x);
VNL_VAR(myc_spore_prompt_y);
VNL_VAR(myc_spore_prompt_index);
VNL_VAR(myc_spore_prompt_record);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_regen_prompt_hover);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_build_node_x);
VNL_VAR(myc_build_node_y);
VNL_VAR(myc_build_hint);
VNL_VAR(myc_spores);
VNL_VAR(myc_glow_on);
VNL_VAR(myc_glow_seed);
VNL_VAR(myc_glow_blur);
VNL_VAR(myc_glow_at);
VNL_VAR(myc_burst_queue);
VNL_VAR(myc_burst_growing);
VNL_VAR(myc_burst_sounded);
VNL_VAR(myc_pulses);
VNL_VAR(myc_pulse_timer);
VNL_VAR(myc_pulse_surface);
VNL_VAR(myc_core_color);
VNL_VAR(myc_tiles);
VNL_VAR(myc_tile_list);
VNL_VAR(myc_unbaked);
VNL_VAR(myc_active);
VNL_VAR(myc_frame);
VNL_VAR(vbuf);
VNL_VAR(sound);
VNL_STRING(empty, "");
VNL_STRING(sound, "sound");
VNL_STRING(myc_vformat, "myc_vformat");
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(reference_tile_size, "reference_tile_size");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(growth_min_length, "growth_min_length");
VNL_STRING(growth_duration_frames, "growth_duration_frames");
VNL_STRING(myc_pulse_interval_seconds, "myc_pulse_interval_seconds");

// The instance variables the methods are bound to, in binding order.
#define MYC_METHOD_VAR(ns, name) VNL_VAR(name);
MYC_METHODS(MYC_METHOD_VAR)
#undef MYC_METHOD_VAR

namespace {

struct Binding {
    const vnl::VariableRecord* var;
    CompiledScriptFn fn;
};
#define MYC_BINDING(ns, name) Binding{&var_##name, &ns::vnl_Script_##name},
// The table, the instance variable records and the object rows all grow from the same MYC_METHODS
// list. Its order is the numbering that Bind uses, so a method put into the middle shifts the
// numbers of those after it.
const Binding kBindings[] = {MYC_METHODS(MYC_BINDING)};
#undef MYC_BINDING
// This catches a changed count, but not a changed order. The Bind calls in Create cover 1, 2 to
// 60, 61 to 67 and 68 to 73, so a new method also needs one of those ranges to be widened.
static_assert(sizeof kBindings / sizeof kBindings[0] == 73, "the controller has 73 methods");

// Binds the methods numbered first..last (from 1, as the table numbers them).
void Bind(CInstance* self, int first, int last) {
    // The numbers start at 1 and the array at 0: first 2 and last 60 run i from 1 to 59. Each
    // function is bound to self, so it runs with the controller as its instance.
    for (int i = first - 1; i < last; ++i) vnl::Set(self, *kBindings[i].var, vnl::Method(self, kBindings[i].fn));
}

vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}

}  // namespace

// The order of the steps matters, because later values are computed from earlier ones and a method
// can be called only after it is bound. The settings for soil and view come first, then the
// position, then what derives from it, and the first knot comes near the end.
VNL_EVENT(obj_mycelium_controller, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_myc_surface_y, Wld(self, other, str_surface_height_px));
    vnl::Set(self, var_myc_tile, Wld(self, other, str_reference_tile_size));
    VNL_LINE(2);
    vnl::Set(self, var_myc_camera, vnl::GetBuiltin(self, var_view_camera, 0));
    vnl::Set(self, var_myc_camera_x, 0);
    vnl::Set(self, var_myc_camera_y, 0);
    vnl::Set(self, var_myc_view_w, Vis(self, other, str_screen_width_px));
    vnl::Set(self, var_myc_view_h, Vis(self, other, str_screen_height_px));
    VNL_LINE(3);
    // myc_sync_view is bound ahead of the other methods because it is called at once. At that
    // moment only the surface height, the tile size and the camera fields have been set here, so
    // it must not depend on anything set further down.
    Bind(self, 1, 1);
    VNL_CALL_METHOD(vnl::Get(self, var_myc_sync_view));
    VNL_LINE(4);
    // The instance moves to the origin before the aim, the first knot and the camera reach read x
    // and y.
    vnl::Set(self, var_x, vnl::GetGlobal(var_start_x));
    vnl::Set(self, var_y, vnl::Get(self, var_myc_surface_y));
    vnl::Set(self, var_image_speed, 0);
    vnl::Set(self, var_depth, 0);
    VNL_LINE(5);
    vnl::Set(self, var_myc_sample_step, 5);
    vnl::Set(self, var_myc_min_growth_len, Bal(self, other, str_growth_min_length));
    vnl::Set(self, var_myc_growth_duration, Vis(self, other, str_growth_duration_frames));
    // In GameMaker's angles 270 points straight down, into the soil.
    vnl::Set(self, var_myc_default_aim_dir, 270);
    // The pickup radius follows the tile size: a tile of 20 would give 7.
    vnl::Set(self, var_myc_food_pickup_radius, vnl::Mul(vnl::Get(self, var_myc_tile), 0.35));
    VNL_LINE(6);
    vnl::Set(self, var_myc_dragging, false);
    vnl::Set(self, var_myc_has_aim, false);
    vnl::Set(self, var_myc_aim_origin_x, vnl::Get(self, var_x));
    // Until a knot is picked the aim origin lies one tile below the surface.
    vnl::Set(self, var_myc_aim_origin_y, vnl::Add(vnl::Get(self, var_y), vnl::Get(self, var_myc_tile)));
    vnl::Set(self, var_myc_aim_dir, vnl::Get(self, var_myc_default_aim_dir));
    vnl::Set(self, var_myc_aim_len, 0);
    vnl::Set(self, var_myc_aim_reach, 0);
    vnl::Set(self, var_myc_aim_cost, 0);
    vnl::Set(self, var_myc_aim_food, 0);
    VNL_LINE(7);
    vnl::Set(self, var_myc_growths, vnl::Array(self));
    vnl::Set(self, var_myc_knots, vnl::Array(self));
    vnl::Set(self, var_myc_knot_radius, 7);
    vnl::Set(self, var_myc_mycelium_pick_radius, 12);
    vnl::Set(self, var_myc_spore_prompt, false);
    vnl::Set(self, var_myc_spore_prompt_hover, false);
    vnl::Set(self, var_myc_spore_prompt_x, 0);
    vnl::Set(self, var_myc_spore_prompt_y, 0);
    // Index -1 stands for the origin and goes with the undefined record below; a prompt on a
    // mushroom has to set both together, as PromptIndex needs the record whenever the index is not
    // negative.
    vnl::Set(self, var_myc_spore_prompt_index, -1);
    // The mushroom record the spore and recharge prompts were opened on.
    vnl::Set(self, var_myc_spore_prompt_record, vnl::Local());
    vnl::Set(self, var_myc_regen_prompt, false);
    vnl::Set(self, var_myc_regen_prompt_hover, false);
    vnl::Set(self, var_myc_mushroom_prompt, false);
    vnl::Set(self, var_myc_build_options, vnl::Array(self));
    vnl::Set(self, var_myc_build_hover, -1);
    vnl::Set(self, var_myc_build_node_x, 0);
    vnl::Set(self, var_myc_build_node_y, 0);
    vnl::Set(self, var_myc_build_hint, str_empty);
    vnl::Set(self, var_myc_spores, vnl::Array(self));
    VNL_LINE(8);
    Bind(self, 2, 60);
    VNL_LINE(9);
    vnl::Set(self, var_myc_glow_on, false);
    // -1 stands for a surface that has not been made yet. Clean Up can run at that point, since it
    // asks surface_exists before freeing.
    vnl::Set(self, var_myc_glow_seed, -1);
    vnl::Set(self, var_myc_glow_blur, -1);
    vnl::Set(self, var_myc_glow_at, vnl::Local());
    vnl::Set(self, var_myc_burst_queue, vnl::Array(self));
    vnl::Set(self, var_myc_burst_growing, vnl::Array(self));
    vnl::Set(self, var_myc_burst_sounded, false);
    vnl::Set(self, var_myc_pulses, vnl::Array(self));
    // This is the same product that Step reloads the timer with, so the first countdown is as long
    // as the later ones.
    vnl::Set(self, var_myc_pulse_timer, vnl::Mul(Vis(self, other, str_myc_pulse_interval_seconds), VNL_CALL(game_get_speed, 0)));
    vnl::Set(self, var_myc_pulse_surface, -1);
    VNL_LINE(10);
    Bind(self, 61, 67);
    VNL_LINE(11);
    // myc_cells_buffer writes this colour into the vertices, so changing it later leaves buffers
    // that are already frozen in the old colour.
    vnl::Set(self, var_myc_core_color, 14873582);
    VNL_LINE(12);
    // The format lives in a global and is made once; a later controller finds it and uses it
    // again. For that reason Clean Up leaves it alone. Its fields must stay in the order in which
    // the vertices are written: position, then colour.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_myc_vformat))) {
        VNL_CALL(vertex_format_begin);
        VNL_CALL(vertex_format_add_position);
        VNL_CALL(vertex_format_add_colour);
        vnl::SetGlobal(var_myc_vformat, VNL_CALL(vertex_format_end));
    }
    VNL_LINE(13);
    // The struct and the arrays made here are new for each instance, so nothing is carried over
    // from an earlier controller.
    vnl::Set(self, var_myc_tiles, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::Set(self, var_myc_tile_list, vnl::Array(self));
    vnl::Set(self, var_myc_unbaked, vnl::Array(self));
    vnl::Set(self, var_myc_active, vnl::Array(self));
    vnl::Set(self, var_myc_frame, 0);
    VNL_LINE(14);
    Bind(self, 68, 73);
    VNL_LINE(15);
    // The knot is added only after the last Bind, so whatever other methods myc_add_knot calls are
    // already in place.
    if (!vnl::Truth(vnl::GetGlobal(var_intro_active))) {
        VNL_CALL_METHOD(vnl::Get(self, var_myc_add_knot), vnl::Get(self, var_x), vnl::Get(self, var_y));
    }
    VNL_LINE(16);
    // The camera's reach is extended to the origin whether or not the intro is playing, unlike the
    // knot.
    vnl::CallScript(self, other, scr_game::camera::vnl_Script_reach_expand, vnl::Get(self, var_x), vnl::Get(self, var_y));
    VNL_LINE(17);
    VNL_CALL(window_set_cursor, 0);
}

VNL_EVENT(obj_mycelium_controller, Step, 0) { stepping::Step(frame, self, other); }
VNL_EVENT(obj_mycelium_controller, Draw, 0) { drawing::DrawWorld(self, other); }
// Number 64 of the Draw event is GameMaker's Draw GUI, which works in GUI coordinates; number 0 is
// the ordinary Draw in the room.
VNL_EVENT(obj_mycelium_controller, Draw, 64) { drawing::DrawGui(self, other); }

// Vertex buffers and surfaces are not collected along with the instance, so what the controller
// still holds has to be given back here, and running sounds have to be stopped.
VNL_EVENT(obj_mycelium_controller, CleanUp, 0) {
    VNL_LINE(1);
    // The instance may go away in the middle of an aim, before DropAim could restore the cursor.
    VNL_CALL(window_set_cursor, 0);
    VNL_LINE(2);
    VNL_CALL_METHOD(vnl::Get(self, var_myc_tiles_clear));
    VNL_LINE(3);
    const vnl::Local growths = vnl::Get(self, var_myc_growths);
    const vnl::Local count = VNL_CALL(array_length, growths);
    // A count that is not a number makes the loop run zero times. The walk goes over myc_growths
    // and not myc_active, because growths that have left the active list can still hold buffers.
    for (int i = 0, n = RValue_Kind(&count) == VALUE_NUMBER ? int(count.val) : 0; i < n; ++i) {
        const vnl::Local g = vnl::Item(growths, i);
        if (vnl::Truth(VNL_CALL(variable_struct_exists, g, str_sound))) {
            vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_stop, vnl::GetOn(g, var_sound));
        }
        VNL_CALL_METHOD(vnl::Get(self, var_myc_growth_free_chunks), g);
        // A missing or undefined vbuf reads as -1, and the field is set back to -1 after the
        // deletion, so no buffer is deleted twice.
        const vnl::Local vb = VNL_NULLISH(vnl::GetOn(g, var_vbuf), -1);
        if (vnl::GreaterEqual(vb, 0)) {
            VNL_CALL(vertex_delete_buffer, vb);
            vnl::SetOn(g, var_vbuf, -1);
        }
    }
    VNL_LINE(4);
    // GameMaker can discard a surface on its own, so a stored id proves nothing; each one is
    // checked for existence before it is freed.
    for (const vnl::VariableRecord* s : {&var_myc_glow_seed, &var_myc_glow_blur, &var_myc_pulse_surface}) {
        const vnl::Local id = vnl::Get(self, *s);
        if (vnl::Truth(VNL_CALL(surface_exists, id))) VNL_CALL(surface_free, id);
    }
}

#define MYC_ROW(ns, name) ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ns::vnl_Script_##name, &ns::row_##name),
// MYC_ROW ends in a comma of its own, which is why none follows the MYC_METHODS line.
// myc_bake_compare is listed separately: it gets a row, but no bound instance variable, and it
// does not count among the 73.
VNL_OBJECT_ROWS(obj_mycelium_controller,
                VNL_ROW_EVENT(obj_mycelium_controller, Create, 0),
                MYC_METHODS(MYC_ROW)
                VNL_ROW_EVENT(obj_mycelium_controller, Step, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 64),
                VNL_ROW_EVENT(obj_mycelium_controller, CleanUp, 0),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_bake_compare", strands::vnl_Script_myc_bake_compare, &strands::row_myc_bake_compare));
#undef MYC_ROW

}  // namespace obj_mycelium_controller
