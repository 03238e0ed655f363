// obj_hud: stand-ins of the HUD's state and methods that the title and pause
// input handlers use, until the HUD object lands (its Create event then
// binds the real ones). The geometry follows the HUD's layout: buttons
// centred on the GUI width, the title and slot lists below the surface line,
// the settings panel around hud_pause_cy.
#include "game/obj_hud/obj_hud_menus.h"

#include "game/scr_save/scr_save.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace obj_hud {
// Gives each HUD instance the menu state, item lists and methods that the input handlers look up
// by variable name. hud_menu_standins_bind does the setup and has to run before any handler does.
// After that the rectangle methods compute their result anew on each call from the GUI size, and
// for the title and slot lists also from the camera, so nothing is cached when the view moves. The
// open and close methods own the chooser's mode and naming state, and the disabled checks read the
// item lists by row index.
extern ::vnl::UnitRecords vnl_unit;

namespace menu_standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(array_push, "array_push");
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_slot_naming);
VNL_VAR(hud_slot_metas);
VNL_VAR(hud_slot_hover);
VNL_VAR(hud_credits_open);
VNL_VAR(hud_credits_back_hover);
VNL_VAR(hud_title_items);
VNL_VAR(hud_title_hover);
VNL_VAR(hud_saves_exist);
VNL_VAR(hud_volume_channels);
VNL_VAR(hud_volume_drag);
VNL_VAR(hud_pause_items);
VNL_VAR(hud_pause_hover);
VNL_VAR(hud_slot_button_rect);
VNL_VAR(hud_slot_close);
VNL_VAR(hud_slot_open);
VNL_VAR(hud_credits_back_rect);
VNL_VAR(hud_title_button_rect);
VNL_VAR(hud_title_item_disabled);
VNL_VAR(hud_volume_slider_rect);
VNL_VAR(hud_pause_button_rect);
VNL_VAR(hud_pause_item_disabled);
VNL_VAR(display_fullscreen);
VNL_VAR(camera_view_y);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(load_game, "load_game");
VNL_STRING(window_size, "window_size");
VNL_STRING(new_game, "new_game");
VNL_STRING(settings, "settings");
VNL_STRING(credits, "credits");
VNL_STRING(exit, "exit");
VNL_STRING(resume, "resume");
VNL_STRING(display_mode, "display_mode");
VNL_STRING(units, "units");
VNL_STRING(language, "language");
VNL_STRING(main_menu, "main_menu");
VNL_STRING(quit, "quit");
VNL_STRING(sfx, "sfx");
VNL_STRING(music, "music");

namespace {
// Object indices for the instance lookups and VNL_WITH; kObjHud has to keep the same value as the
// constant in CallOnHud of obj_hud_menus.cpp.
constexpr int kObjForestController = 0;
constexpr int kObjHud = 2;

vnl::Local Rect(CInstance* self, CInstance* other, const vnl::Local& x1, const vnl::Local& y1, double w, double h) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Roots the new struct while its fields are filled, since until it is returned nothing but r
    // refers to it.
    GCRootScope root(r.pObj);
    vnl::SetOn(r, var_x1, x1);
    vnl::SetOn(r, var_y1, y1);
    vnl::SetOn(r, var_x2, vnl::Add(x1, w));
    vnl::SetOn(r, var_y2, vnl::Add(y1, h));
    return r;
}
// Left edge that centres a box of width w: on a GUI 1920 wide, a 760 box starts at 580.
vnl::Local Left(CInstance* self, CInstance* other, double w) {
    return vnl::Mul(vnl::Sub(VNL_CALL(display_get_gui_width), w), 0.5);
}
// The surface line on the screen.
vnl::Local SurfaceY(CInstance* self, CInstance* other) {
    vnl::Local sy = vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_surface_height_px);
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForestController))) {
        vnl::Local view = vnl::GetOn(VNL_CALL(instance_find, kObjForestController, 0), var_camera_view_y);
        // The world height becomes a screen height by taking off the camera's top: 900 with a view
        // at 300 gives 600. Without a controller, or while its camera_view_y is not a number, the
        // world height is used unshifted.
        if (RValue_Kind(&view) == VALUE_NUMBER) sy = vnl::Sub(sy, view);
    }
    return sy;
}
// Reference height of the settings panel, 200 above the middle: 340 on a GUI 1080 high. Sliders
// are placed upwards and buttons downwards from it.
vnl::Local PauseCy(CInstance* self, CInstance* other) {
    return vnl::Sub(vnl::Mul(VNL_CALL(display_get_gui_height), 0.5), 200);
}
}  // namespace

// Reads the slot metas afresh on each opening, pushed in slot order so that the array index is the
// slot number. An undefined meta is what hud_slot_input treats as an empty slot when loading.
VNL_SCRIPT(hud_slot_open) {
    vnl::Set(self, var_hud_slot_mode, VNL_ARG(0));
    vnl::Set(self, var_hud_slot_naming, -1);
    vnl::Local metas = vnl::Array(self);
    vnl::Set(self, var_hud_slot_metas, metas);
    for (int slot = 0; slot < 3; ++slot)
        VNL_CALL(array_push, metas, vnl::CallScript(self, other, scr_save::vnl_Script_save_slot_meta, slot));
    return result;
}
// Resetting the naming index matters as much as the mode: while it is 0 or more, hud_slot_input
// shows only the prompt's behaviour and ignores the mouse.
VNL_SCRIPT(hud_slot_close) {
    vnl::Set(self, var_hud_slot_mode, str_empty);
    vnl::Set(self, var_hud_slot_naming, -1);
    return result;
}
// Rows are 88 apart and 76 high, leaving a gap of 12. Index 3, the back button, is simply the
// fourth row, from 324 to 400 below the surface line.
VNL_SCRIPT(hud_slot_button_rect) {
    VNL_RETURN(Rect(self, other, Left(self, other, 760),
                    vnl::Add(vnl::Add(SurfaceY(self, other), 60), vnl::Mul(VNL_ARG(0), 88)), 760, 76));
}
// Only load_game can be disabled, and it depends on the hud_saves_exist value stored at binding.
VNL_SCRIPT(hud_title_item_disabled) {
    vnl::Local key = vnl::Item(vnl::Get(self, var_hud_title_items), int32_t(vnl::Real(VNL_ARG(0))));
    VNL_RETURN(vnl::Bool(vnl::Equal(key, str_load_game) && !vnl::Truth(vnl::Get(self, var_hud_saves_exist))));
}
VNL_SCRIPT(hud_title_button_rect) {
    VNL_RETURN(Rect(self, other, Left(self, other, 420),
                    vnl::Add(vnl::Add(SurfaceY(self, other), 90), vnl::Mul(VNL_ARG(0), 78)), 420, 64));
}
// Rows are 62 apart and 26 high. With the handler's margin of 12 each takes up 50, so neighbouring
// grab areas stay 12 apart and one press cannot hit two sliders.
VNL_SCRIPT(hud_volume_slider_rect) {
    VNL_RETURN(Rect(self, other, Left(self, other, 420),
                    vnl::Add(vnl::Sub(PauseCy(self, other), 112), vnl::Mul(VNL_ARG(0), 62)), 420, 26));
}
// Starts 48 below the reference height, in steps of 76: the seventh item, index 6, begins 504
// below it.
VNL_SCRIPT(hud_pause_button_rect) {
    VNL_RETURN(Rect(self, other, Left(self, other, 420),
                    vnl::Add(vnl::Add(PauseCy(self, other), 48), vnl::Mul(VNL_ARG(0), 76)), 420, 64));
}
// The window size item is disabled in fullscreen, which blocks its left and right press alike, as
// hud_pause_input checks this before either.
VNL_SCRIPT(hud_pause_item_disabled) {
    vnl::Local key = vnl::Item(vnl::Get(self, var_hud_pause_items), int32_t(vnl::Real(VNL_ARG(0))));
    VNL_RETURN(vnl::Bool(vnl::Equal(key, str_window_size) && vnl::Truth(vnl::GetGlobal(var_display_fullscreen))));
}
// Placed from the bottom of the GUI, not the surface line: at a height of 1080 it spans 960 to
// 1020.
VNL_SCRIPT(hud_credits_back_rect) {
    VNL_RETURN(Rect(self, other, Left(self, other, 300), vnl::Sub(VNL_CALL(display_get_gui_height), 120), 300, 60));
}

}  // namespace menu_standins

namespace menus {
using namespace menu_standins;

VNL_SCRIPT(hud_menu_standins_bind) {
    VNL_WITH(kObjHud) {
        vnl::Set(self, var_hud_slot_mode, str_empty);
        vnl::Set(self, var_hud_slot_naming, -1);
        // Three default values stand for the slots until hud_slot_open replaces the array.
        vnl::Set(self, var_hud_slot_metas, vnl::Array(self, vnl::Local(), vnl::Local(), vnl::Local()));
        vnl::Set(self, var_hud_slot_hover, -1);
        vnl::Set(self, var_hud_credits_open, false);
        vnl::Set(self, var_hud_credits_back_hover, false);
        // The order here is the order on screen: the row index picks the rectangle, the disabled
        // check and the key.
        vnl::Set(self, var_hud_title_items, vnl::Array(self, str_new_game, str_load_game, str_settings, str_credits, str_exit));
        vnl::Set(self, var_hud_title_hover, -1);
        vnl::Set(self, var_hud_saves_exist, vnl::CallScript(self, other, scr_save::vnl_Script_save_any_exists));
        // The index in this array is also the slider's row, and the name is what audio_set_volume
        // receives.
        vnl::Set(self, var_hud_volume_channels, vnl::Array(self, str_sfx, str_music));
        vnl::Set(self, var_hud_volume_drag, -1);
        vnl::Set(self, var_hud_pause_items,
                 vnl::Array(self, str_resume, str_display_mode, str_window_size, str_units, str_language, str_main_menu,
                            str_quit));
        vnl::Set(self, var_hud_pause_hover, -1);
        // The variable names must match those the handlers pass to HudMethod, because the methods
        // are found through them.
        vnl::Set(self, var_hud_slot_open, vnl::Method(self, vnl_Script_hud_slot_open));
        vnl::Set(self, var_hud_slot_close, vnl::Method(self, vnl_Script_hud_slot_close));
        vnl::Set(self, var_hud_slot_button_rect, vnl::Method(self, vnl_Script_hud_slot_button_rect));
        vnl::Set(self, var_hud_title_item_disabled, vnl::Method(self, vnl_Script_hud_title_item_disabled));
        vnl::Set(self, var_hud_title_button_rect, vnl::Method(self, vnl_Script_hud_title_button_rect));
        vnl::Set(self, var_hud_volume_slider_rect, vnl::Method(self, vnl_Script_hud_volume_slider_rect));
        vnl::Set(self, var_hud_pause_button_rect, vnl::Method(self, vnl_Script_hud_pause_button_rect));
        vnl::Set(self, var_hud_pause_item_disabled, vnl::Method(self, vnl_Script_hud_pause_item_disabled));
        vnl::Set(self, var_hud_credits_back_rect, vnl::Method(self, vnl_Script_hud_credits_back_rect));
    }
    return result;
}

}  // namespace menus

vnl::Local CallOnHud(CInstance* self, CInstance* other, CompiledScriptFn fn, double mx, double my, bool press,
                     bool rpress) {
    vnl::Local out;
    VNL_WITH(2) { out = vnl::CallScript(self, other, fn, mx, my, press, rpress); }
    return out;
}

}  // namespace obj_hud
