// obj_hud: the draw pass's upgrade-tree section: the backdrop, each node's
// guide line and hypha to its parent, the trunk names, the nodes by state
// (glow, body, level fill, icon, leaf wrap, centre dot, outline, level
// ring, price and name), the header with the points and three buttons, the
// footer hint, then the hovered node's tooltip; alpha 1 and white after.
#include <algorithm>
#include <cmath>

#include "game/obj_hud/hud_tree.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace obj_hud::tree_draw {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(device_mouse_x_to_gui, "device_mouse_x_to_gui");
VNL_BUILTIN(device_mouse_y_to_gui, "device_mouse_y_to_gui");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_rectangle, "draw_rectangle");
VNL_BUILTIN(draw_line, "draw_line");
VNL_BUILTIN(draw_circle, "draw_circle");
VNL_BUILTIN(draw_text_ext_transformed, "draw_text_ext_transformed");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(string_width_ext, "string_width_ext");
VNL_BUILTIN(string_height_ext, "string_height_ext");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_VAR(current_time);
VNL_VAR(hud_tree_zoom);
VNL_VAR(hud_tree_cx);
VNL_VAR(hud_tree_cy);
VNL_VAR(hud_tree_header_h);
VNL_VAR(hud_tree_footer_h);
VNL_VAR(hud_hover_id);
VNL_VAR(hud_color_ink);
VNL_VAR(hud_color_dim);
VNL_VAR(hud_color_deep);
VNL_VAR(hud_color_good);
VNL_VAR(hud_color_bad);
VNL_VAR(hud_color_gold);
VNL_VAR(hud_color_panel);
VNL_VAR(upgrade_defs);
VNL_VAR(upgrade_trunks);
VNL_VAR(upgrade_points);
VNL_VAR(locale_en);
VNL_VAR(id);
VNL_VAR(parent);
VNL_VAR(kind);
VNL_VAR(icon);
VNL_VAR(req);
VNL_VAR(head);
VNL_VAR(pair);
VNL_VAR(name_key);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");
VNL_STRING(space, " ");
VNL_STRING(two_blanks, "  ");
VNL_STRING(four_blanks, "    ");
VNL_STRING(slash, " / ");
VNL_STRING(M, "M");
VNL_STRING(pair_name, "pair");
VNL_STRING(fruiting_bodies, "FRUITING BODIES");
VNL_STRING(root, "root");
VNL_STRING(unlock, "unlock");
VNL_STRING(level, "level");
VNL_STRING(ghost, "ghost");
VNL_STRING(ready, "ready");
VNL_STRING(owned, "owned");
VNL_STRING(maxed, "maxed");
VNL_STRING(shortfall, "short");
VNL_STRING(locked, "locked");
VNL_STRING(unlock_absorption, "unlock_absorption");
VNL_STRING(upg_, "upg_");
VNL_STRING(_desc, "_desc");
VNL_STRING(upg_symbiosis, "upg_symbiosis");
VNL_STRING(upg_symbiosis_desc, "upg_symbiosis_desc");
VNL_STRING(upgrade_level, "upgrade_level");
VNL_STRING(upgrade_cost, "upgrade_cost");
VNL_STRING(upgrade_grow, "upgrade_grow");
VNL_STRING(upgrade_no_points, "upgrade_no_points");
VNL_STRING(upgrade_requires, "upgrade_requires");
VNL_STRING(upgrade_max, "upgrade_max");
VNL_STRING(upgrade_coming_later, "upgrade_coming_later");
VNL_STRING(button_upgrades, "button_upgrades");
VNL_STRING(hud_points, "hud_points");
VNL_STRING(logo_title, "logo_title");
VNL_STRING(tree_recentre, "tree_recentre");
VNL_STRING(button_close, "button_close");
VNL_STRING(tree_hint, "tree_hint");
VNL_STRING(tree_trunk_scale_min, "tree_trunk_scale_min");
VNL_STRING(tree_cost_scale, "tree_cost_scale");
VNL_STRING(tree_cost_scale_min, "tree_cost_scale_min");
VNL_STRING(tree_name_scale, "tree_name_scale");
VNL_STRING(tree_name_scale_min, "tree_name_scale_min");
VNL_STRING(tree_name_width, "tree_name_width");
VNL_STRING(tree_shroom_icon_fit, "tree_shroom_icon_fit");

constexpr double kWhite = 16777215;

namespace {

using tree::Length;
using tree::Vis;

double Num(const RValue& record, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(record, v)); }
double Self(CInstance* self, const vnl::VariableRecord& v) { return vnl::Real(vnl::Get(self, v)); }
// Lookups can give something other than a struct for an unknown id, so callers test the result
// with this before they read fields from it.
bool Defined(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT; }

vnl::Local Loc(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::CallScript(self, other, scr_locale::vnl_Script_loc, key);
}
vnl::Local Def(CInstance* self, CInstance* other, const RValue& id) {
    return vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_def, id);
}
double Width(CInstance* self, CInstance* other, const RValue& text) { return vnl::Real(VNL_CALL(string_width, text)); }
double Height(CInstance* self, CInstance* other, const RValue& text) { return vnl::Real(VNL_CALL(string_height, text)); }
// No colour is passed, so callers set the draw colour first.
void Text(CInstance* self, CInstance* other, double x, double y, const RValue& text, double scale) {
    vnl::CallScript(self, other, text::vnl_Script_hud_text, x, y, text, scale);
}
// Callers pass 0 for h where only the width is limited.
double Fit(CInstance* self, CInstance* other, const RValue& text, double scale, double w, double h) {
    return vnl::Real(vnl::CallScript(self, other, text::vnl_Script_hud_fit, text, scale, w, h));
}
// The scale follows the zoom but stops at a floor, so text stays legible when zoomed out. With
// base 1 and minimum 0.6, zoom 0.5 gives 0.6 and zoom 2 gives 2; there is no upper limit.
double TextScale(CInstance* self, CInstance* other, const vnl::ConstString& base, const vnl::ConstString& minimum) {
    return std::max(Vis(self, other, minimum), Vis(self, other, base) * Self(self, var_hud_tree_zoom));
}
// The amount is a growth value: a node's own for its name, the greatest among its children for its
// price.
void LabelBack(CInstance* self, CInstance* other, double cx, double top, double w, double h, double z, const RValue& amount) {
    vnl::CallScript(self, other, tree::vnl_Script_hud_tree_label_back, cx, top, w, h, z, amount);
}
void OutlineRect(CInstance* self, CInstance* other, const vnl::Local& r) {
    VNL_CALL(draw_rectangle, vnl::GetOn(r, var_x1), vnl::GetOn(r, var_y1), vnl::GetOn(r, var_x2), vnl::GetOn(r, var_y2), true);
}

// One frame's mapping from tree to screen: a world x lands at ccx + (x - cx) * z, and y likewise.
// With ccx 960, cx 100 and z 0.5, world x 300 lands at 1060. DrawTree fills it once and the
// sections only read it.
struct View {
    tree::Canvas c;
    double ccx, ccy, z, cx, cy;
};

// Runs before the nodes are drawn, so that their bodies cover the line ends, which run from centre
// to centre.
void Strands(CInstance* self, CInstance* other, const View& v) {
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    for (int32_t i = 0; i < Length(defs); ++i) {
        const vnl::Local d = vnl::Item(defs, i);
        const vnl::Local parent = vnl::GetOn(d, var_parent);
        // An empty parent marks a node with nothing to connect to; a parent id without a
        // definition is skipped just below for want of an end point.
        if (vnl::Equal(parent, str_empty)) continue;
        const vnl::Local q = Def(self, other, parent);
        if (!Defined(q)) continue;
        const vnl::Local id = vnl::GetOn(d, var_id);
        const bool met = vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_requirement_met, id));
        const vnl::Local g = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_grow, id);
        double ax, ay, bx, by;
        tree::ScreenOf(self, other, q, &ax, &ay);
        tree::ScreenOf(self, other, d, &bx, &by);
        // An optional bend point in world units. When it is undefined, viaScreen keeps its default
        // value and is passed on like that.
        const vnl::Local via = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_via, d);
        vnl::Local viaScreen;
        if (RValue_Kind(&via) != VALUE_UNDEFINED) {
            // The bend point is no node definition, so it is put on the screen here with the View
            // formula and not through ScreenOf.
            viaScreen = vnl::New(self, other, fn_NewVNLObject, text::row_HudPoint, v.ccx + (Num(via, var_x) - v.cx) * v.z,
                                 v.ccy + (Num(via, var_y) - v.cy) * v.z);
        }
        // The guide fades as the hypha grows: with the requirement met and growth 0.25 its alpha
        // is 0.5 * 0.75 = 0.375, and at growth 1 it is 0. The width never drops below one pixel,
        // which matters below a zoom of about 0.42.
        vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_guide, ax, ay, bx, by, std::max(1.0, 2.4 * v.z),
                        vnl::Get(self, var_hud_color_dim), (met ? 0.5 : 0.22) * (1 - vnl::Real(g)), viaScreen);
        // The hypha is requested in world units, so pan and zoom enter only when it is drawn.
        if (vnl::Greater(g, 0)) {
            double wax, way, wbx, wby;
            tree::WorldOf(self, other, q, &wax, &way);
            tree::WorldOf(self, other, d, &wbx, &wby);
            const vnl::Local h = vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_hypha_get, id, wax, way, wbx, wby, via);
            // The offset is where the world origin falls on the screen, which gives the same
            // mapping as View. With ccx 960, cx 100 and z 0.5 it is 910, and world x 300 adds 150
            // to reach 1060.
            vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_hypha_draw, h, v.ccx - v.cx * v.z, v.ccy - v.cy * v.z, v.z,
                            vnl::Get(self, var_hud_color_ink), g);
        }
    }
}

// Places each trunk's name above its head node. It counts on the centred alignment that DrawTree
// sets before the call, since x is the middle of the name.
void Trunks(CInstance* self, CInstance* other, const View& v) {
    const vnl::Local trunks = vnl::GetGlobal(var_upgrade_trunks);
    for (int32_t i = 0; i < Length(trunks); ++i) {
        const vnl::Local t = vnl::Item(trunks, i);
        const vnl::Local hd = Def(self, other, vnl::GetOn(t, var_head));
        if (!Defined(hd)) continue;
        double x, y;
        tree::ScreenOf(self, other, hd, &x, &y);
        const double s = std::max(Vis(self, other, str_tree_trunk_scale_min), 1.5 * v.z);
        // The pair field is optional, so its presence is tested before it is read. With a pair the
        // name is centred between both nodes, 400 and 600 giving 500, while y still comes from the
        // head alone.
        if (vnl::Truth(VNL_CALL(variable_struct_exists, t, str_pair_name))) {
            const vnl::Local pd = Def(self, other, vnl::GetOn(t, var_pair));
            if (Defined(pd)) {
                double px, py;
                tree::ScreenOf(self, other, pd, &px, &py);
                x = (x + px) / 2;
            }
        }
        const bool owned = vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, vnl::GetOn(t, var_head)));
        VNL_CALL(draw_set_colour, vnl::Get(self, owned ? var_hud_color_good : var_hud_color_dim));
        const vnl::Local key = vnl::GetOn(t, var_name_key);
        const vnl::Local label = Loc(self, other, key);
        // The room for a name is taken from its English text, so a longer translation is shrunk to
        // fit. A key without an English entry falls back to the localised label.
        vnl::Local en = VNL_CALL(variable_struct_get, vnl::GetGlobal(var_locale_en), key);
        if (vnl::IsNullish(en)) en = label;
        // A short English name still gets the room of the fixed sample text. With widths 100 and
        // 150 and s 1 the limit is 150 * 1.3 = 195.
        const double w = std::max(Width(self, other, en), Width(self, other, str_fruiting_bodies)) * 1.3 * s;
        // The gap above the node scales with the zoom except for the last 14 px. With radius 40
        // and z 0.5 the name sits 20 + 22 + 14 = 56 px above the centre.
        Text(self, other, x, y - tree::RadiusOf(self, other, hd) * v.z - 44 * v.z - 14, label, Fit(self, other, label, s, w, 0));
    }
}

// Paints one node from back to front, so the order of the steps matters: the glows go under the
// body, the fill under the icon, and the outlines, price and name on top. Steps that lower the
// alpha set it back to 1 for the next one. The centred alignment comes from DrawTree.
void Node(CInstance* self, CInstance* other, const View& v, const vnl::Local& d, double pulse) {
    double x, y;
    tree::ScreenOf(self, other, d, &x, &y);
    const double z = v.z;
    // From here on r is in screen pixels, with the zoom already applied.
    const double r = tree::RadiusOf(self, other, d) * z;
    const vnl::Local id = vnl::GetOn(d, var_id);
    const vnl::Local kind = vnl::GetOn(d, var_kind);
    const vnl::Local st = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_state, id);
    const bool hovered = vnl::Equal(vnl::Get(self, var_hud_hover_id), id);
    const vnl::Local lv = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_level, id);
    // Here mx is the highest level; in DrawTreeTooltip the same name holds the mouse position.
    const vnl::Local mx = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_max_level, id);
    const bool ready = vnl::Equal(st, str_ready), maxed = vnl::Equal(st, str_maxed);
    const bool owned = vnl::Truth(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_is_owned, id));
    const bool isRoot = vnl::Equal(kind, str_root);
    const bool isGhost = vnl::Equal(kind, str_ghost);
    // Ring and label colours by state.
    const vnl::VariableRecord* ring = &var_hud_color_deep;
    const vnl::VariableRecord* label = &var_hud_color_dim;
    // States that this chain does not name, such as locked and ghost, keep the defaults: a deep
    // ring and a dim label.
    if (vnl::Equal(st, str_root) || vnl::Equal(st, str_owned)) {
        ring = label = &var_hud_color_ink;
    } else if (ready) {
        ring = &var_hud_color_good, label = &var_hud_color_ink;
    } else if (maxed) {
        ring = label = &var_hud_color_gold;
    } else if (vnl::Equal(st, str_shortfall)) {
        // Only the ring differs from the defaults here, dim in place of deep.
        ring = label = &var_hud_color_dim;
    }
    const vnl::Local ringColour = vnl::Get(self, *ring);
    if (ready) {
        // With pulse running from 0 to 1, the strength swings between 0.35 and 0.8.
        vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_glow, x, y, r, vnl::Get(self, var_hud_color_good),
                        0.35 + 0.45 * pulse);
    }
    // This is separate from the ready glow, so a ready node under the pointer gets both.
    if (hovered) {
        vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_glow, x, y, r, vnl::Get(self, var_hud_color_ink), 0.5);
    }
    // Body.
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.95);
    VNL_CALL(draw_circle, x, y, r, false);
    VNL_CALL(draw_set_alpha, 1);
    // Level fill.
    if (vnl::Greater(lv, 0) && vnl::Greater(mx, 0)) {
        VNL_CALL(draw_set_colour, vnl::Get(self, maxed ? var_hud_color_gold : var_hud_color_good));
        VNL_CALL(draw_set_alpha, 0.22);
        // The square root makes the filled area, not the radius, follow the level: level 1 of 4
        // gives half the radius and so a quarter of the full disc. The test that mx is above zero
        // protects the division.
        VNL_CALL(draw_circle, x, y, r * 0.92 * std::sqrt(vnl::Real(lv) / vnl::Real(mx)), false);
        VNL_CALL(draw_set_alpha, 1);
    }
    // Icon.
    const double fit = (vnl::Equal(kind, str_unlock) || isRoot) ? Vis(self, other, str_tree_shroom_icon_fit) : 1.3;
    // Icons of nodes not yet owned get 0.4 in place of 1; a root gets the full value whether or
    // not it counts as owned.
    vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_icon, vnl::GetOn(d, var_icon), x, y, r * fit,
                    (owned || isRoot) ? 1 : 0.4, true, vnl::Local());
    if (vnl::Equal(id, str_unlock_absorption)) {
        vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_leaf_wrap, x, y, r, vnl::Get(self, var_hud_color_ink),
                        owned ? 0.95 : 0.4, z);
    }
    // Centre dot.
    if (vnl::Less(vnl::GetOn(d, var_icon), 0) && !isGhost) {
        // A negative icon index means there is no icon to show, and the dot takes its place. The
        // ghost kind goes without one.
        VNL_CALL(draw_set_colour, ringColour);
        VNL_CALL(draw_set_alpha, owned ? 0.9 : 0.45);
        // The dot is 16 % of the radius but at least 2 px: a radius of 10 would give 1.6 and is
        // raised to 2.
        VNL_CALL(draw_circle, x, y, std::max(2.0, r * 0.16), false);
        VNL_CALL(draw_set_alpha, 1);
    }
    // Outline: a two-pixel ring, and one more round a hovered node.
    VNL_CALL(draw_set_colour, ringColour);
    VNL_CALL(draw_circle, x, y, r, true);
    VNL_CALL(draw_circle, x, y, r - 1, true);
    if (hovered) VNL_CALL(draw_circle, x, y, r + 4 * z, true);
    // The level ring lies at r + 8 * z, outside the hover ring at r + 4 * z, so both can show at
    // once.
    if (vnl::Equal(kind, str_level)) {
        vnl::CallScript(self, other, scr_skilltree::vnl_Script_tree_draw_level_ring, x, y, r + 8 * z, lv, mx,
                        vnl::Get(self, maxed ? var_hud_color_gold : var_hud_color_good), vnl::Get(self, var_hud_color_deep),
                        4 * z);
    }
    // Price.
    if (ready || vnl::Equal(st, str_shortfall) || vnl::Equal(st, str_owned)) {
        // Takes the greatest growth among the children, so the backing of the price answers to the
        // strands that leave this node. Growths of 0.2 and 0.7 give 0.7; a node without children
        // keeps 0.
        double cg = 0;
        const vnl::Local kids = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_children, id);
        for (int32_t k = 0; k < Length(kids); ++k) {
            const double g = vnl::Real(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_grow,
                                                       vnl::GetOn(vnl::Item(kids, k), var_id)));
            cg = k == 0 ? g : std::max(cg, g);
        }
        const vnl::Local text = VNL_CALL(string, vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_cost, id));
        const double cs = TextScale(self, other, str_tree_cost_scale, str_tree_cost_scale_min);
        // Text is measured unscaled, so both sizes are multiplied by cs. The backing is drawn
        // before the price so that it lies underneath.
        LabelBack(self, other, x + r * 0.85, y - r * 1.35, Width(self, other, text) * cs, Height(self, other, text) * cs, z, vnl::Local(cg));
        // Anything that is not ready but still gets a price, shortfall as well as owned, takes the
        // bad colour.
        VNL_CALL(draw_set_colour, vnl::Get(self, ready ? var_hud_color_good : var_hud_color_bad));
        Text(self, other, x + r * 0.85, y - r * 1.35, text, cs);
    }
    // Name.
    vnl::Local name = vnl::Value(str_empty);
    // The ghost's name comes from a fixed key and not from its id. A root keeps the empty name and
    // leaves at the return below, so steps meant for every node must come before that return.
    if (isGhost) {
        name = Loc(self, other, str_upg_symbiosis);
    } else if (!isRoot) {
        name = Loc(self, other, vnl::Add(str_upg_, id));
    }
    if (vnl::Equal(name, str_empty)) return;
    double ns = TextScale(self, other, str_tree_name_scale, str_tree_name_scale_min);
    // The wrap width in screen pixels keeps its ratio to the text scale, even when that scale sits
    // at its floor. With width 160, name scale 1 and ns 0.6 it is 96. It is fixed before the loop,
    // so shrinking the text gains room. The name scale must not be zero.
    const double ww = Vis(self, other, str_tree_name_width) * ns / Vis(self, other, str_tree_name_scale);
    // The height limit is three lines at the starting scale, and shrinking stops at 45 % of that
    // scale.
    const double mh = Height(self, other, str_M) * 3 * ns, fl = ns * 0.45;
    // Each round takes 8 % off the scale until the wrapped name fits. Nine steps leave about 47 %
    // and the tenth about 43 %, just under the floor, so the floor ends the loop before the limit
    // of 12 rounds does.
    for (int round = 0; round < 12 && vnl::Greater(ns, fl); ++round) {
        // Wrapping happens in unscaled units, hence ww / ns: with ww 160 and ns 0.8 a line may
        // hold 200. The result is multiplied by ns to get back to screen pixels.
        const double sw = vnl::Real(VNL_CALL(string_width_ext, name, -1, ww / ns)) * ns;
        const double sh = vnl::Real(VNL_CALL(string_height_ext, name, -1, ww / ns)) * ns;
        // The extra pixel keeps rounding from causing a needless step.
        if (vnl::LessEqual(sw, ww + 1) && vnl::LessEqual(sh, mh + 1)) break;
        ns = ns * 0.92;
    }
    // Measured again because the loop can end right after a step, when the last sizes belong to
    // the previous scale.
    LabelBack(self, other, x, y + r + 10 * z, vnl::Real(VNL_CALL(string_width_ext, name, -1, ww / ns)) * ns,
              vnl::Real(VNL_CALL(string_height_ext, name, -1, ww / ns)) * ns, z,
              vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_grow, id));
    VNL_CALL(draw_set_colour, vnl::Get(self, *label));
    // Wrap width and scale must equal those just measured, or the text would not match its
    // backing.
    VNL_CALL(draw_text_ext_transformed, x, y + r + 10 * z, name, -1, ww / ns, ns, ns, 0);
}

// Drawn after the nodes, so the bar covers those that reach up under it; nothing in these drawing
// functions clips them to the canvas.
void Header(CInstance* self, CInstance* other, double gw) {
    const double hh = Self(self, var_hud_tree_header_h);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.96);
    VNL_CALL(draw_rectangle, 0, 0, gw, hh, false);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_deep));
    VNL_CALL(draw_line, 0, hh, gw, hh);
    // The left edge of the logo button limits how far the title and the points may run.
    const vnl::Local lb = vnl::CallScript(self, other, menus::vnl_Script_hud_logo_button_rect);
    const double lx1 = Num(lb, var_x1);
    const vnl::Local title = Loc(self, other, str_button_upgrades);
    const vnl::Local points =
        vnl::Add(vnl::Add(Loc(self, other, str_hud_points), str_two_blanks), VNL_CALL(string, vnl::GetGlobal(var_upgrade_points)));
    // The title may take half of the space before the logo button, less 80 px of margins: with lx1
    // 1400 that is 660.
    const double ts = Fit(self, other, title, 2.4, (lx1 - 80) * 0.5, 0);
    // The points start 30 px after the title but never left of 300. A title 200 px wide ends at
    // 240, so 300 holds; one 400 px wide moves them to 470.
    const double px = std::max(300.0, 40 + Width(self, other, title) * ts + 30);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_ink));
    Text(self, other, 40, 30, title, ts);
    VNL_CALL(draw_set_colour,
             vnl::Get(self, vnl::Greater(vnl::GetGlobal(var_upgrade_points), 0) ? var_hud_color_good : var_hud_color_dim));
    // Leaves 20 px before the logo button: with lx1 1400 and px 470 the points may be 910 wide.
    Text(self, other, px, 36, points, Fit(self, other, points, 1.8, lx1 - 20 - px, 0));
    // The key is held by reference, so an entry must name a string that outlives the array, as the
    // file's own constants do.
    const struct {
        CompiledScriptFn rect;
        const vnl::ConstString& key;
        double scale, pad;
    } buttons[] = {
        {menus::vnl_Script_hud_logo_button_rect, str_logo_title, 1.3, 20},
        {menus::vnl_Script_hud_recentre_button_rect, str_tree_recentre, 1.4, 20},
        {menus::vnl_Script_hud_close_button_rect, str_button_close, 1.4, 22},
    };
    for (const auto& b : buttons) {
        // The outline and the label share this rectangle, so a button moves as a whole when its
        // script changes.
        const vnl::Local r = vnl::CallScript(self, other, b.rect);
        VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_dim));
        OutlineRect(self, other, r);
        VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_ink));
        vnl::CallScript(self, other, text::vnl_Script_hud_text_box, r, Loc(self, other, b.key), b.scale, b.pad);
    }
}

void Footer(CInstance* self, CInstance* other, double gw, double gh) {
    const double fh = Self(self, var_hud_tree_footer_h), fy = gh - fh;
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.96);
    VNL_CALL(draw_rectangle, 0, fy, gw, gh, false);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_deep));
    VNL_CALL(draw_line, 0, fy, gw, fy);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_dim));
    const vnl::Local hint = Loc(self, other, str_tree_hint);
    // The hint keeps 48 px free on both sides and 8 px below. With gh 1080 and fh 70 the bar
    // starts at 1010, and the text runs from 1032 to 1072 at most.
    Text(self, other, 48, fy + 22, hint, Fit(self, other, hint, 1.3, gw - 96, fh - 30));
}

}  // namespace

}  // namespace obj_hud::tree_draw

namespace obj_hud::tree {

// Paints from back to front: backdrop, strands, trunk names, nodes, the two bars, tooltip. The
// view has to be complete before the first section uses it.
void DrawTree(CInstance* self, CInstance* other) {
    using namespace tree_draw;
    CallStackScope frame("obj_hud upgrade tree", 1);
    VNL_LINE(1);
    const double gw = vnl::Real(VNL_CALL(display_get_gui_width)), gh = vnl::Real(VNL_CALL(display_get_gui_height));
    View v;
    v.c = CanvasOf(self, other);
    // The middle of the canvas is the screen point where the world point (cx, cy) appears.
    v.ccx = (v.c.x1 + v.c.x2) / 2, v.ccy = (v.c.y1 + v.c.y2) / 2;
    v.z = tree_draw::Self(self, var_hud_tree_zoom);
    v.cx = tree_draw::Self(self, var_hud_tree_cx), v.cy = tree_draw::Self(self, var_hud_tree_cy);
    // Turns the sine into a value from 0 to 1. The time is in milliseconds, so one beat lasts
    // about 340 * 6.28, or 2136 ms. All ready nodes share it and pulse together.
    const double pulse = (std::sin(vnl::Real(vnl::GetBuiltin(self, var_current_time)) / 340) + 1) * 0.5;
    VNL_LINE(2);
    // Black at 0.86 dims the whole screen; the canvas then gets a lighter layer of the panel
    // colour on top.
    VNL_CALL(draw_set_colour, 0);
    VNL_CALL(draw_set_alpha, 0.86);
    VNL_CALL(draw_rectangle, 0, 0, gw, gh, false);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.6);
    VNL_CALL(draw_rectangle, v.c.x1, v.c.y1, v.c.x2, v.c.y2, false);
    VNL_CALL(draw_set_alpha, 1);
    VNL_LINE(3);
    Strands(self, other, v);
    VNL_LINE(4);
    // Trunk names and node labels are both placed by their middle, so centring stays on until the
    // nodes are done. The header and footer place text by its left edge and need 0 again.
    VNL_CALL(draw_set_halign, 1);
    Trunks(self, other, v);
    VNL_LINE(5);
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    // Nodes are painted in the order of the definitions, so a later one covers an earlier one
    // where they overlap.
    for (int32_t i = 0; i < Length(defs); ++i) Node(self, other, v, vnl::Item(defs, i), pulse);
    VNL_CALL(draw_set_halign, 0);
    VNL_LINE(6);
    Header(self, other, gw);
    VNL_LINE(7);
    Footer(self, other, gw, gh);
    VNL_LINE(8);
    // Drawn after the bars so that neither can cover the tooltip.
    if (vnl::NotEqual(vnl::Get(self, var_hud_hover_id), str_empty)) DrawTreeTooltip(self, other);
    VNL_LINE(9);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, kWhite);
}

// The hovered node's tooltip: title and level on one line, the wrapped
// description, the status line by state; beside the mouse, flipped left or
// up at the GUI edges and kept 12 px inside them. A hover id without a
// definition draws nothing; a locked node whose parent has no definition
// names no parent.
void DrawTreeTooltip(CInstance* self, CInstance* other) {
    using namespace tree_draw;
    CallStackScope frame("obj_hud upgrade tree tooltip", 1);
    VNL_LINE(1);
    const vnl::Local hid = vnl::Get(self, var_hud_hover_id);
    const vnl::Local d = Def(self, other, hid);
    if (!Defined(d)) return;
    const vnl::Local st = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_state, hid);
    const vnl::Local kind = vnl::GetOn(d, var_kind);
    const bool ghost = vnl::Equal(kind, str_ghost), root = vnl::Equal(kind, str_root);
    const vnl::Local id = vnl::GetOn(d, var_id);
    VNL_LINE(2);
    const vnl::Local title = Loc(self, other, ghost ? vnl::Value(str_upg_symbiosis) : vnl::Add(str_upg_, id));
    vnl::Local desc = vnl::Value(str_empty);
    // A root has neither description nor level, so its panel shrinks to the title.
    if (ghost) {
        desc = Loc(self, other, str_upg_symbiosis_desc);
    } else if (!root) {
        desc = Loc(self, other, vnl::Add(vnl::Add(str_upg_, id), str__desc));
    }
    // An empty level also serves as the flag that there is none, which hasLevel reads further
    // down.
    vnl::Local level = vnl::Value(str_empty);
    if (!root && !ghost) {
        level = vnl::Add(vnl::Add(vnl::Add(vnl::Add(Loc(self, other, str_upgrade_level), str_space),
                                           VNL_CALL(string, vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_level, hid))),
                                  str_slash),
                         VNL_CALL(string, vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_max_level, hid)));
    }
    VNL_LINE(3);
    vnl::Local status = vnl::Value(str_empty);
    const vnl::VariableRecord* colour = &var_hud_color_dim;
    // A lambda, so the cost is looked up only in the two branches that show it.
    const auto cost = [&] {
        return vnl::Add(vnl::Add(Loc(self, other, str_upgrade_cost), str_space),
                        VNL_CALL(string, vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_cost, hid)));
    };
    // A root leaves the status empty, which later drops that row and its gap from the panel.
    if (vnl::Equal(st, str_root)) {
    } else if (vnl::Equal(st, str_ghost)) {
        status = Loc(self, other, str_upgrade_coming_later);
    } else if (vnl::Equal(st, str_locked)) {
        // Joins the required parent's name and the level asked of it, with req read from the
        // hovered node and not from the parent.
        status = vnl::Add(Loc(self, other, str_upgrade_requires), str_two_blanks);
        const vnl::Local p = Def(self, other, vnl::GetOn(d, var_parent));
        if (Defined(p)) status = vnl::Add(vnl::Add(status, Loc(self, other, vnl::Add(str_upg_, vnl::GetOn(p, var_id)))), str_two_blanks);
        status = vnl::Add(vnl::Add(vnl::Add(status, Loc(self, other, str_upgrade_level)), str_space),
                          VNL_CALL(string, vnl::GetOn(d, var_req)));
    } else if (vnl::Equal(st, str_maxed)) {
        status = Loc(self, other, str_upgrade_max);
        colour = &var_hud_color_gold;
    } else if (vnl::Equal(st, str_ready)) {
        status = vnl::Add(vnl::Add(cost(), str_four_blanks), Loc(self, other, str_upgrade_grow));
        colour = &var_hud_color_good;
    } else {
        // Takes every state not named above, so owned lands here as well as shortfall.
        status = vnl::Add(vnl::Add(cost(), str_four_blanks), Loc(self, other, str_upgrade_no_points));
        colour = &var_hud_color_bad;
    }
    VNL_LINE(4);
    const double gw = vnl::Real(VNL_CALL(display_get_gui_width)), gh = vnl::Real(VNL_CALL(display_get_gui_height));
    constexpr double kPad = 18, kBody = 1.25, kWrap = 460, kGap = 10;
    const bool hasLevel = vnl::NotEqual(level, str_empty), hasDesc = vnl::NotEqual(desc, str_empty);
    // The content is at most 460 + 240 = 700 wide. On a GUI 600 wide the screen limit wins: 600 -
    // 24 - 36 = 540.
    const double maxw = std::min(kWrap + 240, gw - 24 - 2 * kPad);
    // The level keeps its size and the title gives way: its text and a gap of 32 come off the room
    // for the title.
    const double room = hasLevel ? 32 + Width(self, other, level) * kBody : 0;
    const double ts = Fit(self, other, title, 1.7, maxw - room, 0);
    const double ss = Fit(self, other, status, kBody, maxw, 0);
    const double titleW = Width(self, other, title) * ts, levelW = Width(self, other, level) * kBody;
    // A short description narrows the panel, a long one counts as the wrap width: 300 unscaled
    // gives 375, while 500 gives 460.
    const double descW = hasDesc ? std::min(kWrap, Width(self, other, desc) * kBody) : 0;
    const double statusW = Width(self, other, status) * ss;
    // The widest row decides. A title of 300 with a level of 80 needs 412, so a description of 460
    // wins.
    const double contentW = std::max({titleW + (hasLevel ? 32 + levelW : 0), descW, statusW});
    const double lineM = Height(self, other, str_M);
    const double titleH = lineM * ts;
    // The wrap width is given unscaled, 460 / 1.25 = 368, and the height is scaled back up
    // afterwards.
    const double descH = hasDesc ? vnl::Real(VNL_CALL(string_height_ext, desc, -1, kWrap / kBody)) * kBody : 0;
    // The row keeps the full body height even when ss has shrunk the status to fit the width.
    const double statusH = vnl::NotEqual(status, str_empty) ? lineM * kBody : 0;
    const double bw = contentW + 2 * kPad;
    // An absent part adds neither height nor gap. With title 40, description 90 and status 25 the
    // height is 36 + 40 + 100 + 35 = 211.
    const double bh = 2 * kPad + titleH + (descH > 0 ? kGap + descH : 0) + (statusH > 0 ? kGap + statusH : 0);
    VNL_LINE(5);
    const double mx = vnl::Real(VNL_CALL(device_mouse_x_to_gui, 0)), my = vnl::Real(VNL_CALL(device_mouse_y_to_gui, 0));
    double x = mx + 26, y = my + 26;
    // Flips to the other side of the pointer when the far edge would pass the margin. With gw
    // 1920, bw 496 and mx 1600, the edge at 2122 passes 1908, so x becomes 1078.
    if (x + bw > gw - 12) x = mx - 26 - bw;
    if (y + bh > gh - 12) y = my - 26 - bh;
    // The flip can push the panel past the opposite edge, so it is clamped last. The upper limit
    // is itself at least 12, so a panel too big for the screen starts at 12 and runs over the far
    // edge.
    x = std::min(std::max(12.0, gw - 12 - bw), std::max(12.0, x));
    y = std::min(std::max(12.0, gh - 12 - bh), std::max(12.0, y));
    VNL_LINE(6);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha, 0.96);
    VNL_CALL(draw_rectangle, x, y, x + bw, y + bh, false);
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_colour, vnl::Get(self, vnl::Equal(st, str_ready) ? var_hud_color_good : var_hud_color_deep));
    VNL_CALL(draw_rectangle, x, y, x + bw, y + bh, true);
    // ly is the top of the current row. It must advance by the same heights and gaps that made up
    // bh, or the rows would leave the panel.
    double ly = y + kPad;
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_ink));
    Text(self, other, x + kPad, ly, title, ts);
    if (hasLevel) {
        // The level is right-aligned to the inner edge; the alignment goes back to 0 because the
        // rows below start from the left.
        VNL_CALL(draw_set_halign, 2);
        VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_dim));
        // Centres the smaller level text on the title row: with a title height of 40 and a body
        // line of 30 it sits 5 px lower.
        Text(self, other, x + bw - kPad, ly + (titleH - lineM * kBody) * 0.5, level, kBody);
        VNL_CALL(draw_set_halign, 0);
    }
    ly += titleH;
    if (descH > 0) {
        ly += kGap;
        VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_dim));
        // Uses the wrap width and scale that descH was measured with, so the text fills exactly
        // the height reserved for it.
        VNL_CALL(draw_text_ext_transformed, x + kPad, ly, desc, -1, kWrap / kBody, kBody, kBody, 0);
        ly += descH;
    }
    if (statusH > 0) {
        ly += kGap;
        VNL_CALL(draw_set_colour, vnl::Get(self, *colour));
        Text(self, other, x + kPad, ly, status, ss);
    }
}

}  // namespace obj_hud::tree
