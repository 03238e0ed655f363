// obj_hud's Begin Step: all HUD and menu input, once a frame, before any
// Step event. It lays the records out for the current GUI, runs the Escape
// chain and the title fade, keeps the hovers and press countdowns, tells
// gameplay whether the mouse belongs to the interface this frame
// (ui_capture_mouse) and clears right_click_used, and hands the frame's
// clicks to exactly one screen by a fixed priority.
#include "game/obj_hud/obj_hud.h"

#include "game/obj_hud/hud_tree.h"
#include "game/obj_hud/obj_hud_menus.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_world/scr_world_chunks.h"

namespace obj_hud::input {

// Turns one frame of mouse and keyboard into HUD state in stages that build on each other. Layout
// comes first, because the hover tests read positions from its records. Escape follows, so the
// flags it changes already count for the rest of the frame. Hovers are then worked out, the
// capture flag is derived from them, and only after that is the click passed on, as the values
// left and right, to the screen in front.
VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(mouse_check_button_pressed, "mouse_check_button_pressed");
VNL_BUILTIN(keyboard_check_pressed, "keyboard_check_pressed");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(max, "max");
VNL_VAR(title_open);
VNL_VAR(title_alpha);
VNL_VAR(pause_open);
VNL_VAR(menu_open);
VNL_VAR(logo_open);
VNL_VAR(hud_hidden);
VNL_VAR(intro_active);
VNL_VAR(ui_capture_mouse);
VNL_VAR(right_click_used);
VNL_VAR(hud_pause_items);
VNL_VAR(hud_pause_items_title);
VNL_VAR(hud_pause_items_game);
VNL_VAR(hud_hover_id);
VNL_VAR(hud_pause_hover);
VNL_VAR(hud_title_hover);
VNL_VAR(hud_build_btn_hover);
VNL_VAR(hud_upgrade_btn_hover);
VNL_VAR(hud_build_btn_press);
VNL_VAR(hud_upgrade_btn_press);
VNL_VAR(hud_cam_press);
VNL_VAR(hud_cam_hover);
VNL_VAR(hud_wind_hover);
VNL_VAR(hud_points_hover);
VNL_VAR(hud_place_type);
VNL_VAR(hud_build_open);
VNL_VAR(hud_build);
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_slot_naming);
VNL_VAR(hud_credits_open);
VNL_VAR(cx);
VNL_VAR(cy);
VNL_VAR(r);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");

constexpr int kKeyEscape = 27;

namespace {

bool Flag(const vnl::VariableRecord& global) { return vnl::Truth(vnl::GetGlobal(global)); }

bool Call(CInstance* self, CInstance* other, CompiledScriptFn fn) { return vnl::Truth(vnl::CallScript(self, other, fn)); }

// Any record with x1, y1, x2 and y2 will do, so the result of a rect script can be passed in
// directly.
bool InRect(CInstance* self, CInstance* other, const vnl::Local& mx, const vnl::Local& my, const vnl::Local& r) {
    return vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1),
                               vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2)));
}

bool SlotPickerOpen(CInstance* self) { return vnl::NotEqual(vnl::Get(self, var_hud_slot_mode), str_empty); }

// Escape: the first of the chain that holds acts.
void Escape(CInstance* self, CInstance* other) {
    // Each press undoes one layer. While a slot is being named, the first Escape only drops the
    // naming and the second closes the picker, so this test must come before the general picker
    // test.
    if (SlotPickerOpen(self) && vnl::GreaterEqual(vnl::Get(self, var_hud_slot_naming), 0)) {
        vnl::Set(self, var_hud_slot_naming, -1);
    } else if (SlotPickerOpen(self)) {
        vnl::CallScript(self, other, menus::vnl_Script_hud_slot_close);
    } else if (vnl::Truth(vnl::Get(self, var_hud_credits_open))) {
        vnl::Set(self, var_hud_credits_open, false);
    } else if (Flag(var_logo_open)) {
        vnl::SetGlobal(var_logo_open, false);
    } else if (Flag(var_menu_open)) {
        vnl::SetGlobal(var_menu_open, false);
    } else if (vnl::GreaterEqual(vnl::Get(self, var_hud_place_type), 0) || vnl::Truth(vnl::Get(self, var_hud_build_open))) {
        vnl::CallScript(self, other, build::vnl_Script_hud_build_close);
    } else if (Flag(var_pause_open) || !Flag(var_title_open)) {
        vnl::SetGlobal(var_pause_open, !Flag(var_pause_open));
    }
}

// Lowers a countdown by one and holds it at 0, so 2 runs 1, 0, 0. Without an index it works on the
// whole variable, with one on that array entry.
void CountDown(CInstance* self, CInstance* other, const vnl::VariableRecord& var, int32_t index = kArrayIndexWhole) {
    vnl::Set(self, var, VNL_CALL(max, 0, vnl::Sub(vnl::Get(self, var, index), 1)), index);
}

}  // namespace

VNL_EVENT(obj_hud, Step, 1) {
    VNL_LINE(1);
    vnl::CallScript(self, other, layout::vnl_Script_hud_layout_apply);
    VNL_LINE(2);
    vnl::Set(self, var_hud_pause_items,
             vnl::Get(self, Flag(var_title_open) ? var_hud_pause_items_title : var_hud_pause_items_game));
    VNL_LINE(3);
    vnl::CallScript(self, other, scr_world::vnl_Script_water_counter_step);
    VNL_LINE(4);
    // The two scripts are asked only in a frame where the key goes down. While the tasks popup is
    // open or a cinematic blocks, the press does not reach the HUD's own chain.
    if (vnl::Truth(VNL_CALL(keyboard_check_pressed, kKeyEscape)) &&
        !Call(self, other, scr_game::vnl_Script_tasks_popup_open) && !Call(self, other, scr_game::vnl_Script_cine_blocking)) {
        Escape(self, other);
    }
    VNL_LINE(5);
    // A strict test: the last step's remainder (about 2e-16 after thirty
    // steps from 1) is cleared too, so the fade ends at exactly 0.
    const vnl::Local alpha = vnl::GetGlobal(var_title_alpha);
    // The kind is checked before val is read, since val is a number only for that kind. The fade
    // waits while the title is open and takes thirty steps from 1 once it closes.
    if (!Flag(var_title_open) && RValue_Kind(&alpha) == VALUE_NUMBER && alpha.val > 0) {
        vnl::SetGlobal(var_title_alpha, VNL_CALL(max, 0, vnl::Sub(vnl::GetGlobal(var_title_alpha), 1.0 / 30.0)));
    }
    VNL_LINE(6);
    const vnl::Local mx = VNL_CALL(device_mouse_x_to_gui, 0);
    const vnl::Local my = VNL_CALL(device_mouse_y_to_gui, 0);
    // True only in the frame the button goes down, so holding a button does not repeat a click.
    // Both are read once and handed on, so every test this frame sees the same click.
    const bool left = vnl::Truth(VNL_CALL(mouse_check_button_pressed, 1));
    const bool right = vnl::Truth(VNL_CALL(mouse_check_button_pressed, 2));
    VNL_LINE(7);
    vnl::SetGlobal(var_right_click_used, false);
    VNL_LINE(8);
    // Cleared every frame because only the screen that receives input below gets a chance to set
    // them. Otherwise a screen that has closed would leave its last row highlighted.
    vnl::Set(self, var_hud_hover_id, str_empty);
    vnl::Set(self, var_hud_pause_hover, -1);
    vnl::Set(self, var_hud_title_hover, -1);
    VNL_LINE(9);
    const vnl::Local b = vnl::Get(self, var_hud_build);
    // The build button is a circle whose edge counts as inside. With centre 100, 100 and radius
    // 30, a mouse at 118, 124 is exactly 30 away and hovers.
    vnl::Set(self, var_hud_build_btn_hover,
             vnl::Bool(vnl::LessEqual(VNL_CALL(point_distance, mx, my, vnl::GetOn(b, var_cx), vnl::GetOn(b, var_cy)),
                                      vnl::GetOn(b, var_r))));
    VNL_LINE(10);
    vnl::Set(self, var_hud_upgrade_btn_hover,
             vnl::Bool(vnl::Truth(vnl::CallScript(self, other, build::vnl_Script_hud_upgrades_button_over, mx, my))));
    VNL_LINE(11);
    CountDown(self, other, var_hud_build_btn_press);
    for (int i = 0; i < 3; ++i) CountDown(self, other, var_hud_cam_press, i);
    VNL_LINE(12);
    // Since the camera hover is forced to -1 when the HUD is hidden, the capture test below can
    // use it without checking that the HUD is shown.
    if (Flag(var_hud_hidden) || Flag(var_title_open) || Flag(var_intro_active) ||
        Call(self, other, scr_game::vnl_Script_ui_blocking)) {
        vnl::Set(self, var_hud_cam_hover, -1);
    } else {
        vnl::Set(self, var_hud_cam_hover, vnl::CallScript(self, other, build::vnl_Script_hud_cam_pick, mx, my));
    }
    VNL_LINE(13);
    const bool blocking = Call(self, other, scr_game::vnl_Script_ui_blocking);
    vnl::Set(self, var_hud_wind_hover,
             vnl::Bool(!blocking &&
                       InRect(self, other, mx, my, vnl::CallScript(self, other, layout::vnl_Script_hud_wind_tab_rect))));
    vnl::Set(self, var_hud_points_hover,
             vnl::Bool(!blocking &&
                       InRect(self, other, mx, my, vnl::CallScript(self, other, layout::vnl_Script_hud_points_tab_rect))));
    VNL_LINE(14);
    CountDown(self, other, var_hud_upgrade_btn_press);
    VNL_LINE(15);
    // Kept in a variable of its own so that the step runs every frame. Written inside the || chain
    // below, it would be skipped whenever blocking had already decided the answer.
    const bool tasksHit = vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_tasks_mouse_step, mx, my));
    VNL_LINE(16);
    const bool shown = !Flag(var_hud_hidden);
    // The upgrade hover is worked out even while the HUD is hidden, hence the check of shown
    // beside it. Blocking is asked again instead of reusing the earlier value, so the answer is
    // the one that holds after the tasks step.
    const bool capture =
        Call(self, other, scr_game::vnl_Script_ui_blocking) || tasksHit ||
        (shown && vnl::Truth(vnl::Get(self, var_hud_upgrade_btn_hover))) ||
        vnl::GreaterEqual(vnl::Get(self, var_hud_cam_hover), 0) ||
        (shown && vnl::GreaterEqual(vnl::Get(self, var_hud_place_type), 0)) ||
        (shown && vnl::Truth(vnl::CallScript(self, other, build::vnl_Script_hud_build_mouse_over, mx, my)));
    // Written before the early exits below, so a cinematic or popup frame cannot leave last
    // frame's answer standing.
    vnl::SetGlobal(var_ui_capture_mouse, capture);
    VNL_LINE(17);
    vnl::CallScript(self, other, scr_game::vnl_Script_cine_step);
    VNL_LINE(18);
    // A blocking cinematic swallows the frame's clicks unless the tasks popup is open as well, in
    // which case the popup gets them.
    if (Call(self, other, scr_game::vnl_Script_cine_blocking) && !Call(self, other, scr_game::vnl_Script_tasks_popup_open)) {
        VNL_EXIT;
    }
    if (Call(self, other, scr_game::vnl_Script_tasks_popup_open)) {
        vnl::CallScript(self, other, scr_game::vnl_Script_tasks_popup_step, mx, my, left);
        VNL_EXIT;
    }
    VNL_LINE(19);
    // Follows the drawing priority: pause, then slot picker, credits and title page, then logo,
    // with play and the tree last. Escape has already acted, so if it has just opened the pause
    // menu, a click in the same frame goes there and not to the game.
    if (Flag(var_pause_open)) {
        vnl::CallScript(self, other, menu_input::vnl_Script_hud_pause_input, mx, my, left, right);
    } else if (Flag(var_title_open) && SlotPickerOpen(self)) {
        vnl::CallScript(self, other, menu_input::vnl_Script_hud_slot_input, mx, my, left);
    } else if (Flag(var_title_open) && vnl::Truth(vnl::Get(self, var_hud_credits_open))) {
        vnl::CallScript(self, other, menu_input::vnl_Script_hud_credits_input, mx, my, left);
    } else if (Flag(var_title_open)) {
        vnl::CallScript(self, other, menu_input::vnl_Script_hud_title_input, mx, my, left);
    } else if (Flag(var_logo_open)) {
        logo::Input(self, other, mx, my, left);
    } else if (!Flag(var_menu_open)) {
        input_game::InGame(self, other, mx, my, left, right);
    } else {
        tree::TreeInput(self, other, mx, my, left, right);
    }
}

}  // namespace obj_hud::input
