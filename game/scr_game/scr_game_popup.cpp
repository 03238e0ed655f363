// scr_game: the goals popup, the modal dialog named by `tasks.popup` ("" when
// closed): the tasks' congratulation with the two goals, a goal reached, and
// the buttons over the migration cinematic's last picture. Any other kind is
// laid out, drawn and handled as "magic". Positions are GUI pixels.
#include <algorithm>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_save/scr_save.h"
#include "runner/Code/GC.h"

namespace scr_game {
// Shows one dialog at a time, chosen by the string `tasks.popup`, which the layout, input and
// drawing scripts each read for themselves. tasks_popup_rect places the box, tasks_popup_buttons
// hangs the buttons from it, and both tasks_popup_step and tasks_popup_draw ask for that same
// button list, so the drawn rectangles are also the clickable ones. Input ends by clearing the
// string, either directly before cine_show_start or through tasks_popup_close, which can also let
// a waiting cinematic go on. tasks_popup_open may be asked before the `tasks` record exists; the
// other scripts count on the record being there.
extern ::vnl::UnitRecords vnl_unit;

namespace popup {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(keyboard_check_pressed, "keyboard_check_pressed");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(game_restart, "game_restart");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_roundrect_ext, "draw_roundrect_ext");
VNL_BUILTIN(draw_text_transformed, "draw_text_transformed");
VNL_BUILTIN(draw_text_ext_transformed, "draw_text_ext_transformed");
VNL_BUILTIN(string_width, "string_width");
VNL_VAR(tasks);
VNL_VAR(popup);
VNL_VAR(cine);
VNL_VAR(phase);
VNL_VAR(t);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(cx);
VNL_VAR(id);
VNL_VAR(label);
VNL_STRING(tasks_name, "tasks");
VNL_STRING(empty, "");
VNL_STRING(k_tasks, "tasks");
VNL_STRING(k_migration_ready, "migration_ready");
VNL_STRING(k_migration_end, "migration_end");
VNL_STRING(hold, "hold");
VNL_STRING(out, "out");
// These ids travel in the button structs and are compared again in tasks_popup_step. There
// `spores` and `exit` have actions of their own; any other id just closes the popup, so a new
// button needs a branch there as well.
VNL_STRING(id_close, "close");
VNL_STRING(id_spores, "spores");
VNL_STRING(id_exit, "exit");
VNL_STRING(goal_button_grow, "goal_button_grow");
VNL_STRING(goal_button_spores, "goal_button_spores");
VNL_STRING(goal_button_exit, "goal_button_exit");
VNL_STRING(goal_button_continue, "goal_button_continue");
VNL_STRING(goal_tasks_title, "goal_tasks_title");
VNL_STRING(goal_tasks_text, "goal_tasks_text");
VNL_STRING(goal_migration_title, "goal_migration_title");
VNL_STRING(goal_magic_title, "goal_magic_title");
VNL_STRING(goal_migration_done, "goal_migration_done");
VNL_STRING(goal_magic_done, "goal_magic_done");
VNL_STRING(migration_spore_mushrooms, "migration_spore_mushrooms");
VNL_STRING(migration_food, "migration_food");
VNL_STRING(migration_water, "migration_water");

namespace {

constexpr int kSprFood = 0, kSprWater = 158, kSprSporeSheet = 95, kSprMagic = 73;
// GameMaker colours are written blue, green, red from the high byte down, so the box colour is red
// 0x32, green 0x31, blue 0x2A.
constexpr int kDimColour = 0, kBoxColour = 0x2A3132;
constexpr int kKeyEscape = 27, kKeyEnter = 13;

double Num(const vnl::Local& v) { return vnl::Real(v); }
// Reads the global record without checking that it exists, so tasks_init must have run. The
// instances are taken only to match the other helpers.
vnl::Local Kind(CInstance*, CInstance*) { return vnl::GetOn(vnl::GetGlobal(var_tasks), var_popup); }
vnl::Local Loc(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}
// Gives the factor for the draw_text_*_transformed calls. Callers divide their line steps by it,
// so goal_text_scale must not give 0.
double Scale(CInstance* self, CInstance* other, double px) {
    return Num(vnl::CallScript(self, other, vnl_Script_goal_text_scale, px));
}
// Callers divide the wrap width by the returned scale, so the same w has to be used here and in
// the draw call, and the result must not be 0.
double Fit(CInstance* self, CInstance* other, const RValue& text, double scale, double w, double h, double sep) {
    return Num(vnl::CallScript(self, other, vnl_Script_goal_fit, text, scale, w, h, sep));
}

}  // namespace

// The existence check comes first so that this can be asked before tasks_init has created the
// global; the answer is then false.
VNL_SCRIPT(tasks_popup_open) {
    VNL_LINE(1);
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tasks_name))) VNL_RETURN(false);
    VNL_RETURN(vnl::Bool(!vnl::Equal(Kind(self, other), str_empty)));
}

// Clears the kind and, when the cinematic is standing in its `hold` phase, moves it on to `out`.
// In any other phase the cinematic is left as it is.
VNL_SCRIPT(tasks_popup_close) {
    VNL_LINE(2);
    const vnl::Local t = vnl::GetGlobal(var_tasks);
    vnl::SetOn(t, var_popup, str_empty);
    if (vnl::Truth(VNL_CALL_SCRIPT(cine_active))) {
        // `cine` is read only once cine_active has said yes, because tasks_init does not create
        // that member.
        const vnl::Local c = vnl::GetOn(t, var_cine);
        if (vnl::Equal(vnl::GetOn(c, var_phase), str_hold)) {
            vnl::SetOn(c, var_phase, str_out);
            // The phase's counter starts again at 0 together with the phase change, so `out` does
            // not inherit the time spent in `hold`.
            vnl::SetOn(c, var_t, 0);
        }
    }
    return result;
}

// Builds a fresh struct with the box's corners and its middle x from the current GUI size, so
// nothing has to be updated after a resize. Every kind but `tasks` gets the smaller box, including
// `migration_end`, for which only cx is used.
VNL_SCRIPT(tasks_popup_rect) {
    VNL_LINE(5);
    const double cx = Num(VNL_CALL(display_get_gui_width)) * 0.5;
    const double cy = Num(VNL_CALL(display_get_gui_height)) * 0.5;
    const bool tasks = vnl::Equal(Kind(self, other), str_k_tasks);
    const double w = tasks ? 1300 : 1100, h = tasks ? 640 : 300;
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(r);
    // The box is centred together with 100 pixels below it, which hold the buttons (28 of gap and
    // 64 of height). On a 1920 by 1080 GUI the tasks box starts at 540 - 370 = 170 and ends at
    // 810, and its button runs from 838 to 902.
    const double y1 = cy - (h + 100) * 0.5;
    vnl::SetOn(r, var_x1, cx - w * 0.5);
    vnl::SetOn(r, var_y1, y1);
    vnl::SetOn(r, var_x2, cx + w * 0.5);
    vnl::SetOn(r, var_y2, y1 + h);
    vnl::SetOn(r, var_cx, cx);
    VNL_RETURN(r);
}

// Returns an array of structs with id, label and corners, in a new list each time. The set depends
// only on the kind: one button for `tasks` and for `migration_ready`, two for the rest.
VNL_SCRIPT(tasks_popup_buttons) {
    VNL_LINE(10);
    const vnl::Local r = VNL_CALL_SCRIPT(tasks_popup_rect);
    const double cx = Num(vnl::GetOn(r, var_cx));
    const double bw = 420, bh = 64;
    const vnl::Local kind = Kind(self, other);
    // `migration_end` shows no box, so its buttons are measured from the screen's lower edge with
    // 72 pixels left under them: at a GUI height of 1080 they run from 944 to 1008.
    const double by = vnl::Equal(kind, str_k_migration_end) ? Num(VNL_CALL(display_get_gui_height)) - bh - 72
                                                             : Num(vnl::GetOn(r, var_y2)) + 28;
    vnl::Local list = vnl::Array(self);
    // Captures `by` and `bh`, so all buttons of one popup share a row and a height; only the x
    // range differs.
    auto push = [&](const vnl::ConstString& id, const vnl::ConstString& key, double x1, double x2) {
        vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(b);
        vnl::SetOn(b, var_id, id);
        vnl::SetOn(b, var_label, Loc(self, other, key));
        vnl::SetOn(b, var_x1, x1);
        vnl::SetOn(b, var_y1, by);
        vnl::SetOn(b, var_x2, x2);
        vnl::SetOn(b, var_y2, by + bh);
        VNL_CALL(array_push, list, b);
    };
    if (vnl::Equal(kind, str_k_tasks)) {
        push(str_id_close, str_goal_button_grow, cx - bw * 0.5, cx + bw * 0.5);
    } else if (vnl::Equal(kind, str_k_migration_ready)) {
        push(str_id_spores, str_goal_button_spores, cx - bw * 0.5, cx + bw * 0.5);
    } else {
        // The pair stands 24 pixels apart around the middle: with cx at 960 exit spans 528 to 948
        // and continue spans 972 to 1392.
        push(str_id_exit, str_goal_button_exit, cx - bw - 12, cx - 12);
        push(str_id_close, str_goal_button_continue, cx + 12, cx + 12 + bw);
    }
    VNL_RETURN(list);
}

// Takes the pointer's x and y in GUI pixels and whether there was a click. It does not check for
// an open popup itself: with an empty kind tasks_popup_buttons would still give exit and continue,
// so call it only while tasks_popup_open is true.
VNL_SCRIPT(tasks_popup_step) {
    VNL_LINE(20);
    const vnl::Local t = vnl::GetGlobal(var_tasks);
    // Escape and Enter do the same thing and come before the mouse. On a popup with exit and
    // continue they act as continue, so no key leaves the game from here.
    if (vnl::Truth(VNL_CALL(keyboard_check_pressed, kKeyEscape)) ||
        vnl::Truth(VNL_CALL(keyboard_check_pressed, kKeyEnter))) {
        if (vnl::Equal(Kind(self, other), str_k_migration_ready)) {
            // The kind is cleared directly rather than through tasks_popup_close, as the cinematic
            // is about to start and has no `hold` phase to be released from. The spores button
            // below follows the same path.
            vnl::SetOn(t, var_popup, str_empty);
            VNL_CALL_SCRIPT(cine_show_start);
        } else {
            VNL_CALL_SCRIPT(tasks_popup_close);
        }
        return result;
    }
    VNL_LINE(21);
    // Without a click the button list is not built at all.
    if (!vnl::Truth(VNL_ARG(2))) return result;
    const vnl::Local buttons = VNL_CALL_SCRIPT(tasks_popup_buttons);
    const int n = int(Num(VNL_CALL(array_length, buttons)));
    for (int i = 0; i < n; ++i) {
        const vnl::Local b = vnl::Item(buttons, i);
        if (!vnl::Truth(VNL_CALL(point_in_rectangle, VNL_ARG(0), VNL_ARG(1), vnl::GetOn(b, var_x1),
                                 vnl::GetOn(b, var_y1), vnl::GetOn(b, var_x2), vnl::GetOn(b, var_y2)))) {
            continue;
        }
        VNL_LINE(22);
        const vnl::Local id = vnl::GetOn(b, var_id);
        if (vnl::Equal(id, str_id_spores)) {
            vnl::SetOn(t, var_popup, str_empty);
            VNL_CALL_SCRIPT(cine_show_start);
            return result;
        }
        // Exit and continue both close first, so save_game already runs with an empty `popup` and
        // with a holding cinematic moved to `out`.
        VNL_CALL_SCRIPT(tasks_popup_close);
        if (vnl::Equal(id, str_id_exit)) {
            vnl::CallScript(self, other, scr_save::vnl_Script_save_game);
            // The restart has to come after the save, or the progress since the last save would be
            // lost.
            VNL_CALL(game_restart);
        }
        // Only the first button hit is acted on; the list was built for a kind that has just been
        // cleared, so the loop must not go on.
        return result;
    }
    return result;
}

namespace {

// The tasks layout: title, text, the divider and the two goal columns.
void DrawTasks(CInstance* self, CInstance* other, double cx, double top, double bottom) {
    // Everything below the text hangs from y0. With the box at 170 to 810 the divider runs from
    // 436 to 766.
    const double y0 = top + 266;
    const vnl::Local title = Loc(self, other, str_goal_tasks_title);
    // The title is drawn on a single line, so only its width is limited, to 1240 of the box's 1300
    // pixels.
    const double s1 = Fit(self, other, title, Scale(self, other, 36), 1240, 0, -1);
    VNL_CALL(draw_text_transformed, cx, top + 58, title, s1, s1, 0);
    const vnl::Local text = Loc(self, other, str_goal_tasks_text);
    // draw_text_ext_transformed scales the line step along with the glyphs, so 40 pixels are first
    // divided by the scale. If t is 0.5, sep is 80 and comes out as 40 on screen; should the fit
    // return 0.4, the same sep gives 32, and the lines close up with the smaller text.
    double t = Scale(self, other, 22), sep = 40 / t;
    const double s2 = Fit(self, other, text, t, 1240, 160, sep);
    // The wrap width is likewise in unscaled units: at a scale of 0.4, 1240 / 0.4 = 3100 units
    // wrap at 1240 pixels on screen.
    VNL_CALL(draw_text_ext_transformed, cx, top + 162, text, sep, 1240 / s2, s2, s2, 0);
    VNL_CALL(draw_rectangle, cx - 3, y0, cx + 3, bottom - 44, vnl::Bool(false));
    const vnl::Local mig = Loc(self, other, str_goal_migration_title);
    const vnl::Local magic = Loc(self, other, str_goal_magic_title);
    t = Scale(self, other, 32);
    sep = 38 / t;
    // Both goal titles take the smaller of their two scales, so that a long translation of one
    // does not leave the columns with different text sizes.
    const double s3 = std::min(Fit(self, other, mig, t, 600, 120, sep), Fit(self, other, magic, t, 600, 120, sep));
    VNL_CALL(draw_text_ext_transformed, cx - 323, y0 + 55, mig, sep, 600 / s3, s3, s3, 0);
    VNL_CALL(draw_text_ext_transformed, cx + 320, y0 + 55, magic, sep, 600 / s3, s3, s3, 0);
    const vnl::ConstString* needs[] = {&str_migration_spore_mushrooms, &str_migration_food, &str_migration_water};
    // Runs parallel to `needs` and to the picture chosen by i; the three must be changed together.
    const double xs[] = {cx - 542, cx - 373, cx - 152};
    for (int i = 0; i < 3; ++i) {
        const double x = xs[i];
        if (i == 0) {
            // The first picture is a cutout of a larger sheet and needs the part variant; the
            // other two are whole sprites.
            vnl::CallScript(self, other, vnl_Script_goal_sprite_part_fit, kSprSporeSheet, 4, 15, 38, 49, x, y0 + 207, 76,
                            88);
        } else {
            vnl::CallScript(self, other, vnl_Script_goal_sprite_fit, i == 1 ? kSprFood : kSprWater, x, y0 + 207, 80, 84);
        }
        // The amounts are looked up on every draw, so the popup follows the balance table instead
        // of holding numbers of its own.
        const vnl::Local need = vnl::CallScript(self, other, scr_balance::vnl_Script_bal, *needs[i]);
        const double ns = Scale(self, other, 30);
        VNL_CALL(draw_text_transformed, x, y0 + 287, vnl::CallScript(self, other, vnl_Script_goal_number_text, need), ns,
                 ns, 0);
    }
    vnl::CallScript(self, other, vnl_Script_goal_sprite_fit, kSprMagic, cx + 320, y0 + 235, 490, 184);
}

}  // namespace

// Takes three colours: text and hovered button, resting button, and button fill. When no popup is
// open it returns before touching any draw state.
VNL_SCRIPT(tasks_popup_draw) {
    VNL_LINE(30);
    if (!vnl::Truth(VNL_CALL_SCRIPT(tasks_popup_open))) return result;
    const vnl::Local r = VNL_CALL_SCRIPT(tasks_popup_rect);
    const double cx = Num(vnl::GetOn(r, var_cx));
    const double x1 = Num(vnl::GetOn(r, var_x1)), y1 = Num(vnl::GetOn(r, var_y1));
    const double x2 = Num(vnl::GetOn(r, var_x2)), y2 = Num(vnl::GetOn(r, var_y2));
    const vnl::Local mx = VNL_CALL(device_mouse_x_to_gui, 0);
    const vnl::Local my = VNL_CALL(device_mouse_y_to_gui, 0);
    // The font has to be set before anything is measured, since string_width below uses the
    // current one. Alignment 1 and 1 centres text both ways, which is why all text positions here
    // are middles.
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
    const vnl::Local kind = Kind(self, other);
    const bool end = vnl::Equal(kind, str_k_migration_end);
    VNL_LINE(31);
    // For `migration_end` the dimming and the box are left out so that the cinematic's picture
    // stays visible; only the buttons are drawn.
    if (!end) {
        VNL_CALL(draw_set_colour, kDimColour);
        VNL_CALL(draw_set_alpha, 0.55);
        VNL_CALL(draw_rectangle, 0, 0, VNL_CALL(display_get_gui_width), VNL_CALL(display_get_gui_height),
                 vnl::Bool(false));
        // Alpha goes back to 1 before the box, or it would be as transparent as the dimming.
        VNL_CALL(draw_set_alpha, 1);
        VNL_CALL(draw_set_colour, kBoxColour);
        VNL_CALL(draw_roundrect_ext, x1, y1, x2, y2, 90, 90, vnl::Bool(false));
    }
    VNL_CALL(draw_set_colour, VNL_ARG(0));
    VNL_LINE(32);
    if (!end) {
        if (vnl::Equal(kind, str_k_tasks)) {
            DrawTasks(self, other, cx, y1, y2);
        } else {
            const double t = Scale(self, other, 26);
            const vnl::Local text = Loc(self, other, vnl::Equal(kind, str_k_migration_ready) ? str_goal_migration_done
                                                                                             : str_goal_magic_done);
            const double sep = 52 / t, w = (x2 - x1) - 40;
            // The text gets the box's width less 40 and 55 percent of its height: 1060 by 165
            // pixels for the 1100 by 300 box.
            const double s = Fit(self, other, text, t, w, (y2 - y1) * 0.55, sep);
            VNL_CALL(draw_text_ext_transformed, cx, (y1 + y2) * 0.5, text, sep, w / s, s, s, 0);
        }
    }
    VNL_LINE(33);
    const vnl::Local buttons = VNL_CALL_SCRIPT(tasks_popup_buttons);
    const int n = int(Num(VNL_CALL(array_length, buttons)));
    for (int i = 0; i < n; ++i) {
        const vnl::Local b = vnl::Item(buttons, i);
        const vnl::Local bx1 = vnl::GetOn(b, var_x1), by1 = vnl::GetOn(b, var_y1);
        const vnl::Local bx2 = vnl::GetOn(b, var_x2), by2 = vnl::GetOn(b, var_y2);
        const vnl::Local label = vnl::GetOn(b, var_label);
        const bool hover = vnl::Truth(VNL_CALL(point_in_rectangle, mx, my, bx1, by1, bx2, by2));
        // The label shrinks when it would come closer than 16 pixels to either side: a 500 unit
        // wide label in a 420 pixel button gets at most 388 / 500 = 0.776. The lower bound of 1
        // avoids dividing by zero for an empty label.
        const double bs = std::min(Scale(self, other, 20),
                                   (Num(bx2) - Num(bx1) - 32) / std::max(1.0, Num(VNL_CALL(string_width, label))));
        VNL_CALL(draw_set_colour, VNL_ARG(2));
        VNL_CALL(draw_set_alpha, 0.95);
        VNL_CALL(draw_rectangle, bx1, by1, bx2, by2, vnl::Bool(false));
        VNL_CALL(draw_set_alpha, 1);
        // This colour serves both the outline and the label, so hovering lights up the two
        // together.
        VNL_CALL(draw_set_colour, hover ? VNL_ARG(0) : VNL_ARG(1));
        VNL_CALL(draw_rectangle, bx1, by1, bx2, by2, vnl::Bool(true));
        VNL_CALL(draw_text_transformed, (Num(bx1) + Num(bx2)) * 0.5, (Num(by1) + Num(by2)) * 0.5, label, bs, bs, 0);
    }
    VNL_LINE(34);
    // Leaves full alpha, the small font and top-left alignment for whatever is drawn next.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    return result;
}

}  // namespace popup
}  // namespace scr_game
