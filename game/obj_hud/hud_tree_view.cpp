// obj_hud: the upgrade tree's view. Tree space is the layout plane of the
// upgrade nodes in tree units; the canvas (between the header and footer
// bands) shows the tree point (hud_tree_cx, hud_tree_cy) at its centre at
// hud_tree_zoom GUI pixels per unit. A fit shows the whole tree with room
// for the labels and sets the zoom limits; picking finds the node under a
// point, the later definition winning where discs overlap.
#include "game/obj_hud/hud_tree.h"

#include <algorithm>
#include <cmath>

#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_visual/scr_visual.h"

namespace obj_hud::tree {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_roundrect_ext, "draw_roundrect_ext");
VNL_VAR(hud_tree_zoom);
VNL_VAR(hud_tree_cx);
VNL_VAR(hud_tree_cy);
VNL_VAR(hud_tree_fit_zoom);
VNL_VAR(hud_tree_zoom_lo);
VNL_VAR(hud_tree_bounds);
VNL_VAR(hud_tree_fit_w);
VNL_VAR(hud_tree_fit_h);
VNL_VAR(hud_tree_fitted);
VNL_VAR(hud_tree_header_h);
VNL_VAR(hud_tree_footer_h);
VNL_VAR(hud_color_panel);
VNL_VAR(upgrade_defs);
VNL_VAR(kind);
VNL_VAR(id);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_STRING(empty, "");
VNL_STRING(root, "root");
VNL_STRING(unlock, "unlock");
VNL_STRING(tree_node_radius, "tree_node_radius");
VNL_STRING(tree_root_radius_mult, "tree_root_radius_mult");
VNL_STRING(tree_unlock_radius_mult, "tree_unlock_radius_mult");
VNL_STRING(tree_zoom_max, "tree_zoom_max");
VNL_STRING(tree_zoom_min, "tree_zoom_min");
VNL_STRING(tree_zoom_out_past_fit, "tree_zoom_out_past_fit");
VNL_STRING(tree_label_back_alpha, "tree_label_back_alpha");

namespace {
constexpr double kMargin = 90, kLabelsAbove = 80, kLabelsBelow = 90, kPanSlack = 260;
}  // namespace

double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}

int32_t Length(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }

Canvas CanvasOf(CInstance* self, CInstance* other) {
    const double gw = vnl::Real(VNL_CALL(display_get_gui_width)), gh = vnl::Real(VNL_CALL(display_get_gui_height));
    return {0, vnl::Real(vnl::Get(self, var_hud_tree_header_h)), gw, gh - vnl::Real(vnl::Get(self, var_hud_tree_footer_h))};
}

void WorldOf(CInstance* self, CInstance* other, const RValue& def, double* x, double* y) {
    const vnl::Local p = vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_pos, def);
    *x = vnl::Real(vnl::GetOn(p, var_x));
    *y = vnl::Real(vnl::GetOn(p, var_y));
}

void ScreenOf(CInstance* self, CInstance* other, const RValue& def, double* x, double* y) {
    const Canvas c = CanvasOf(self, other);
    double wx, wy;
    WorldOf(self, other, def, &wx, &wy);
    const double z = vnl::Real(vnl::Get(self, var_hud_tree_zoom));
    *x = (c.x1 + c.x2) * 0.5 + (wx - vnl::Real(vnl::Get(self, var_hud_tree_cx))) * z;
    *y = (c.y1 + c.y2) * 0.5 + (wy - vnl::Real(vnl::Get(self, var_hud_tree_cy))) * z;
}

double RadiusOf(CInstance* self, CInstance* other, const RValue& def) {
    const double r = Vis(self, other, str_tree_node_radius);
    const vnl::Local kind = vnl::GetOn(def, var_kind);
    if (vnl::Equal(kind, str_root)) return r * Vis(self, other, str_tree_root_radius_mult);
    if (vnl::Equal(kind, str_unlock)) return r * Vis(self, other, str_tree_unlock_radius_mult);
    return r;
}

// hud_tree_canvas(): {0, header, gw, gh - footer}.
VNL_SCRIPT(hud_tree_canvas) {
    VNL_LINE(1);
    const Canvas c = CanvasOf(self, other);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, c.x1, c.y1, c.x2, c.y2));
}

// hud_tree_world(def): the node's tree position, upg_tree_pos(def).
VNL_SCRIPT(hud_tree_world) {
    VNL_LINE(1);
    VNL_RETURN(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_tree_pos, VNL_ARG(0)));
}

// hud_tree_screen(def): the node's GUI position under the pan and zoom.
VNL_SCRIPT(hud_tree_screen) {
    VNL_LINE(1);
    double x, y;
    ScreenOf(self, other, VNL_ARG(0), &x, &y);
    VNL_RETURN(vnl::New(self, other, fn_NewVNLObject, text::row_HudPoint, x, y));
}

// hud_tree_radius(def): 34, x 2.3 for the root, x 1.6 for an unlock (tree units).
VNL_SCRIPT(hud_tree_radius) {
    VNL_LINE(1);
    VNL_RETURN(RadiusOf(self, other, VNL_ARG(0)));
}

// hud_tree_fit(): the box of every node widened for the labels, fitted into
// the canvas less 90 px margins and at most tree_zoom_max; the lowest zoom
// is min(tree_zoom_min, 0.7 x the fit); centred on the box.
VNL_SCRIPT(hud_tree_fit) {
    VNL_LINE(1);
    const Canvas c = CanvasOf(self, other);
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    VNL_LINE(2);
    for (int32_t i = 0; i < Length(defs); ++i) {
        const vnl::Local d = vnl::Item(defs, i);
        double px, py;
        WorldOf(self, other, d, &px, &py);
        const double r = RadiusOf(self, other, d);
        if (i == 0) {
            minX = px - r, maxX = px + r, minY = py - r, maxY = py + r;
        } else {
            minX = std::min(minX, px - r), maxX = std::max(maxX, px + r);
            minY = std::min(minY, py - r), maxY = std::max(maxY, py + r);
        }
    }
    VNL_LINE(3);
    minY -= kLabelsAbove;
    maxY += kLabelsBelow;
    vnl::Set(self, var_hud_tree_bounds, vnl::New(self, other, fn_NewVNLObject, text::row_HudRect, minX, minY, maxX, maxY));
    VNL_LINE(4);
    const double zx = (c.x2 - c.x1 - 2 * kMargin) / std::max(1.0, maxX - minX);
    const double zy = (c.y2 - c.y1 - 2 * kMargin) / std::max(1.0, maxY - minY);
    const double fit = std::min({zx, zy, Vis(self, other, str_tree_zoom_max)});
    vnl::Set(self, var_hud_tree_fit_zoom, fit);
    vnl::Set(self, var_hud_tree_zoom_lo,
             std::min(Vis(self, other, str_tree_zoom_min), fit * Vis(self, other, str_tree_zoom_out_past_fit)));
    VNL_LINE(5);
    vnl::Set(self, var_hud_tree_zoom, fit);
    vnl::Set(self, var_hud_tree_cx, (minX + maxX) / 2);
    vnl::Set(self, var_hud_tree_cy, (minY + maxY) / 2);
    vnl::Set(self, var_hud_tree_fit_w, VNL_CALL(display_get_gui_width));
    vnl::Set(self, var_hud_tree_fit_h, VNL_CALL(display_get_gui_height));
    vnl::Set(self, var_hud_tree_fitted, true);
    return result;
}

// hud_tree_text_scale(base, minimum): max(minimum, base x zoom).
VNL_SCRIPT(hud_tree_text_scale) {
    VNL_LINE(1);
    VNL_RETURN(std::max(vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(0)) * vnl::Real(vnl::Get(self, var_hud_tree_zoom))));
}

// hud_tree_clamp_view(): the centre at most 260 units outside the bounds.
VNL_SCRIPT(hud_tree_clamp_view) {
    VNL_LINE(1);
    const vnl::Local b = vnl::Get(self, var_hud_tree_bounds);
    const double bx1 = vnl::Real(vnl::GetOn(b, var_x1)), by1 = vnl::Real(vnl::GetOn(b, var_y1));
    const double bx2 = vnl::Real(vnl::GetOn(b, var_x2)), by2 = vnl::Real(vnl::GetOn(b, var_y2));
    const double cx = vnl::Real(vnl::Get(self, var_hud_tree_cx)), cy = vnl::Real(vnl::Get(self, var_hud_tree_cy));
    vnl::Set(self, var_hud_tree_cx, std::min(bx2 + kPanSlack, std::max(bx1 - kPanSlack, cx)));
    vnl::Set(self, var_hud_tree_cy, std::min(by2 + kPanSlack, std::max(by1 - kPanSlack, cy)));
    return result;
}

// hud_tree_pick(x, y): the id of the last definition whose disc (rim
// included) holds the point, "" outside the canvas or over no node.
VNL_SCRIPT(hud_tree_pick) {
    VNL_LINE(1);
    const Canvas c = CanvasOf(self, other);
    const vnl::Local mx = vnl::Value(VNL_ARG(0)), my = vnl::Value(VNL_ARG(1));
    if (vnl::Less(mx, c.x1) || vnl::Greater(mx, c.x2) || vnl::Less(my, c.y1) || vnl::Greater(my, c.y2)) {
        VNL_RETURN(str_empty);
    }
    VNL_LINE(2);
    const double z = vnl::Real(vnl::Get(self, var_hud_tree_zoom));
    const vnl::Local defs = vnl::GetGlobal(var_upgrade_defs);
    for (int32_t i = Length(defs) - 1; i >= 0; --i) {
        const vnl::Local d = vnl::Item(defs, i);
        double sx, sy;
        ScreenOf(self, other, d, &sx, &sy);
        if (vnl::LessEqual(VNL_CALL(point_distance, mx, my, sx, sy), RadiusOf(self, other, d) * z)) {
            VNL_RETURN(vnl::GetOn(d, var_id));
        }
    }
    VNL_RETURN(str_empty);
}

// hud_tree_label_back(cx, top, w, h, scale, alpha): a filled rounded plate
// in the panel colour behind a label, margins 8 s + 2 and 3 s + 1, corner
// radius 12 s, at tree_label_back_alpha x clamp(alpha, 0, 1); nothing at
// alpha <= 0; alpha 1 after.
VNL_SCRIPT(hud_tree_label_back) {
    VNL_LINE(1);
    if (vnl::LessEqual(VNL_ARG(5), 0)) return result;
    const double cx = vnl::Real(VNL_ARG(0)), top = vnl::Real(VNL_ARG(1));
    const double w = vnl::Real(VNL_ARG(2)), h = vnl::Real(VNL_ARG(3)), s = vnl::Real(VNL_ARG(4));
    const double px = s * 8 + 2, py = s * 3 + 1;
    VNL_LINE(2);
    VNL_CALL(draw_set_colour, vnl::Get(self, var_hud_color_panel));
    VNL_CALL(draw_set_alpha,
             Vis(self, other, str_tree_label_back_alpha) * std::clamp(vnl::Real(VNL_ARG(5)), 0.0, 1.0));
    VNL_CALL(draw_roundrect_ext, cx - w * 0.5 - px, top - py, cx + w * 0.5 + px, top + h + py, 12 * s, 12 * s, false);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

}  // namespace obj_hud::tree
