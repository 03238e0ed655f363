// obj_mycelium_controller: the Draw event (the origin mushroom and the small
// mushrooms of the spore knots, in the world under the camera) and the Draw
// GUI event (glow, strands, spores, knot markers, the aim indicator and the
// prompts, on the GUI surface). The controller's own methods are called
// through its instance variables, so a replaced method is the one drawn.
#include "game/obj_mycelium_controller/myc_draw.h"

#include <algorithm>
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_locale/scr_locale_fonts.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_chunks.h"

namespace obj_mycelium_controller {
// Turns the controller's state into draw calls in two passes: DrawWorld works in world
// coordinates, DrawGui in GUI coordinates. DrawGui runs myc_sync_view first and reads the camera
// and view afterwards. The glow and the strands then go through a translation matrix, the spores
// and knot markers add the same offset by hand, and the aim arrow is scaled from view to GUI size.
// Prices are compared here but nothing is spent. Alpha, colour, alignment and the matrix are
// shared draw state, so a step that changes one has to set it again or put it back for the next.
extern ::vnl::UnitRecords vnl_unit;

namespace drawing {

VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(matrix_get, "matrix_get");
VNL_BUILTIN(matrix_set, "matrix_set");
VNL_BUILTIN(matrix_build, "matrix_build");
VNL_BUILTIN(draw_sprite, "draw_sprite");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_circle, "draw_circle");
VNL_BUILTIN(draw_triangle, "draw_triangle");
VNL_BUILTIN(draw_line_width_color, "draw_line_width_color");
VNL_BUILTIN(draw_text, "draw_text");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(string_length, "string_length");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(life);
VNL_VAR(shroom);
VNL_VAR(sprite);
VNL_VAR(left);
VNL_VAR(top);
VNL_VAR(width);
VNL_VAR(height);
VNL_VAR(myc_knots);
VNL_VAR(myc_spores);
VNL_VAR(myc_camera_x);
VNL_VAR(myc_camera_y);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_tile);
VNL_VAR(myc_glow_on);
VNL_VAR(myc_pulses);
VNL_VAR(myc_dragging);
VNL_VAR(myc_has_aim);
VNL_VAR(myc_aim_origin_x);
VNL_VAR(myc_aim_origin_y);
VNL_VAR(myc_aim_dir);
VNL_VAR(myc_aim_len);
VNL_VAR(myc_aim_reach);
VNL_VAR(myc_aim_cost);
VNL_VAR(myc_aim_food);
VNL_VAR(myc_min_growth_len);
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_hover);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_regen_prompt_hover);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_build_hint);
VNL_VAR(myc_sync_view);
VNL_VAR(myc_draw_glow);
VNL_VAR(myc_draw_strands);
VNL_VAR(myc_draw_prompt);
VNL_VAR(myc_smallshroom_rect);
VNL_VAR(myc_spore_button_rect);
VNL_VAR(myc_regen_button_rect);
VNL_VAR(myc_build_button_rect);
VNL_VAR(myc_build_hint_rect);
VNL_VAR(myc_can_build_option);
VNL_GLOBALVAR(intro_active);
VNL_GLOBALVAR(food);
VNL_STRING(shroom_name, "shroom");
VNL_STRING(spore_shroom_scale, "spore_shroom_scale");
VNL_STRING(knot_scale, "knot_scale");
VNL_STRING(spore_release_cost, "spore_release_cost");
VNL_STRING(hud_water, "hud_water");
VNL_STRING(hud_food, "hud_food");
VNL_STRING(minus, "  -");
VNL_STRING(space, " ");

namespace {
// GameMaker colours are numbers in blue-green-red byte order, so a red-green-blue hex value can't
// be pasted in unchanged; white reads the same either way.
constexpr double kStrandColour = 14873582;
constexpr double kKnotCentreColour = 3293238;
constexpr double kShortColour = 6846166;
constexpr double kWhite = 16777215;
constexpr int kOriginSprite = 75;

// NaN and infinity become 0 here, so a broken coordinate ends up at the origin instead of running
// through floor, the view tests and the draw calls.
double Num(const RValue& v) {
    const double d = vnl::Real(v);
    return std::isfinite(d) ? d : 0.0;
}
// Anything that is not an array counts as empty, which lets the loops below run over a list
// variable that has not been filled yet.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return Num(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
vnl::Local Method(CInstance* self, const ::vnl::VariableRecord& v) { return vnl::Get(self, v); }
double Var(CInstance* self, const ::vnl::VariableRecord& v) { return Num(vnl::Get(self, v)); }
bool Flag(CInstance* self, const ::vnl::VariableRecord& v) { return vnl::Truth(vnl::Get(self, v)); }
}  // namespace

void DrawWorld(CInstance* self, CInstance* other) {
    // During the intro the whole world pass is skipped, the origin mushroom included. DrawGui
    // makes no such test.
    if (vnl::Truth(vnl::GetGlobal(var_intro_active))) return;
    VNL_CALL(draw_sprite, kOriginSprite, 0, std::floor(Num(vnl::GetBuiltin(self, var_x))),
             std::floor(Num(vnl::GetBuiltin(self, var_y))));
    // Only the horizontal camera values are fetched, because the knots below are culled by x
    // alone.
    const double cx = Var(self, var_myc_camera_x), vw = Var(self, var_myc_view_w);
    const double scale = Vis(self, other, str_spore_shroom_scale);
    // The length is read anew on every pass.
    for (int i = 0; i < Length(self, other, vnl::Get(self, var_myc_knots)); ++i) {
        // The list is fetched again together with its length, so the index belongs to the list
        // that was just measured.
        const vnl::Local k = vnl::Item(vnl::Get(self, var_myc_knots), i);
        // A knot without a shroom member gets no mushroom here, only its marker in DrawGui. The
        // struct test has to come first, since the member test needs a struct.
        if (!vnl::Truth(VNL_CALL(is_struct, k)) || !vnl::Truth(VNL_CALL(variable_struct_exists, k, str_shroom_name))) continue;
        const double kx = Num(vnl::GetOn(k, var_x)), ky = Num(vnl::GetOn(k, var_y));
        // Keeps 64 px beyond either edge, so a mushroom whose foot is just outside still shows its
        // overlapping part. With cx 1000 and vw 480, knots from 936 to 1544 are drawn.
        if (kx < cx - 64 || kx > cx + vw + 64) continue;
        // The returned struct names a sprite and the source rectangle inside it, both chosen by
        // the knot's shroom value.
        const vnl::Local r = vnl::CallMethod(self, other, Method(self, var_myc_smallshroom_rect), vnl::GetOn(k, var_shroom));
        // The common visual scale times the knot's own growth scale, so a young mushroom is drawn
        // smaller.
        const double sc = scale * Num(vnl::CallScript(self, other, scr_life::vnl_Script_shroom_grow_scale, k));
        const double w = Num(vnl::GetOn(r, var_width)), h = Num(vnl::GetOn(r, var_height));
        // draw_sprite_part_ext ignores the sprite's origin, so the foot is placed by hand: centred
        // on the knot's x, with the lower edge on its y. A 16 by 20 part at scale 0.5 starts 4 px
        // left of the knot and 10 px above it, so growth runs upwards from the ground.
        VNL_CALL(draw_sprite_part_ext, vnl::GetOn(r, var_sprite), 0, vnl::GetOn(r, var_left), vnl::GetOn(r, var_top), w, h,
                 std::floor(kx) - w * sc * 0.5, std::floor(ky) - h * sc, sc, sc, kWhite, 1);
    }
}

namespace {
// Holds a world position, a GUI position or a bare offset; nothing marks which, so the caller must
// not mix them.
struct Pt {
    double x, y;
};
// Works in whichever space p is in, so len must use the same units. Directions are degrees
// counter-clockwise with y pointing down: 90 lowers y.
Pt Offset(CInstance* self, CInstance* other, Pt p, double len, double dir) {
    return {p.x + Num(VNL_CALL(lengthdir_x, len, dir)), p.y + Num(VNL_CALL(lengthdir_y, len, dir))};
}
// The same colour goes to both ends, so there is no gradient. The opacity is whatever
// draw_set_alpha was last given.
void Line(CInstance* self, CInstance* other, Pt a, Pt b, double w, double c) {
    VNL_CALL(draw_line_width_color, a.x, a.y, b.x, b.y, w, c, c);
}

// The aim arrow from the origin to the tip, its reach mark and its price label.
void DrawAim(CInstance* self, CInstance* other, double cx, double cy, double sx, double sy, double s) {
    const double d = Var(self, var_myc_aim_dir), len = Var(self, var_myc_aim_len);
    // World to GUI: with cx 100 and sx 2, world x 130 lands at 60. Points are offset along the aim
    // in world units first and placed afterwards, so the arrow keeps its true length on the map.
    const auto place = [&](Pt w) { return Pt{(w.x - cx) * sx, (w.y - cy) * sy}; };
    const Pt ow{Var(self, var_myc_aim_origin_x), Var(self, var_myc_aim_origin_y)};
    const Pt o = place(ow);
    const Pt e = place(Offset(self, other, ow, len, d));
    // The shaft starts 0.45 of a tile out from the origin point, measured in world units, and
    // leaves the middle to the circles.
    const Pt b = place(Offset(self, other, ow, Var(self, var_myc_tile) * 0.45, d));
    // The head is measured in GUI units from the placed tip, so it keeps its size for short and
    // long shots. With s 1 it is 17 long and 20 wide; h, the middle of its base, is also where the
    // shaft ends.
    const Pt h = Offset(self, other, e, 17 * s, d + 180);
    const Pt l = Offset(self, other, h, 10 * s, d + 90);
    const Pt r = Offset(self, other, h, 10 * s, d - 90);
    const double cost = Var(self, var_myc_aim_cost), food = Var(self, var_myc_aim_food);
    // These are the conditions under which myc_add_growth_from accepts a paid shot: enough water,
    // enough food and the minimum length. If one side changes, the other has to follow, or the
    // arrow's colour promises the wrong outcome.
    bool ok = Num(vnl::CallScript(self, other, scr_world::vnl_Script_water_total)) >= cost;
    ok = ok && Num(vnl::GetGlobal(var_food)) >= food;
    ok = ok && len >= Var(self, var_myc_min_growth_len);
    const double c = ok ? kStrandColour : kShortColour;
    const double reach = Var(self, var_myc_aim_reach);
    // The mark appears only when the reach lies more than one world pixel past the tip: length 120
    // with reach 121 shows none, with reach 122 it does.
    if (reach > len + 1) {
        const Pt p = place(Offset(self, other, ow, reach, d));
        // A bare offset at right angles to the aim; adding and subtracting it at the reach point
        // gives a crossbar 12 * s long.
        const Pt n = Offset(self, other, {0, 0}, 6 * s, d + 90);
        VNL_CALL(draw_set_alpha, 0.2);
        Line(self, other, e, p, 2 * s, kStrandColour);
        Line(self, other, {p.x - n.x, p.y - n.y}, {p.x + n.x, p.y + n.y}, 3 * s, kStrandColour);
    }
    VNL_CALL(draw_set_colour, c);
    // Three layers from wide and faint to narrow and opaque make a soft edge. The order matters,
    // because the opaque core must be drawn last. The circles and triangles take the colour set
    // above, while Line is handed it.
    VNL_CALL(draw_set_alpha, 0.18);
    VNL_CALL(draw_circle, o.x, o.y, 13 * s, false);
    Line(self, other, b, h, 13 * s, c);
    VNL_CALL(draw_triangle, e.x, e.y, l.x, l.y, r.x, r.y, false);
    VNL_CALL(draw_set_alpha, 0.62);
    Line(self, other, b, h, 6 * s, c);
    VNL_CALL(draw_circle, o.x, o.y, 5 * s, false);
    VNL_CALL(draw_set_alpha, 1);
    Line(self, other, b, h, 3 * s, c);
    VNL_CALL(draw_triangle, e.x, e.y, l.x, l.y, r.x, r.y, false);
    VNL_CALL(draw_circle, o.x, o.y, 2.5 * s, false);
    // The label: length, water price and, when it has one, the food price.
    vnl::Local text = vnl::CallScript(self, other, scr_game::vnl_Script_length_text,
                                      vnl::CallScript(self, other, scr_game::vnl_Script_pixels_to_cm, len));
    // Only the label is rounded; the test above compares the exact cost. A cost of 12.4 reads as
    // 12 followed by the localised water word.
    text = vnl::Add(vnl::Add(vnl::Add(vnl::Add(text, str_minus), VNL_CALL(string, VNL_CALL(round, cost))), str_space),
                    vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_hud_water));
    // A shot without a food price shows no food part at all, and the amount is printed unrounded.
    if (food > 0) {
        text = vnl::Add(vnl::Add(vnl::Add(vnl::Add(text, str_minus), VNL_CALL(string, vnl::Get(self, var_myc_aim_food))), str_space),
                        vnl::CallScript(self, other, scr_locale::vnl_Script_loc, str_hud_food));
    }
    // Alignment is shared state: centred both ways for this label and set back to 0 below, because
    // DrawPrompts runs next and would inherit it.
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_colour, c);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_text, e.x, e.y - 26 * s, text);
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
}

void DrawPrompts(CInstance* self, CInstance* other) {
    const vnl::Local draw = Method(self, var_myc_draw_prompt);
    const double food = Num(vnl::GetGlobal(var_food));
    if (Flag(self, var_myc_spore_prompt)) {
        // A prompt the player can't afford is still drawn, only with its enabled flag false.
        const bool enabled = food >= Num(vnl::CallScript(self, other, scr_balance::vnl_Script_bal, str_spore_release_cost));
        vnl::CallMethod(self, other, draw, vnl::CallMethod(self, other, Method(self, var_myc_spore_button_rect)), enabled,
                        vnl::Get(self, var_myc_spore_prompt_hover));
    }
    if (Flag(self, var_myc_regen_prompt)) {
        const bool enabled = food >= Num(vnl::CallScript(self, other, scr_life::vnl_Script_repeller_regen_price));
        vnl::CallMethod(self, other, draw, vnl::CallMethod(self, other, Method(self, var_myc_regen_button_rect)), enabled,
                        vnl::Get(self, var_myc_regen_prompt_hover));
    }
    if (Flag(self, var_myc_mushroom_prompt)) {
        const vnl::Local hover = vnl::Get(self, var_myc_build_hover);
        for (int i = 0; i < Length(self, other, vnl::Get(self, var_myc_build_options)); ++i) {
            const vnl::Local opt = vnl::Item(vnl::Get(self, var_myc_build_options), i);
            // Asked again for each option on every draw, so a button changes state as soon as its
            // conditions do.
            const bool enabled = vnl::Truth(vnl::CallMethod(self, other, Method(self, var_myc_can_build_option), opt));
            // The hover variable holds an option's index, so a value that equals no index
            // highlights nothing.
            vnl::CallMethod(self, other, draw, vnl::CallMethod(self, other, Method(self, var_myc_build_button_rect), i, opt),
                            enabled, vnl::Equal(hover, i));
        }
        // The hint belongs to the mushroom prompt and is drawn after the options. Its kind is
        // tested before its length, so a hint that is not a string is passed over; it is drawn as
        // neither enabled nor hovered.
        const vnl::Local hint = vnl::Get(self, var_myc_build_hint);
        if (RValue_Kind(&hint) == VALUE_STRING && Num(VNL_CALL(string_length, hint)) > 0) {
            vnl::CallMethod(self, other, draw, vnl::CallMethod(self, other, Method(self, var_myc_build_hint_rect)), false, false);
        }
    }
}
}  // namespace

void DrawGui(CInstance* self, CInstance* other) {
    // 1. The frame's values.
    vnl::CallMethod(self, other, Method(self, var_myc_sync_view));
    const double gw = std::max(1.0, Num(VNL_CALL(display_get_gui_width)));
    const double gh = std::max(1.0, Num(VNL_CALL(display_get_gui_height)));
    // Read only after myc_sync_view has run, so that whatever it changes in them counts for this
    // same frame.
    const double cx = Var(self, var_myc_camera_x), cy = Var(self, var_myc_camera_y);
    const double vw = Var(self, var_myc_view_w), vh = Var(self, var_myc_view_h);
    // GUI 960 by 540 over a view of 480 by 270 gives sx, sy and s of 2. The lower bound of 1 keeps
    // an unset view from dividing by zero; s, the mean, sizes what must not be stretched.
    const double sx = gw / std::max(1.0, vw), sy = gh / std::max(1.0, vh), s = (sx + sy) * 0.5;
    // A whole-pixel offset keeps the art on the pixel grid. Floor also rounds down for negative
    // cameras: cx -3.5 gives tx 4.
    const double tx = -std::floor(cx), ty = -std::floor(cy);
    const double x0 = cx - 64, y0 = cy - 64, x1 = cx + vw + 64, y1 = cy + vh + 64;
    // 2-5. Glow and strands under the translation; the matrix is put back.
    const vnl::Local saved = VNL_CALL(matrix_get, 2);
    // Matrix 2 is the world matrix. It must be put back before the spores, which add tx and ty
    // themselves and would otherwise be shifted twice.
    VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build, tx, ty, 0, 0, 0, 0, 1, 1, 1));
    const vnl::Local pulses = vnl::Get(self, var_myc_pulses);
    // Live pulses need this call even when the glow is off, because myc_glow_composite masks their
    // rings with the seed surface that it draws.
    if (Flag(self, var_myc_glow_on) || Length(self, other, pulses) > 0)
        vnl::CallMethod(self, other, Method(self, var_myc_draw_glow), cx, cy, x0, y0, x1, y1);
    vnl::CallMethod(self, other, Method(self, var_myc_draw_strands), kStrandColour, x0, y0, x1, y1);
    VNL_CALL(matrix_set, 2, saved);
    VNL_CALL(draw_set_alpha, 1);
    // 6. Spores: 1 or 2 px by index parity, fading over their last 80 frames.
    const vnl::Local spores = vnl::Get(self, var_myc_spores);
    VNL_CALL(draw_set_colour, kStrandColour);
    for (int i = 0, n = Length(self, other, spores); i < n; ++i) {
        const vnl::Local p = vnl::Item(spores, i);
        if (!vnl::Truth(VNL_CALL(is_struct, p))) continue;
        const double px = std::floor(Num(vnl::GetOn(p, var_x))) + tx, py = std::floor(Num(vnl::GetOn(p, var_y))) + ty;
        // The position is already in GUI coordinates here, so it is tested against the GUI size
        // and not against the view.
        if (px < -8 || px > gw + 8 || py < -8 || py > gh + 8) continue;
        const double d = (i % 2) + 1;
        // Life 80 or more is opaque, 40 gives 0.5, and from 28 down the alpha stays at 0.35, so a
        // spore never fades out completely.
        VNL_CALL(draw_set_alpha, std::clamp(Num(vnl::GetOn(p, var_life)) / 80, 0.35, 1.0));
        VNL_CALL(draw_rectangle, px, py, px + d, py + d, false);
    }
    VNL_CALL(draw_set_alpha, 1);
    // 8. Knot markers: a square with cut corners and a dark centre.
    const double k = Vis(self, other, str_knot_scale);
    // Half sizes of the marker. Scale 1 gives 3, 2 and 1: one rectangle reaches 3 across and 2
    // down, the other 2 across and 3 down, and together they form a square without its corners.
    // Scale 2 gives 6, 4 and 2.
    const double a = std::floor(3.5 * k - 0.5), b = std::floor(2.5 * k - 0.5), c = std::floor(1.5 * k - 0.5);
    const vnl::Local knots = vnl::Get(self, var_myc_knots);
    for (int i = 0, n = Length(self, other, knots); i < n; ++i) {
        const vnl::Local kn = vnl::Item(knots, i);
        if (!vnl::Truth(VNL_CALL(is_struct, kn))) continue;
        const double px = std::floor(Num(vnl::GetOn(kn, var_x))) + tx, py = std::floor(Num(vnl::GetOn(kn, var_y))) + ty;
        if (px < -32 || px > gw + 32 || py < -32 || py > gh + 32) continue;
        // Set again for each knot, since the previous one left the centre colour behind.
        VNL_CALL(draw_set_colour, kStrandColour);
        VNL_CALL(draw_rectangle, px - a, py - b, px + a, py + b, false);
        VNL_CALL(draw_rectangle, px - b, py - a, px + b, py + a, false);
        VNL_CALL(draw_set_colour, kKnotCentreColour);
        VNL_CALL(draw_rectangle, px - c, py - c, px + c, py + c, false);
    }
    // 9. The aim indicator while a shot is dragged and aimed.
    if (Flag(self, var_myc_dragging) && Flag(self, var_myc_has_aim)) DrawAim(self, other, cx, cy, sx, sy, s);
    // 10. The prompts.
    DrawPrompts(self, other);
    // 11.
    VNL_CALL(draw_set_alpha, 1);
    // Leaves opaque white behind, so later drawing does not inherit a prompt's or marker's
    // settings.
    VNL_CALL(draw_set_colour, kWhite);
}

}  // namespace drawing
}  // namespace obj_mycelium_controller
