// scr_logo: the logo generator's unit: its records, the numeric helpers its
// files share, the global code that binds the 29 operations to globals of
// their names, the screen's state and steps, and the unit's list.
#include <cmath>

#include "game/scr_logo/scr_logo_internal.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_logo {

// Runs the logo screen as a small state machine kept in the logo_ globals, which logo_init has to
// set before the other scripts read them. In the type phase logo_step copies the keyboard buffer
// into logo_text until Enter is pressed with a letter present; logo_grow_start then builds a model
// from text and seed and enters the grow phase. From there logo_step moves logo_progress up to the
// model's duration, while logo_reroll builds again with the next seed and logo_edit returns to
// typing. The numeric helpers wrap runner calls so that they give plain C++ numbers.
VNL_UNIT();

// The name lists are macros that take another macro and apply it to their entries, so a name added
// to a list gets its declaration here without further edits.
#define SCR_LOGO_DEFINE_FN(id, name) VNL_BUILTIN(id, name);
#define SCR_LOGO_DEFINE_VAR(id) VNL_VAR(id);
SCR_LOGO_BUILTINS(SCR_LOGO_DEFINE_FN)
SCR_LOGO_MEMBERS(SCR_LOGO_DEFINE_VAR)
SCR_LOGO_GLOBALS(SCR_LOGO_DEFINE_VAR)
#undef SCR_LOGO_DEFINE_FN
#undef SCR_LOGO_DEFINE_VAR

namespace num {

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
// Anything but an array, undefined included, has length 0, so a loop over it does not run.
int64_t Length(CInstance* self, CInstance* other, const RValue& array) {
    if (RValue_Kind(&array) != VALUE_ARRAY) return 0;
    return int64_t(vnl::Real(VNL_CALL(array_length, array)));
}
double Dir(CInstance* self, CInstance* other, double ax, double ay, double bx, double by) {
    return vnl::Real(VNL_CALL(point_direction, ax, ay, bx, by));
}
double Dist(CInstance* self, CInstance* other, double ax, double ay, double bx, double by) {
    return vnl::Real(VNL_CALL(point_distance, ax, ay, bx, by));
}
double LenX(CInstance* self, CInstance* other, double len, double dir) {
    return vnl::Real(VNL_CALL(lengthdir_x, len, dir));
}
double LenY(CInstance* self, CInstance* other, double len, double dir) {
    return vnl::Real(VNL_CALL(lengthdir_y, len, dir));
}
// The result is the signed turn from b to a, folded into -180 to 180: a = 10 and b = 350 give 20,
// not -340.
double AngleDiff(CInstance* self, CInstance* other, double a, double b) {
    return vnl::Real(VNL_CALL(angle_difference, a, b));
}
// Degrees go in, and the sign is the mathematical one: Dsin(90) is 1, while LenY(1, 90) is -1
// because the runner's y axis points down. The two cannot be swapped freely.
double Dsin(double deg) { return std::sin(deg * (vnl::kPi / 180.0)); }
double Dcos(double deg) { return std::cos(deg * (vnl::kPi / 180.0)); }
double Coord(const RValue& points, int64_t i, int j) {
    const vnl::Local p = vnl::Item(points, double(i));
    return vnl::Real(vnl::Item(p, j));
}
vnl::Local Point(CInstance* self, double x, double y) { return vnl::Array(self, x, y); }
void Push(CInstance* self, CInstance* other, const RValue& array, const RValue& value) {
    VNL_CALL(array_push, array, value);
}

}  // namespace num

namespace screen {

VNL_STRING(type, "type");
VNL_STRING(grow, "grow");
VNL_STRING(empty, "");
VNL_STRING(space, " ");
VNL_STRING(grow_frames, "logo_grow_frames");

bool Phase(const vnl::ConstString& phase) { return vnl::Equal(vnl::GetGlobal(var_logo_phase), phase); }

}  // namespace screen


// logo_init(): the globals in the table's order, the glyph table last.
VNL_SCRIPT(logo_init) {
    VNL_LINE(1);
    vnl::SetGlobal(var_logo_open, false);
    vnl::SetGlobal(var_logo_phase, screen::str_type);
    vnl::SetGlobal(var_logo_text, screen::str_empty);
    vnl::SetGlobal(var_logo_seed, 1);
    vnl::SetGlobal(var_logo_progress, 0);
    vnl::SetGlobal(var_logo_model, vnl::Local());
    vnl::SetGlobal(var_logo_surface, -1);
    vnl::SetGlobal(var_logo_glyphs, LogoGlyphTable(self, other));
    return result;
}

VNL_SCRIPT(logo_drop_surface) {
    VNL_LINE(1);
    const vnl::Local surf = vnl::GetGlobal(var_logo_surface);
    // The runner can discard surfaces by itself, so existence is tested before freeing. The -1
    // stored afterwards makes a second call harmless.
    if (vnl::Truth(VNL_CALL(surface_exists, surf))) VNL_CALL(surface_free, surf);
    vnl::SetGlobal(var_logo_surface, -1);
    return result;
}

VNL_SCRIPT(logo_open) {
    VNL_LINE(1);
    VNL_CALL_SCRIPT(logo_drop_surface);
    vnl::SetGlobal(var_logo_open, true);
    vnl::SetGlobal(var_logo_phase, screen::str_type);
    // logo_read_typing overwrites logo_text from this buffer, so without the copy the earlier text
    // would be lost on the next step.
    vnl::SetBuiltin(self, var_keyboard_string, vnl::GetGlobal(var_logo_text));
    return result;
}

// logo_read_typing(): keyboard_string upper-cased, A-Z and space kept, the
// first 18 of them, written back into both the buffer and logo_text.
VNL_SCRIPT(logo_read_typing) {
    VNL_LINE(1);
    const vnl::Local raw = VNL_CALL(string_upper, vnl::GetBuiltin(self, var_keyboard_string));
    vnl::Local out = vnl::Value(screen::str_empty);
    const double n = vnl::Real(VNL_CALL(string_length, raw));
    VNL_LINE(3);
    for (double i = 1; i <= n; i += 1) {
        const vnl::Local c = VNL_CALL(string_char_at, raw, i);
        const double o = vnl::Real(VNL_CALL(ord, c));
        if ((o >= 65 && o <= 90) || o == 32) vnl::AddTo(out, c);
    }
    VNL_LINE(4);
    // The cut comes after the filter, so dropped characters do not use up the limit: 20 typed
    // characters with 3 digits among them keep 17.
    if (vnl::Real(VNL_CALL(string_length, out)) > 18) out = VNL_CALL(string_copy, out, 1, 18);
    VNL_LINE(5);
    // Without writing back, rejected characters would stay in the buffer, and backspace would
    // first have to remove letters that are not shown.
    vnl::SetBuiltin(self, var_keyboard_string, out);
    vnl::SetGlobal(var_logo_text, out);
    return result;
}

VNL_SCRIPT(logo_has_letters) {
    VNL_LINE(1);
    const vnl::Local bare = VNL_CALL(string_replace_all, vnl::GetGlobal(var_logo_text), screen::str_space, screen::str_empty);
    VNL_RETURN(vnl::Bool(vnl::Real(VNL_CALL(string_length, bare)) > 0));
}

VNL_SCRIPT(logo_grow_start) {
    VNL_LINE(1);
    VNL_CALL_SCRIPT(logo_drop_surface);
    VNL_LINE(2);
    const vnl::Local text = vnl::GetGlobal(var_logo_text);
    // The same text and logo_seed give the same sum. With logo_seed 3 and a text seed of 500 the
    // build gets 503, and 504 after a reroll.
    const vnl::Local seed = vnl::Add(vnl::GetGlobal(var_logo_seed), VNL_CALL_SCRIPT(logo_text_seed, text));
    vnl::SetGlobal(var_logo_model, VNL_CALL_SCRIPT(logo_build, text, seed));
    VNL_LINE(3);
    // Without letters the phase and progress stay as they were, though the model has already been
    // replaced.
    if (num::Member(vnl::GetGlobal(var_logo_model), var_letters) == 0) VNL_EXIT;
    VNL_LINE(4);
    vnl::SetGlobal(var_logo_phase, screen::str_grow);
    vnl::SetGlobal(var_logo_progress, 0);
    return result;
}

VNL_SCRIPT(logo_reroll) {
    VNL_LINE(1);
    vnl::SetGlobal(var_logo_seed, vnl::Add(vnl::GetGlobal(var_logo_seed), 1));
    VNL_CALL_SCRIPT(logo_grow_start);
    return result;
}

VNL_SCRIPT(logo_edit) {
    VNL_LINE(1);
    VNL_CALL_SCRIPT(logo_drop_surface);
    vnl::SetGlobal(var_logo_phase, screen::str_type);
    vnl::SetBuiltin(self, var_keyboard_string, vnl::GetGlobal(var_logo_text));
    return result;
}

VNL_SCRIPT(logo_step) {
    VNL_LINE(1);
    if (screen::Phase(screen::str_type)) {
        VNL_CALL_SCRIPT(logo_read_typing);
        // Typing is read first, so the letter test sees this step's input. The step that starts
        // the growth does not advance it.
        if (vnl::Truth(VNL_CALL(keyboard_check_pressed, 13)) && vnl::Truth(VNL_CALL_SCRIPT(logo_has_letters))) {
            VNL_CALL_SCRIPT(logo_grow_start);
        }
        VNL_EXIT;
    }
    VNL_LINE(2);
    const vnl::Local model = vnl::GetGlobal(var_logo_model);
    // Before the first build the model is undefined, and a duration of 1 stands in. The lower
    // limit of one frame keeps the division below from dividing by 0.
    const double dur = RValue_Kind(&model) == VALUE_UNDEFINED ? 1.0 : num::Member(model, var_duration);
    const double frames = std::max(1.0, num::Vis(self, other, screen::str_grow_frames));
    const double p = vnl::Real(vnl::GetGlobal(var_logo_progress));
    // Equal steps summed in floating point can end a hair below the
    // duration: a sum within the scripts' tolerance of it is the duration.
    const double next = p + dur / frames;
    // Further steps stay at the end value. With duration 1 and 10 frames, ten steps sum to
    // 0.9999999999999999, which is stored as 1.
    vnl::SetGlobal(var_logo_progress, num::Ge(next, dur) ? dur : next);
    return result;
}

namespace bindings {
#define SCR_LOGO_BIND_VAR(name) VNL_VAR(name);
SCR_LOGO_OPERATIONS(SCR_LOGO_BIND_VAR)
#undef SCR_LOGO_BIND_VAR

// The global code: each operation bound to the global of its name.
VNL_GLOBAL_SCRIPT(scr_logo) {
    VNL_LINE(1);
// The same list drives the variables, these bindings and the script rows, so an operation added to
// it appears in all three.
#define SCR_LOGO_BIND(name) vnl::SetGlobal(var_##name, vnl::Method(self, ::scr_logo::vnl_Script_##name));
    SCR_LOGO_OPERATIONS(SCR_LOGO_BIND)
#undef SCR_LOGO_BIND
    return result;
}
}  // namespace bindings

#define SCR_LOGO_ROW(name) ::vnl::ScriptRow<false, false>("vnl_Script_" #name, vnl_Script_##name, &row_##name),
#define SCR_LOGO_RECORD_ROW(name) ::vnl::ScriptRow<true, true>("vnl_Script_" #name, vnl_Script_##name, &row_##name),
VNL_SCRIPT_ROWS(scr_logo,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_logo", bindings::vnl_GlobalScript_scr_logo,
                                       &bindings::row_scr_logo),
                SCR_LOGO_OPERATIONS(SCR_LOGO_ROW) SCR_LOGO_RECORDS(SCR_LOGO_RECORD_ROW));
#undef SCR_LOGO_ROW
#undef SCR_LOGO_RECORD_ROW

}  // namespace scr_logo
