// obj_hud: the title screen's and the pause overlay's input (see
// obj_hud_menus.h). Every rectangle comes from the HUD's own geometry
// methods, the ones its drawing uses, and is hit-tested inclusively.
#include "game/obj_hud/obj_hud_menus.h"

#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_save/scr_save.h"

namespace obj_hud {
// Turns the mouse position, the press flags and, while a slot is named, typed text into changes of
// the HUD's menu state. The list handlers walk their rows in index order, ask the HUD's bound
// methods for each rectangle and act on the first hit. State lives in instance variables between
// calls: hud_slot_naming decides whether typing or clicks count in the chooser, and
// hud_volume_drag carries a slider drag from frame to frame. The variables and methods must be set
// on the HUD before a handler runs.
extern ::vnl::UnitRecords vnl_unit;

namespace menu_input {

VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(string_length, "string_length");
VNL_BUILTIN(string_copy, "string_copy");
VNL_BUILTIN(string_trim, "string_trim");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(keyboard_check_pressed, "keyboard_check_pressed");
VNL_BUILTIN(mouse_check_button, "mouse_check_button");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_undefined, "is_undefined");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(game_end, "game_end");
VNL_BUILTIN(game_restart, "game_restart");
VNL_VAR(keyboard_string);
VNL_VAR(title_open);
VNL_VAR(pause_open);
VNL_VAR(units_imperial);
VNL_VAR(display_fullscreen);
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_slot_naming);
VNL_VAR(hud_slot_metas);
VNL_VAR(hud_slot_hover);
VNL_VAR(hud_credits_open);
VNL_VAR(hud_credits_back_hover);
VNL_VAR(hud_title_items);
VNL_VAR(hud_title_hover);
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
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");
VNL_STRING(space, " ");
VNL_STRING(mode_new, "new");
VNL_STRING(mode_load, "load");
VNL_STRING(slot_default_name, "slot_default_name");
// Item keys are compared as text with the entries of hud_title_items and hud_pause_items, so both
// sides must spell them alike; a key that no branch matches still highlights but does nothing when
// pressed.
VNL_STRING(new_game, "new_game");
VNL_STRING(load_game, "load_game");
VNL_STRING(settings, "settings");
VNL_STRING(credits, "credits");
VNL_STRING(exit, "exit");
VNL_STRING(resume, "resume");
VNL_STRING(display_mode, "display_mode");
VNL_STRING(window_size, "window_size");
VNL_STRING(units, "units");
VNL_STRING(language, "language");
VNL_STRING(main_menu, "main_menu");
VNL_STRING(quit, "quit");

namespace {

// r must be a struct with x1, y1, x2 and y2. grow widens it on all four sides: a 420 by 26 slider
// with grow 12 is tested as 444 by 50.
bool Inside(CInstance* self, CInstance* other, const RValue& mx, const RValue& my, const vnl::Local& r, double grow = 0) {
    return vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, vnl::Sub(vnl::GetOn(r, var_x1), grow),
                               vnl::Sub(vnl::GetOn(r, var_y1), grow), vnl::Add(vnl::GetOn(r, var_x2), grow),
                               vnl::Add(vnl::GetOn(r, var_y2), grow)));
}

// Looks the method up in the HUD's own variable at the moment of the call, so whatever is bound
// there at that time is what runs.
template <class... A>
vnl::Local HudMethod(CInstance* self, CInstance* other, const vnl::VariableRecord& name, A&&... a) {
    return vnl::CallMethod(self, other, vnl::Get(self, name), std::forward<A>(a)...);
}

}  // namespace

// The save-slot chooser: the naming prompt while a slot is being named,
// else the three slots and the back button.
VNL_SCRIPT(hud_slot_input) {
    VNL_LINE(1);
    // Cleared first, so a miss, an empty slot in load mode and the naming prompt all leave no slot
    // highlighted.
    vnl::Set(self, var_hud_slot_hover, -1);
    vnl::Local naming = vnl::Get(self, var_hud_slot_naming);
    if (vnl::GreaterEqual(naming, 0)) {
        vnl::Local typed = vnl::GetBuiltin(self, var_keyboard_string);
        // Runs on every call, ahead of the Enter test, which reads keyboard_string again and so
        // gets the shortened text. string_copy counts from 1, so this keeps the first 16
        // characters.
        if (vnl::Greater(VNL_CALL(string_length, typed), 16))
            vnl::SetBuiltin(self, var_keyboard_string, VNL_CALL(string_copy, typed, 1, 16));
        if (vnl::Truth(VNL_CALL(keyboard_check_pressed, 13))) {
            vnl::Local name = VNL_CALL(string_trim, vnl::GetBuiltin(self, var_keyboard_string));
            if (vnl::Equal(name, str_empty)) {
                // The fallback name is the localised text, a space and the slot number counted
                // from 1: slot index 2 gives a name ending in 3.
                name = vnl::Add(vnl::Add(vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_slot_default_name),
                                         str_space),
                                VNL_CALL(string, vnl::Add(naming, 1)));
            }
            // naming is the copy read at the top. hud_slot_close resets hud_slot_naming, which
            // ends the prompt, so the next call does not come back here and start the save again.
            vnl::CallScript(self, other, scr_save::vnl_Script_save_start_new, naming, name);
            HudMethod(self, other, var_hud_slot_close);
            vnl::SetGlobal(var_title_open, false);
        }
        return result;
    }
    vnl::Local mx(VNL_ARG(0)), my(VNL_ARG(1));
    for (int i = 0; i <= 3; ++i) {
        if (!Inside(self, other, mx, my, HudMethod(self, other, var_hud_slot_button_rect, i))) continue;
        const bool loading = vnl::Equal(vnl::Get(self, var_hud_slot_mode), str_mode_load);
        // Row 3 is the back button and has no entry in hud_slot_metas, so i < 3 must be tested
        // before the lookup. Returning before the hover is set keeps an empty slot unlit and
        // unclickable while loading.
        if (i < 3 && loading && vnl::Truth(VNL_CALL(is_undefined, vnl::Item(vnl::Get(self, var_hud_slot_metas), i))))
            return result;
        vnl::Set(self, var_hud_slot_hover, i);
        if (!vnl::Truth(VNL_ARG(2))) return result;
        if (i == 3) {
            HudMethod(self, other, var_hud_slot_close);
        } else if (vnl::Equal(vnl::Get(self, var_hud_slot_mode), str_mode_new)) {
            // Choosing a slot for a new game only opens the prompt; the save starts on a later
            // call, at Enter. keyboard_string is reset here so that keys typed earlier do not end
            // up in the name.
            vnl::Set(self, var_hud_slot_naming, i);
            vnl::SetBuiltin(self, var_keyboard_string, str_empty);
        } else if (vnl::Truth(vnl::CallScript(self, other, scr_save::vnl_Script_load_game, i))) {
            // Closes only when load_game reports success; otherwise the chooser stays open and
            // another slot can be picked.
            HudMethod(self, other, var_hud_slot_close);
        }
        return result;
    }
    return result;
}

// The credits: any left press closes them; the back button only highlights.
VNL_SCRIPT(hud_credits_input) {
    VNL_LINE(20);
    vnl::Set(self, var_hud_credits_back_hover,
             vnl::Bool(Inside(self, other, VNL_ARG(0), VNL_ARG(1), HudMethod(self, other, var_hud_credits_back_rect))));
    if (vnl::Truth(VNL_ARG(2))) vnl::Set(self, var_hud_credits_open, false);
    return result;
}

// The title menu: the first item under the mouse, unless it is disabled.
VNL_SCRIPT(hud_title_input) {
    VNL_LINE(30);
    vnl::Local items = vnl::Get(self, var_hud_title_items);
    const double n = vnl::Real(VNL_CALL(array_length, items));
    for (int i = 0; i < n; ++i) {
        if (!Inside(self, other, VNL_ARG(0), VNL_ARG(1), HudMethod(self, other, var_hud_title_button_rect, i))) continue;
        // A disabled item ends the search without touching hud_title_hover. That variable is
        // written only on an enabled hit, so a miss leaves it as it was too.
        if (vnl::Truth(HudMethod(self, other, var_hud_title_item_disabled, i))) return result;
        vnl::Set(self, var_hud_title_hover, i);
        if (!vnl::Truth(VNL_ARG(2))) return result;
        vnl::Local key = vnl::Item(items, i);
        if (vnl::Equal(key, str_new_game)) {
            HudMethod(self, other, var_hud_slot_open, str_mode_new);
        } else if (vnl::Equal(key, str_load_game)) {
            HudMethod(self, other, var_hud_slot_open, str_mode_load);
        } else if (vnl::Equal(key, str_settings)) {
            // Settings uses the same overlay as pause: title_open is not changed, and the
            // overlay's resume item clears pause_open again.
            vnl::SetGlobal(var_pause_open, true);
        } else if (vnl::Equal(key, str_credits)) {
            vnl::Set(self, var_hud_credits_open, true);
            vnl::Set(self, var_hud_credits_back_hover, false);
        } else if (vnl::Equal(key, str_exit)) {
            VNL_CALL(game_end);
        }
        return result;
    }
    return result;
}

// The pause and settings overlay: the volume sliders first (a drag makes the
// items inert), then the items.
VNL_SCRIPT(hud_pause_input) {
    VNL_LINE(40);
    vnl::Local mx(VNL_ARG(0)), my(VNL_ARG(1));
    const bool press = vnl::Truth(VNL_ARG(2)), rpress = vnl::Truth(VNL_ARG(3));
    if (vnl::Truth(VNL_CALL(mouse_check_button, 1))) {
        vnl::Local channels = vnl::Get(self, var_hud_volume_channels);
        const double n = vnl::Real(VNL_CALL(array_length, channels));
        for (int i = 0; i < n; ++i) {
            vnl::Local r = HudMethod(self, other, var_hud_volume_slider_rect, i);
            // A drag starts only on the press itself, so moving onto a slider with the button
            // already down does not grab it. The check below then sets the volume in the same
            // pass.
            if (press && Inside(self, other, mx, my, r, 12)) vnl::Set(self, var_hud_volume_drag, i);
            if (vnl::Equal(vnl::Get(self, var_hud_volume_drag), i)) {
                vnl::Local x1 = vnl::GetOn(r, var_x1);
                // The volume is the mouse's share of the track: 105 pixels into a 420 pixel slider
                // gives 0.25. max keeps the divisor at 1 or more. Only mx counts once a drag runs,
                // and past either end the ratio falls outside 0 to 1 and is passed on as it is.
                vnl::Local span = VNL_CALL(max, 1, vnl::Sub(vnl::GetOn(r, var_x2), x1));
                vnl::CallScript(self, other, scr_audio::vnl_Script_audio_set_volume, vnl::Item(channels, i),
                                vnl::Div(vnl::Sub(mx, x1), span));
            }
        }
    } else {
        // The levels are saved once, when the drag ends, not on each change. The test must come
        // before the reset below, which also stops the next call from saving again.
        if (vnl::NotEqual(vnl::Get(self, var_hud_volume_drag), -1))
            vnl::CallScript(self, other, scr_audio::vnl_Script_audio_save);
        vnl::Set(self, var_hud_volume_drag, -1);
    }
    // On the frame of the release the drag is already -1, so the items react again in that same
    // call.
    if (vnl::NotEqual(vnl::Get(self, var_hud_volume_drag), -1)) return result;

    VNL_LINE(45);
    vnl::Local items = vnl::Get(self, var_hud_pause_items);
    const double n = vnl::Real(VNL_CALL(array_length, items));
    for (int i = 0; i < n; ++i) {
        if (!Inside(self, other, mx, my, HudMethod(self, other, var_hud_pause_button_rect, i))) continue;
        if (vnl::Truth(HudMethod(self, other, var_hud_pause_item_disabled, i))) return result;
        vnl::Set(self, var_hud_pause_hover, i);
        vnl::Local key = vnl::Item(items, i);
        // Right press steps the two cycling items backwards; left press, handled separately below,
        // steps them forwards.
        if (rpress) {
            if (vnl::Equal(key, str_window_size))
                vnl::CallScript(self, other, scr_game::display::vnl_Script_display_cycle_size, -1);
            else if (vnl::Equal(key, str_language))
                vnl::CallScript(self, other, scr_locale::vnl_Script_locale_cycle, -1);
        }
        if (press) {
            if (vnl::Equal(key, str_resume)) {
                vnl::SetGlobal(var_pause_open, false);
            } else if (vnl::Equal(key, str_display_mode)) {
                vnl::CallScript(self, other, scr_game::display::vnl_Script_display_set_fullscreen,
                                vnl::Not(vnl::GetGlobal(var_display_fullscreen)));
            } else if (vnl::Equal(key, str_window_size)) {
                vnl::CallScript(self, other, scr_game::display::vnl_Script_display_cycle_size, 1);
            } else if (vnl::Equal(key, str_units)) {
                vnl::SetGlobal(var_units_imperial, vnl::Not(vnl::GetGlobal(var_units_imperial)));
            } else if (vnl::Equal(key, str_language)) {
                vnl::CallScript(self, other, scr_locale::vnl_Script_locale_cycle, 1);
            } else if (vnl::Equal(key, str_main_menu)) {
                // Both saves are made before the restart is requested.
                vnl::CallScript(self, other, scr_audio::vnl_Script_audio_save);
                vnl::CallScript(self, other, scr_save::vnl_Script_save_game);
                VNL_CALL(game_restart);
            } else if (vnl::Equal(key, str_quit)) {
                VNL_CALL(game_end);
            }
        }
        return result;
    }
    return result;
}

}  // namespace menu_input
// Runs fn once per HUD instance and returns the last result, or the untouched out when there is
// none. All four arguments are passed; handlers that take three do not read rpress.
vnl::Local CallOnHud(CInstance* self, CInstance* other, CompiledScriptFn fn, double mx, double my, bool press,
                     bool rpress) {
    vnl::Local out;
    constexpr int kObjHud = 2;
    VNL_WITH(kObjHud) { out = vnl::CallScript(self, other, fn, mx, my, press, rpress); }
    return out;
}

}  // namespace obj_hud
