// obj_hud: the title screen's two pages: the credits (two columns of
// headings and names under the surface line, and a back label) and the
// title menu (five text buttons). Both are shadowed labels that fade with
// title_alpha; no boxes are drawn. Each puts the resting state back.
#include "game/obj_hud/obj_hud.h"

#include <algorithm>

#include "game/scr_locale/scr_locale.h"
#include "game/scr_locale/scr_locale_fonts.h"

namespace obj_hud::title {

VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_VAR(hud_credits_columns);
VNL_VAR(hud_credits_back_hover);
VNL_VAR(hud_title_items);
VNL_VAR(hud_title_hover);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_deep);
VNL_VAR(hud_color_gold);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(slot_back, "slot_back");
VNL_STRING(title_prefix, "title_");

namespace {

vnl::Local Loc(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}

// The length of a value that should be an array; 0 for anything else.
double Length(CInstance* self, CInstance* other, const RValue& v) {
    return vnl::Truth(VNL_CALL(is_array, v)) ? vnl::Real(VNL_CALL(array_length, v)) : 0;
}

void Begin(CInstance* self, CInstance* other) {
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::fonts::vnl_Script_ui_font));
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
}

void Rest(CInstance* self, CInstance* other) {
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::fonts::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
}

}  // namespace

// Each column from the credits' top: a heading (localised, gold, 0.8) and
// its names (as they are, ink, 0.6), fitted to 560 px; 52 px after the
// heading, 40 after each name and 28 more after the section.
void Credits(CInstance* self, CInstance* other, const PassValues& pass) {
    CallStackScope frame("obj_hud credits", 1);
    Begin(self, other);
    const vnl::Local top = vnl::CallScript(self, other, menus::vnl_Script_hud_credits_top);
    const vnl::Local columns = vnl::Get(self, var_hud_credits_columns);
    const vnl::Local gold = vnl::Get(self, var_hud_color_gold), ink = vnl::Get(self, var_hud_color_ink);
    const double nColumns = std::min(2.0, Length(self, other, columns));
    for (int c = 0; c < nColumns; ++c) {
        const vnl::Local cx = vnl::Add(vnl::Mul(pass.gw, 0.5), c == 0 ? -300 : 300);
        const vnl::Local column = vnl::Item(columns, c);
        vnl::Local y = vnl::Value(top);
        const double nSections = Length(self, other, column);
        for (int s = 0; s < nSections; ++s) {
            const vnl::Local section = vnl::Item(column, s);
            if (Length(self, other, section) < 2) continue;
            const vnl::Local heading = Loc(self, other, vnl::Item(section, 0));
            const vnl::Local names = vnl::Item(section, 1);
            const double nNames = Length(self, other, names);
            for (int k = 0; k <= nNames; ++k) {
                const vnl::Local line = k == 0 ? vnl::Value(heading) : vnl::Item(names, k - 1);
                const vnl::Local scale = vnl::CallScript(self, other, text::vnl_Script_hud_fit, line, k == 0 ? 0.8 : 0.6,
                                                         560, 0);
                text::ShadowLabel(self, other, cx, y, line, scale, k == 0 ? gold : ink);
                vnl::AddTo(y, k == 0 ? 52 : 40);
            }
            vnl::AddTo(y, 28);
        }
    }
    const vnl::Local r = vnl::CallScript(self, other, menus::vnl_Script_hud_credits_back_rect);
    text::ShadowLabel(self, other, vnl::Mul(vnl::Add(vnl::GetOn(r, var_x1), vnl::GetOn(r, var_x2)), 0.5),
                      vnl::Mul(vnl::Add(vnl::GetOn(r, var_y1), vnl::GetOn(r, var_y2)), 0.5), Loc(self, other, str_slot_back),
                      vnl::Local(0.7),
                      vnl::Truth(vnl::Get(self, var_hud_credits_back_hover)) ? ink : vnl::Get(self, var_hud_color_dim));
    Rest(self, other);
}

// The five items: "title_" + id localised, fitted to the button less 24 px
// and to its height; ink when hovered, dim otherwise, deep when disabled.
void TitleMenu(CInstance* self, CInstance* other, const PassValues&) {
    CallStackScope frame("obj_hud title menu", 1);
    Begin(self, other);
    const vnl::Local items = vnl::Get(self, var_hud_title_items);
    const vnl::Local hover = vnl::Get(self, var_hud_title_hover);
    const double n = Length(self, other, items);
    for (int i = 0; i < n; ++i) {
        const vnl::Local r = vnl::CallScript(self, other, menus::vnl_Script_hud_title_button_rect, i);
        const vnl::Local x1 = vnl::GetOn(r, var_x1), y1 = vnl::GetOn(r, var_y1);
        const vnl::Local x2 = vnl::GetOn(r, var_x2), y2 = vnl::GetOn(r, var_y2);
        const vnl::Local label = Loc(self, other, vnl::Add(str_title_prefix, vnl::Item(items, i)));
        const vnl::Local scale = vnl::CallScript(self, other, text::vnl_Script_hud_fit, label, 1,
                                                 vnl::Sub(vnl::Sub(x2, x1), 24), vnl::Sub(y2, y1));
        vnl::Local colour;
        if (vnl::Truth(vnl::CallScript(self, other, menus::vnl_Script_hud_title_item_disabled, i))) {
            colour = vnl::Get(self, var_hud_color_deep);
        } else if (vnl::Equal(hover, i)) {
            colour = vnl::Get(self, var_hud_color_ink);
        } else {
            colour = vnl::Get(self, var_hud_color_dim);
        }
        text::ShadowLabel(self, other, vnl::Mul(vnl::Add(x1, x2), 0.5), vnl::Mul(vnl::Add(y1, y2), 0.5), label, scale,
                          colour);
    }
    Rest(self, other);
}

}  // namespace obj_hud::title
