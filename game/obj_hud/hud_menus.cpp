// obj_hud: the geometry of the screens drawn over the game: the pause panel
// and its sliders, the credits, the title menu and the save-slot picker
// (hung under the surface line as the camera shows it), the top-right
// button row of the upgrade tree and the logo screen; the slot picker's
// opening and labels; which items are disabled.
#include "game/obj_hud/obj_hud.h"

#include "game/scr_game/scr_game.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_save/scr_save.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace obj_hud::menus {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(is_undefined, "is_undefined");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(string, "string");
VNL_VAR(camera_view_y);
VNL_VAR(display_fullscreen);
VNL_VAR(hud_pause_items);
VNL_VAR(hud_title_items);
VNL_VAR(hud_saves_exist);
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_slot_naming);
VNL_VAR(hud_slot_metas);
VNL_VAR(name);
VNL_VAR(length_cm);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");
VNL_STRING(space, " ");
VNL_STRING(separator, "  -  ");
VNL_STRING(window_size, "window_size");
VNL_STRING(load_game, "load_game");
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(slot_label, "slot_label");
VNL_STRING(slot_empty, "slot_empty");
VNL_STRING(name, "name");
VNL_STRING(length_cm, "length_cm");

constexpr int kObjForestController = 0;

namespace {

vnl::Local Rect(CInstance* self, CInstance* other, const vnl::Local& x1, const vnl::Local& y1, const vnl::Local& x2,
                const vnl::Local& y2) {
    return vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, x1, y1, x2, y2);
}

// A rectangle w x h centred across the GUI with its top at y.
vnl::Local Centred(CInstance* self, CInstance* other, double w, double h, const vnl::Local& y) {
    const vnl::Local x1 = vnl::Mul(vnl::Sub(VNL_CALL(display_get_gui_width), w), 0.5);
    return Rect(self, other, x1, y, vnl::Add(x1, w), vnl::Add(y, h));
}

// The surface line as the camera shows it: surface_height_px less the
// forest controller's camera_view_y (0 without a controller).
vnl::Local SurfaceLine(CInstance* self, CInstance* other) {
    vnl::Local cy = 0;
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForestController))) {
        cy = vnl::GetOn(kObjForestController, var_camera_view_y);
    }
    return vnl::Sub(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_surface_height_px), cy);
}

// The row of the top right, from the close button leftwards.
vnl::Local LeftOf(CInstance* self, CInstance* other, const vnl::Local& r, double width) {
    const vnl::Local x1 = vnl::GetOn(r, var_x1);
    return Rect(self, other, vnl::Sub(x1, width + 20), vnl::GetOn(r, var_y1), vnl::Sub(x1, 20), vnl::GetOn(r, var_y2));
}

}  // namespace

// hud_pause_cy(): half the GUI height less 200.
VNL_SCRIPT(hud_pause_cy) {
    VNL_LINE(1);
    VNL_RETURN(vnl::Sub(vnl::Mul(VNL_CALL(display_get_gui_height), 0.5), 200));
}

// hud_pause_item_disabled(i): "window_size" in full-screen mode.
VNL_SCRIPT(hud_pause_item_disabled) {
    VNL_LINE(1);
    const vnl::Local item = vnl::Get(self, var_hud_pause_items, vnl::Index(VNL_ARG(0)));
    VNL_RETURN(vnl::Bool(vnl::Equal(item, str_window_size) && vnl::Truth(vnl::GetGlobal(var_display_fullscreen))));
}

// hud_credits_top(): 40 px below the surface line.
VNL_SCRIPT(hud_credits_top) {
    VNL_LINE(1);
    VNL_RETURN(vnl::Add(SurfaceLine(self, other), 40));
}

// hud_credits_back_rect(): 420 x 64, 380 px below the credits' top.
VNL_SCRIPT(hud_credits_back_rect) {
    VNL_LINE(1);
    VNL_RETURN(Centred(self, other, 420, 64, vnl::Add(VNL_CALL_SCRIPT(hud_credits_top), 380)));
}

// hud_slot_open(mode): the picker in that mode, not naming, with the three
// slots' metas read afresh.
VNL_SCRIPT(hud_slot_open) {
    VNL_LINE(1);
    vnl::Set(self, var_hud_slot_mode, VNL_ARG(0));
    vnl::Set(self, var_hud_slot_naming, -1);
    vnl::Set(self, var_hud_slot_metas, vnl::Array(self));
    for (int slot = 0; slot < 3; ++slot) {
        VNL_LINE(2);
        const vnl::Local meta = vnl::CallScript(self, other, scr_save::vnl_Script_save_slot_meta, slot);
        VNL_CALL(array_push, vnl::Get(self, var_hud_slot_metas), meta);
    }
    return result;
}

// hud_slot_close(): closed and not naming; the metas stay.
VNL_SCRIPT(hud_slot_close) {
    VNL_LINE(1);
    vnl::Set(self, var_hud_slot_mode, str_empty);
    vnl::Set(self, var_hud_slot_naming, -1);
    return result;
}

// hud_slot_button_rect(i): 760 x 76 at a pitch of 88, from 60 px below the
// surface line; button 3 is the back button.
VNL_SCRIPT(hud_slot_button_rect) {
    VNL_LINE(1);
    const vnl::Local y1 = vnl::Add(vnl::Add(SurfaceLine(self, other), 60), vnl::Mul(VNL_ARG(0), 76 + 12));
    VNL_RETURN(Centred(self, other, 760, 76, y1));
}

// hud_slot_label(i): "Slot <i+1>  -  " and "Empty", or the meta's name,
// "  -  " and its length. A meta that is not a struct or has no name (a
// hand-edited meta file) counts as an empty slot.
VNL_SCRIPT(hud_slot_label) {
    VNL_LINE(1);
    const vnl::Local metas = vnl::Get(self, var_hud_slot_metas);
    const vnl::Local i = vnl::Value(VNL_ARG(0));
    vnl::Local m;
    if (vnl::Less(i, VNL_CALL(array_length, metas))) m = vnl::Item(metas, i);
    VNL_LINE(2);
    vnl::Local label = vnl::Add(vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_slot_label), str_space);
    label = vnl::Add(vnl::Add(label, VNL_CALL(string, vnl::Add(i, 1))), str_separator);
    VNL_LINE(3);
    const bool named = vnl::Truth(VNL_CALL(is_struct, m)) && vnl::Truth(VNL_CALL(variable_struct_exists, m, str_name)) &&
                       !vnl::Truth(VNL_CALL(is_undefined, vnl::GetOn(m, var_name)));
    if (!named) VNL_RETURN(vnl::Add(label, vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_slot_empty)));
    VNL_LINE(4);
    vnl::Local cm = 0;
    if (vnl::Truth(VNL_CALL(variable_struct_exists, m, str_length_cm))) {
        cm = vnl::GetOn(m, var_length_cm);
        if (vnl::Truth(VNL_CALL(is_undefined, cm))) cm = 0;
    }
    label = vnl::Add(vnl::Add(label, VNL_CALL(string, vnl::GetOn(m, var_name))), str_separator);
    VNL_RETURN(vnl::Add(label, vnl::CallScript(self, other, scr_game::vnl_Script_length_text, cm)));
}

// hud_title_item_disabled(i): "load_game" while no save existed at creation.
VNL_SCRIPT(hud_title_item_disabled) {
    VNL_LINE(1);
    const vnl::Local item = vnl::Get(self, var_hud_title_items, vnl::Index(VNL_ARG(0)));
    VNL_RETURN(vnl::Bool(vnl::Equal(item, str_load_game) && !vnl::Truth(vnl::Get(self, var_hud_saves_exist))));
}

// hud_title_button_rect(i): 420 x 64 at a pitch of 78, from 90 px below the
// surface line.
VNL_SCRIPT(hud_title_button_rect) {
    VNL_LINE(1);
    const vnl::Local y1 = vnl::Add(vnl::Add(SurfaceLine(self, other), 90), vnl::Mul(VNL_ARG(0), 64 + 14));
    VNL_RETURN(Centred(self, other, 420, 64, y1));
}

// hud_volume_slider_rect(i): 420 x 26 at a pitch of 62, from 112 px above
// the pause panel's reference line.
VNL_SCRIPT(hud_volume_slider_rect) {
    VNL_LINE(1);
    const vnl::Local y1 = vnl::Add(vnl::Sub(VNL_CALL_SCRIPT(hud_pause_cy), 112), vnl::Mul(VNL_ARG(0), 62));
    VNL_RETURN(Centred(self, other, 420, 26, y1));
}

// hud_pause_button_rect(i): 420 x 64 at a pitch of 76, from 48 px below the
// reference line.
VNL_SCRIPT(hud_pause_button_rect) {
    VNL_LINE(1);
    const vnl::Local y1 = vnl::Add(vnl::Add(VNL_CALL_SCRIPT(hud_pause_cy), 48), vnl::Mul(VNL_ARG(0), 64 + 12));
    VNL_RETURN(Centred(self, other, 420, 64, y1));
}

// hud_close_button_rect(): 120 x 46, 32 px from the right edge, from y 30.
VNL_SCRIPT(hud_close_button_rect) {
    VNL_LINE(1);
    const vnl::Local gw = VNL_CALL(display_get_gui_width);
    VNL_RETURN(Rect(self, other, vnl::Sub(gw, 152), 30, vnl::Sub(gw, 32), 76));
}

// hud_recentre_button_rect(): 188 wide, 20 px left of the close button.
VNL_SCRIPT(hud_recentre_button_rect) {
    VNL_LINE(1);
    VNL_RETURN(LeftOf(self, other, VNL_CALL_SCRIPT(hud_close_button_rect), 188));
}

// hud_logo_button_rect(): 560 wide, 20 px left of the recentre button.
VNL_SCRIPT(hud_logo_button_rect) {
    VNL_LINE(1);
    VNL_RETURN(LeftOf(self, other, VNL_CALL_SCRIPT(hud_recentre_button_rect), 560));
}

// hud_logo_reroll_rect(): the recentre button's place, on the logo screen.
VNL_SCRIPT(hud_logo_reroll_rect) {
    VNL_LINE(1);
    VNL_RETURN(LeftOf(self, other, VNL_CALL_SCRIPT(hud_close_button_rect), 188));
}

// hud_logo_clear_rect(): 168 wide, 20 px left of the reroll button.
VNL_SCRIPT(hud_logo_clear_rect) {
    VNL_LINE(1);
    VNL_RETURN(LeftOf(self, other, VNL_CALL_SCRIPT(hud_logo_reroll_rect), 168));
}

}  // namespace obj_hud::menus
