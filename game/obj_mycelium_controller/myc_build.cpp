// obj_mycelium_controller: building on the mycelium. The hit test that snaps
// a point onto the grown strands, the prompt buttons and their geometry,
// the build menu and its node option, the quick node, the build spots
// (the mushroom under a point, spacing, the tree of a tree mushroom), the
// building of a mushroom type and the digger's burst of roots.
#include <algorithm>
#include <cmath>

#include "game/obj_forest_controller/obj_forest_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_locale/scr_locale_fonts.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_chunks.h"

namespace obj_mycelium_controller {
// Turns world points into places on the grown strands, and those places into nodes, buttons and
// mushrooms. Opening the menu stores the snapped point and its options on the instance, and
// applying an option reads that point back, so the point must be set first; the quick path stores
// the point and applies in one call. The button rectangles are laid out from stored world points
// by one shared routine. Building a mushroom takes its own path: the type is checked, the price is
// spent, the mushroom is added, and type 3 (on a tree) and type 4 (with a burst of roots) get
// extra steps.
extern ::vnl::UnitRecords vnl_unit;

namespace build {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_text, "draw_text");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_in_rectangle, "point_in_rectangle");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(instance_find, "instance_find");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(sprite_get_bbox_left, "sprite_get_bbox_left");
VNL_BUILTIN(sprite_get_bbox_top, "sprite_get_bbox_top");
VNL_BUILTIN(sprite_get_bbox_right, "sprite_get_bbox_right");
VNL_BUILTIN(sprite_get_bbox_bottom, "sprite_get_bbox_bottom");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(hit);
VNL_VAR(index);
VNL_VAR(label);
VNL_VAR(kind);
VNL_VAR(type);
VNL_VAR(age);
VNL_VAR(start);
VNL_VAR(duration);
VNL_VAR(branches);
VNL_VAR(points);
VNL_VAR(stolen);
VNL_VAR(free);
VNL_VAR(pierce);
VNL_VAR(width_mult);
VNL_VAR(kinks_per_base);
VNL_VAR(silent);
VNL_VAR(myc_growths);
VNL_VAR(myc_measure_allowed_len_from);
VNL_VAR(myc_add_growth_from);
VNL_VAR(myc_camera_x);
VNL_VAR(myc_camera_y);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_surface_y);
VNL_VAR(myc_knot_radius);
VNL_VAR(myc_mycelium_pick_radius);
VNL_VAR(myc_spore_prompt);
VNL_VAR(myc_spore_prompt_index);
VNL_VAR(myc_spore_prompt_x);
VNL_VAR(myc_spore_prompt_y);
VNL_VAR(myc_regen_prompt);
VNL_VAR(myc_mushroom_prompt);
VNL_VAR(myc_build_options);
VNL_VAR(myc_build_hover);
VNL_VAR(myc_build_hint);
VNL_VAR(myc_build_node_x);
VNL_VAR(myc_build_node_y);
VNL_VAR(forest_find_tree_near);
VNL_GLOBALVAR(mushrooms);
VNL_GLOBALVAR(food);
VNL_STRING(empty, "");
VNL_STRING(node, "node");
VNL_STRING(mushroom, "mushroom");
VNL_STRING(open_paren, " (");
VNL_STRING(close_paren, ")");
VNL_STRING(space, " ");
VNL_STRING(two_spaces, "  ");
VNL_STRING(button_release_spores, "button_release_spores");
VNL_STRING(button_regenerate, "button_regenerate");
VNL_STRING(button_add_node, "button_add_node");
VNL_STRING(hud_food, "hud_food");
VNL_STRING(spore_release_cost, "spore_release_cost");
VNL_STRING(hint_no_nodes_in_water, "hint_no_nodes_in_water");
VNL_STRING(tree_build_reach_px, "tree_build_reach_px");
VNL_STRING(tree_mushroom_offset_x, "tree_mushroom_offset_x");
VNL_STRING(tree_mushroom_height_px, "tree_mushroom_height_px");
VNL_STRING(digger_strand_count, "digger_strand_count");
VNL_STRING(digger_fan_from, "digger_fan_from");
VNL_STRING(digger_fan_to, "digger_fan_to");
VNL_STRING(digger_root_depth, "digger_root_depth");
VNL_STRING(digger_fan_jitter, "digger_fan_jitter");
VNL_STRING(digger_strand_width_mult, "digger_strand_width_mult");
VNL_STRING(digger_kinks_per_base, "digger_kinks_per_base");

namespace {
constexpr int kSprOrigin = 75;
constexpr int kObjForest = obj_forest_controller::kObject;

double Num(const RValue& v) { return vnl::Real(v); }
// Anything that is not an array counts as length 0, so the loops in this unit simply do nothing
// over a field that holds no list.
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
vnl::Local Loc(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}
// A sprite asset of the data file, as compiled code names one.
vnl::Local SpriteRef(int index) {
    constexpr uint64_t kRefTypeSprite = 0x01000001;
    vnl::Local ref;
    ref.kind = VALUE_REF;
    // The type tag fills the upper 32 bits and the index the lower 32: index 75 gives
    // 0x010000010000004B. The cast to uint32_t keeps a negative index from spreading its sign bits
    // into the tag.
    ref.v64 = int64_t(kRefTypeSprite << 32 | uint32_t(index));
    return ref;
}
// The hit test hands this a point on a strand or cave wrap when something was hit. On a miss the
// point is the queried one unchanged, so callers must look at hit before they use x and y.
vnl::Local Hit(CInstance* self, CInstance* other, bool hit, double x, double y) {
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    vnl::SetOn(r, var_hit, hit);
    vnl::SetOn(r, var_x, x);
    vnl::SetOn(r, var_y, y);
    return r;
}
// Both the menu and the quick node build their option here, and the functions that check or apply
// an option decide by kind alone.
vnl::Local NodeOption(CInstance* self, CInstance* other) {
    vnl::Local o = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(o);
    vnl::SetOn(o, var_kind, str_node);
    vnl::SetOn(o, var_type, -1);
    return o;
}
}  // namespace

// --- the hit test ------------------------------------------------------------------------------

// The grown part of every strand: a growth's strand has grown u of its
// points (u from the growth's age, the strand's start and the duration);
// the segment holding the tip counts up to the tip. The later candidate
// wins a tie, and a taken cave's wrap point no farther than the best
// strand point replaces it.
VNL_SCRIPT(myc_get_mycelium_hit) {
    VNL_LINE(1);
    const double x = Num(VNL_ARG(0)), y = Num(VNL_ARG(1)), radius = Num(VNL_ARG(2));
    bool hit = false;
    // best starts at the search radius and shrinks with every accepted point, so one comparison
    // serves as both the range limit and the search for the nearest. A point exactly at the radius
    // still counts.
    double best = radius, hx = x, hy = y;
    const vnl::Local growths = vnl::Get(self, var_myc_growths);
    const int ng = Length(self, other, growths);
    VNL_LINE(2);
    for (int gi = 0; gi < ng; ++gi) {
        const vnl::Local g = vnl::Item(growths, gi);
        const vnl::Local branches = vnl::GetOn(g, var_branches);
        const int nb = Length(self, other, branches);
        if (nb == 0) continue;
        const double age = Num(vnl::GetOn(g, var_age)), duration = Num(vnl::GetOn(g, var_duration));
        for (int bi = 0; bi < nb; ++bi) {
            const vnl::Local b = vnl::Item(branches, bi);
            const vnl::Local pts = vnl::GetOn(b, var_points);
            const int n = Length(self, other, pts);
            if (n < 2) continue;
            // Cheap rejection before the walk over the points: the strand's box is widened by the
            // radius on each side, so a strand outside it can have no point in range. This holds
            // only while bx1 to by2 enclose all of the strand's points.
            if (x < Num(vnl::GetOn(b, var_bx1)) - radius || x > Num(vnl::GetOn(b, var_bx2)) + radius ||
                y < Num(vnl::GetOn(b, var_by1)) - radius || y > Num(vnl::GetOn(b, var_by2)) + radius) {
                continue;
            }
            // With age 34, start 10 and duration 40, u is 24 / 40 = 0.6. A strand whose start has
            // not come yet clamps to 0 and offers nothing to hit, and one past its duration stays
            // at 1.
            const double u = std::clamp((age - Num(vnl::GetOn(b, var_start))) / duration, 0.0, 1.0);
            if (!(u > 0)) continue;
            // Progress in segments. For 5 points and u = 0.6, f is 2.4: segments 0 and 1 count
            // whole, segment 2 counts to 40 % of its length, and segment 3 gets e = 0 and ends the
            // loop.
            const double f = u * (n - 1);
            vnl::Local a = vnl::Item(pts, 0);
            double ax = Num(vnl::GetOn(a, var_x)), ay = Num(vnl::GetOn(a, var_y));
            for (int k = 0; k + 1 < n; ++k) {
                const double e = std::clamp(f - k, 0.0, 1.0);
                if (e <= 0) break;
                const vnl::Local c = vnl::Item(pts, k + 1);
                const double cx = Num(vnl::GetOn(c, var_x)), cy = Num(vnl::GetOn(c, var_y));
                const double dx = (cx - ax) * e, dy = (cy - ay) * e;
                const double l = dx * dx + dy * dy;
                // Two points in the same place would make the projection below divide by zero.
                // Such a segment is passed over, but the walk still moves on to its end point.
                if (l > 0) {
                    // Projects the query onto the grown piece and clamps it to the ends. From
                    // (0,0) to (10,0) with e = 0.5 the piece is 5 long; a query at (8,3) gives s =
                    // 40 / 25 = 1.6, clamped to 1, so the nearest point is the tip at (5,0).
                    const double s = std::clamp(((x - ax) * dx + (y - ay) * dy) / l, 0.0, 1.0);
                    const double px = ax + s * dx, py = ay + s * dy;
                    const double d = Num(VNL_CALL(point_distance, x, y, px, py));
                    if (d <= best) hit = true, best = d, hx = px, hy = py;
                }
                ax = cx, ay = cy;
            }
        }
    }
    VNL_LINE(3);
    // The wrap test gets the distance already reached, not the original radius. If no strand was
    // in range, best is still the full radius, and a wrap can then be the only hit.
    const vnl::Local w = vnl::CallScript(self, other, scr_world::vnl_Script_caves_wrap_hit, x, y, best);
    if (vnl::Truth(vnl::GetOn(w, var_hit))) hit = true, hx = Num(vnl::GetOn(w, var_x)), hy = Num(vnl::GetOn(w, var_y));
    VNL_RETURN(Hit(self, other, hit, hx, hy));
}

// --- prompts and buttons -----------------------------------------------------------------------

VNL_SCRIPT(myc_button_rect) {
    VNL_LINE(10);
    // Keep this call first: the camera and view fields that place the button are read after it.
    VNL_CALL_SCRIPT(myc_sync_view);
    const double gw = std::max(1.0, Num(VNL_CALL(display_get_gui_width)));
    const double gh = std::max(1.0, Num(VNL_CALL(display_get_gui_height)));
    // GUI pixels per world unit; the lower bound of 1 keeps an empty view from dividing by zero. A
    // GUI 1920 wide over a view 480 wide gives 4, so a point 80 units right of the camera lies at
    // GUI x 320 before the button is centred on it.
    const double sx = gw / std::max(1.0, Num(vnl::Get(self, var_myc_view_w)));
    const double sy = gh / std::max(1.0, Num(vnl::Get(self, var_myc_view_h)));
    VNL_LINE(12);
    const vnl::Local label = vnl::Value(VNL_ARG(2));
    // string_width measures in the current font, so the font must be set before the width is
    // taken. myc_draw_prompt sets the same one, which keeps the text fitted to its box.
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    // The text gets 18 px of room in all, with a floor of 110: text 80 px wide gives 98 and is
    // raised to 110, while 120 px gives 138.
    const double w = std::max(110.0, Num(VNL_CALL(string_width, label)) + 18);
    constexpr double h = 28;
    double x = (Num(VNL_ARG(0)) - Num(vnl::Get(self, var_myc_camera_x))) * sx - w * 0.5;
    // The fourth argument is added after scaling, so it is an offset in GUI pixels: the button
    // keeps its distance from the anchor on screen whatever the view size. Negative values move it
    // up.
    double y = (Num(VNL_ARG(1)) - Num(vnl::Get(self, var_myc_camera_y))) * sy + Num(VNL_ARG(3));
    // Kept 8 px inside the GUI; where it does not fit, the right and bottom
    // bounds win.
    x = std::min(std::max(x, 8.0), gw - w - 8);
    y = std::min(std::max(y, 8.0), gh - h - 8);
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    vnl::SetOn(r, var_x1, x);
    vnl::SetOn(r, var_y1, y);
    vnl::SetOn(r, var_x2, x + w);
    vnl::SetOn(r, var_y2, y + h);
    vnl::SetOn(r, var_label, label);
    VNL_RETURN(r);
}

// The price is asked for on each call, so the label, and the button width measured from it, follow
// a change in the node's cost.
VNL_SCRIPT(myc_build_option_label) {
    VNL_LINE(20);
    const vnl::Local price = VNL_CALL(string, vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_node_food_cost));
    VNL_RETURN(vnl::Add(vnl::Add(vnl::Add(vnl::Add(Loc(self, other, str_button_add_node), str_two_spaces), price), str_space),
                        Loc(self, other, str_hud_food)));
}

// The button's top lies 72 GUI px above the prompt point and, at 28 px high, its bottom 44 px
// above it, unless the clamp to the GUI edges moves it.
VNL_SCRIPT(myc_spore_button_rect) {
    VNL_LINE(30);
    const vnl::Local cost = VNL_CALL(string, Bal(self, other, str_spore_release_cost));
    const vnl::Local label = vnl::Add(
        vnl::Add(vnl::Add(vnl::Add(vnl::Add(Loc(self, other, str_button_release_spores), str_open_paren), cost), str_space),
                 Loc(self, other, str_hud_food)),
        str_close_paren);
    VNL_RETURN(VNL_CALL_SCRIPT(myc_button_rect, vnl::Get(self, var_myc_spore_prompt_x),
                               vnl::Get(self, var_myc_spore_prompt_y), label, -72));
}

// Options stack upwards from the node point: option 0 has its top at -44, option 1 at -78, option
// 2 at -112. The step of 34 leaves 6 px between buttons 28 px high. The index must lie within
// myc_build_options, as the entry is read before anything else.
VNL_SCRIPT(myc_build_button_rect) {
    VNL_LINE(40);
    const vnl::Local i = vnl::Value(VNL_ARG(0));
    const vnl::Local opt = vnl::Item(vnl::Get(self, var_myc_build_options), i);
    const vnl::Local label = VNL_CALL_SCRIPT(myc_build_option_label, opt);
    VNL_RETURN(VNL_CALL_SCRIPT(myc_button_rect, vnl::Get(self, var_myc_build_node_x), vnl::Get(self, var_myc_build_node_y),
                               label, -44 - 34 * Num(i)));
}

// Uses the same anchor and the same -72 offset as the spore button, so the two take the same place
// on screen and are meant for different prompts.
VNL_SCRIPT(myc_regen_button_rect) {
    VNL_LINE(50);
    const vnl::Local price = VNL_CALL(string, vnl::CallScript(self, other, scr_life::vnl_Script_repeller_regen_price));
    const vnl::Local label = vnl::Add(
        vnl::Add(vnl::Add(vnl::Add(vnl::Add(Loc(self, other, str_button_regenerate), str_open_paren), price), str_space),
                 Loc(self, other, str_hud_food)),
        str_close_paren);
    VNL_RETURN(VNL_CALL_SCRIPT(myc_button_rect, vnl::Get(self, var_myc_spore_prompt_x),
                               vnl::Get(self, var_myc_spore_prompt_y), label, -72));
}

VNL_SCRIPT(myc_draw_prompt) {
    VNL_LINE(60);
    const vnl::Local r = vnl::Value(VNL_ARG(0));
    const bool enabled = vnl::Truth(VNL_ARG(1)), hover = vnl::Truth(VNL_ARG(2));
    // Strength of the outline and text: 1 when enabled and hovered, 0.78 when enabled, 0.44 when
    // disabled. Hovering makes no difference to a disabled button, and the black backing keeps its
    // own fixed alpha.
    const double a = enabled && hover ? 1 : enabled ? 0.78 : 0.44;
    const vnl::Local x1 = vnl::GetOn(r, var_x1), y1 = vnl::GetOn(r, var_y1);
    const vnl::Local x2 = vnl::GetOn(r, var_x2), y2 = vnl::GetOn(r, var_y2);
    VNL_CALL(draw_set_colour, 0);
    VNL_CALL(draw_set_alpha, 0.78);
    VNL_CALL(draw_rectangle, x1, y1, x2, y2, false);
    VNL_LINE(63);
    VNL_CALL(draw_set_colour, 15399157);
    VNL_CALL(draw_set_alpha, a);
    VNL_CALL(draw_rectangle, x1, y1, x2, y2, true);
    VNL_LINE(64);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
    VNL_CALL(draw_text, (Num(x1) + Num(x2)) * 0.5, (Num(y1) + Num(y2)) * 0.5, vnl::GetOn(r, var_label));
    // Text alignment is global draw state in GameMaker, so it goes back to left and top; otherwise
    // later text would be drawn centred. Colour, alpha and font stay as this function set them.
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    return result;
}

// Resets the flags, options, hover and hint, but leaves the stored node and prompt positions
// alone. The options become a new array instead of being emptied in place, so a reference taken
// earlier still holds its entries.
VNL_SCRIPT(myc_clear_prompts) {
    VNL_LINE(70);
    vnl::Set(self, var_myc_spore_prompt, false);
    vnl::Set(self, var_myc_spore_prompt_index, -1);
    vnl::Set(self, var_myc_regen_prompt, false);
    vnl::Set(self, var_myc_mushroom_prompt, false);
    vnl::Set(self, var_myc_build_options, vnl::Array(self));
    vnl::Set(self, var_myc_build_hover, -1);
    vnl::Set(self, var_myc_build_hint, str_empty);
    return result;
}

// The hint takes the first free row above the options: top at -44 with none, at -78 with one.
// myc_build_hint holds a locale key, which is turned into text only here.
VNL_SCRIPT(myc_build_hint_rect) {
    VNL_LINE(80);
    const int n = Length(self, other, vnl::Get(self, var_myc_build_options));
    const vnl::Local label = Loc(self, other, vnl::Get(self, var_myc_build_hint));
    VNL_RETURN(VNL_CALL_SCRIPT(myc_button_rect, vnl::Get(self, var_myc_build_node_x), vnl::Get(self, var_myc_build_node_y),
                               label, -44 - 34.0 * n));
}

// --- the build menu and its options ------------------------------------------------------------

VNL_SCRIPT(myc_build_options_at) {
    // Reads the node point from the instance, so the caller must store it first. There are three
    // outcomes: water gives no option but sets the hint, a knot close by gives neither, and any
    // other place gives the node option.
    VNL_LINE(90);
    vnl::Local options = vnl::Array(self);
    const vnl::Local nx = vnl::Get(self, var_myc_build_node_x), ny = vnl::Get(self, var_myc_build_node_y);
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_water_shown_at, nx, ny))) {
        vnl::Set(self, var_myc_build_hint, str_hint_no_nodes_in_water);
    } else if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_has_knot_near, nx, ny,
                                           vnl::Mul(vnl::Get(self, var_myc_knot_radius), 2)))) {
        // Reached only when no knot lies within twice the knot radius: with a radius of 12, the
        // search covers 24 units around the point.
        vnl::SetItem(options, 0, NodeOption(self, other));
    }
    VNL_RETURN(options);
}

// Food exactly equal to the price is enough. An option of any kind but node is refused before the
// price is looked at.
VNL_SCRIPT(myc_can_build_option) {
    VNL_LINE(100);
    if (!vnl::Equal(vnl::GetOn(VNL_ARG(0), var_kind), str_node)) VNL_RETURN(false);
    VNL_RETURN(vnl::Bool(vnl::GreaterEqual(vnl::GetGlobal(var_food),
                                           vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_node_food_cost))));
}

VNL_SCRIPT(myc_open_build_menu_at) {
    VNL_LINE(110);
    const vnl::Local h = VNL_CALL_SCRIPT(myc_get_mycelium_hit, VNL_ARG(0), VNL_ARG(1), vnl::Get(self, var_myc_mycelium_pick_radius));
    // The hit test runs before anything is cleared, so a point that misses the strands leaves the
    // current prompts as they were.
    if (!vnl::Truth(vnl::GetOn(h, var_hit))) VNL_RETURN(false);
    VNL_LINE(112);
    // Must come before the options are worked out: myc_build_options_at writes the hint only for
    // water, so an old hint would otherwise survive and open the prompt at a place where it does
    // not apply.
    VNL_CALL_SCRIPT(myc_clear_prompts);
    vnl::Set(self, var_myc_build_node_x, vnl::GetOn(h, var_x));
    vnl::Set(self, var_myc_build_node_y, vnl::GetOn(h, var_y));
    vnl::Set(self, var_myc_build_options, VNL_CALL_SCRIPT(myc_build_options_at));
    // The prompt shows when there is something to offer or something to explain. Next to an
    // existing knot both are absent and it stays hidden, yet the function still returns true: its
    // result says that a strand was hit, not that a menu opened.
    vnl::Set(self, var_myc_mushroom_prompt,
             vnl::Bool(Length(self, other, vnl::Get(self, var_myc_build_options)) > 0 ||
                       !vnl::Equal(vnl::Get(self, var_myc_build_hint), str_empty)));
    VNL_RETURN(true);
}

VNL_SCRIPT(myc_apply_build_option) {
    VNL_LINE(120);
    const vnl::Local opt = vnl::Value(VNL_ARG(0));
    if (!vnl::Equal(vnl::GetOn(opt, var_kind), str_node)) VNL_RETURN(false);
    // Read once, so the amount compared with the food is the same amount spent below, even if
    // adding the knot were to change the price.
    const vnl::Local price = vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_node_food_cost);
    if (vnl::Less(vnl::GetGlobal(var_food), price)) VNL_RETURN(false);
    VNL_LINE(122);
    const vnl::Local nx = vnl::Get(self, var_myc_build_node_x), ny = vnl::Get(self, var_myc_build_node_y);
    // The knot is added before the food is spent, so a refused knot costs nothing and sends no
    // tutorial event.
    if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_add_knot, nx, ny))) VNL_RETURN(false);
    VNL_LINE(124);
    vnl::CallScript(self, other, scr_game::vnl_Script_food_spend, price);
    vnl::CallScript(self, other, scr_game::vnl_Script_tutorial_event, str_node, nx, ny);
    VNL_RETURN(true);
}

// Applies the same water and spacing rules as the menu, but answers a refusal with false and no
// hint. These checks come before the prompts are cleared, so a refused place leaves an open menu
// untouched.
VNL_SCRIPT(myc_node_quick) {
    VNL_LINE(130);
    const vnl::Local h = VNL_CALL_SCRIPT(myc_get_mycelium_hit, VNL_ARG(0), VNL_ARG(1), vnl::Get(self, var_myc_mycelium_pick_radius));
    if (!vnl::Truth(vnl::GetOn(h, var_hit))) VNL_RETURN(false);
    const vnl::Local hx = vnl::GetOn(h, var_x), hy = vnl::GetOn(h, var_y);
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_water_shown_at, hx, hy))) VNL_RETURN(false);
    if (vnl::Truth(vnl::CallScript(self, other, vnl_Script_myc_has_knot_near, hx, hy,
                                   vnl::Mul(vnl::Get(self, var_myc_knot_radius), 2))))
        VNL_RETURN(false);
    VNL_LINE(134);
    VNL_CALL_SCRIPT(myc_clear_prompts);
    // myc_apply_build_option takes its position from these fields, not from arguments. It also
    // makes the food check, so too little food returns false here after the prompts are already
    // cleared.
    vnl::Set(self, var_myc_build_node_x, hx);
    vnl::Set(self, var_myc_build_node_y, hy);
    VNL_RETURN(VNL_CALL_SCRIPT(myc_apply_build_option, NodeOption(self, other)));
}

// --- build spots and mushroom building ---------------------------------------------------------

VNL_SCRIPT(myc_has_mushroom_near) {
    VNL_LINE(140);
    const vnl::Local px = vnl::Value(VNL_ARG(0)), py = vnl::Value(VNL_ARG(1)), r = vnl::Value(VNL_ARG(2));
    // The controller's own position counts as a mushroom for spacing. A distance exactly equal to
    // r is still near.
    if (vnl::LessEqual(VNL_CALL(point_distance, px, py, vnl::Get(self, var_x), vnl::Get(self, var_y)), r)) VNL_RETURN(true);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int i = 0, n = Length(self, other, list); i < n; ++i) {
        const vnl::Local m = vnl::Item(list, i);
        const vnl::Local type = vnl::GetOn(m, var_type);
        // Mushrooms of types 3 and 7 do not hold space: another may be placed right beside them as
        // far as this test goes.
        if (vnl::Equal(type, 3) || vnl::Equal(type, 7)) continue;
        if (vnl::LessEqual(VNL_CALL(point_distance, px, py, vnl::GetOn(m, var_x), vnl::GetOn(m, var_y)), r)) VNL_RETURN(true);
    }
    VNL_RETURN(false);
}

// Places the sprite's bounding box in the world by taking off the sprite's origin. With x = 100.6,
// box left 4, box right 27 and x offset 16, x1 is 100 + 4 - 16 = 88 and x2 is 88 + 27 - 4 = 111.
// The position is floored first, so the box moves in whole units.
VNL_SCRIPT(myc_origin_box) {
    VNL_LINE(150);
    const vnl::Local spr = SpriteRef(kSprOrigin);
    const double left = Num(VNL_CALL(sprite_get_bbox_left, spr)), top = Num(VNL_CALL(sprite_get_bbox_top, spr));
    const double x1 = std::floor(Num(vnl::Get(self, var_x))) + left - Num(VNL_CALL(sprite_get_xoffset, spr));
    const double y1 = std::floor(Num(vnl::Get(self, var_y))) + top - Num(VNL_CALL(sprite_get_yoffset, spr));
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    vnl::SetOn(r, var_x1, x1);
    vnl::SetOn(r, var_y1, y1);
    vnl::SetOn(r, var_x2, x1 + Num(VNL_CALL(sprite_get_bbox_right, spr)) - left);
    vnl::SetOn(r, var_y2, y1 + Num(VNL_CALL(sprite_get_bbox_bottom, spr)) - top);
    VNL_RETURN(r);
}

VNL_SCRIPT(myc_get_mushroom_at) {
    VNL_LINE(160);
    const vnl::Local px = vnl::Value(VNL_ARG(0)), py = vnl::Value(VNL_ARG(1));
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    // Walks from the end, so where hit boxes overlap the mushroom added to the list last wins.
    // Stolen ones are skipped and cannot be picked.
    for (int i = Length(self, other, list) - 1; i >= 0; --i) {
        const vnl::Local m = vnl::Item(list, i);
        if (vnl::Truth(vnl::GetOn(m, var_stolen))) continue;
        const vnl::Local b = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_hit_box, m);
        if (vnl::Truth(VNL_CALL(point_in_rectangle, px, py, vnl::GetOn(b, var_x1), vnl::GetOn(b, var_y1),
                                vnl::GetOn(b, var_x2), vnl::GetOn(b, var_y2)))) {
            vnl::SetOn(r, var_hit, true);
            // A position in the global mushroom list, which stays valid only until that list is
            // reordered or loses an entry.
            vnl::SetOn(r, var_index, i);
            vnl::SetOn(r, var_x, vnl::GetOn(m, var_x));
            vnl::SetOn(r, var_y, vnl::GetOn(m, var_y));
            VNL_RETURN(r);
        }
    }
    VNL_LINE(162);
    const vnl::Local o = VNL_CALL_SCRIPT(myc_origin_box);
    const bool inOrigin = vnl::Truth(VNL_CALL(point_in_rectangle, px, py, vnl::GetOn(o, var_x1), vnl::GetOn(o, var_y1),
                                              vnl::GetOn(o, var_x2), vnl::GetOn(o, var_y2)));
    // The origin is tested last, so a mushroom in front of it takes the hit. Index -1 is returned
    // both for the origin and for a miss, so hit is what tells them apart; on a miss x and y are
    // 0.
    vnl::SetOn(r, var_hit, inOrigin);
    vnl::SetOn(r, var_index, -1);
    vnl::SetOn(r, var_x, inOrigin ? vnl::Get(self, var_x) : vnl::Local(0));
    vnl::SetOn(r, var_y, inOrigin ? vnl::Get(self, var_y) : vnl::Local(0));
    VNL_RETURN(r);
}

VNL_SCRIPT(myc_find_tree_near) {
    VNL_LINE(170);
    // With no forest controller, result goes back as it came in. The callers take an undefined
    // value to mean that there is no tree.
    if (!vnl::Truth(VNL_CALL(instance_exists, kObjForest))) return result;
    const vnl::Local forest = VNL_CALL(instance_find, kObjForest, 0);
    VNL_RETURN(vnl::CallMethod(self, other, vnl::GetOn(forest, var_forest_find_tree_near), VNL_ARG(0),
                               Bal(self, other, str_tree_build_reach_px)));
}

// Takes the type and the x of the spot. Type 3 also needs a tree within reach that does not
// already carry a mushroom; for other types the position plays no part. Spacing is not covered
// here and has its own test in myc_has_mushroom_near.
VNL_SCRIPT(myc_can_build_type) {
    VNL_LINE(180);
    const vnl::Local type = vnl::Value(VNL_ARG(0));
    if (!vnl::Truth(vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_unlocked, type)) ||
        !vnl::Truth(vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_affordable, type))) {
        VNL_RETURN(false);
    }
    if (vnl::Equal(type, 3)) {
        const vnl::Local tree = VNL_CALL_SCRIPT(myc_find_tree_near, VNL_ARG(1));
        if (RValue_Kind(&tree) == VALUE_UNDEFINED) VNL_RETURN(false);
        VNL_RETURN(vnl::Bool(!vnl::Truth(vnl::CallScript(self, other, scr_life::vnl_Script_squirrel_tree_has_mushroom, tree))));
    }
    VNL_RETURN(true);
}

VNL_SCRIPT(myc_build_type_at) {
    VNL_LINE(190);
    const vnl::Local type = vnl::Value(VNL_ARG(0)), x = vnl::Value(VNL_ARG(1)), y = vnl::Value(VNL_ARG(2));
    // Everything that can refuse the build is asked before the first spend, so a false result
    // leaves food and water unchanged.
    if (!vnl::Truth(VNL_CALL_SCRIPT(myc_can_build_type, type, x))) VNL_RETURN(false);
    if (vnl::Equal(type, 3)) {
        VNL_LINE(192);
        const vnl::Local tree = VNL_CALL_SCRIPT(myc_find_tree_near, x);
        if (RValue_Kind(&tree) == VALUE_UNDEFINED) VNL_RETURN(false);
        vnl::CallScript(self, other, scr_game::vnl_Script_food_spend,
                        vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_cost, type));
        vnl::CallScript(self, other, scr_world::vnl_Script_water_spend,
                        vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_water_cost, type));
        // A tree mushroom goes to the tree, not to the requested point: its x is the tree's plus
        // an offset, and its y is measured up from the surface, so a surface at 300 and a height
        // of 40 give 260. The passed y is not used, and this branch adds no root knot.
        vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_add, type,
                        vnl::Add(vnl::GetOn(tree, var_x), Vis(self, other, str_tree_mushroom_offset_x)),
                        vnl::Sub(vnl::Get(self, var_myc_surface_y), Vis(self, other, str_tree_mushroom_height_px)));
        VNL_RETURN(true);
    }
    VNL_LINE(194);
    vnl::CallScript(self, other, scr_game::vnl_Script_food_spend,
                    vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_cost, type));
    const vnl::Local water = vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_water_cost, type);
    if (vnl::Greater(water, 0)) vnl::CallScript(self, other, scr_world::vnl_Script_water_spend, water);
    vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_add, type, x, y);
    // Gives the new mushroom its knot at the build point before the type 4 burst sends out roots
    // from just below it.
    vnl::CallScript(self, other, vnl_Script_myc_add_root_knot_for_mushroom, x, y);
    if (vnl::Equal(type, 4)) VNL_CALL_SCRIPT(myc_digger_burst, x, y);
    VNL_RETURN(true);
}

// --- the digger's burst ------------------------------------------------------------------------

// A fan of free, piercing roots from just below the build point; only the
// first root that grows carries the growth sound.
VNL_SCRIPT(myc_digger_burst) {
    VNL_LINE(200);
    // At least one root is shot, whatever the balance value says.
    const double count = std::max(1.0, Num(Bal(self, other, str_digger_strand_count)));
    const vnl::Local range = vnl::CallScript(self, other, scr_upgrades::vnl_Script_myc_digger_range);
    const double from = Num(Vis(self, other, str_digger_fan_from)), to = Num(Vis(self, other, str_digger_fan_to));
    const vnl::Local x = vnl::Value(VNL_ARG(0));
    const double rootY = Num(VNL_ARG(1)) + Num(Vis(self, other, str_digger_root_depth));
    bool sounded = false;
    for (double i = 0; i < count; i += 1) {
        VNL_LINE(202);
        // Spreads the roots evenly, both ends included. Five roots from 200 to 340 get 200, 235,
        // 270, 305 and 340 before jitter. A single root takes the middle, which also avoids
        // dividing by count - 1 = 0.
        const double t = count == 1 ? 0.5 : i / (count - 1);
        const double dir =
            from + (to - from) * t + Num(VNL_CALL(random_range, -1, 1)) * Num(Vis(self, other, str_digger_fan_jitter));
        // Measured with the same start and direction as the growth below, jitter included, so the
        // direction must be drawn once and shared by both calls.
        const vnl::Local len =
            vnl::CallMethod(self, other, vnl::Get(self, var_myc_measure_allowed_len_from), x, rootY, dir, range, true);
        vnl::Local opts = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope root(opts);
        vnl::SetOn(opts, var_free, true);
        vnl::SetOn(opts, var_pierce, true);
        vnl::SetOn(opts, var_width_mult, Vis(self, other, str_digger_strand_width_mult));
        vnl::SetOn(opts, var_kinks_per_base, Vis(self, other, str_digger_kinks_per_base));
        vnl::SetOn(opts, var_silent, sounded);
        VNL_LINE(204);
        const bool ok =
            vnl::Truth(vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_growth_from), x, rootY, dir, len, opts));
        // Changes only on success: if the first root cannot grow, the second is still not silent
        // and can carry the sound.
        sounded = sounded || ok;
    }
    return result;
}

}  // namespace build
}  // namespace obj_mycelium_controller
