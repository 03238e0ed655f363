// scr_skilltree: the level ring of a levelled upgrade node (a broken ring
// open at the bottom, one chord per level, lit from the lower left) and the
// mushroom icons cut from the mushroom sheets, optionally cropped to a fixed
// box of the sheet's first cell.
#include <algorithm>
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_skilltree::icons {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_line_width, "draw_line_width");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(sprite_exists, "sprite_exists");
VNL_BUILTIN(sprite_get_name, "sprite_get_name");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_VAR(_boxes);
VNL_STRING(tree_digger_icon_scale, "tree_digger_icon_scale");
VNL_STRING(sporeshroom, "sporeshroom");
VNL_STRING(predatorshroom, "predatorshroom");
VNL_STRING(explosiveshroom, "explosiveshroom");
VNL_STRING(diggershroom, "diggershroom");
VNL_STRING(stinkyshroom, "stinkyshroom");
VNL_STRING(experienceshroom, "experienceshroom");
VNL_STRING(consumptorshroom, "consumptorshroom");

constexpr double kWhite = 16777215;

// tree_draw_level_ring(x, y, r, level, max, on, off, width): for max > 1,
// one chord per level over 260 degrees from 220 (lower left) clockwise to
// -40, each on the middle 0.76 of its share; owned levels in on at alpha 1,
// the rest in off at 0.35; alpha 1 after.
VNL_SCRIPT(tree_draw_level_ring) {
    VNL_LINE(1);
    if (vnl::LessEqual(VNL_ARG(4), 1)) return result;
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    const vnl::Local r = vnl::Value(VNL_ARG(2));
    const double max = vnl::Real(VNL_ARG(4));
    const double start = 90 + 260 * 0.5, seg = 260 / max;
    const double width = std::max(1.0, vnl::Real(VNL_ARG(7)));
    VNL_LINE(2);
    for (double i = 0; vnl::Less(i, max); i += 1) {
        const double a1 = start - i * seg - seg * 0.12;
        const double a2 = start - (i + 1) * seg + seg * 0.12;
        if (vnl::Less(i, VNL_ARG(3))) {
            VNL_CALL(draw_set_colour, VNL_ARG(5));
            VNL_CALL(draw_set_alpha, 1);
        } else {
            VNL_CALL(draw_set_colour, VNL_ARG(6));
            VNL_CALL(draw_set_alpha, 0.35);
        }
        VNL_CALL(draw_line_width, x + vnl::Real(VNL_CALL(lengthdir_x, r, a1)), y + vnl::Real(VNL_CALL(lengthdir_y, r, a1)),
                 x + vnl::Real(VNL_CALL(lengthdir_x, r, a2)), y + vnl::Real(VNL_CALL(lengthdir_y, r, a2)), width);
    }
    VNL_LINE(3);
    VNL_CALL(draw_set_alpha, 1);
    return result;
}

// tree_icon_box(sheet): the sheet's crop box [left, top, right, bottom]
// (inclusive) by its sprite name, from a table made on the first call; the
// table's own array; undefined for a name without a box.
VNL_SCRIPT(tree_icon_box) {
    VNL_LINE(1);
    QXObjectBase* statics = vnl::Statics(row_tree_icon_box);
    if (statics == nullptr) return result;
    if (VNL_FIRST_RUN(statics)) {
        vnl::Local boxes = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::Set(statics, var__boxes, boxes);
        const struct {
            const vnl::ConstString& name;
            double l, t, r, b;
        } rows[] = {
            {str_sporeshroom, 4, 15, 41, 63},     {str_predatorshroom, 19, 8, 43, 59},
            {str_explosiveshroom, 10, 18, 38, 47}, {str_diggershroom, 2, 11, 60, 63},
            {str_stinkyshroom, 10, 26, 37, 56},   {str_experienceshroom, 4, 25, 40, 63},
            {str_consumptorshroom, 1, 3, 46, 43},
        };
        for (const auto& row : rows) {
            VNL_CALL(variable_struct_set, boxes, row.name, vnl::Array(self, row.l, row.t, row.r, row.b));
        }
    }
    VNL_LINE(2);
    VNL_RETURN(VNL_CALL(variable_struct_get, vnl::Get(statics, var__boxes), VNL_CALL(sprite_get_name, VNL_ARG(0))));
}

// tree_icon_scale(sheet): vis("tree_digger_icon_scale") for the digger's sheet, else 1.
VNL_SCRIPT(tree_icon_scale) {
    VNL_LINE(1);
    if (vnl::Equal(VNL_ARG(0), vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_sprite, 4))) {
        VNL_RETURN(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_tree_digger_icon_scale));
    }
    VNL_RETURN(1);
}

// tree_draw_icon(sheet, x, y, size, alpha, crop, box_fit): frame 0, white,
// centred on (x, y). Cropped: the box, its larger side fitted to size
// (box_fit) or scaled as the whole cell would be; else the first cell of a
// multi-cell sheet, or the whole sprite placed through its origin. A
// missing sheet draws nothing.
VNL_SCRIPT(tree_draw_icon) {
    VNL_LINE(1);
    const vnl::Local sheet = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&sheet) == VALUE_UNDEFINED || vnl::Less(sheet, 0) || !vnl::Truth(VNL_CALL(sprite_exists, sheet))) {
        return result;
    }
    const double x = vnl::Real(VNL_ARG(1)), y = vnl::Real(VNL_ARG(2)), size = vnl::Real(VNL_ARG(3));
    const vnl::Local alpha = vnl::Value(VNL_ARG(4));
    const bool crop = RValue_Kind(&VNL_ARG(5)) != VALUE_UNDEFINED && vnl::Truth(VNL_ARG(5));
    const bool boxFit = RValue_Kind(&VNL_ARG(6)) == VALUE_UNDEFINED || vnl::Truth(VNL_ARG(6));
    VNL_LINE(2);
    vnl::Local box;
    if (crop) box = VNL_CALL_SCRIPT(tree_icon_box, sheet);
    VNL_LINE(3);
    if (RValue_Kind(&box) == VALUE_ARRAY) {
        const double l = vnl::Real(vnl::Item(box, 0)), t = vnl::Real(vnl::Item(box, 1));
        const double bw = vnl::Real(vnl::Item(box, 2)) - l + 1, bh = vnl::Real(vnl::Item(box, 3)) - t + 1;
        double s;
        if (boxFit) {
            s = size * vnl::Real(VNL_CALL_SCRIPT(tree_icon_scale, sheet)) / std::max(bw, bh);
        } else {
            const double cw = vnl::Real(vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_cell_width, sheet));
            s = size / std::max(1.0, std::max(cw, vnl::Real(VNL_CALL(sprite_get_height, sheet))));
        }
        VNL_CALL(draw_sprite_part_ext, sheet, 0, l, t, bw, bh, x - bw * 0.5 * s, y - bh * 0.5 * s, s, s, kWhite, alpha);
        return result;
    }
    VNL_LINE(4);
    const double cells = vnl::Real(vnl::CallScript(self, other, scr_life::vnl_Script_shroom_sheet_cells, sheet));
    const double w = vnl::Real(VNL_CALL(sprite_get_width, sheet));
    const double cw = cells >= 1 ? std::floor(w / cells) : w;
    const double ch = vnl::Real(VNL_CALL(sprite_get_height, sheet));
    const double sc = size / std::max(1.0, std::max(cw, ch));
    if (cells > 1) {
        VNL_CALL(draw_sprite_part_ext, sheet, 0, 0, 0, cw, ch, x - cw * 0.5 * sc, y - ch * 0.5 * sc, sc, sc, kWhite, alpha);
    } else {
        VNL_CALL(draw_sprite_ext, sheet, 0, x + (vnl::Real(VNL_CALL(sprite_get_xoffset, sheet)) - cw * 0.5) * sc,
                 y + (vnl::Real(VNL_CALL(sprite_get_yoffset, sheet)) - ch * 0.5) * sc, sc, sc, 0, kWhite, alpha);
    }
    return result;
}

}  // namespace scr_skilltree::icons
