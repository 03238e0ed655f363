// obj_hud: the draw pass's build menu section: the placement ghost (one
// tinted cell of the carried kind at the tested world point), the bar that
// eases out from under the build button, its slots of unlocked kinds with
// their food and water prices once it is fully out, the build button and
// the camera widget. It only draws.
#include <algorithm>
#include <cmath>

#include "game/obj_hud/hud_tree.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_world/scr_world_chunks.h"

namespace obj_hud::build_draw {

// Draws the build menu from state kept on the HUD instance, with DrawBuildMenu as the entry. Only
// the ghost is placed in world coordinates, less the camera's position; the bar, slots and button
// take their places from the hud_build layout. The slide value becomes one eased x offset that the
// bar and its contents share. The order of the calls decides what covers what, and Slot relies on
// the font and vertical alignment that DrawBuildMenu sets before it.
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(draw_sprite_part, "draw_sprite_part");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(string, "string");
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_VAR(hud_build);
VNL_VAR(hud_place_type);
VNL_VAR(hud_place_at);
VNL_VAR(hud_build_slide);
VNL_VAR(hud_build_hover);
VNL_VAR(hud_build_btn_hover);
VNL_VAR(hud_build_btn_press);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_bad);
VNL_VAR(food);
VNL_VAR(circle_x);
VNL_VAR(circle_y);
VNL_VAR(cx);
VNL_VAR(bar_x);
VNL_VAR(bar_y);
VNL_VAR(bar_right);
VNL_VAR(slot_x0);
VNL_VAR(slot_y);
VNL_VAR(icon);
VNL_VAR(price_gap);
VNL_VAR(bite_size);
VNL_VAR(price_scale);
VNL_VAR(price_line);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(ok);
VNL_STRING(face, "face");
VNL_STRING(build_none, "build_none");
VNL_STRING(build_consumptor_icon_scale, "build_consumptor_icon_scale");

constexpr int kObjForestController = 0;
constexpr int kSprFood = 0, kSprBar = 70, kSprButton = 81, kSprButtonHover = 82, kSprWater = 158;
constexpr int kTypeConsumptor = 7;
// All three colour bytes at 255, which leaves a sprite's own colours unchanged.
constexpr double kWhite = 16777215;
// The placement tints (red, green, blue): allowed 120, 230, 120; refused 235, 90, 80.
constexpr double kTintAllowed = 120 + 230 * 256 + 120 * 65536, kTintRefused = 235 + 90 * 256 + 80 * 65536;

namespace {

// Reads one member of a struct as a double, for plain C++ arithmetic.
double Num(const RValue& record, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(record, v)); }

// Cuts a single cell out of the kind's sheet and draws it at the tested point, tinted by that
// point's ok flag.
void Ghost(CInstance* self, CInstance* other, double cvx, double cvy) {
    const vnl::Local type = vnl::Get(self, var_hud_place_type);
    const vnl::Local at = vnl::Get(self, var_hud_place_at);
    // Both a kind and a tested point are needed. hud_build_close sets them to -1 and undefined,
    // which ends the ghost.
    if (!vnl::GreaterEqual(type, 0) || RValue_Kind(&at) == VALUE_UNDEFINED) return;
    const vnl::Local sheet = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_sprite, type);
    const vnl::Local cw = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_cell_width, sheet);
    const double tint = vnl::Truth(vnl::GetOn(at, var_ok)) ? kTintAllowed : kTintRefused;
    // Kinds other than kTypeConsumptor show cell 0 of their sheet.
    vnl::Local variant = 0;
    if (vnl::Equal(type, kTypeConsumptor)) {
        // Read by name because face may be absent: variable_struct_get then gives undefined, and
        // the next line falls back to 1.
        vnl::Local f = VNL_CALL(variable_struct_get, at, str_face);
        if (vnl::IsNullish(f)) f = 1;
        variant = vnl::CallScript(self, other, scr_life::vnl_Script_consumptor_variant, f);
    }
    const vnl::Local left = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_cell_left, sheet, variant);
    // Drawing a part of a sprite ignores its origin, so the offsets are taken off by hand. With x
    // 500, camera 300 and an x offset of 40 the cell's left edge lands at 160.
    VNL_CALL(draw_sprite_part_ext, sheet, 0, left, 0, cw, VNL_CALL(sprite_get_height, sheet),
             Num(at, var_x) - cvx - vnl::Real(VNL_CALL(sprite_get_xoffset, sheet)),
             Num(at, var_y) - cvy - vnl::Real(VNL_CALL(sprite_get_yoffset, sheet)), 1, 1, tint, 0.75);
}

// Draws one kind's glow, icon and prices around the slot's centre. With slot_x0 240, a step of 125
// and no offset, slot 2 is centred at x = 490.
void Slot(CInstance* self, CInstance* other, const vnl::Local& b, int32_t i, const vnl::Local& t, double step, double off) {
    const double slotY = Num(b, var_slot_y), iconSize = Num(b, var_icon), bite = Num(b, var_bite_size);
    const double sx = Num(b, var_slot_x0) + i * step + off;
    const vnl::Local cost = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_cost, t);
    const vnl::Local water = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_water_cost, t);
    // The overall answer sets the icon's opacity and the glow's colour; food and water are also
    // tested separately, so each price line shows its own shortage.
    const bool affordable = vnl::Truth(vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_affordable, t));
    const bool foodOk = vnl::GreaterEqual(vnl::GetGlobal(var_food), cost);
    const bool hasWater = vnl::Greater(water, 0);
    // Two price lines are centred on the slot together: with slot_y 925 and price_line 26, food
    // sits at 912 and water at 938. A lone food price stays at 925.
    const double py = hasWater ? slotY - Num(b, var_price_line) * 0.5 : slotY;
    const vnl::Local good = vnl::Get(self, var_hud_color_good), bad = vnl::Get(self, var_hud_color_bad);
    const vnl::Local ink = vnl::Get(self, var_hud_color_ink);
    // Drawn before the icon so that the glow lies beneath it.
    if (vnl::Equal(vnl::Get(self, var_hud_build_hover), i)) {
        vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_glow, sx, slotY, iconSize * 0.5,
                        affordable ? good : bad, 0.35);
    }
    double size = iconSize;
    // Only the icon is rescaled; the glow and the price column keep using iconSize, so they stay
    // in line with the other slots.
    if (vnl::Equal(t, kTypeConsumptor)) size *= tree::Vis(self, other, str_build_consumptor_icon_scale);
    vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_icon,
                    vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_sprite, t), sx, slotY, size,
                    affordable ? 1 : 0.45, true, false);
    const double px = sx + iconSize * 0.5 + Num(b, var_price_gap);
    // Scales the food sprite to bite_size in width: 22 over a 44 px sprite gives 0.5. The floor of
    // 1 prevents a division by zero.
    const double fs = bite / std::max(1.0, vnl::Real(VNL_CALL(sprite_get_width, kSprFood)));
    // Half the scaled height is taken off to centre the bite on py, which counts on the sprite's
    // origin being at its top left.
    VNL_CALL(draw_sprite_ext, kSprFood, 0, px, py - vnl::Real(VNL_CALL(sprite_get_height, kSprFood)) * fs * 0.5, fs, fs, 0,
             kWhite, foodOk ? 1 : 0.5);
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_colour, foodOk ? ink : bad);
    const vnl::Local scale = vnl::GetOn(b, var_price_scale);
    vnl::CallScript(self, other, text::vnl_Script_hud_text, px + bite + 4, py, VNL_CALL(string, cost), scale);
    // A kind without a water cost ends here, with just its food line.
    if (!hasWater) return;
    const bool waterOk = vnl::GreaterEqual(vnl::CallScript(self, other, scr_world::vnl_Script_water_total), water);
    const double wy = py + Num(b, var_price_line);
    const double ww = vnl::Real(VNL_CALL(sprite_get_width, kSprWater)), wh = vnl::Real(VNL_CALL(sprite_get_height, kSprWater));
    const double ws = bite / std::max(1.0, ww);
    // Unlike the food bite, this allows for the sprite's origin, so its middle lands at px + bite
    // / 2. At width 40, x offset 10 and scale 0.5 the shift is (10 - 20) * 0.5 = -5.
    VNL_CALL(draw_sprite_ext, kSprWater, 0,
             px + bite * 0.5 + (vnl::Real(VNL_CALL(sprite_get_xoffset, kSprWater)) - ww * 0.5) * ws,
             wy + (vnl::Real(VNL_CALL(sprite_get_yoffset, kSprWater)) - wh * 0.5) * ws, ws, ws, 0, kWhite,
             waterOk ? 1 : 0.5);
    VNL_CALL(draw_set_colour, waterOk ? ink : bad);
    vnl::CallScript(self, other, text::vnl_Script_hud_text, px + bite + 4, wy, VNL_CALL(string, water), scale);
}

}  // namespace

}  // namespace obj_hud::build_draw

namespace obj_hud::tree {

// Must run with the HUD instance as self, since the state is read from it. The ghost comes first,
// so the menu covers it where they overlap.
void DrawBuildMenu(CInstance* self, CInstance* other) {
    using namespace build_draw;
    CallStackScope frame("obj_hud build menu", 1);
    VNL_LINE(1);
    // Without a forest controller the camera counts as being at 0, 0.
    double cvx = 0, cvy = 0;
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForestController))) {
        cvx = vnl::Real(vnl::GetOn(kObjForestController, var_camera_view_x));
        cvy = vnl::Real(vnl::GetOn(kObjForestController, var_camera_view_y));
    }
    VNL_LINE(2);
    Ghost(self, other, cvx, cvy);
    VNL_LINE(3);
    const vnl::Local b = vnl::Get(self, var_hud_build);
    const vnl::Local slide = vnl::Get(self, var_hud_build_slide);
    if (vnl::Greater(slide, 0)) {
        const double sl = vnl::Real(slide);
        // A cubic ease-out, fast at first and slow at the end: slide 0.5 already gives e = 0.875.
        // With bar_right 1269 and cx 126 the offset is then -1143 * 0.125, about -143, and it
        // reaches 0 at slide 1.
        const double e = 1 - std::pow(1 - sl, 3);
        const double off = -(Num(b, var_bar_right) - Num(b, var_cx)) * (1 - e);
        vnl::Local types = vnl::CallScript(self, other, build::vnl_Script_hud_build_types);
        VNL_LINE(4);
        const double bx = Num(b, var_bar_x) + off;
        // The part of the bar left of the button's centre is cut away, so the bar seems to come
        // out from under the button. Fully out, with bar_x 32 and cx 126, the first 94 px are
        // still cut.
        const double hidden = std::max(0.0, Num(b, var_cx) - bx);
        const double bw = vnl::Real(VNL_CALL(sprite_get_width, kSprBar));
        // Skips the draw while the whole bar lies left of the centre, where the remaining width
        // would be zero or negative.
        if (hidden < bw) {
            VNL_CALL(draw_sprite_part, kSprBar, 0, hidden, 0, bw - hidden, VNL_CALL(sprite_get_height, kSprBar),
                     bx + hidden, vnl::GetOn(b, var_bar_y));
        }
        VNL_LINE(5);
        VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
        VNL_CALL(draw_set_valign, 1);
        const bool out = vnl::GreaterEqual(slide, 1);
        // An empty list keeps the slots away while the bar is moving. The test of out below tells
        // this case from having no kinds unlocked, so the message does not flash during the slide.
        if (!out) types = vnl::Array(self);
        VNL_LINE(6);
        if (Length(types) == 0 && out) {
            VNL_CALL(draw_set_halign, 0);
            VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_dim));
            vnl::CallScript(self, other, text::vnl_Script_hud_text, Num(b, var_slot_x0) - 40 + off, vnl::GetOn(b, var_slot_y),
                            vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_build_none), 0.38);
        }
        VNL_LINE(7);
        if (Length(types) > 0) {
            // The same step that hud_build_slot_rect uses, which keeps the drawn icons on their
            // slot rectangles. It is asked once, before the loop, since it does not depend on the
            // slot.
            const double step = vnl::Real(vnl::CallScript(self, other, build::vnl_Script_hud_build_slot_step));
            for (int32_t i = 0; i < Length(types); ++i) Slot(self, other, b, i, vnl::Item(types, i), step, off);
        }
        VNL_LINE(8);
        // Font and alignment are shared drawing state, so the small font and top left alignment
        // are set for whatever is drawn next.
        VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
        VNL_CALL(draw_set_halign, 0);
        VNL_CALL(draw_set_valign, 0);
    }
    VNL_LINE(9);
    // Drawn after the bar to cover its cut edge, and also while the bar is closed.
    vnl::CallScript(self, other, layout::vnl_Script_hud_draw_button, kSprButton, kSprButtonHover, vnl::GetOn(b, var_circle_x),
                    vnl::GetOn(b, var_circle_y), vnl::Get(self, var_hud_build_btn_hover),
                    vnl::Get(self, var_hud_build_btn_press));
    VNL_LINE(10);
    vnl::CallScript(self, other, build::vnl_Script_hud_cam_draw);
}

}  // namespace obj_hud::tree
