// scr_world: the HUD side of the caves. The rising popup that names the perk
// of a cave just taken, the row of owned-perk icons with its tooltips (over
// an icon, or over the solid wall of a taken cave), the debugging command
// perk_debug_next, and the developer overlay that marks the caves, the big
// skeletons and the nearest buried bones.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_caves.h"

namespace scr_world {

// Draws the HUD from state that other code owns: the global popup list, the cave definitions, the
// cave rectangles, and the answers of perk_has and cave_taken. The popup script also prunes that
// list while it draws. The icon row and the hover tip walk the same definitions with the same size
// and gap and skip the same unowned perks, so a layout change in one must be made in the other.
// The debug command changes the world only through cave_take, and the overlay only reads it. Both
// text-drawing scripts end by resetting alpha, alignment and font, since those settings outlive
// the call.
extern ::vnl::UnitRecords vnl_unit;

namespace cave_hud {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_text_transformed, "draw_text_transformed");
VNL_BUILTIN(gpu_get_tex_filter, "gpu_get_tex_filter");
VNL_BUILTIN(gpu_set_tex_filter, "gpu_set_tex_filter");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_circle, "draw_circle");
VNL_BUILTIN(draw_triangle, "draw_triangle");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_VAR(cave_popups);
VNL_VAR(current_time);
VNL_VAR(text);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(h);
VNL_VAR(born);
VNL_VAR(id);
VNL_VAR(def);
VNL_VAR(hud);
VNL_VAR(kind);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(world);
VNL_VAR(chunk_w);
VNL_VAR(chunks);
VNL_VAR(bones);
VNL_VAR(_colours);
// These five are field names in the overlay's colour table and are looked up by perk id, so they
// must be spelled like the ids.
VNL_VAR(blue);
VNL_VAR(purple);
VNL_VAR(red);
VNL_VAR(green);
VNL_VAR(yellow);
VNL_STRING(empty, "");
// Joined around a perk id to form the locale key of its description: id "blue" gives
// "perk_blue_desc".
VNL_STRING(perk_, "perk_");
VNL_STRING(_desc, "_desc");
VNL_STRING(cave_, "cave ");
VNL_STRING(all_taken, "all caves taken");
VNL_STRING(blue_name, "blue");
VNL_STRING(two_spaces, "  ");
VNL_STRING(cave_popup_ms, "cave_popup_ms");
VNL_STRING(cave_popup_rise_px, "cave_popup_rise_px");
VNL_STRING(cave_popup_scale, "cave_popup_scale");
VNL_STRING(cave_icon_px, "cave_icon_px");
VNL_STRING(cave_icon_gap_px, "cave_icon_gap_px");
VNL_STRING(cave_icon_smooth, "cave_icon_smooth");
VNL_STRING(debug_bones_nearest, "debug_bones_nearest");

namespace {

// Comparisons treat values within kEps as equal. Le then Lt make half-open ranges that share an
// edge cleanly: between cells 0 to 32 and 32 to 64, the point 31.999995 falls in the second only,
// because Lt(31.999995, 32) is false.
constexpr double kEps = 0.00001;
bool Eq(double a, double b) { return std::fabs(a - b) <= kEps; }
bool Le(double a, double b) { return a < b || Eq(a, b); }
bool Lt(double a, double b) { return a < b && !Eq(a, b); }

// Hands the setting back unconverted, for values such as cave_icon_smooth that are passed straight
// on; Vis turns it into a number.
vnl::Local VisV(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) { return vnl::Real(VisV(self, other, key)); }
// Anything that is not an array counts as length 0, so loops over it do nothing.
int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
double Num(const RValue& s, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(s, v)); }
vnl::Local Loc(CInstance* self, CInstance* other, const vnl::Local& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}

using Hook = std::function<std::string(const char*, int32_t, RValue**)>;
// The static lives inside the function so it is built on first use, and the reference lets the
// setter replace it in place. An empty hook tests false.
Hook& CaveHudHook() {
    static Hook hook;
    return hook;
}

}  // namespace

// Arguments 0 and 1 are the world position of the view's corner, subtracted from each popup's own
// position. Popups still alive are gathered into a new list that replaces the global one at the
// end.
VNL_SCRIPT(cave_popups_draw) {
    VNL_LINE(1);
    if (CaveHudHook()) CaveHudHook()("cave_popups_draw", argc, args);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double ms = Vis(self, other, str_cave_popup_ms);
    vnl::Local list = vnl::GetGlobal(var_cave_popups);
    vnl::Local keep = vnl::Array(self);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 2);
    VNL_LINE(2);
    for (int32_t i = 0; i < Len(list); ++i) {
        vnl::Local p = vnl::Item(list, i);
        // Age as a share of the lifetime: born at 500, now 1500, lifetime 2000 gives t = 0.5. The
        // floor of 1 ms prevents a division by zero.
        const double t = (vnl::Real(vnl::GetBuiltin(self, var_current_time)) - Num(p, var_born)) / std::max(1.0, ms);
        // An expired popup is skipped before the push below, and that alone removes it from the
        // list.
        if (Le(1, t)) continue;
        VNL_CALL(array_push, keep, p);
        // Fades in over the first sixth of the life and out over the last third: t = 0.1 gives
        // 0.6, t = 0.5 gives 1, t = 0.9 gives 0.3.
        const double a = std::min(1.0, t * 6) * std::min(1.0, (1 - t) * 3);
        const double sx = Num(p, var_x) - vx;
        // Screen y grows downwards, so subtracting lifts the text: with a rise of 60 px it stands
        // 30 px higher at t = 0.5.
        const double sy = Num(p, var_y) - vy - Vis(self, other, str_cave_popup_rise_px) * t;
        vnl::Local text = vnl::GetOn(p, var_text);
        const double s = vnl::Real(vnl::CallScript(self, other, scr_game::vnl_Script_goal_fit, text,
                                                   Vis(self, other, str_cave_popup_scale),
                                                   vnl::Real(VNL_CALL(display_get_gui_width)) - 48, 0, -1));
        // The black copy, 2 px down and right, goes first so that the white text lands on top of
        // it. Both use the same scale s and so stay aligned.
        VNL_CALL(draw_set_alpha, a * 0.85);
        VNL_CALL(draw_set_colour, 0);
        VNL_CALL(draw_text_transformed, sx + 2, sy + 2, text, s, s, 0);
        VNL_CALL(draw_set_alpha, a);
        VNL_CALL(draw_set_colour, 0xFFFFFF);
        VNL_CALL(draw_text_transformed, sx, sy, text, s, s, 0);
    }
    // Swapped in only after the loop, so the indexes never shift while the old list is being
    // walked.
    vnl::SetGlobal(var_cave_popups, keep);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    return result;
}

// Arguments 0 and 1 are the top left corner of the row. Unowned perks take up no room, so the
// owned ones close up in definition order.
VNL_SCRIPT(cave_perk_icons_draw) {
    VNL_LINE(10);
    if (CaveHudHook()) CaveHudHook()("cave_perk_icons_draw", argc, args);
    double x = vnl::Real(VNL_ARG(0));
    const double y = vnl::Real(VNL_ARG(1));
    vnl::Local defs = VNL_CALL_SCRIPT(cave_defs);
    const double px = Vis(self, other, str_cave_icon_px), gap = Vis(self, other, str_cave_icon_gap_px);
    // The texture filter is saved here and put back after the loop, because it would otherwise
    // apply to later drawing too.
    vnl::Local old = VNL_CALL(gpu_get_tex_filter);
    VNL_CALL(gpu_set_tex_filter, VisV(self, other, str_cave_icon_smooth));
    for (int32_t i = 0; i < Len(defs); ++i) {
        vnl::Local d = vnl::Item(defs, i);
        if (!vnl::Truth(VNL_CALL_SCRIPT(perk_has, vnl::GetOn(d, var_id)))) continue;
        VNL_LINE(11);
        vnl::Local spr = vnl::GetOn(d, var_hud);
        const double sw = vnl::Real(VNL_CALL(sprite_get_width, spr)), sh = vnl::Real(VNL_CALL(sprite_get_height, spr));
        // Fits the longer side to the cell and keeps the proportions: a 64 by 32 sprite in a 32 px
        // cell gets 0.5 and is drawn 32 by 16.
        const double sc = px / std::max(sw, sh);
        // The first term centres the sprite in its cell, 8 px down in the 64 by 32 case.
        // draw_sprite_ext places the sprite's origin at the given point, so the scaled origin
        // offset is added to bring the top left corner there.
        VNL_CALL(draw_sprite_ext, spr, 0, x + (px - sw * sc) / 2 + vnl::Real(VNL_CALL(sprite_get_xoffset, spr)) * sc,
                 y + (px - sh * sc) / 2 + vnl::Real(VNL_CALL(sprite_get_yoffset, spr)) * sc, sc, sc, 0, 0xFFFFFF, 1);
        x += px + gap;
    }
    VNL_CALL(gpu_set_tex_filter, old);
    return result;
}

// Arguments are the mouse position, the icon row's corner, then the view's corner in the world.
// Icons are tried first, so an icon lying over a cave wall wins.
VNL_SCRIPT(cave_hover_tip) {
    VNL_LINE(20);
    if (CaveHudHook()) {
        const std::string text = CaveHudHook()("cave_hover_tip", argc, args);
        vnl::Local out;
        RValue_SetString(&out, text.c_str());
        VNL_RETURN(out);
    }
    const double mx = vnl::Real(VNL_ARG(0)), my = vnl::Real(VNL_ARG(1));
    const double iy = vnl::Real(VNL_ARG(3));
    double x = vnl::Real(VNL_ARG(2));
    vnl::Local defs = VNL_CALL_SCRIPT(cave_defs);
    const double px = Vis(self, other, str_cave_icon_px), gap = Vis(self, other, str_cave_icon_gap_px);
    for (int32_t i = 0; i < Len(defs); ++i) {
        vnl::Local d = vnl::Item(defs, i);
        vnl::Local id = vnl::GetOn(d, var_id);
        if (!vnl::Truth(VNL_CALL_SCRIPT(perk_has, id))) continue;
        // The gap belongs to no icon: with x = 10, size 32 and gap 6, the first cell covers 10 up
        // to 42 and the next starts at 48, so a mouse at 45 goes on to the cave test.
        if (Le(x, mx) && Lt(mx, x + px) && Le(iy, my) && Lt(my, iy + px)) {
            VNL_RETURN(Loc(self, other, vnl::Add(vnl::Add(str_perk_, id), str__desc)));
        }
        x += px + gap;
    }
    VNL_LINE(21);
    // Screen to world, the reverse of the subtraction done for the popups.
    const double wx = mx + vnl::Real(VNL_ARG(4)), wy = my + vnl::Real(VNL_ARG(5));
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    for (int32_t i = 0; i < Len(rects); ++i) {
        vnl::Local c = vnl::Item(rects, i);
        if (!vnl::Truth(VNL_CALL_SCRIPT(cave_taken, c))) continue;
        // The rectangle is checked first, so cave_solid_at runs only for a cave whose bounds hold
        // the point. A point in the bounds but not solid gives no tip for that cave, and the
        // search goes on.
        if (Le(Num(c, var_x1), wx) && Lt(wx, Num(c, var_x2)) && Le(Num(c, var_y1), wy) && Lt(wy, Num(c, var_y2)) &&
            vnl::Truth(VNL_CALL_SCRIPT(cave_solid_at, c, wx, wy))) {
            VNL_RETURN(Loc(self, other, vnl::Add(vnl::Add(str_perk_, vnl::GetOn(vnl::GetOn(c, var_def), var_id)), str__desc)));
        }
    }
    VNL_RETURN(str_empty);
}

// Takes at most one cave per call and returns its label, so repeated calls step through the perks
// in definition order.
VNL_SCRIPT(perk_debug_next) {
    VNL_LINE(30);
    vnl::Local defs = VNL_CALL_SCRIPT(cave_defs);
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    const int32_t n = Len(defs);
    // The bound includes n on purpose: after the definitions comes one more pass for "blue", which
    // skips the perk_has test. With 5 definitions, passes 0 to 4 look for unowned perks and pass 5
    // takes a blue cave even if that perk is owned.
    for (int32_t i = 0; i <= n; ++i) {
        vnl::Local id = i < n ? vnl::GetOn(vnl::Item(defs, i), var_id) : vnl::Local(str_blue_name);
        if (i < n && vnl::Truth(VNL_CALL_SCRIPT(perk_has, id))) continue;
        for (int32_t j = 0; j < Len(rects); ++j) {
            vnl::Local c = vnl::Item(rects, j);
            if (vnl::Equal(vnl::GetOn(vnl::GetOn(c, var_def), var_id), id) && !vnl::Truth(VNL_CALL_SCRIPT(cave_taken, c))) {
                VNL_LINE(31);
                VNL_CALL_SCRIPT(cave_take, c, vnl::Local(), vnl::Local());
                VNL_RETURN(vnl::Add(str_cave_, vnl::GetOn(c, var_id)));
            }
        }
    }
    VNL_RETURN(str_all_taken);
}

// --- the debug overlay ----------------------------------------------------------------------

namespace {

// One overlay marker. Position is the world centre of the thing, r its ring radius in screen
// pixels, and dim marks a taken cave. d is the distance from the view centre, filled in only for
// bones, which are sorted by it.
struct Mark {
    double x, y;
    vnl::Local name;
    double colour;
    bool dim;
    double r;
    double d;
};

// Red sits in the low byte, the runner's colour order: Rgb(110, 210, 255) gives 0xFFD26E.
double Rgb(int r, int g, int b) { return double(r | (g << 8) | (b << 16)); }

}  // namespace

// Arguments are the view's corner and size in the world. All markers are collected first and drawn
// in one pass: a ring when in view, otherwise an arrow at the border.
VNL_SCRIPT(caves_debug_draw) {
    VNL_LINE(40);
    QXObjectBase* statics = vnl::Statics(row_caves_debug_draw);
    // The colour table is built on the first run and kept in the script's statics; later calls
    // only read it.
    if (VNL_FIRST_RUN(statics)) {
        vnl::Local c = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(c);
        vnl::SetOn(c, var_blue, Rgb(110, 210, 255));
        vnl::SetOn(c, var_purple, Rgb(190, 120, 255));
        vnl::SetOn(c, var_red, Rgb(255, 110, 110));
        vnl::SetOn(c, var_green, Rgb(150, 240, 110));
        vnl::SetOn(c, var_yellow, Rgb(255, 225, 90));
        vnl::Set(statics, var__colours, c);
    }
    vnl::Local colours = vnl::Get(statics, var__colours);
    const double vx = vnl::Real(VNL_ARG(0)), vy = vnl::Real(VNL_ARG(1));
    const double vw = vnl::Real(VNL_ARG(2)), vh = vnl::Real(VNL_ARG(3));
    const double hw = vw / 2, hh = vh / 2, cx = vx + hw, cy = vy + hh;
    constexpr double margin = 48;
    std::vector<Mark> items;
    vnl::Local rects = VNL_CALL_SCRIPT(world_cave_rects);
    for (int32_t i = 0; i < Len(rects); ++i) {
        vnl::Local c = vnl::Item(rects, i);
        vnl::Local col = VNL_CALL(variable_struct_get, colours, vnl::GetOn(vnl::GetOn(c, var_def), var_id));
        // An id without an entry in the colour table comes back undefined and is drawn white.
        items.push_back({(Num(c, var_x1) + Num(c, var_x2)) / 2, (Num(c, var_y1) + Num(c, var_y2)) / 2,
                         vnl::GetOn(c, var_id), RValue_Kind(&col) == VALUE_UNDEFINED ? 0xFFFFFF : vnl::Real(col),
                         vnl::Truth(VNL_CALL_SCRIPT(cave_taken, c)), 40, 0});
    }
    VNL_LINE(41);
    vnl::Local bigs = VNL_CALL_SCRIPT(world_big_bones);
    for (int32_t i = 0; i < Len(bigs); ++i) {
        vnl::Local b = vnl::Item(bigs, i);
        items.push_back({(Num(b, var_x1) + Num(b, var_x2)) / 2, (Num(b, var_y1) + Num(b, var_y2)) / 2,
                         vnl::GetOn(b, var_id), 0xFFFFFF, false, 60, 0});
    }
    VNL_LINE(42);
    vnl::Local kinds = VNL_CALL_SCRIPT(bone_kinds);
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local chunks = vnl::GetOn(w, var_chunks);
    // floor rather than truncation keeps chunks left of zero right: cx = -10 with width 100 gives
    // -1, not 0.
    const double c0 = std::floor(cx / Num(w, var_chunk_w));
    std::vector<Mark> near;
    // Looks at 49 chunks, 24 on each side of the centre one. A key with no chunk behind it yields
    // no object and is skipped.
    for (double k = c0 - 24; k <= c0 + 24; k += 1) {
        vnl::Local chunk = VNL_CALL(variable_struct_get, chunks, VNL_CALL_SCRIPT(world_chunk_key, k));
        if (RValue_Kind(&chunk) != VALUE_OBJECT) continue;
        vnl::Local list = vnl::GetOn(chunk, var_bones);
        for (int32_t i = 0; i < Len(list); ++i) {
            vnl::Local b = vnl::Item(list, i);
            const double bx = Num(b, var_x) + Num(b, var_w) / 2, by = Num(b, var_y) + Num(b, var_h) / 2;
            vnl::Local kind = vnl::Item(kinds, vnl::GetOn(b, var_kind));
            near.push_back({bx, by, vnl::GetOn(kind, var_id), Rgb(235, 225, 205), false, 24,
                            vnl::Real(VNL_CALL(point_distance, cx, cy, bx, by))});
        }
    }
    // Being stable, the sort leaves bones at equal distance in scan order.
    std::stable_sort(near.begin(), near.end(), [](const Mark& a, const Mark& b) { return a.d < b.d; });
    // The setting is raised to at least 0 before the cast, since converting a negative double to
    // size_t is undefined. A fraction is cut off, and the count never exceeds the bones found.
    const size_t keep = std::min(near.size(), size_t(std::max(0.0, Vis(self, other, str_debug_bones_nearest))));
    for (size_t i = 0; i < keep; ++i) items.push_back(near[i]);
    VNL_LINE(43);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
    for (const Mark& m : items) {
        const double sx = m.x - vx, sy = m.y - vy;
        vnl::Local cm = vnl::CallScript(self, other, scr_game::vnl_Script_pixels_to_cm, VNL_CALL(point_distance, cx, cy, m.x, m.y));
        vnl::Local label = vnl::Add(vnl::Add(m.name, str_two_spaces), vnl::CallScript(self, other, scr_game::vnl_Script_length_text, cm));
        VNL_CALL(draw_set_alpha, m.dim ? 0.45 : 1.0);
        VNL_CALL(draw_set_colour, m.colour);
        // The view's edges count as inside. Two outlines 1 px apart make a thicker ring.
        if (Le(0, sx) && Le(sx, vw) && Le(0, sy) && Le(sy, vh)) {
            VNL_CALL(draw_circle, sx, sy, m.r, vnl::Bool(true));
            VNL_CALL(draw_circle, sx, sy, m.r + 1, vnl::Bool(true));
            VNL_CALL(draw_text_transformed, sx, sy - m.r - 20, label, 0.5, 0.5, 0);
            continue;
        }
        const double dx = sx - hw, dy = sy - hh;
        // Shrinks the line from the view centre to the marker until it meets a border 48 px inside
        // the view. In a 1280 by 720 view, dx = 1184 and dy = 156 give min(592/1184, 312/156) =
        // 0.5, so the arrow stands at (1232, 438). The 0.001 floor covers a marker straight above,
        // below or beside the centre.
        const double k = std::min((hw - margin) / std::max(0.001, std::fabs(dx)), (hh - margin) / std::max(0.001, std::fabs(dy)));
        const double ax = hw + dx * k, ay = hh + dy * k;
        const double dir = vnl::Real(VNL_CALL(point_direction, hw, hh, sx, sy));
        auto lx = [&](double len, double a) { return vnl::Real(VNL_CALL(lengthdir_x, len, a)); };
        auto ly = [&](double len, double a) { return vnl::Real(VNL_CALL(lengthdir_y, len, a)); };
        // The tip lies 22 px along the direction and the two rear corners 14 px out at 140 degrees
        // to either side. point_direction and lengthdir share one angle convention, so y needs no
        // sign change.
        VNL_CALL(draw_triangle, ax + lx(22, dir), ay + ly(22, dir), ax + lx(14, dir + 140), ay + ly(14, dir + 140),
                 ax + lx(14, dir - 140), ay + ly(14, dir - 140), vnl::Bool(false));
        // Set 34 px back towards the centre, so the label lies on the inner side of the arrow.
        VNL_CALL(draw_text_transformed, ax - lx(34, dir), ay - ly(34, dir), label, 0.45, 0.45, 0);
    }
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, 0xFFFFFF);
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    return result;
}

}  // namespace cave_hud

// Passing an empty function turns the hook off again.
void SetCaveHudHookForTests(std::function<std::string(const char* name, int32_t argc, RValue** args)> hook) {
    cave_hud::CaveHudHook() = std::move(hook);
}

}  // namespace scr_world
