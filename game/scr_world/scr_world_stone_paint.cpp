// scr_world: the plain stone of a chunk's first layer, switched on by the
// worldgen key stones_enabled. Small oval clusters and now and then a narrow
// pillar through the whole layer, each drawn from world_hash01 on the chunk
// index that owns it, so a chunk paints its own and the parts of its two
// neighbours' that spill over its edges and every order of generation gives
// the same tiles. Both write stone (tile 2, no water) through world_chunk_set,
// which drops cells outside the chunk being painted.
#include <algorithm>
#include <cmath>

#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace stone_paint {

VNL_VAR(world);
VNL_VAR(cols);
VNL_VAR(hard_row);
VNL_STRING(stones_enabled, "stones_enabled");
VNL_STRING(stone_cluster_frequency, "stone_cluster_frequency");
VNL_STRING(stone_cluster_min_radius, "stone_cluster_min_radius");
VNL_STRING(stone_cluster_max_radius, "stone_cluster_max_radius");
VNL_STRING(stone_pillar_chance, "stone_pillar_chance");

namespace {

constexpr double kEps = 0.00001;
bool Le(double a, double b) { return a < b || std::fabs(a - b) <= kEps; }
bool Lt(double a, double b) { return a < b && std::fabs(a - b) > kEps; }

double Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
double Hash(CInstance* self, CInstance* other, double a, double b, double c) {
    return vnl::Real(vnl::CallScript(self, other, vnl_Script_world_hash01, a, b, c));
}
void Stone(CInstance* self, CInstance* other, const RValue& chunk, double col, double row) {
    vnl::CallScript(self, other, vnl_Script_world_chunk_set, chunk, col, row, 2, 0);
}

}  // namespace

VNL_SCRIPT(world_paint_stone_clusters) {
    VNL_LINE(1);
    if (Le(Wld(self, other, str_stones_enabled), 0)) return result;
    const vnl::Local chunk(VNL_ARG(0));
    const double n = vnl::Real(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    const double cols = vnl::Real(vnl::GetOn(w, var_cols)), hard = vnl::Real(vnl::GetOn(w, var_hard_row));
    const double count = std::max(1.0, std::nearbyint(Wld(self, other, str_stone_cluster_frequency) * cols));
    const double rmin = Wld(self, other, str_stone_cluster_min_radius);
    const double rmax = Wld(self, other, str_stone_cluster_max_radius);
    for (double i = 0; i < count; i += 1) {
        VNL_LINE(2);
        const double col0 = n * cols + std::floor(Hash(self, other, n, i, 11) * cols);
        const double row0 = 2 + std::floor(Hash(self, other, n, i, 12) * std::max(1.0, hard - 4));
        const double r = rmin + std::floor(Hash(self, other, n, i, 13) * (rmax - rmin + 1));
        const double ry = std::max(1.0, r - 1);
        for (double dy = -ry; dy <= ry; dy += 1) {
            const double row = row0 + dy;
            for (double dx = -r; dx <= r; dx += 1) {
                if (!Le((dx / r) * (dx / r) + (dy / ry) * (dy / ry), 1)) continue;
                if (Lt(row, 1) || Le(hard, row)) continue;
                Stone(self, other, chunk, col0 + dx, row);
            }
        }
    }
    return result;
}

VNL_SCRIPT(world_paint_stone_pillar) {
    VNL_LINE(10);
    if (Le(Wld(self, other, str_stones_enabled), 0)) return result;
    const vnl::Local chunk(VNL_ARG(0));
    const double n = vnl::Real(VNL_ARG(1));
    if (Le(Wld(self, other, str_stone_pillar_chance), Hash(self, other, n, 0, 21))) return result;
    vnl::Local w = vnl::GetGlobal(var_world);
    const double cols = vnl::Real(vnl::GetOn(w, var_cols)), hard = vnl::Real(vnl::GetOn(w, var_hard_row));
    const double px = n * cols + std::floor(Hash(self, other, n, 1, 22) * cols);
    const double width = 1 + std::floor(Hash(self, other, n, 2, 23) * 2);
    for (double row = 1; row <= hard - 1; row += 1)
        for (double dx = 0; dx < width; dx += 1) Stone(self, other, chunk, px + dx, row);
    return result;
}

}  // namespace stone_paint
}  // namespace scr_world
