// obj_hud: the top strip's layout record (HudLayout of HudPlacements), its
// shift with the GUI offsets together with the build bar's and the camera
// buttons' records, the two tab rectangles, an icon with its number, and a
// sprite button with its press bounce.
#include "game/obj_hud/obj_hud.h"

namespace obj_hud::layout {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(lerp, "lerp");
VNL_BUILTIN(sin, "sin");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(scale);
VNL_VAR(wind_tab);
VNL_VAR(upgrade_tab);
VNL_VAR(bar);
VNL_VAR(upgrade_icon);
VNL_VAR(food_icon);
VNL_VAR(water_icon);
VNL_VAR(upgrade_button);
VNL_VAR(icon_gap);
VNL_VAR(length_x);
VNL_VAR(text_y);
VNL_VAR(side_scale);
VNL_VAR(length_scale);
VNL_VAR(unit_scale);
VNL_VAR(unit_gap);
VNL_VAR(points_x);
VNL_VAR(points_y);
VNL_VAR(points_scale);
VNL_VAR(wind_x);
VNL_VAR(wind_y);
VNL_VAR(wind_scale);
VNL_VAR(press_scale);
VNL_VAR(press_frames);
VNL_VAR(hud_ui);
VNL_VAR(hud_build);
VNL_VAR(hud_camnav);
VNL_VAR(hud_layout_ox);
VNL_VAR(hud_layout_by);
VNL_VAR(ui_ox);
VNL_VAR(ui_by);
VNL_VAR(left_x);
VNL_VAR(origin_x);
VNL_VAR(right_x);
VNL_VAR(circle_y);
VNL_VAR(bar_y);
VNL_VAR(cy);
VNL_VAR(slot_y);

constexpr double kWhite = 16777215;
constexpr int kSpriteTab = 149;

namespace {

vnl::Local Placement(CInstance* self, CInstance* other, double x, const vnl::Local& y, double scale) {
    return VNL_NEW(row_HudPlacement, x, y, scale);
}

// record.member += by
void Shift(const vnl::Local& record, const vnl::VariableRecord& member, const vnl::Local& by) {
    vnl::SetOn(record, member, vnl::Add(vnl::GetOn(record, member), by));
}

vnl::Local TabRect(CInstance* self, CInstance* other, const vnl::VariableRecord& tab) {
    const vnl::Local t = vnl::GetOn(vnl::Get(self, var_hud_ui), tab);
    const vnl::Local tx = vnl::GetOn(t, var_x), ty = vnl::GetOn(t, var_y), ts = vnl::GetOn(t, var_scale);
    return vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, tx, 0,
                    vnl::Add(tx, vnl::Mul(VNL_CALL(sprite_get_width, kSpriteTab), ts)),
                    vnl::Add(ty, vnl::Mul(VNL_CALL(sprite_get_height, kSpriteTab), ts)));
}

}  // namespace

// function HudPlacement(x, y, scale) constructor
VNL_CONSTRUCTOR(HudPlacement) {
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, var_scale, VNL_ARG(2));
    return result;
}

// function HudLayout(wind_tab_y, upgrade_tab_y, bar_x) constructor: the top
// strip in the 1920 x 1080 design area.
VNL_CONSTRUCTOR(HudLayout) {
    VNL_LINE(1);
    vnl::Set(self, var_wind_tab, Placement(self, other, 378.7, vnl::Value(VNL_ARG(0)), 1.2));
    vnl::Set(self, var_upgrade_tab, Placement(self, other, 1363.2, vnl::Value(VNL_ARG(1)), 1.2));
    vnl::Set(self, var_bar, VNL_NEW(row_HudPlacement, VNL_ARG(2), 0, 1.2));
    vnl::Set(self, var_upgrade_icon, Placement(self, other, 1408, 10.8, 0.4));
    vnl::Set(self, var_food_icon, Placement(self, other, 672, 10.8, 0.4));
    vnl::Set(self, var_water_icon, Placement(self, other, 1206, 10.8, 0.4));
    vnl::Set(self, var_upgrade_button, vnl::New(self, other, fn_NewVNLObject, text::row_HudPoint, 1744, 61.6));
    VNL_LINE(2);
    vnl::Set(self, var_icon_gap, 6);
    vnl::Set(self, var_length_x, 960);
    vnl::Set(self, var_text_y, 24);
    vnl::Set(self, var_side_scale, 0.5);
    vnl::Set(self, var_length_scale, 0.8);
    vnl::Set(self, var_unit_scale, 0.42);
    vnl::Set(self, var_unit_gap, 8);
    vnl::Set(self, var_points_x, 1442);
    vnl::Set(self, var_points_y, 24);
    vnl::Set(self, var_points_scale, 0.6);
    vnl::Set(self, var_wind_x, 464.5);
    vnl::Set(self, var_wind_y, 24);
    vnl::Set(self, var_wind_scale, 0.45);
    vnl::Set(self, var_press_scale, 0.88);
    vnl::Set(self, var_press_frames, 10);
    return result;
}

// hud_layout_apply(): shifts the three records by the change of ui_ox and
// ui_by since the last shift. The top strip stays centred (x by the change),
// the camera buttons keep to the bottom-right corner (x by twice the
// change, the right margin's change; y by the change of the bottom), the
// build bar to the bottom-left corner (y only).
VNL_SCRIPT(hud_layout_apply) {
    VNL_LINE(1);
    const vnl::Local ox = vnl::GetGlobal(var_ui_ox), by = vnl::GetGlobal(var_ui_by);
    const vnl::Local dx = vnl::Sub(ox, vnl::Get(self, var_hud_layout_ox));
    const vnl::Local dy = vnl::Sub(by, vnl::Get(self, var_hud_layout_by));
    VNL_LINE(2);
    if (vnl::Equal(dx, 0) && vnl::Equal(dy, 0)) VNL_EXIT;
    VNL_LINE(3);
    vnl::Set(self, var_hud_layout_ox, ox);
    vnl::Set(self, var_hud_layout_by, by);
    VNL_LINE(4);
    const vnl::Local u = vnl::Get(self, var_hud_ui);
    for (const vnl::VariableRecord* p : {&var_wind_tab, &var_upgrade_tab, &var_bar, &var_upgrade_icon, &var_food_icon,
                                         &var_water_icon, &var_upgrade_button}) {
        Shift(vnl::GetOn(u, *p), var_x, dx);
    }
    for (const vnl::VariableRecord* m : {&var_length_x, &var_points_x, &var_wind_x}) Shift(u, *m, dx);
    VNL_LINE(5);
    const vnl::Local nav = vnl::Get(self, var_hud_camnav);
    const vnl::Local dx2 = vnl::Mul(dx, 2);
    for (const vnl::VariableRecord* m : {&var_left_x, &var_origin_x, &var_right_x}) Shift(nav, *m, dx2);
    Shift(nav, var_y, dy);
    VNL_LINE(6);
    const vnl::Local b = vnl::Get(self, var_hud_build);
    for (const vnl::VariableRecord* m : {&var_circle_y, &var_bar_y, &var_cy, &var_slot_y}) Shift(b, *m, dy);
    return result;
}

// hud_points_tab_rect(), hud_wind_tab_rect(): the on-screen part of a tab,
// from the screen's top edge down.
VNL_SCRIPT(hud_points_tab_rect) {
    VNL_LINE(1);
    VNL_RETURN(TabRect(self, other, var_upgrade_tab));
}
VNL_SCRIPT(hud_wind_tab_rect) {
    VNL_LINE(1);
    VNL_RETURN(TabRect(self, other, var_wind_tab));
}

// hud_icon_number(sprite, cx, cy, scale, text, text_scale): icon, gap and
// text centred together on cx, each vertically on cy.
VNL_SCRIPT(hud_icon_number) {
    VNL_LINE(1);
    const vnl::Local spr = vnl::Value(VNL_ARG(0));
    const vnl::Local scale = vnl::Value(VNL_ARG(3));
    const vnl::Local gap = vnl::GetOn(vnl::Get(self, var_hud_ui), var_icon_gap);
    const vnl::Local iw = vnl::Mul(VNL_CALL(sprite_get_width, spr), scale);
    const vnl::Local ih = vnl::Mul(VNL_CALL(sprite_get_height, spr), scale);
    const vnl::Local tw = vnl::Mul(VNL_CALL(string_width, VNL_ARG(4)), VNL_ARG(5));
    VNL_LINE(2);
    const vnl::Local x = vnl::Sub(VNL_ARG(1), vnl::Mul(vnl::Add(vnl::Add(iw, gap), tw), 0.5));
    VNL_LINE(3);
    VNL_CALL(draw_sprite_ext, spr, 0, x, vnl::Sub(VNL_ARG(2), vnl::Mul(ih, 0.5)), scale, scale, 0, kWhite, 1);
    VNL_LINE(4);
    VNL_CALL(draw_set_halign, 0);
    VNL_LINE(5);
    vnl::CallScript(self, other, text::vnl_Script_hud_text, vnl::Add(vnl::Add(x, iw), gap), VNL_ARG(2), VNL_ARG(4),
                    VNL_ARG(5));
    return result;
}

// hud_draw_button(sprite, sprite_hover, x, y, hover, press): scaled about
// its centre by the bounce lerp(1, press_scale, sin(k pi)), k running from
// 0 at the click towards 1 as the countdown ends.
VNL_SCRIPT(hud_draw_button) {
    VNL_LINE(1);
    const vnl::Local spr = vnl::Truth(VNL_ARG(4)) ? vnl::Value(VNL_ARG(1)) : vnl::Value(VNL_ARG(0));
    VNL_LINE(2);
    const vnl::Local w = VNL_CALL(sprite_get_width, spr), h = VNL_CALL(sprite_get_height, spr);
    VNL_LINE(3);
    const vnl::Local u = vnl::Get(self, var_hud_ui);
    const vnl::Local press = vnl::Value(VNL_ARG(5));
    const vnl::Local k = vnl::Sub(1, vnl::Div(press, VNL_CALL(max, 1, vnl::GetOn(u, var_press_frames))));
    VNL_LINE(4);
    vnl::Local s = 1;
    if (vnl::Greater(press, 0)) s = VNL_CALL(lerp, 1, vnl::GetOn(u, var_press_scale), VNL_CALL(sin, vnl::Mul(k, vnl::kPi)));
    VNL_LINE(5);
    const vnl::Local inset = vnl::Sub(1, s);
    VNL_CALL(draw_sprite_ext, spr, 0, vnl::Add(VNL_ARG(2), vnl::Mul(vnl::Mul(w, 0.5), inset)),
             vnl::Add(VNL_ARG(3), vnl::Mul(vnl::Mul(h, 0.5), inset)), s, s, 0, kWhite, 1);
    return result;
}

}  // namespace obj_hud::layout
