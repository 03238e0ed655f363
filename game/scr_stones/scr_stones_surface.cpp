// scr_stones: the row of surface obstacles (stone walls one chunk wide and
// mazes one to three screens wide, laid out lazily outward on both sides of
// the start), the round and tunnel cuts, and the surface wall painter, which
// hangs a wandering body of stone from the surface of a wall's chunk and
// hollows it round the chunk's lakes.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_stones {

extern ::vnl::UnitRecords vnl_unit;

namespace surface {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_remove, "variable_struct_remove");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(point_direction, "point_direction");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(lerp, "lerp");
VNL_VAR(world);
VNL_VAR(seed);
VNL_VAR(start_x);
VNL_VAR(surface_y);
VNL_VAR(chunk_w);
VNL_VAR(obstacles);
VNL_VAR(right);
VNL_VAR(left);
VNL_VAR(list);
VNL_VAR(count);
VNL_VAR(cursor);
VNL_VAR(kind);
VNL_VAR(key);
VNL_VAR(c1);
VNL_VAR(c2);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(data);
VNL_VAR(cx);
VNL_VAR(lakes);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_VAR(keys);
VNL_VAR(col);
VNL_VAR(row);
VNL_STRING(obstacles_name, "obstacles");
VNL_STRING(maze, "maze");
VNL_STRING(wall, "wall");
VNL_STRING(surface_obstacles_enabled, "surface_obstacles_enabled");
VNL_STRING(surface_wall_min_start_px, "surface_wall_min_start_px");
VNL_STRING(surface_obstacle_gap_min_px, "surface_obstacle_gap_min_px");
VNL_STRING(surface_obstacle_gap_max_px, "surface_obstacle_gap_max_px");
VNL_STRING(maze_every, "maze_every");
VNL_STRING(maze_min_width_screens, "maze_min_width_screens");
VNL_STRING(maze_max_width_screens, "maze_max_width_screens");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(surface_wall_min_width_cells, "surface_wall_min_width_cells");
VNL_STRING(surface_wall_max_width_cells, "surface_wall_max_width_cells");
VNL_STRING(surface_wall_depth_screens, "surface_wall_depth_screens");
VNL_STRING(stone_water_clearance_px, "stone_water_clearance_px");
VNL_STRING(surface_wall_min_deep_width_cells, "surface_wall_min_deep_width_cells");
VNL_STRING(surface_wall_side_bite_chance, "surface_wall_side_bite_chance");
VNL_STRING(surface_wall_lake_tunnel_rows, "surface_wall_lake_tunnel_rows");

namespace {

// World pixels per cell. Obstacle x1 and x2, lake bodies and start_x are in pixels, while the cuts
// and the wall outline work in cell columns and rows, so values cross over by this factor.
constexpr double kCell = 48;
// The largest box, in cells per side, that one cut or one wall scans: far
// beyond any the game makes, so a hostile argument cannot stall the caller.
constexpr double kMaxSpan = 4096;

vnl::Local WldValue(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
double WldNumber(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(WldValue(self, other, key));
}

double Seed() { return vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_seed)); }

vnl::Local KeyOf(double col, double row) {
    vnl::Local v;
    RValue_SetString(&v, CellKeyText(col, row).c_str());
    return v;
}

using CellId = uint64_t;
// Packs a cell into one integer, the column in the high half and the row in the low. Going through
// uint32_t stops a negative row from spreading its sign bits over the column: (-1, 2) becomes
// 0xFFFFFFFF00000002. ColOf and RowOf undo it, for whole numbers that fit in 32 bits; a fraction
// would be dropped.
CellId IdOf(double col, double row) {
    return (uint64_t(uint32_t(int32_t(int64_t(col)))) << 32) | uint32_t(int32_t(int64_t(row)));
}
double ColOf(CellId id) { return double(int32_t(uint32_t(id >> 32))); }
double RowOf(CellId id) { return double(int32_t(uint32_t(id))); }

// The lobed ellipse of centre (cx, cy) and radii (rx, ry); remove(col, row)
// for each cell whose centre lies inside.
template <class Remove>
void CutRound(double cx, double cy, double rx, double ry, double key, double seed, Remove remove) {
    // The offsets below are divided by the radii, so a zero radius has to leave here, and a
    // non-finite value would give the loops no usable bounds.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry) || rx == 0 || ry == 0)
        return;
    if (std::fabs(rx) * 2.6 > kMaxSpan || std::fabs(ry) * 2.6 > kMaxSpan) return;
    // The two lobe phases depend on key and seed alone, so the same key in the same world gives
    // the same outline wherever the centre lies.
    const double p1 = scr_world::WorldHash01(key, 2, 232, seed) * 6.283;
    const double p2 = scr_world::WorldHash01(key, 3, 232, seed) * 6.283;
    // The outline reaches at most 1 + 0.16 + 0.09 = 1.25 radii, so a box of 1.3 radii plus one
    // cell holds all of it. Raising the lobe sizes below means raising 1.3 here, and the matching
    // 2.6 in the span check.
    const double rowA = std::floor(cy - ry * 1.3) - 1, rowB = std::ceil(cy + ry * 1.3) + 1;
    const double colA = std::floor(cx - rx * 1.3) - 1, colB = std::ceil(cx + rx * 1.3) + 1;
    for (double row = rowA; row <= rowB; ++row) {
        for (double col = colA; col <= colB; ++col) {
            const double dx = (col + 0.5 - cx) / rx;
            const double dy = (row + 0.5 - cy) / ry;
            const double a = std::atan2(dy, dx);
            // The edge factor for this direction, between 0.75 and 1.25: with a radius of 4 cells
            // the edge wanders between 3 and 5. It stays positive, which is what lets the next
            // line compare squares.
            const double f = 1 + 0.16 * std::sin(3 * a + p1) + 0.09 * std::sin(5 * a + p2);
            if (dx * dx + dy * dy <= f * f) remove(col, row);
        }
    }
}

// The chain of discs from (x1, y1) to (x2, y2), one every half cell.
template <class Remove>
void CutTunnel(CInstance* self, double x1, double y1, double x2, double y2, double r, double key, double seed,
               Remove remove) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) || !std::isfinite(r))
        return;
    // A disc's radius can grow to 1.15 r, so 2.4 r covers its full width.
    if (std::fabs(r) * 2.4 > kMaxSpan) return;
    const double len = vnl::Real(vnl::CallBuiltin(self, self, fn_point_distance, x1, y1, x2, y2));
    // At least two steps, so equal end points still cut discs and i / n has no zero divisor. A
    // length of 3 cells gives 6 steps and 7 discs.
    const double n = std::max(2.0, std::ceil(len / 0.5));
    if (!(n <= 1e6)) return;
    const vnl::Local dir = vnl::CallBuiltin(self, self, fn_point_direction, x1, y1, x2, y2);
    const vnl::Local across = vnl::Add(dir, 90);
    const double p = scr_world::WorldHash01(key, 4, 232, seed) * 6.283;
    for (double i = 0; i <= n; ++i) {
        const double t = i / n;
        // Sideways drift of the path, below one cell. The first sine is zero at t = 0 and
        // practically zero at t = 1, so the tunnel still starts and ends on the points it was
        // given.
        const double wob = std::sin(t * vnl::kPi) * std::sin(t * vnl::kPi * 2 + p) * 0.9;
        const double px = vnl::Real(vnl::CallBuiltin(self, self, fn_lerp, x1, x2, t)) +
                          vnl::Real(vnl::CallBuiltin(self, self, fn_lengthdir_x, wob, across));
        const double py = vnl::Real(vnl::CallBuiltin(self, self, fn_lerp, y1, y2, t)) +
                          vnl::Real(vnl::CallBuiltin(self, self, fn_lengthdir_y, wob, across));
        // The radius swells and narrows between 0.8 r and 1.15 r along the way; r = 1.6 gives 1.28
        // to 1.84 cells.
        const double rr = r * (std::sin(t * 9 + p) * 0.5 * 0.35 + 0.975);
        for (double row = std::floor(py - rr) - 1; row <= std::ceil(py + rr) + 1; ++row) {
            for (double col = std::floor(px - rr) - 1; col <= std::ceil(px + rr) + 1; ++col) {
                const double dx = col + 0.5 - px, dy = row + 0.5 - py;
                // Discs half a cell apart overlap, so the same cell is reported many times over;
                // remove must accept a cell that is already gone.
                if (dx * dx + dy * dy <= rr * rr) remove(col, row);
            }
        }
    }
}

}  // namespace

// --- the surface row -----------------------------------------------------------------

namespace {

// One direction of the row. The cursor is the pixel x up to which that side has been laid out, and
// count is how many obstacles it holds; together they are all the state needed to resume later.
vnl::Local NewSide(CInstance* self, CInstance* other, double cursor) {
    vnl::Local side = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(side);
    vnl::SetOn(side, var_list, vnl::Array(self));
    vnl::SetOn(side, var_count, 0);
    vnl::SetOn(side, var_cursor, cursor);
    return side;
}

}  // namespace

// Extends one side of the row until its cursor lies beyond x, then returns that side's whole list,
// which may hold obstacles on either side of x. Each obstacle is drawn from its index, the side
// and the seed, so with unchanged tunings the row comes out the same whether it is reached in one
// call or in many.
VNL_SCRIPT(world_obstacles_reach) {
    VNL_LINE(300);
    const vnl::Local dirArg(VNL_ARG(0));
    const vnl::Local x(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    // The first call creates both sides, with their cursors an equal distance from the start:
    // start_x 1000 and a minimum of 600 put them at 1600 and 400.
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, w, str_obstacles_name))) {
        const vnl::Local s = WldValue(self, other, str_surface_wall_min_start_px);
        vnl::Local startX = vnl::GetOn(w, var_start_x);
        vnl::Local sides = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(sides);
        vnl::SetOn(sides, var_right, NewSide(self, other, vnl::Real(vnl::Add(startX, s))));
        vnl::SetOn(sides, var_left, NewSide(self, other, vnl::Real(vnl::Sub(startX, s))));
        vnl::SetOn(w, var_obstacles, sides);
    }
    // Zero counts as left. The size of the direction also scales the gap further down, so callers
    // should pass 1 or -1.
    const bool rightSide = vnl::Greater(dirArg, 0);
    vnl::Local side = vnl::GetOn(vnl::GetOn(w, var_obstacles), rightSide ? var_right : var_left);
    vnl::Local list = vnl::GetOn(side, var_list);
    if (!(WldNumber(self, other, str_surface_obstacles_enabled) > 0)) VNL_RETURN(list);
    // A point at infinity (or not a number) has no obstacle beyond it.
    if (!std::isfinite(vnl::Real(x))) VNL_RETURN(list);
    VNL_LINE(301);
    const double chunkW = vnl::Real(vnl::GetOn(w, var_chunk_w));
    const double sideBit = rightSide ? 0 : 1;
    // An x exactly on the cursor still asks for one more obstacle, because the next one could
    // begin right there.
    while (rightSide ? vnl::LessEqual(vnl::GetOn(side, var_cursor), x)
                     : vnl::GreaterEqual(vnl::GetOn(side, var_cursor), x)) {
        VNL_LINE(302);
        const vnl::Local count = vnl::GetOn(side, var_count);
        const vnl::Local cursor = vnl::GetOn(side, var_cursor);
        // Right-hand obstacles get keys 0, 2, 4 and left-hand ones 1, 3, 5, so the two sides do
        // not share random draws.
        const double key = vnl::Real(count) * 2 + sideBit;
        const vnl::Local gap =
            VNL_CALL(lerp, WldValue(self, other, str_surface_obstacle_gap_min_px),
                     WldValue(self, other, str_surface_obstacle_gap_max_px), scr_world::WorldHash01(key, 0, 210, Seed()));
        // At least 1, which keeps the modulus below off zero. With 4, the obstacles of count 3, 7
        // and 11 on each side are mazes; with 1, each obstacle is.
        const double every = std::max(1.0, WldNumber(self, other, str_maze_every));
        const vnl::Local end = vnl::Add(cursor, vnl::Mul(dirArg, gap));
        vnl::Local ob = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(ob);
        vnl::Local next;
        if (vnl::Equal(vnl::Mod(count, every), every - 1)) {
            const vnl::Local screens =
                VNL_CALL(lerp, WldValue(self, other, str_maze_min_width_screens),
                         WldValue(self, other, str_maze_max_width_screens), scr_world::WorldHash01(key, 1, 211, Seed()));
            // Screens to whole cells, with a floor of 12: 1.5 screens of 960 px make 30 cells.
            const double width = std::max(
                12.0, std::nearbyint(vnl::Real(screens) *
                                     vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_screen_width_px)) /
                                     kCell));
            const double c = std::nearbyint(vnl::Real(end) / kCell);
            // The maze grows outward from the gap's end. With c = 100 and a width of 30 it takes
            // columns 100 to 129 on the right but 70 to 99 on the left. c2 is the last column
            // inside, whereas x2 is the pixel just past it.
            const double c1 = rightSide ? c : c - width;
            vnl::SetOn(ob, var_kind, str_maze);
            vnl::SetOn(ob, var_key, key);
            vnl::SetOn(ob, var_c1, c1);
            vnl::SetOn(ob, var_c2, c1 + width - 1);
            vnl::SetOn(ob, var_x1, c1 * kCell);
            vnl::SetOn(ob, var_x2, (c1 + width) * kCell);
            vnl::SetOn(ob, var_data, vnl::Local());
            next = vnl::Local(rightSide ? (c1 + width) * kCell : c1 * kCell);
        } else {
            // The wall takes the whole chunk that the gap's end falls in, so its near edge can be
            // closer than the gap. With chunks of 960 px, an end at 2500 gives cx = 2, spanning
            // 1920 to 2880, and the cursor moves on to 2880.
            const double cx = std::floor(vnl::Real(end) / chunkW);
            vnl::SetOn(ob, var_kind, str_wall);
            vnl::SetOn(ob, var_key, key);
            vnl::SetOn(ob, var_cx, cx);
            vnl::SetOn(ob, var_x1, cx * chunkW);
            vnl::SetOn(ob, var_x2, (cx + 1) * chunkW);
            next = vnl::Local(rightSide ? (cx + 1) * chunkW : cx * chunkW);
        }
        // A tuning that would not move the cursor outward (a negative gap
        // larger than the obstacle) would never reach x: the side stops.
        if (!std::isfinite(vnl::Real(next)) ||
            (rightSide ? !vnl::Greater(next, cursor) : !vnl::Less(next, cursor))) {
            break;
        }
        // The list is not written back to the side, so this push has to land in the array the side
        // holds. Cursor and count change only together with it; the break above leaves all three
        // as they were.
        VNL_CALL(array_push, list, ob);
        vnl::SetOn(side, var_cursor, next);
        vnl::SetOn(side, var_count, vnl::Add(count, 1));
    }
    VNL_RETURN(list);
}

// Lists the obstacles that overlap a chunk. The chunk's centre decides which side of the start it
// belongs to, and only that side is extended, as far as the chunk's outer edge.
VNL_SCRIPT(world_obstacles_at_chunk) {
    VNL_LINE(310);
    vnl::Local w = vnl::GetGlobal(var_world);
    const vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    const vnl::Local x1 = vnl::Mul(vnl::GetOn(VNL_ARG(0), var_cx), chunkW);
    const vnl::Local x2 = vnl::Add(x1, chunkW);
    const double dir = vnl::Less(vnl::Add(x1, vnl::Mul(chunkW, 0.5)), vnl::GetOn(w, var_start_x)) ? -1 : 1;
    vnl::Local list = VNL_CALL_SCRIPT(world_obstacles_reach, dir, dir > 0 ? vnl::Value(x2) : vnl::Value(x1));
    vnl::Local out = vnl::Array(self);
    const double n = vnl::Real(VNL_CALL(array_length, list));
    for (double i = 0; i < n; ++i) {
        vnl::Local ob = vnl::Item(list, i);
        // Both tests are strict, so an obstacle that merely touches the chunk's edge is left out:
        // one spanning 2880 to 3840 does not belong to a chunk that ends at 2880.
        if (vnl::Greater(vnl::GetOn(ob, var_x2), x1) && vnl::Less(vnl::GetOn(ob, var_x1), x2)) {
            VNL_CALL(array_push, out, ob);
        }
    }
    VNL_RETURN(out);
}

// --- the cuts --------------------------------------------------------------------------

VNL_SCRIPT(stone_cut_round) {
    VNL_LINE(320);
    const vnl::Local set(VNL_ARG(0));
    if (RValue_Kind(&set) != VALUE_OBJECT) return result;
    CutRound(vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)), vnl::Real(VNL_ARG(4)),
             vnl::Real(VNL_ARG(5)), Seed(),
             [&](double col, double row) { VNL_CALL(variable_struct_remove, set, KeyOf(col, row)); });
    return result;
}

// The tunnel counterpart, also in place: the set, both end points, the radius and the key, with
// lengths in cells.
VNL_SCRIPT(stone_cut_tunnel) {
    VNL_LINE(330);
    const vnl::Local set(VNL_ARG(0));
    if (RValue_Kind(&set) != VALUE_OBJECT) return result;
    CutTunnel(self, vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), vnl::Real(VNL_ARG(3)), vnl::Real(VNL_ARG(4)),
              vnl::Real(VNL_ARG(5)), vnl::Real(VNL_ARG(6)), Seed(),
              [&](double col, double row) { VNL_CALL(variable_struct_remove, set, KeyOf(col, row)); });
    return result;
}

// --- surface walls -----------------------------------------------------------------------

VNL_SCRIPT(world_paint_surface_wall) {
    VNL_LINE(340);
    // Edge slopes in columns per row.
    static const double kSlopes[8] = {0, 0, -1, 1, -0.5, 0.5, -0.5, 0.5};
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local w = vnl::GetGlobal(var_world);
    const double seed = Seed();
    // The last argument separates the draws. Reusing a number already taken in this function, with
    // the same first two arguments, would tie two features to one random value.
    auto h = [seed](double a, double b, double c) { return scr_world::WorldHash01(a, b, c, seed); };
    const double cx = vnl::Real(vnl::GetOn(chunk, var_cx));
    const double chunkW = vnl::Real(vnl::GetOn(w, var_chunk_w));
    const double startX = vnl::Real(vnl::GetOn(w, var_start_x));
    const double widthMin = std::max(3.0, WldNumber(self, other, str_surface_wall_min_width_cells));
    const double widthMax = std::max(widthMin, WldNumber(self, other, str_surface_wall_max_width_cells));
    // Any whole width from widthMin to widthMax, both included: for 5 to 8 a draw of 0.6 gives 5 +
    // floor(2.4) = 7.
    const double width = widthMin + std::floor(h(cx, 1, 192) * (widthMax - widthMin + 1));
    const double depth = std::max(
        3.0, std::nearbyint(WldNumber(self, other, str_surface_wall_depth_screens) *
                            vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_screen_height_px)) /
                            kCell));
    // Spare rows at the bottom, since the ragged edge below can push a column one row past depth.
    const double rows = depth + 2;
    const double x0 = cx * chunkW;
    // Leaves one free column at each side of the chunk. With chunks of 960 px, chunk 0 covers
    // columns 0 to 19 and the wall may use 1 to 18.
    const double cmin = std::ceil(x0 / kCell) + 1, cmax = std::floor((x0 + chunkW) / kCell) - 2;
    const double top = std::floor(vnl::Real(vnl::GetOn(w, var_surface_y)) / kCell);
    // The number of starting columns at which the full width fits: 18 - 1 - 5 + 2 = 14 for a width
    // of 5. Zero or less means the chunk is too narrow for this wall.
    const double room = cmax - cmin - width + 2;
    if (!(room > 0)) return result;
    // A tuning far beyond any screen makes no wall rather than a stall.
    if (!(rows <= kMaxSpan) || !(cmax - cmin <= kMaxSpan) || !std::isfinite(top)) return result;
    const double minStart = WldNumber(self, other, str_surface_wall_min_start_px);
    const double deepMin = std::max(3.0, WldNumber(self, other, str_surface_wall_min_deep_width_cells));
    const double bite = WldNumber(self, other, str_surface_wall_side_bite_chance);
    const double clr = WldNumber(self, other, str_stone_water_clearance_px);
    const double tunnelRows = WldNumber(self, other, str_surface_wall_lake_tunnel_rows);
    const int nRows = int(rows);
    // A lake's water box in pixels, x and y being its upper left corner. The lakes are read once
    // here because each attempt goes through them again.
    struct Body {
        double x, y, w, h;
    };
    std::vector<Body> bodies;
    vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
    if (RValue_Kind(&lakes) == VALUE_ARRAY) {
        const double n = vnl::Real(VNL_CALL(array_length, lakes));
        for (double i = 0; i < n; ++i) {
            vnl::Local l = vnl::Item(lakes, i);
            bodies.push_back({vnl::Real(vnl::GetOn(l, var_body_x)), vnl::Real(vnl::GetOn(l, var_body_y)),
                              vnl::Real(vnl::GetOn(l, var_body_w)), vnl::Real(vnl::GetOn(l, var_body_h))});
        }
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        VNL_LINE(341);
        // A new attempt changes the starting column and the edge slopes. The width, the ragged
        // bottom and the side bites are drawn from cx, so they keep their draws across attempts.
        const double s = cx + attempt * 7919;
        const double c0 = cmin + std::floor(h(cx, 3 + attempt, 194) * room);
        // Rows 0 to 2 keep these starting values, so the wall leaves the surface with straight
        // sides; the wandering starts at row 3.
        std::vector<double> left(nRows, c0), right(nRows, c0 + width - 1);
        double l = c0, r = c0 + width - 1, ls = 0, rs = 0, lrun = 0, rrun = 0;
        double minL = c0, maxR = c0 + width - 1;
        for (int wr = 3; wr < nRows; ++wr) {
            if (lrun <= 0) {
                // Each edge keeps one slope for 3 to 10 rows, and the two edges draw their runs
                // independently.
                lrun = 3 + std::floor(h(wr, s, 199) * 8);
                // The index relies on the hash staying below 1. Gentle slopes fill four of the
                // eight places, vertical two and steep two; at -0.5 an edge moves two columns left
                // in four rows.
                ls = kSlopes[int(std::floor(h(wr, s, 200) * 8))];
            }
            if (rrun <= 0) {
                rrun = 3 + std::floor(h(wr, s, 201) * 8);
                rs = kSlopes[int(std::floor(h(wr, s, 202) * 8))];
            }
            --lrun;
            --rrun;
            const double nl = std::clamp(l + ls, cmin, cmax), nr = std::clamp(r + rs, cmin, cmax);
            // The width is measured on the rounded edges, both ends included, as they will be
            // stored. If the step would pinch the wall below deepMin, neither edge moves, and both
            // go straight down until their next run is drawn.
            if (std::floor(nr + 0.5) - std::floor(nl + 0.5) + 1 >= deepMin) {
                l = nl;
                r = nr;
            } else {
                ls = rs = 0;
            }
            // Rounds halves to the right on both sides of column zero (-2.5 becomes -2), so a wall
            // does not change shape with the sign of its columns. l and r keep their fractions,
            // otherwise half slopes would not add up properly.
            left[wr] = std::floor(l + 0.5);
            right[wr] = std::floor(r + 0.5);
            minL = std::min(minL, left[wr]);
            maxR = std::max(maxR, right[wr]);
        }
        // Rejects an outline whose widest extent comes within minStart pixels of the start on
        // either side; another attempt may begin in a column further off.
        if ((maxR + 1) * kCell > startX - minStart && minL * kCell < startX + minStart) continue;
        VNL_LINE(342);
        std::unordered_set<CellId> set;
        // Depth is at least 3, so nRows is at least 5 and this index at least 2.
        const double L = left[nRows - 3], R = right[nRows - 3];  // wall row depth - 1
        const double mid = (L + R) * 0.5, half = (R - L + 1) * 0.5 + 0.5;
        for (double c = minL; c <= maxR; ++c) {
            const double t = std::clamp((c - mid) / half, -1.0, 1.0);
            // Rounds off the bottom: no lift in the middle, more towards the edges. With L = 10
            // and R = 14, mid is 12 and half is 3; column 14 has t = 0.67 and ends one row higher.
            // Columns outside that span are clamped to the full lift.
            const double lift = std::nearbyint((1 - std::sqrt(std::max(0.0, 1 - t * t))) * half);
            // The draw moves a column's end by one row at most, up or down, and each column asks
            // for at least the three straight rows.
            const double colRows = std::max(3.0, depth - lift + std::nearbyint((h(c, cx, 195) * 2 - 1) * 1.2));
            for (int wr = 0; wr < std::min(colRows, rows); ++wr) {
                if (c < left[wr] || c > right[wr]) continue;
                // Edge cells may be bitten off only below the straight rows, and only where losing
                // both ends still leaves deepMin: a minimum of 3 needs a row of 5.
                if (wr > 2 && right[wr] - left[wr] + 1 - 2 >= deepMin) {
                    if (c == left[wr] && h(wr, cx, 197) < bite) continue;
                    if (c == right[wr] && h(wr, cx, 198) < bite) continue;
                }
                set.insert(IdOf(c, top + wr));
            }
        }
        VNL_LINE(343);
        auto erase = [&](double col, double row) { set.erase(IdOf(col, row)); };
        for (size_t i = 0; i < bodies.size(); ++i) {
            const Body& b = bodies[i];
            // The lake's box widened by the clearance. It decides whether the lake matters to this
            // wall and how large the hollow gets.
            const double bx1 = b.x - clr, bx2 = b.x + b.w + clr, by1 = b.y - clr, by2 = b.y + b.h + clr;
            if (!(bx2 > minL * kCell && bx1 < (maxR + 1) * kCell && by2 > top * kCell && by1 < (top + rows) * kCell))
                continue;
            // Uses the lake's place in the full list, so lakes skipped above do not change the
            // shape cut for the others.
            const double key = cx * 13 + double(i);
            const double lx = (b.x + b.w * 0.5) / kCell, ly = (b.y + b.h * 0.5) / kCell;
            // Half the widened box in cells, plus a little: a body 480 px wide with a clearance of
            // 24 gives 5.5 + 0.4 = 5.9.
            const double rx = (bx2 - bx1) * 0.5 / kCell + 0.4, ry = (by2 - by1) * 0.5 / kCell + 0.4;
            CutRound(lx, ly, rx, ry, key, seed, erase);
            // The outline row level with the lake's centre, held inside the tables for lakes above
            // or below the wall. clamp lets NaN through, so the check that follows must come
            // before the cast to an index.
            const double wr = std::clamp(std::floor(ly) - top, 0.0, rows - 1);
            if (!std::isfinite(wr)) continue;
            const double WL = left[size_t(wr)], WR = right[size_t(wr)];
            const double mx = b.x + b.w * 0.5;
            // The hollow opens through the nearer side of the wall, left on a tie. With WL = 10,
            // WR = 19 and a lake centre at 648 px, the left face is 168 px away and the right one
            // 312.
            const bool exitLeft = mx - WL * kCell <= (WR + 1) * kCell - mx;
            // Both targets lie 1.5 cells outside the wall's face, since the right face is at WR +
            // 1. Stopping at the face could leave a skin of stone over the opening.
            const double tx = exitLeft ? WL - 1.5 : WR + 2.5;
            const double ty = ly + (h(key, 1, 231) - 0.5) * 3;
            // Three rows give 1.6 cells; one row or fewer falls back to 1.
            const double radius = std::max(1.0, std::max(0.0, tunnelRows - 1) * 0.5 + 0.6);
            CutTunnel(self, lx, ly, tx, ty, radius, key, seed, erase);
        }
        VNL_LINE(344);
        // The cells become text keys only now, after the cutting, so the many repeated erasures
        // above work on plain integers.
        vnl::Local keys = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        {
            vnl::RootScope keep(keys);
            for (CellId id : set) VNL_CALL(variable_struct_set, keys, KeyOf(ColOf(id), RowOf(id)), true);
        }
        // The bounds are one cell wider than the outline on each side.
        vnl::Local blob = vnl::CallScript(self, other, vnl_Script_stone_blob_finish, keys, minL - 1, maxR + 1, top - 1,
                                          top + rows + 1, 6);
        vnl::Local list = vnl::GetOn(blob, var_list);
        // The lobed hollow does not always reach the corners of a big body,
        // and the smoothing can fill cells back in: no wall cell may hold a
        // lake's water.
        if (!bodies.empty()) {
            vnl::Local kept = vnl::Array(self);
            vnl::Local blobKeys = vnl::GetOn(blob, var_keys);
            const double m = vnl::Real(VNL_CALL(array_length, list));
            for (double i = 0; i < m; ++i) {
                vnl::Local p = vnl::Item(list, i);
                const double col = vnl::Real(vnl::GetOn(p, var_col)), row = vnl::Real(vnl::GetOn(p, var_row));
                bool wet = false;
                for (const Body& b : bodies)
                    wet = wet || ((col + 1) * kCell > b.x && col * kCell < b.x + b.w && (row + 1) * kCell > b.y &&
                                  row * kCell < b.y + b.h);
                // Keys and list describe the same cells, so a wet cell has to leave both: it is
                // removed from the keys here and is not copied to the new list. This test uses the
                // bare water box without clearance, and a cell that only touches it stays.
                if (wet) VNL_CALL(variable_struct_remove, blobKeys, KeyOf(col, row));
                else VNL_CALL(array_push, kept, p);
            }
            vnl::SetOn(blob, var_list, kept);
            list = kept;
        }
        const double n = vnl::Real(VNL_CALL(array_length, list));
        // Counted after the cuts, so a wall mostly eaten by lakes is dropped and the next attempt
        // tries another column. A width of 5 needs 15 cells.
        if (n < width * 3) continue;
        VNL_LINE(345);
        // Stone above the top row for the tile choice: the wall hangs from the surface.
        vnl::Local blobKeys = vnl::GetOn(blob, var_keys);
        for (double i = 0; i < n; ++i) {
            vnl::Local p = vnl::Item(list, i);
            if (vnl::Real(vnl::GetOn(p, var_row)) == top) {
                // The extra cell goes into the keys alone; the list, which holds the wall's own
                // cells, stays as it is. It comes after the water pass so that the pass cannot
                // take it away.
                VNL_CALL(variable_struct_set, blobKeys, KeyOf(vnl::Real(vnl::GetOn(p, var_col)), top - 1), true);
            }
        }
        // The last argument is 0 or 1, fixed for the chunk whichever attempt succeeded.
        vnl::CallScript(self, other, vnl_Script_stone_dress_blob, chunk, blob, std::floor(h(cx, 9, 196) * 2));
        return result;
    }
    // All four attempts failed, and the chunk gets no wall from this call.
    return result;
}

}  // namespace surface
}  // namespace scr_stones
