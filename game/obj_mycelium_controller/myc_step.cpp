// obj_mycelium_controller: the Step event, the mycelium's frame. It keeps the
// view current, hands a cave's burst on, toggles the glow and times its
// pulses, turns the mouse into prompts, build choices, spore releases,
// recharges and aimed shots, ages the growing and sounding growths and then
// scans them, bakes tiles and moves the spores. Input waits while the UI
// blocks; the growths, tiles and spores go on.
#include "game/obj_mycelium_controller/myc_growth.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace stepping {

namespace si = ::obj_mycelium_controller::hook;

VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(keyboard_check, "keyboard_check");
VNL_BUILTIN(keyboard_check_pressed, "keyboard_check_pressed");
VNL_BUILTIN(mouse_check_button, "mouse_check_button");
VNL_BUILTIN(mouse_check_button_pressed, "mouse_check_button_pressed");
VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(window_set_cursor, "window_set_cursor");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(hit);
VNL_VAR(index);
VNL_VAR(type);
VNL_VAR(active);
VNL_VAR(charges);
VNL_VAR(age);
VNL_VAR(finished);
VNL_VAR(sound);
VNL_VAR(done);
VNL_VAR(mouse_x);
VNL_VAR(mouse_y);
VNL_VAR(hud_slot_naming);
VNL_VAR(myc_sync_view);
VNL_VAR(myc_node_burst);
VNL_VAR(myc_node_burst_step);
VNL_VAR(myc_glow_set);
VNL_VAR(myc_glow_on);
VNL_VAR(myc_pulse_start);
VNL_VAR(myc_pulse_timer);
VNL_VAR(myc_clear_prompts);
VNL_VAR(myc_dragging);
VNL_VAR(myc_has_aim);
VNL_VAR(myc_aim_len);
VNL_VAR(myc_aim_dir);
VNL_VAR(myc_aim_reach);
VNL_VAR(myc_aim_cost);
VNL_VAR(myc_aim_food);
VNL_VAR(myc_aim_origin_x);
VNL_VAR(myc_aim_origin_y);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_button_rect);
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_hover);
VNL_VAR(myc_spore_button_rect);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_regen_prompt_hover);
VNL_VAR(myc_regen_button_rect);
VNL_VAR(myc_open_build_menu_at);
VNL_VAR(myc_node_quick);
VNL_VAR(myc_apply_build_option);
VNL_VAR(myc_spawn_spores_from);
VNL_VAR(myc_spore_prompt_index);
VNL_VAR(myc_spore_prompt_record);
VNL_VAR(myc_spore_prompt_x);
VNL_VAR(myc_spore_prompt_y);
VNL_VAR(myc_get_knot_at);
VNL_VAR(myc_knot_radius);
VNL_VAR(myc_start_aim_at);
VNL_VAR(myc_get_mushroom_at);
VNL_VAR(myc_measure_allowed_len_from);
VNL_VAR(myc_shot_cost_for);
VNL_VAR(myc_shot_food_for);
VNL_VAR(myc_min_growth_len);
VNL_VAR(myc_add_growth_from);
VNL_VAR(myc_active);
VNL_VAR(myc_scan_growths);
VNL_VAR(myc_tiles_step);
VNL_VAR(myc_update_spores);
VNL_GLOBALVAR(cave_burst_pending);
VNL_GLOBALVAR(ui_capture_mouse);
VNL_GLOBALVAR(right_click_used);
VNL_GLOBALVAR(food);
VNL_GLOBALVAR(mushrooms);
VNL_STRING(purple, "purple");
VNL_STRING(unlock_spore, "unlock_spore");
VNL_STRING(spore_release_cost, "spore_release_cost");
VNL_STRING(shot_pull_scale, "shot_pull_scale");
VNL_STRING(myc_pulse_interval_seconds, "myc_pulse_interval_seconds");
VNL_STRING(sound_name, "sound");

constexpr int kObjHud = 2;
constexpr int kMouseLeft = 1, kMouseRight = 2, kKeyAlt = 18, kKeyF = 70;
constexpr int kCursorDefault = 0;

// A bound method of the controller, called with self as its instance.
template <class... A>
vnl::Local Call(CInstance* self, CInstance* other, const vnl::VariableRecord& method, A&&... a) {
    // The method is read from its instance variable at the moment of the call, so Create must have
    // bound it before the first Step, and a method bound anew later is the one that runs.
    return vnl::CallMethod(self, other, vnl::Get(self, method), std::forward<A>(a)...);
}
// Step asks this afresh before the burst step, before the pulse timer and before the input stages,
// so a change made by a method in between is seen by the later stages. Only the last answer is
// kept, as blocked.
bool Blocking(CInstance* self, CInstance* other) {
    return vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_ui_blocking));
}
// Anything but an array counts as length 0, so the loops over the build options and the active
// growths simply do not run when the variable holds something else.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
// The rectangle is a struct with x1, y1, x2 and y2 in GUI coordinates, so the point must be the
// GUI mouse and not the room mouse that the knot and mushroom lookups take.
bool InRect(CInstance* self, CInstance* other, const vnl::Local& gx, const vnl::Local& gy, const vnl::Local& r) {
    return vnl::Truth(VNL_CALL(point_in_rectangle, gx, gy, vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1),
                               vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2)));
}
// Ends an aim without growing anything. Both the release stage and the blocked stage of Step come
// through here. Origin, direction, reach, cost and food keep their last values; the release stage
// reads the origin and direction only after has_aim has been found true, so clearing that flag is
// what retires them.
void DropAim(CInstance* self, CInstance* other) {
    vnl::Set(self, var_myc_dragging, false);
    vnl::Set(self, var_myc_has_aim, false);
    vnl::Set(self, var_myc_aim_len, 0);
    VNL_CALL(window_set_cursor, kCursorDefault);
}
// The mushroom the prompts were opened on, where it stands now: the prompt
// keeps the record itself, since life may delete entries of mushrooms while
// it is open. -1 for the origin, -2 when the record is gone.
double PromptIndex(CInstance* self, CInstance* other) {
    // A negative index marks the origin, which has no record, so it is settled before any lookup.
    // A failed lookup is turned into -2 because -1 is already taken. For example, a prompt opened
    // on entry 4 gets 3 once an earlier entry is deleted, and -2 once its own entry is deleted.
    if (vnl::Less(vnl::Get(self, var_myc_spore_prompt_index), 0)) return -1;
    const vnl::Local m = vnl::Get(self, var_myc_spore_prompt_record);
    const double i = vnl::Real(vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_index_of, m));
    return i >= 0 ? i : -2;
}

// The left-press chain: the first stage that takes the press ends it.
void LeftPress(CallStackScope& frame, CInstance* self, CInstance* other, const vnl::Local& mx, const vnl::Local& my) {
    bool handled = false;
    VNL_LINE(121);
    // The Alt press counts as taken only if the method reports success; otherwise it goes on
    // through the stages below like a plain click.
    if (vnl::Truth(VNL_CALL(keyboard_check, kKeyAlt)) && vnl::Truth(Call(self, other, var_myc_node_quick, mx, my))) {
        handled = true;
    }
    VNL_LINE(122);
    if (vnl::Truth(vnl::Get(self, var_myc_mushroom_prompt)) && vnl::GreaterEqual(vnl::Get(self, var_myc_build_hover), 0)) {
        const vnl::Local option = vnl::Item(vnl::Get(self, var_myc_build_options), vnl::Get(self, var_myc_build_hover));
        // The prompts close only when the option was applied. A refused option leaves the menu
        // open, yet the press still counts as taken, so it does not reach a knot or mushroom lying
        // under the button.
        if (vnl::Truth(Call(self, other, var_myc_apply_build_option, option))) Call(self, other, var_myc_clear_prompts);
        handled = true;
    }
    VNL_LINE(123);
    if (!handled && vnl::Truth(vnl::Get(self, var_myc_spore_prompt)) &&
        vnl::Truth(vnl::Get(self, var_myc_spore_prompt_hover))) {
        // With too little food the block is skipped but handled is still set below: the click on
        // the button is swallowed and the prompt stays open.
        if (vnl::GreaterEqual(vnl::GetGlobal(var_food),
                              vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_spore_release_cost))) {
            const double at = PromptIndex(self, other);
            if (at == -2) {
                // The mushroom is gone: the prompt closes and nothing is released.
                Call(self, other, var_myc_clear_prompts);
            } else {
                // The position stored when the prompt opened serves the origin, where at is -1.
                // For a mushroom the record's present x and y replace it, so the spores start from
                // where it stands now.
                vnl::Local px = vnl::Get(self, var_myc_spore_prompt_x), py = vnl::Get(self, var_myc_spore_prompt_y);
                if (at >= 0) {
                    const vnl::Local m = vnl::Item(vnl::GetGlobal(var_mushrooms), at);
                    px = vnl::GetOn(m, var_x);
                    py = vnl::GetOn(m, var_y);
                }
                Call(self, other, var_myc_spawn_spores_from, px, py);
                // Only the flag is dropped here; the index, record and position stay until another
                // mushroom is clicked or the prompts are cleared.
                vnl::Set(self, var_myc_spore_prompt, false);
            }
        }
        handled = true;
    }
    VNL_LINE(124);
    if (!handled && vnl::Truth(vnl::Get(self, var_myc_regen_prompt)) &&
        vnl::Truth(vnl::Get(self, var_myc_regen_prompt_hover))) {
        const double at = PromptIndex(self, other);
        // This one test turns away both the origin (-1) and a mushroom that is gone (-2). In
        // either case nothing is spent and the prompt closes below.
        if (at >= 0) {
            const vnl::Local m = vnl::Item(vnl::GetGlobal(var_mushrooms), at);
            // Type and state are checked again at the click, since the mushroom may have changed
            // while the prompt was open. The spend must stay last: && stops at the first false
            // test, so no food is asked for when the type is wrong or the mushroom is already
            // active.
            if (vnl::Equal(vnl::GetOn(m, var_type), 2) && !vnl::Truth(vnl::GetOn(m, var_active)) &&
                vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_food_spend,
                                           vnl::CallScript(self, other, scr_life::vnl_Script_repeller_regen_price)))) {
                vnl::SetOn(m, var_active, true);
                vnl::SetOn(m, var_charges, vnl::CallScript(self, other, scr_life::vnl_Script_repeller_max_charges));
            }
        }
        Call(self, other, var_myc_clear_prompts);
        handled = true;
    }
    VNL_LINE(125);
    if (!handled) {
        // The pick radius is 6 wider than the knot's own, which with the 7 set in Create makes 13.
        // The aim then starts at the position reported for the knot, not at the mouse, so an
        // inexact click does not shift the shot's origin.
        const vnl::Local hit = Call(self, other, var_myc_get_knot_at, mx, my, vnl::Add(vnl::Get(self, var_myc_knot_radius), 6));
        if (vnl::Truth(vnl::GetOn(hit, var_hit))) {
            Call(self, other, var_myc_start_aim_at, vnl::GetOn(hit, var_x), vnl::GetOn(hit, var_y));
            handled = true;
        }
    }
    VNL_LINE(126);
    if (!handled) {
        // Mushrooms are looked up after knots, so where the two overlap the press starts an aim
        // and opens no prompt.
        const vnl::Local mh = Call(self, other, var_myc_get_mushroom_at, mx, my);
        if (vnl::Truth(vnl::GetOn(mh, var_hit))) {
            // The old prompts are cleared before the new index, position and record are written,
            // so the clearing cannot undo the prompt that is being opened.
            Call(self, other, var_myc_clear_prompts);
            const vnl::Local index = vnl::GetOn(mh, var_index);
            vnl::Set(self, var_myc_spore_prompt_index, index);
            vnl::Set(self, var_myc_spore_prompt_x, vnl::GetOn(mh, var_x));
            vnl::Set(self, var_myc_spore_prompt_y, vnl::GetOn(mh, var_y));
            // The origin has a negative index and no record; it keeps type 0 and so takes the
            // spore branch below. Its record is stored undefined, which PromptIndex never looks at
            // because the index is tested first.
            vnl::Local type = 0;
            vnl::Local record;
            if (vnl::GreaterEqual(index, 0)) {
                record = vnl::Item(vnl::GetGlobal(var_mushrooms), index);
                type = vnl::GetOn(record, var_type);
            }
            vnl::Set(self, var_myc_spore_prompt_record, record);
            // Type 2 offers the recharge prompt only while it is inactive, and type 0 offers
            // spores only when the upgrade is owned. Another type opens nothing, but its press is
            // still taken.
            if (vnl::Equal(type, 2)) {
                vnl::Set(self, var_myc_regen_prompt, vnl::Not(vnl::GetOn(record, var_active)));
            } else if (vnl::Equal(type, 0)) {
                vnl::Set(self, var_myc_spore_prompt, vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, str_unlock_spore));
            }
            handled = true;
        }
    }
    VNL_LINE(127);
    if (!handled) Call(self, other, var_myc_clear_prompts);
}

void Step(CallStackScope& frame, CInstance* self, CInstance* other) {
    VNL_LINE(1);
    Call(self, other, var_myc_sync_view);
    VNL_LINE(2);
    const vnl::Local pending = vnl::GetGlobal(var_cave_burst_pending);
    // The global holds a struct with x and y while a burst waits and false otherwise. Resetting it
    // right after the hand-over keeps the same burst from being started again in the next Step.
    // The hand-over ignores Blocking, whereas the burst step after it waits for the UI.
    if (vnl::Truth(VNL_CALL(is_struct, pending))) {
        Call(self, other, var_myc_node_burst, vnl::GetOn(pending, var_x), vnl::GetOn(pending, var_y));
        vnl::SetGlobal(var_cave_burst_pending, false);
    }
    VNL_LINE(3);
    if (!Blocking(self, other)) Call(self, other, var_myc_node_burst_step);
    VNL_LINE(4);
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_perk_has, str_purple))) {
        // The HUD is checked for existence first, because reading a variable of an instance that
        // does not exist raises an error. Without a HUD the key works; with one it works only
        // while hud_slot_naming is -1.
        if (vnl::Truth(VNL_CALL(keyboard_check_pressed, kKeyF)) &&
            (!vnl::Truth(VNL_CALL(instance_exists, kObjHud)) || vnl::Equal(vnl::GetOn(kObjHud, var_hud_slot_naming), -1))) {
            Call(self, other, var_myc_glow_set, vnl::Not(vnl::Get(self, var_myc_glow_on)));
        }
    } else if (vnl::Truth(vnl::Get(self, var_myc_glow_on))) {
        // The glow cannot outlast the perk: once perk_has turns false while the glow is on, this
        // switches it off without a key press.
        Call(self, other, var_myc_glow_set, false);
    }
    VNL_LINE(5);
    if (vnl::Truth(vnl::Get(self, var_myc_glow_on)) && !Blocking(self, other)) {
        // The timer counts Steps, not seconds, and stands still while the glow is off or the UI
        // blocks. It is reloaded with seconds times frames per second: an interval of 2 at 60
        // frames a second would give 120 Steps. The reload comes before the pulse starts.
        vnl::Set(self, var_myc_pulse_timer, vnl::Sub(vnl::Get(self, var_myc_pulse_timer), 1));
        if (vnl::LessEqual(vnl::Get(self, var_myc_pulse_timer), 0)) {
            vnl::Set(self, var_myc_pulse_timer,
                     vnl::Mul(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_myc_pulse_interval_seconds),
                              VNL_CALL(game_get_speed, 0)));
            Call(self, other, var_myc_pulse_start);
        }
    }
    VNL_LINE(6);
    const bool blocked = Blocking(self, other);
    // Dropping the aim here, before the drag stages, also clears dragging, so letting the button
    // go while the UI blocks grows nothing.
    if (blocked) {
        Call(self, other, var_myc_clear_prompts);
        if (vnl::Truth(vnl::Get(self, var_myc_dragging))) DropAim(self, other);
    }
    VNL_LINE(7);
    // Two mouse positions are kept because two spaces are in play: the prompt buttons are laid out
    // in GUI coordinates, while knots, mushrooms and aims live in room coordinates.
    const vnl::Local gx = VNL_CALL(device_mouse_x_to_gui, 0), gy = VNL_CALL(device_mouse_y_to_gui, 0);
    const vnl::Local mx = vnl::GetBuiltin(self, var_mouse_x), my = vnl::GetBuiltin(self, var_mouse_y);
    VNL_LINE(8);
    // Hover is worked out anew before the presses are handled, since LeftPress acts on it.
    // Resetting it first matters: without that an index from a closed menu would remain. Where
    // buttons overlap, the lower index wins through the break.
    vnl::Set(self, var_myc_build_hover, -1);
    if (vnl::Truth(vnl::Get(self, var_myc_mushroom_prompt))) {
        const vnl::Local options = vnl::Get(self, var_myc_build_options);
        for (int i = 0; i < Length(self, other, options); ++i) {
            const vnl::Local r = Call(self, other, var_myc_build_button_rect, i, vnl::Item(options, i));
            if (InRect(self, other, gx, gy, r)) {
                vnl::Set(self, var_myc_build_hover, i);
                break;
            }
        }
    }
    VNL_LINE(9);
    vnl::Set(self, var_myc_spore_prompt_hover, false);
    if (vnl::Truth(vnl::Get(self, var_myc_spore_prompt))) {
        vnl::Set(self, var_myc_spore_prompt_hover, InRect(self, other, gx, gy, Call(self, other, var_myc_spore_button_rect)));
    }
    VNL_LINE(10);
    vnl::Set(self, var_myc_regen_prompt_hover, false);
    if (vnl::Truth(vnl::Get(self, var_myc_regen_prompt))) {
        vnl::Set(self, var_myc_regen_prompt_hover, InRect(self, other, gx, gy, Call(self, other, var_myc_regen_button_rect)));
    }
    // Mouse capture holds back new presses only. The drag and release stages below do not look at
    // it, so an aim already under way goes on and can still be released over captured UI.
    const bool capture = vnl::Truth(vnl::GetGlobal(var_ui_capture_mouse));
    VNL_LINE(11);
    if (!blocked && !capture && !vnl::Truth(vnl::GetGlobal(var_right_click_used)) &&
        vnl::Truth(VNL_CALL(mouse_check_button_pressed, kMouseRight))) {
        // A right click that opens no build menu closes whatever prompts are open.
        if (!vnl::Truth(Call(self, other, var_myc_open_build_menu_at, mx, my))) Call(self, other, var_myc_clear_prompts);
    }
    VNL_LINE(12);
    if (!blocked && !capture && vnl::Truth(VNL_CALL(mouse_check_button_pressed, kMouseLeft))) LeftPress(frame, self, other, mx, my);
    VNL_LINE(13);
    const bool held = vnl::Truth(VNL_CALL(mouse_check_button, kMouseLeft));
    if (vnl::Truth(vnl::Get(self, var_myc_dragging)) && held) {
        const vnl::Local ox = vnl::Get(self, var_myc_aim_origin_x), oy = vnl::Get(self, var_myc_aim_origin_y);
        const vnl::Local pull = VNL_CALL(point_distance, ox, oy, mx, my);
        // Up to 6 pixels of pull nothing is updated. An aim set earlier in the same drag therefore
        // stays as it was when the mouse comes back towards the origin.
        if (vnl::Greater(pull, 6)) {
            const vnl::Local dir = VNL_CALL(point_direction, ox, oy, mx, my);
            const vnl::Local range = vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_shot_range);
            // The pull is scaled and then capped by the shot range. With a scale of 2 and a range
            // of 150, a pull of 40 asks for 80 and a pull of 100 asks for 150, not 200.
            const vnl::Local wanted = VNL_CALL(
                min, vnl::Mul(pull, vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_shot_pull_scale)), range);
            vnl::Set(self, var_myc_aim_dir, dir);
            // The reach walks on from where the wanted length stops: one walk
            // answers both when the measure is the controller's own.
            measure::FarWalk far{&ox, &oy, &dir, &wanted, &range};
            {
                // far holds the addresses of the locals above, so they must outlive the measuring
                // call. The inner braces confine the scope object to the first measurement; if
                // that call did not fill in the answer, the reach is measured by a second call
                // over the full range.
                measure::FarWalkScope armed(&far);
                vnl::Set(self, var_myc_aim_len, Call(self, other, var_myc_measure_allowed_len_from, ox, oy, dir, wanted));
            }
            vnl::Set(self, var_myc_aim_reach, far.answered ? far.length
                                                           : Call(self, other, var_myc_measure_allowed_len_from, ox, oy, dir, range));
            // Cost and food are priced on the length the soil allows, not on the wanted one, so a
            // shot cut short by an obstacle is priced as the short shot.
            const vnl::Local len = vnl::Get(self, var_myc_aim_len);
            vnl::Set(self, var_myc_aim_cost, Call(self, other, var_myc_shot_cost_for, ox, oy, dir, len));
            vnl::Set(self, var_myc_aim_food, Call(self, other, var_myc_shot_food_for, ox, oy, dir, len));
            vnl::Set(self, var_myc_has_aim, true);
        }
    }
    VNL_LINE(14);
    // Letting go fires only if an aim was set and its allowed length reaches the minimum; a plain
    // click or a shot that is too short just ends. The aim is dropped after the growth is added,
    // because dropping sets the length to 0.
    if (vnl::Truth(vnl::Get(self, var_myc_dragging)) && !held) {
        if (vnl::Truth(vnl::Get(self, var_myc_has_aim)) &&
            vnl::GreaterEqual(vnl::Get(self, var_myc_aim_len), vnl::Get(self, var_myc_min_growth_len))) {
            Call(self, other, var_myc_add_growth_from, vnl::Get(self, var_myc_aim_origin_x),
                 vnl::Get(self, var_myc_aim_origin_y), vnl::Get(self, var_myc_aim_dir), vnl::Get(self, var_myc_aim_len));
        }
        DropAim(self, other);
    }
    VNL_LINE(15);
    // The survivors go into a new array instead of being removed from the one being walked, so no
    // entry is skipped.
    vnl::Local next = vnl::Array(self);
    const vnl::Local active = vnl::Get(self, var_myc_active);
    for (int i = 0; i < Length(self, other, active); ++i) {
        // A growth stays while it is unfinished or its sound is not done. One that has finished
        // growing but still sounds keeps ageing, because the sound is stepped by that age. The
        // test comes before the sound step, so a sound that ends in this Step leaves the list in
        // the next. The struct check comes first because a growth may have no sound field.
        const vnl::Local g = vnl::Item(active, i);
        const bool sounding = vnl::Truth(VNL_CALL(variable_struct_exists, g, str_sound_name)) &&
                              !vnl::Truth(vnl::GetOn(vnl::GetOn(g, var_sound), var_done));
        if (vnl::Truth(vnl::GetOn(g, var_finished)) && !sounding) continue;
        vnl::SetOn(g, var_age, vnl::Add(vnl::GetOn(g, var_age), 1));
        if (sounding) {
            vnl::CallScript(self, other, scr_audio::vnl_Script_hyphae_sound_step, vnl::GetOn(g, var_sound), vnl::GetOn(g, var_age));
        }
        VNL_CALL(array_push, next, g);
    }
    // The new list is stored before the scan, the tiles and the spores run, so they find this
    // Step's ages and no growth that has just been dropped.
    vnl::Set(self, var_myc_active, next);
    VNL_LINE(16);
    Call(self, other, var_myc_scan_growths);
    VNL_LINE(17);
    Call(self, other, var_myc_tiles_step);
    VNL_LINE(18);
    Call(self, other, var_myc_update_spores);
}

}  // namespace stepping
}  // namespace obj_mycelium_controller
