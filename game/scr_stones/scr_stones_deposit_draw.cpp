// scr_stones: the stone cells of a chunk drawn over the soil. Each cell is a
// 48 x 48 tile of the stone sheet (sprite asset 106, tiles on a 64-pixel
// pitch), only the part of it inside the chunk's span, tinted
// "deep_stone_colour" in deep soil.
//
//   function world_draw_stone_deposits(ch, vx, vy, vw, vh) {
//       var x0 = ch.cx * world.chunk_w, x1 = x0 + world.chunk_w;
//       for each cell c of ch.stone_cells {
//           var px = c.col * 48, py = c.row * 48;
//           if (px + 48 < vx || px > vx + vw || py + 48 < vy || py > vy + vh) continue;
//           var sx0 = max(px, x0), sx1 = min(px + 48, x1); if (sx1 <= sx0) continue;
//           var deep = c.deep ?? (py + 48 > world_deep_y());
//           draw_sprite_part_ext(spr_stone, 0, c.tc * 64 + sx0 - px, c.tr * 64, sx1 - sx0, 48, sx0, py, 1, 1,
//                                deep ? vis("deep_stone_colour") : c_white, 1);
//       }
//   }
#include <algorithm>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"

namespace scr_stones {
extern ::vnl::UnitRecords vnl_unit;

namespace deposit_draw {

VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(draw_sprite_part_ext, "draw_sprite_part_ext");
VNL_VAR(world);
VNL_VAR(chunk_w);
VNL_VAR(cx);
VNL_VAR(stone_cells);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(tc);
VNL_VAR(tr);
VNL_VAR(deep);
VNL_STRING(deep_stone_colour, "deep_stone_colour");

namespace {
constexpr int kStoneSheet = 106;
constexpr double kCell = 48, kPitch = 64;
}  // namespace

VNL_SCRIPT(world_draw_stone_deposits) {
    VNL_LINE(1);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local cells = vnl::GetOn(chunk, var_stone_cells);
    if (RValue_Kind(&cells) != VALUE_ARRAY) return result;
    const double vx = vnl::Real(VNL_ARG(1)), vy = vnl::Real(VNL_ARG(2));
    const double vw = vnl::Real(VNL_ARG(3)), vh = vnl::Real(VNL_ARG(4));
    const double chunkW = vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w));
    const double x0 = vnl::Real(vnl::GetOn(chunk, var_cx)) * chunkW, x1 = x0 + chunkW;
    vnl::Local sheet;
    RValue_FromAssetRef(&sheet, (1 << 24) | kStoneSheet);
    VNL_LINE(2);
    // Drawing changes neither the list nor the depth and tint tuning, so the
    // length is read once and the tuning once, when a cell first needs it.
    const double count = vnl::Real(VNL_CALL(array_length, cells));
    double deepY = 0;
    bool haveDeepY = false;
    vnl::Local tint;
    bool haveTint = false;
    for (double i = 0; i < count; ++i) {
        vnl::Local c = vnl::Item(cells, i);
        // The depth culls most (the rows reach far below the view): read first.
        const double py = vnl::Real(vnl::GetOn(c, var_row)) * kCell;
        if (py + kCell < vy || py > vy + vh) continue;
        const double px = vnl::Real(vnl::GetOn(c, var_col)) * kCell;
        if (px + kCell < vx || px > vx + vw) continue;
        const double sx0 = std::max(px, x0), sx1 = std::min(px + kCell, x1);
        if (!(sx1 > sx0)) continue;
        vnl::Local deepMember = vnl::GetOn(c, var_deep);
        bool deep;
        if (RValue_Kind(&deepMember) == VALUE_UNDEFINED || RValue_IsUnset(&deepMember)) {
            if (!haveDeepY) {
                deepY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_y));
                haveDeepY = true;
            }
            deep = py + kCell > deepY;
        } else {
            deep = vnl::Truth(deepMember);
        }
        if (deep && !haveTint) {
            tint = vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_deep_stone_colour);
            haveTint = true;
        }
        vnl::Local colour = deep ? vnl::Value(tint) : vnl::Local(16777215);
        VNL_CALL(draw_sprite_part_ext, sheet, 0, vnl::Real(vnl::GetOn(c, var_tc)) * kPitch + (sx0 - px),
                 vnl::Real(vnl::GetOn(c, var_tr)) * kPitch, sx1 - sx0, kCell, sx0, py, 1, 1, colour, 1);
    }
    return result;
}

}  // namespace deposit_draw
}  // namespace scr_stones
