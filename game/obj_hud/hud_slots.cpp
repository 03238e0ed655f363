// obj_hud: the save-slot screen: its title above the rows, then either the
// naming lines (the typed name with its blinking caret, the overwrite
// warning for an occupied slot, the hint) or the three slots' labels and the
// back row. All shadowed labels that fade with title_alpha; the resting
// state is put back.
#include "game/obj_hud/obj_hud.h"

#include <vector>

#include "game/scr_locale/scr_locale.h"
#include "game/scr_locale/scr_locale_fonts.h"

namespace obj_hud::slots {

// Draws the slot screen from three instance variables: the mode, the list of metas and the index
// of the slot being named. SlotScreen first settles whether a name is being typed, because that
// changes the title and gathers the lines, and only then draws the title and the lines or rows
// under it. NamedMeta decides in both branches whether a slot is occupied. Each text is measured
// by hud_fit and drawn by ShadowLabel, and both depend on the font and the centred alignment set
// at the start.
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(is_undefined, "is_undefined");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(string, "string");
VNL_VAR(hud_slot_mode);
VNL_VAR(hud_slot_naming);
VNL_VAR(hud_slot_metas);
VNL_VAR(hud_slot_hover);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_deep);
VNL_VAR(hud_color_bad);
VNL_VAR(hud_color_gold);
VNL_VAR(keyboard_string);
VNL_VAR(current_time);
VNL_VAR(name);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(new_mode, "new");
VNL_STRING(load_mode, "load");
VNL_STRING(name, "name");
VNL_STRING(space, " ");
VNL_STRING(caret_on, "_");
VNL_STRING(caret_off, " ");
VNL_STRING(slot_title_new, "slot_title_new");
VNL_STRING(slot_title_load, "slot_title_load");
VNL_STRING(slot_name_prompt, "slot_name_prompt");
VNL_STRING(slot_overwrites, "slot_overwrites");
VNL_STRING(slot_name_hint, "slot_name_hint");
VNL_STRING(slot_back, "slot_back");

namespace {

vnl::Local Loc(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}

// The meta of slot i when it names a game: a struct with a defined name.
// Anything else in the list (an empty slot, a hand-edited meta file that
// read as a number or an array, a missing entry) is an empty slot, as for
// hud_slot_label.
vnl::Local NamedMeta(CInstance* self, CInstance* other, const RValue& metas, double i) {
    // The array test comes first so that array_length is not asked about anything else. The range
    // is written as a negated "inside" test, which also turns away a NaN index, since both
    // comparisons are then false. With three entries, index 3 gives undefined.
    if (!vnl::Truth(VNL_CALL(is_array, metas)) || !(i >= 0 && i < vnl::Real(VNL_CALL(array_length, metas)))) return {};
    vnl::Local m = vnl::Item(metas, i);
    // Each test guards the next: the member is looked for only in a struct, and its value is read
    // only once it is known to exist.
    if (!vnl::Truth(VNL_CALL(is_struct, m)) || !vnl::Truth(VNL_CALL(variable_struct_exists, m, str_name)) ||
        vnl::Truth(VNL_CALL(is_undefined, vnl::GetOn(m, var_name)))) {
        return {};
    }
    return m;
}

// One row of the naming view. The scale starts as the largest one wanted and may shrink when the
// text is fitted to its row.
struct Line {
    vnl::Local text, colour;
    double scale;
};

}  // namespace

void SlotScreen(CInstance* self, CInstance* other, const PassValues& pass) {
    CallStackScope frame("obj_hud slot screen", 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::fonts::vnl_Script_ui_font));
    // ShadowLabel is handed centre points and sets no alignment of its own, so centre and middle
    // must hold for the whole screen.
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
    const vnl::Local r0 = vnl::CallScript(self, other, menus::vnl_Script_hud_slot_button_rect, 0);
    // The middle of the first row, used for the title and the naming lines; the slot rows further
    // down each work out their own.
    const vnl::Local cx = vnl::Mul(vnl::Add(vnl::GetOn(r0, var_x1), vnl::GetOn(r0, var_x2)), 0.5);
    const vnl::Local mode = vnl::Get(self, var_hud_slot_mode);
    const vnl::Local metas = vnl::Get(self, var_hud_slot_metas);
    const vnl::Local naming = vnl::Get(self, var_hud_slot_naming);
    // Every mode other than "new" gets the loading title, and typing replaces either one below.
    vnl::Local title = Loc(self, other, vnl::Equal(mode, str_new_mode) ? str_slot_title_new : str_slot_title_load);

    // Zero or more is the slot being named; a negative value means a slot is still being chosen.
    const bool typing = vnl::GreaterEqual(naming, 0);
    std::vector<Line> lines;
    if (typing) {
        const vnl::Local now = vnl::GetBuiltin(self, var_current_time);
        // current_time counts milliseconds, so the caret changes every half second: 1200 gives 2,
        // even and shown; 1700 gives 3, odd and hidden.
        const bool on = vnl::Equal(vnl::Mod(vnl::IntDiv(now, 500), 2), 0);
        title = Loc(self, other, str_slot_name_prompt);
        // In the off phase a space stands in for the underscore. With nothing there, the centred
        // name would jump sideways by half the caret's width at each blink.
        lines.push_back({vnl::Add(VNL_CALL(string, vnl::GetBuiltin(self, var_keyboard_string)), on ? str_caret_on : str_caret_off),
                         vnl::Get(self, var_hud_color_ink), 1});
        // This decides how many lines there are: two for an empty slot, three for an occupied one,
        // where the warning pushes the hint from the second row to the third.
        const vnl::Local meta = NamedMeta(self, other, metas, vnl::Real(naming));
        if (!vnl::Truth(VNL_CALL(is_undefined, meta))) {
            const vnl::Local warning = vnl::Add(Loc(self, other, str_slot_overwrites), str_space);
            lines.push_back({vnl::Add(warning, VNL_CALL(string, vnl::GetOn(meta, var_name))),
                             vnl::Get(self, var_hud_color_bad), 0.6});
        }
        lines.push_back({Loc(self, other, str_slot_name_hint), vnl::Get(self, var_hud_color_dim), 0.6});
    }

    // Fitted only now because typing may have changed the title. With gw = 1280 the limit is 1200:
    // a title measuring 2000 would take 1600 at 0.8, so it drops to 0.6. The final 0 switches the
    // height limit off.
    const vnl::Local titleScale = vnl::CallScript(self, other, text::vnl_Script_hud_fit, title, 0.8, vnl::Sub(pass.gw, 80), 0);
    text::ShadowLabel(self, other, cx, vnl::Sub(vnl::GetOn(r0, var_y1), 40), title, titleScale,
                      vnl::Get(self, var_hud_color_gold));

    if (typing) {
        for (size_t i = 0; i < lines.size(); ++i) {
            // The naming lines borrow the slots' rectangles, line i being centred in the height of
            // row i.
            const vnl::Local r = vnl::CallScript(self, other, menus::vnl_Script_hud_slot_button_rect, int(i));
            const vnl::Local ly = vnl::Mul(vnl::Add(vnl::GetOn(r, var_y1), vnl::GetOn(r, var_y2)), 0.5);
            const vnl::Local scale = vnl::CallScript(self, other, text::vnl_Script_hud_fit, lines[i].text, lines[i].scale,
                                                     vnl::Sub(vnl::Sub(vnl::GetOn(r, var_x2), vnl::GetOn(r, var_x1)), 24), 0);
            lines[i].scale = vnl::Real(scale);
            text::ShadowLabel(self, other, cx, ly, lines[i].text, scale, lines[i].colour);
        }
    } else {
        const vnl::Local hover = vnl::Get(self, var_hud_slot_hover);
        const bool loading = vnl::Equal(mode, str_load_mode);
        // Rows 0 to 2 are the slots and row 3 is the way back.
        for (int i = 0; i < 4; ++i) {
            const vnl::Local r = vnl::CallScript(self, other, menus::vnl_Script_hud_slot_button_rect, i);
            const vnl::Local x1 = vnl::GetOn(r, var_x1), y1 = vnl::GetOn(r, var_y1);
            const vnl::Local x2 = vnl::GetOn(r, var_x2), y2 = vnl::GetOn(r, var_y2);
            const vnl::Local label = i == 3 ? Loc(self, other, str_slot_back)
                                            : vnl::CallScript(self, other, menus::vnl_Script_hud_slot_label, i);
            // Without the i < 3 test the back row could count as an empty slot, as index 3 lies
            // past the end of a three-entry list, and would take the deep colour when loading.
            const bool empty = i < 3 && vnl::Truth(VNL_CALL(is_undefined, NamedMeta(self, other, metas, i)));
            vnl::Local colour = vnl::Equal(hover, i) ? vnl::Get(self, var_hud_color_ink) : vnl::Get(self, var_hud_color_dim);
            // Set after the hover colour so that it wins: when loading, an empty slot does not
            // light up under the pointer. In the other modes empty slots react like the rest.
            if (empty && loading) colour = vnl::Get(self, var_hud_color_deep);
            // Here the height counts as well. In a row of 400 by 40, a label measuring 500 by 60
            // passes the width at 0.7 (350 against 376) but would be 42 high, so it ends at 40 /
            // 60, about 0.67.
            const vnl::Local scale = vnl::CallScript(self, other, text::vnl_Script_hud_fit, label, 0.7,
                                                     vnl::Sub(vnl::Sub(x2, x1), 24), vnl::Sub(y2, y1));
            text::ShadowLabel(self, other, vnl::Mul(vnl::Add(x1, x2), 0.5), vnl::Mul(vnl::Add(y1, y2), 0.5), label, scale,
                              colour);
        }
    }
    // ShadowLabel leaves the drawing alpha at title_alpha, so a half-faded screen would otherwise
    // fade whatever is drawn next.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::fonts::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
}

}  // namespace obj_hud::slots
