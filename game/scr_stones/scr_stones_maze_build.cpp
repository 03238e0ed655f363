// scr_stones: building mazes and rock clusters. A maze hangs from the surface
// between two columns and is crossed by one tunnel from flank to flank; a
// rock cluster is a wavy disc of stone crossed by two tunnels through its
// centre. Both then get entrances, branches, cave hollows and hollows, and
// their solid cells are finished into dressed stone cells, lakes and salt.
// Each is built once, on the first paint that needs it, and kept in `data`.
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <vector>
#include <utility>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_stones/scr_stones_maze.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_stones {

extern ::vnl::UnitRecords vnl_unit;

namespace maze {

namespace {

double ClampTo(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }
double LerpOf(double a, double b, double t) { return a + (b - a) * t; }

// The largest grid a build carves (cells); a tuning beyond it builds nothing.
constexpr double kMaxCells = double(1 << 22);

MazeGrid BaseGrid(double key, double c1, double c2, double top, double w, double h, double seed, const Tuning& t) {
    MazeGrid g;
    g.key = key;
    g.c1 = c1;
    g.c2 = c2;
    g.top = top;
    g.w = int(w);
    g.h = int(h);
    g.seed = seed;
    g.tune = t;
    g.open.assign(size_t(g.w) * size_t(g.h), 0);
    return g;
}

bool SizeOk(double w, double h) { return w >= 1 && h >= 1 && w * h <= kMaxCells; }

}  // namespace

MazeGrid NewMazeGrid(double key, double c1, double c2, double top, double depth, double seed, const Tuning& t) {
    const double w = c2 - c1 + 1, h = depth + 2;
    if (!SizeOk(w, h)) return MazeGrid{};
    MazeGrid g = BaseGrid(key * 31 + 7, c1, c2, top, w, h, seed, t);
    g.keepTop = 3;
    g.xmin = c1 + 2;
    g.xmax = c2 - 2;
    g.ymin = top + 4;
    g.ymax = top + depth - 7;
    return g;
}

MazeGrid NewClusterGrid(double key, double col, double row, double r, double seed, const Tuning& t) {
    const double s = r * 2 + 7;
    if (!SizeOk(s, s)) return MazeGrid{};
    MazeGrid g = BaseGrid(key * 31 + 11, col - r - 3, col + r + 3, row - r - 3, s, s, seed, t);
    g.keepTop = 0;
    g.xmin = col - r - 1;
    g.xmax = col + r + 1;
    g.ymin = row - r - 1;
    g.ymax = row + r + 1;
    g.inside.assign(g.open.size(), 0);
    // The outline: a circle of radius r wavering with three and five lobes.
    const double a1 = MazeRng(g) * 6.283;
    const double a2 = MazeRng(g) * 6.283;
    for (int v = 0; v < g.h; ++v) {
        for (int u = 0; u < g.w; ++u) {
            const double dx = (g.c1 + u + 0.5) - (col + 0.5), dy = (g.top + v + 0.5) - (row + 0.5);
            const double th = std::atan2(dy, dx);
            const double rho = r * (1 + 0.12 * std::sin(3 * th + a1) + 0.07 * std::sin(5 * th + a2));
            g.inside[size_t(v) * size_t(g.w) + size_t(u)] = Le(dx * dx + dy * dy, rho * rho) ? 1 : 0;
        }
    }
    return g;
}

Carved CarveMaze(double key, double c1, double c2, double top, double depth, double seed, const Tuning& t,
                 const std::vector<Rect>& caves) {
    Carved out;
    out.depth = depth;
    out.grid = NewMazeGrid(key, c1, c2, top, depth, seed, t);
    MazeGrid& g = out.grid;
    if (g.w == 0) return out;
    const double bottom = top + depth - 1;
    const double tmin = t.tunnelMin, tmax = t.tunnelMax;
    // The main tunnel, from two columns left of the maze to two right of it.
    double sx = c1 - 2, sy = LerpOf(g.ymin, g.ymax, MazeRng(g));
    const double n = MazeRngInt(g, 2, 4);
    for (double i = 0; i <= n; ++i) {
        Point target;
        if (i < n) {
            target[0] = LerpOf(g.xmin, g.xmax, (i + 1) / (n + 1));
            target[1] = LerpOf(g.ymin, g.ymax, MazeRng(g));
        } else {
            target[0] = c2 + 2;
            target[1] = LerpOf(g.ymin, g.ymax, MazeRng(g));
        }
        const Path part =
            MazeTunnel(g, sx, sy, PointDirection(sx, sy, target[0], target[1]), 400, tmin, tmax * 1.2, &target, true);
        if (!part.empty()) {
            sx = part.back()[0];
            sy = part.back()[1];
            out.path.insert(out.path.end(), part.begin(), part.end());
        }
    }
    // Entrances from the flanks, heading in.
    const double k = MazeRngInt(g, t.entrancesMin, t.entrancesMax);
    for (double e = 0; e < k && e < 1e4; ++e) {
        const bool left = Lt(MazeRng(g), 0.5);
        const double row = LerpOf(g.ymin, g.ymax, MazeRng(g));
        const double length = 10 + MazeRng(g) * 25;
        MazeTunnel(g, left ? c1 - 2 : c2 + 2, row, left ? 0 : 180, length, tmin * 0.9, tmax * 0.85, nullptr, true);
    }
    MazeBranches(g, out.path, out.rooms);
    MazeCaveHollows(g, c1 * 48, top * 48, (c2 + 1) * 48, (bottom + 1) * 48, caves);
    MazeHollows(g, out.rooms);
    MazeJoinRooms(g, out.rooms);
    // The solid cells: an arched bottom with a row of jitter, bites into the
    // flanks below the three roof rows.
    const double mid = (c1 + c2) * 0.5, half = double(g.w) * 0.5 + 0.5;
    for (double col = c1; col <= c2; ++col) {
        const double tt = ClampTo((col - mid) / half, -1, 1);
        const double rows =
            depth - std::nearbyint((1 - std::sqrt(std::max(0.0, 1 - tt * tt))) * 4) + MazeRngInt(g, -1, 1);
        for (double r = 0; r < rows; ++r) {
            if (r > 2 && (col == c1 || col == c2) && Lt(MazeRng(g), t.sideBite)) continue;
            if (!MazeIsOpen(g, col, top + r)) out.solid.push_back({col, top + r});
        }
    }
    return out;
}

Carved CarveCluster(double key, double col, double row, double r, double seed, const Tuning& t,
                    const std::vector<Rect>& caves) {
    Carved out;
    out.grid = NewClusterGrid(key, col, row, r, seed, t);
    MazeGrid& g = out.grid;
    if (g.w == 0) return out;
    const double tmin = t.tunnelMin, tmax = t.tunnelMax;
    const double cx = col + 0.5, cy = row + 0.5;
    // Two main tunnels: from outside the outline to a point near the centre,
    // and on to the roughly opposite side.
    const double d0 = MazeRng(g) * 360;
    const double d1 = d0 + 180 + (MazeRng(g) - 0.5) * 80;
    const Point p0{cx + LengthdirX(r + 2, d0), cy + LengthdirY(r + 2, d0)};
    Point mid;
    mid[0] = cx + (MazeRng(g) - 0.5) * r * 0.6;
    mid[1] = cy + (MazeRng(g) - 0.5) * r * 0.6;
    const Point p1{cx + LengthdirX(r + 2, d1), cy + LengthdirY(r + 2, d1)};
    out.path = MazeTunnel(g, p0[0], p0[1], PointDirection(p0[0], p0[1], mid[0], mid[1]), 200, tmin, tmax * 1.2, &mid,
                          true);
    const Point last = out.path.empty() ? mid : out.path.back();
    const Path second = MazeTunnel(g, last[0], last[1], PointDirection(last[0], last[1], p1[0], p1[1]), 200, tmin,
                                   tmax * 1.2, &p1, true);
    out.path.insert(out.path.end(), second.begin(), second.end());
    // Side entrances from outside the outline towards the centre.
    const double k = MazeRngInt(g, t.entrancesMin, t.entrancesMax);
    for (double i = 0; i < k && i < 1e4; ++i) {
        const double e = MazeRng(g) * 360;
        const double dir = e + 180 + (MazeRng(g) - 0.5) * 60;
        const double len = r * (0.5 + MazeRng(g) * 0.6);
        MazeTunnel(g, cx + LengthdirX(r + 2, e), cy + LengthdirY(r + 2, e), dir, len, tmin * 0.9, tmax * 0.85,
                   nullptr, true);
    }
    MazeBranches(g, out.path, out.rooms);
    MazeCaveHollows(g, (col - r - 3) * 48, (row - r - 3) * 48, (col + r + 4) * 48, (row + r + 4) * 48, caves);
    MazeHollows(g, out.rooms);
    MazeJoinRooms(g, out.rooms);
    // Only cells inside the outline can be stone.
    for (int v = 0; v < g.h; ++v) {
        for (int u = 0; u < g.w; ++u) {
            const size_t i = size_t(v) * size_t(g.w) + size_t(u);
            if (g.inside[i] != 0 && g.open[i] == 0) out.solid.push_back({g.c1 + u, g.top + v});
        }
    }
    return out;
}

}  // namespace maze

namespace mazes {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_VAR(world);
VNL_VAR(seed);
VNL_VAR(surface_y);
VNL_VAR(chunk_w);
VNL_VAR(chunks);
VNL_VAR(kind);
VNL_VAR(key);
VNL_VAR(c1);
VNL_VAR(c2);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(r);
VNL_VAR(data);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(keys);
VNL_VAR(list);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(entries);
VNL_VAR(foods);
VNL_VAR(lakes);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(cell);
VNL_VAR(cx);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_VAR(amount);
VNL_VAR(full);
VNL_VAR(connected);
VNL_VAR(flares);
VNL_VAR(flare_seq);
VNL_STRING(cluster, "cluster");
VNL_STRING(maze_tunnel_min_cells, "maze_tunnel_min_cells");
VNL_STRING(maze_tunnel_max_cells, "maze_tunnel_max_cells");
VNL_STRING(maze_bulge_chance, "maze_bulge_chance");
VNL_STRING(maze_branches_min, "maze_branches_min");
VNL_STRING(maze_branches_max, "maze_branches_max");
VNL_STRING(maze_chamber_chance, "maze_chamber_chance");
VNL_STRING(maze_water_share, "maze_water_share");
VNL_STRING(maze_food_min, "maze_food_min");
VNL_STRING(maze_food_max, "maze_food_max");
VNL_STRING(maze_solid_max_cells, "maze_solid_max_cells");
VNL_STRING(maze_hollow_food_min, "maze_hollow_food_min");
VNL_STRING(maze_hollow_food_max, "maze_hollow_food_max");
VNL_STRING(maze_hollow_water_share, "maze_hollow_water_share");
VNL_STRING(caves_clearance_px, "caves_clearance_px");
VNL_STRING(maze_extra_entrances_min, "maze_extra_entrances_min");
VNL_STRING(maze_extra_entrances_max, "maze_extra_entrances_max");
VNL_STRING(surface_wall_side_bite_chance, "surface_wall_side_bite_chance");
VNL_STRING(surface_wall_depth_screens, "surface_wall_depth_screens");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(maze_water_amount, "maze_water_amount");
VNL_STRING(stone_water_clearance_px, "stone_water_clearance_px");

namespace {

double Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}

// Not built yet: data undefined, or no data member at all.
bool Unbuilt(const vnl::Local& data) {
    const auto k = RValue_Kind(&data);
    return k == VALUE_UNDEFINED || k == VALUE_UNSET;
}

vnl::Local KeyOf(double col, double row) {
    vnl::Local v;
    RValue_SetString(&v, CellKeyText(col, row).c_str());
    return v;
}

// A chunk of the world's store, or undefined.
vnl::Local StoredChunk(CInstance* self, CInstance* other, const vnl::Local& chunks, double cx) {
    if (RValue_Kind(&chunks) != VALUE_OBJECT) return vnl::Local();
    vnl::Local key = vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_key, cx);
    return VNL_CALL(variable_struct_get, chunks, key);
}

// A part built after a load (which drops the built parts) finds its border
// cells already in the loaded chunks: those records become the part's own
// again, so that painting the part into a new neighbour shares them with the
// loaded chunk as before the save.
void RelinkToStoredChunks(CInstance* self, CInstance* other, vnl::Local entries) {
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local chunks = vnl::GetOn(w, var_chunks);
    const double chunkW = vnl::Real(vnl::GetOn(w, var_chunk_w));
    if (RValue_Kind(&chunks) != VALUE_OBJECT || !(chunkW > 0)) return;
    const double n = vnl::Real(VNL_CALL(array_length, entries));
    for (double i = 0; i < n; ++i) {
        vnl::Local cell = vnl::Item(entries, i);
        const double col = vnl::Real(vnl::GetOn(cell, var_col)), row = vnl::Real(vnl::GetOn(cell, var_row));
        // Only a cell across a chunk border is shared; no other stone of
        // the world lies across one, so a record a chunk holds there is this
        // part's, saved before.
        const double a = std::floor(col * 48 / chunkW), b = std::floor((col * 48 + 47) / chunkW);
        if (a == b) continue;
        for (double cx = a; cx <= b; ++cx) {
            vnl::Local chunk = StoredChunk(self, other, chunks, cx);
            if (RValue_Kind(&chunk) != VALUE_OBJECT) continue;
            vnl::Local map = vnl::GetOn(chunk, var_stone_map);
            if (RValue_Kind(&map) != VALUE_OBJECT) continue;
            vnl::Local held = VNL_CALL(variable_struct_get, map, KeyOf(col, row));
            if (RValue_Kind(&held) != VALUE_OBJECT || held.pObj == cell.pObj) continue;
            if (!vnl::Equal(vnl::GetOn(held, var_col), col) || !vnl::Equal(vnl::GetOn(held, var_row), row)) continue;
            vnl::SetItem(entries, i, held);
            break;
        }
    }
}

}  // namespace

double Seed() { return vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_seed)); }

std::vector<maze::Rect> CaveRects(CInstance* self, CInstance* other, double x1, double x2) {
    vnl::CallScript(self, other, scr_world::vnl_Script_caves_extend, x1);
    vnl::CallScript(self, other, scr_world::vnl_Script_caves_extend, x2);
    vnl::Local list = vnl::CallScript(self, other, scr_world::vnl_Script_world_cave_rects);
    std::vector<maze::Rect> out;
    if (RValue_Kind(&list) != VALUE_ARRAY) return out;
    const double n = vnl::Real(VNL_CALL(array_length, list));
    for (double i = 0; i < n; ++i) {
        vnl::Local c = vnl::Item(list, i);
        out.push_back({vnl::Real(vnl::GetOn(c, var_x1)), vnl::Real(vnl::GetOn(c, var_y1)),
                       vnl::Real(vnl::GetOn(c, var_x2)), vnl::Real(vnl::GetOn(c, var_y2))});
    }
    return out;
}

namespace {

// The finish after the smoothing: piece is the finished blob's list. A
// surface maze's roof row keys the row above it as stone too, so the roof
// dresses as stone going on upwards.
vnl::Local FinishPiece(CInstance* self, CInstance* other, maze::MazeGrid& g, const std::vector<maze::MazeRoom>& rooms,
                       vnl::Local& content, const std::vector<CellId>& piece, bool surface) {
    std::unordered_set<CellId> keys(piece.begin(), piece.end());
    if (surface) {
        for (CellId id : piece) {
            if (!vnl::Equal(double(CellRowOf(id)), g.top)) continue;
            AddCellKeyName(self, double(CellColOf(id)), g.top - 1);
            keys.insert(CellIdOf(CellColOf(id), int64_t(g.top - 1)));
        }
    }
    vnl::Local set = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepSet(set);
    vnl::SetOn(set, var_stone_cells, vnl::Array(self));
    vnl::SetOn(set, var_stone_map, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    DressStoneCells(self, other, set, piece, keys, maze::MazeRngInt(g, 0, 1));
    // The finished stone, for keeping salt and water off it.
    std::set<std::pair<double, double>> stone;
    for (CellId id : piece) stone.insert({double(CellColOf(id)), double(CellRowOf(id))});
    const double clear = Wld(self, other, str_stone_water_clearance_px);
    // Whether a stone cell lies in the pixel box (edges excluded).
    const auto stoneIn = [&](double bx1, double by1, double bx2, double by2) {
        if (!(bx2 - bx1 < 4096 * 48 && by2 - by1 < 4096 * 48)) return true;
        for (double r = std::floor(by1 / 48); r * 48 < by2; ++r)
            for (double col = std::floor(bx1 / 48); col * 48 < bx2; ++col)
                if ((col + 1) * 48 > bx1 && (r + 1) * 48 > by1 && stone.count({col, r})) return true;
        return false;
    };
    vnl::Local foods = vnl::Array(self);
    vnl::Local lakes = vnl::Array(self);
    vnl::SetOn(content, var_entries, vnl::GetOn(set, var_stone_cells));
    vnl::SetOn(content, var_foods, foods);
    vnl::SetOn(content, var_lakes, lakes);
    const double kinds = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_food_kinds));
    vnl::Local L = vnl::Item(vnl::CallScript(self, other, scr_world::vnl_Script_lake_layout), 2);
    const double chunkW = vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w));
    const double amount = Wld(self, other, str_maze_water_amount);
    const double bodyW = vnl::Real(vnl::GetOn(L, var_body_w)), bodyH = vnl::Real(vnl::GetOn(L, var_body_h));
    for (size_t i = 0; i < rooms.size(); ++i) {
        const maze::MazeRoom& room = rooms[i];
        const double x1 = (room.cx - room.rx * 0.7) * 48, x2 = (room.cx + room.rx * 0.7) * 48;
        const double y1 = (room.cy - room.ry * 0.6) * 48, y2 = (room.cy + room.ry * 0.6) * 48;
        if (room.water) {
            const double lx = std::floor(room.cx * 48 - bodyW * 0.5), ly = std::floor(room.cy * 48 - bodyH * 0.5);
            // The water goes in when its body lies in one chunk and keeps the
            // water clearance from the stone; otherwise the room gets salt.
            if (std::floor(lx / chunkW) == std::floor((lx + bodyW - 1) / chunkW) &&
                !stoneIn(lx - clear, ly - clear, lx + bodyW + clear, ly + bodyH + clear)) {
                vnl::Local lake = vnl::EmptyStruct(self, other, fn_NewVNLObject);
                vnl::RootScope keepLake(lake);
                vnl::SetOn(lake, var_cx, std::floor(lx / chunkW));
                vnl::SetOn(lake, var_seed, 700 + double(i));
                vnl::SetOn(lake, var_kind, 2);
                vnl::SetOn(lake, var_x, lx - vnl::Real(vnl::GetOn(L, var_body_x)));
                vnl::SetOn(lake, var_y, ly - vnl::Real(vnl::GetOn(L, var_body_y)));
                vnl::SetOn(lake, var_body_x, lx);
                vnl::SetOn(lake, var_body_y, ly);
                vnl::SetOn(lake, var_body_w, bodyW);
                vnl::SetOn(lake, var_body_h, bodyH);
                vnl::SetOn(lake, var_amount, amount);
                vnl::SetOn(lake, var_full, amount);
                vnl::SetOn(lake, var_connected, vnl::Bool(false));
                vnl::SetOn(lake, var_flares, vnl::Local());
                vnl::SetOn(lake, var_flare_seq, 0);
                VNL_CALL(array_push, lakes, lake);
                continue;
            }
        }
        const double n = maze::MazeRngInt(g, room.foodMin, room.foodMax);
        for (double f = 0; f < n && f < 1e5; ++f) {
            const double kind = maze::MazeRngInt(g, 0, kinds - 1);
            const double x = x1 + (x2 - x1) * maze::MazeRng(g);
            const double y = y1 + (y2 - y1) * maze::MazeRng(g);
            const double cells = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_food_cells, kind));
            const double cell = maze::MazeRngInt(g, 0, cells - 1);
            // Salt that would lie inside the rock is not placed (its draws are taken all the same).
            if (stone.count({std::floor(x / 48), std::floor(y / 48)})) continue;
            vnl::Local item = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keepItem(item);
            vnl::SetOn(item, var_x, x);
            vnl::SetOn(item, var_y, y);
            vnl::SetOn(item, var_kind, kind);
            vnl::SetOn(item, var_cell, cell);
            VNL_CALL(array_push, foods, item);
        }
    }
    RelinkToStoredChunks(self, other, vnl::GetOn(content, var_entries));
    return content;
}

}  // namespace

// The smoothing of the finish can fill the one open cell of a narrow
// passage and so seal a room that the carving had joined. The finished stone
// is flooded along rows and columns from the window's edge (below the sky
// for a maze hanging from the surface); the stone that still shuts a room's
// centre off is opened along the path through the fewest cells, never
// through the maze's roof.
static std::vector<CellId> KeepRoomsOpen(const maze::MazeGrid& g, const std::vector<maze::MazeRoom>& rooms,
                                         std::vector<CellId> piece, double cmin, double cmax, double rmin,
                                         double rmax, bool surface) {
    const double W = cmax - cmin + 1, H = rmax - rmin + 1;
    if (!maze::HollowMendOn() || rooms.empty() || piece.empty() || !(W >= 1 && H >= 1 && W * H <= 4096.0 * 4096.0))
        return piece;
    const int w = int(W), h = int(H), n = w * h;
    std::vector<uint8_t> passable(size_t(n), 1), blocked(size_t(n), 0), source(size_t(n), 0);
    const auto index = [&](double col, double row) {
        const double x = col - cmin, y = row - rmin;
        return x >= 0 && y >= 0 && x < W && y < H ? int(x) + int(y) * w : -1;
    };
    for (CellId id : piece) {
        const int i = index(double(CellColOf(id)), double(CellRowOf(id)));
        if (i >= 0) passable[size_t(i)] = 0;
    }
    for (int i = 0; i < n; ++i) {
        const int x = i % w, y = i / w;
        const double row = rmin + y;
        const bool edge = x == 0 || x == w - 1 || y == 0 || y == h - 1;
        const bool sky = surface && row < g.top;
        source[size_t(i)] = edge && !sky;
        blocked[size_t(i)] = sky || (surface && !edge && row < g.top + g.keepTop);
    }
    std::vector<int> starts;
    for (const maze::MazeRoom& r : rooms) starts.push_back(index(std::floor(r.cx), std::floor(r.cy)));
    const std::vector<int> opened = maze::MazeJoinToOpen(w, h, passable, blocked, source, starts, false);
    if (opened.empty()) return piece;
    std::unordered_set<CellId> gone;
    for (int i : opened) gone.insert(CellIdOf(int64_t(cmin) + i % w, int64_t(rmin) + i / w));
    std::vector<CellId> kept;
    for (CellId id : piece)
        if (!gone.count(id)) kept.push_back(id);
    return kept;
}

vnl::Local FinishSolid(CInstance* self, CInstance* other, maze::MazeGrid& g, const std::vector<maze::MazeRoom>& rooms,
                       const vnl::Local& solid, double cmin, double cmax, double rmin, double rmax, bool surface) {
    vnl::Local content = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepContent(content);
    vnl::Local blob = vnl::CallScript(self, other, vnl_Script_stone_blob_finish, solid, cmin, cmax, rmin, rmax, 6);
    vnl::Local list = vnl::GetOn(blob, var_list);
    std::vector<CellId> piece;
    const double n = vnl::Real(VNL_CALL(array_length, list));
    for (double i = 0; i < n; ++i) {
        vnl::Local p = vnl::Item(list, i);
        piece.push_back(CellIdOf(int64_t(vnl::Real(vnl::GetOn(p, var_col))), int64_t(vnl::Real(vnl::GetOn(p, var_row)))));
    }
    return FinishPiece(self, other, g, rooms, content, KeepRoomsOpen(g, rooms, piece, cmin, cmax, rmin, rmax, surface),
                       surface);
}

// The solid cells go to the finish as cells, with their names added in the
// order a key set of them would have been written.
vnl::Local FinishCarved(CInstance* self, CInstance* other, maze::Carved& c, double cmin, double cmax, double rmin,
                        double rmax, bool surface) {
    vnl::Local content = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepContent(content);
    std::unordered_set<CellId> cells;
    for (const auto& cell : c.solid) {
        AddCellKeyName(self, cell[0], cell[1]);
        if (std::fabs(cell[0]) < 2147483648.0 && std::fabs(cell[1]) < 2147483648.0)
            cells.insert(CellIdOf(int64_t(cell[0]), int64_t(cell[1])));
    }
    const std::vector<CellId> piece = KeepRoomsOpen(
        c.grid, c.rooms, FinishStoneCells(self, std::move(cells), cmin, cmax, rmin, rmax, 6), cmin, cmax, rmin, rmax,
        surface);
    return FinishPiece(self, other, c.grid, c.rooms, content, piece, surface);
}

maze::Tuning ReadTuning(CInstance* self, CInstance* other) {
    maze::Tuning t;
    t.tunnelMin = Wld(self, other, str_maze_tunnel_min_cells);
    t.tunnelMax = Wld(self, other, str_maze_tunnel_max_cells);
    t.bulgeChance = Wld(self, other, str_maze_bulge_chance);
    t.branchesMin = Wld(self, other, str_maze_branches_min);
    t.branchesMax = Wld(self, other, str_maze_branches_max);
    t.chamberChance = Wld(self, other, str_maze_chamber_chance);
    t.waterShare = Wld(self, other, str_maze_water_share);
    t.foodMin = Wld(self, other, str_maze_food_min);
    t.foodMax = Wld(self, other, str_maze_food_max);
    t.solidMax = Wld(self, other, str_maze_solid_max_cells);
    t.hollowFoodMin = Wld(self, other, str_maze_hollow_food_min);
    t.hollowFoodMax = Wld(self, other, str_maze_hollow_food_max);
    t.hollowWaterShare = Wld(self, other, str_maze_hollow_water_share);
    t.cavesClearance = Wld(self, other, str_caves_clearance_px);
    t.entrancesMin = Wld(self, other, str_maze_extra_entrances_min);
    t.entrancesMax = Wld(self, other, str_maze_extra_entrances_max);
    t.sideBite = Wld(self, other, str_surface_wall_side_bite_chance);
    return t;
}

static double MazeDepth(CInstance* self, CInstance* other) {
    const double screens = Wld(self, other, str_surface_wall_depth_screens);
    const double screenH = vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_screen_height_px));
    return std::max(24.0, std::nearbyint(screens * screenH / 48));
}

// world_maze_build(obstacle): the maze's MazeContent, built on the first call.
VNL_SCRIPT(world_maze_build) {
    VNL_LINE(400);
    const vnl::Local ob(VNL_ARG(0));
    vnl::Local data = vnl::GetOn(ob, var_data);
    if (!Unbuilt(data)) VNL_RETURN(data);
    const double top = std::floor(vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_surface_y)) / 48);
    const double depth = MazeDepth(self, other);
    const double c1 = vnl::Real(vnl::GetOn(ob, var_c1)), c2 = vnl::Real(vnl::GetOn(ob, var_c2));
    const maze::Tuning t = ReadTuning(self, other);
    const std::vector<maze::Rect> caves = CaveRects(self, other, c1 * 48, (c2 + 1) * 48);
    VNL_LINE(401);
    maze::Carved carved = maze::CarveMaze(vnl::Real(vnl::GetOn(ob, var_key)), c1, c2, top, depth, Seed(), t, caves);
    const double bottom = top + depth - 1;
    vnl::Local content = FinishCarved(self, other, carved, c1 - 1, c2 + 1, top - 1, bottom + 3, true);
    vnl::SetOn(ob, var_data, content);
    VNL_RETURN(content);
}

// world_cluster_build(cluster): the rock cluster's MazeContent, built on the first call.
VNL_SCRIPT(world_cluster_build) {
    VNL_LINE(410);
    const vnl::Local cl(VNL_ARG(0));
    vnl::Local data = vnl::GetOn(cl, var_data);
    if (!Unbuilt(data)) VNL_RETURN(data);
    const double col = vnl::Real(vnl::GetOn(cl, var_col)), row = vnl::Real(vnl::GetOn(cl, var_row));
    const double r = vnl::Real(vnl::GetOn(cl, var_r));
    const maze::Tuning t = ReadTuning(self, other);
    const std::vector<maze::Rect> caves =
        CaveRects(self, other, vnl::Real(vnl::GetOn(cl, var_x1)), vnl::Real(vnl::GetOn(cl, var_x2)));
    VNL_LINE(411);
    maze::Carved carved = maze::CarveCluster(vnl::Real(vnl::GetOn(cl, var_key)), col, row, r, Seed(), t, caves);
    const double s = r * 2 + 7;
    const double c1 = col - r - 3, top = row - r - 3;
    vnl::Local content = FinishCarved(self, other, carved, c1 - 1, c1 + s, top - 1, top + s + 1, false);
    vnl::SetOn(cl, var_data, content);
    VNL_RETURN(content);
}

// maze_data(part): the built content of a maze obstacle or a rock cluster.
VNL_SCRIPT(maze_data) {
    VNL_LINE(420);
    const vnl::Local part(VNL_ARG(0));
    if (vnl::Equal(vnl::GetOn(part, var_kind), str_cluster)) VNL_RETURN(VNL_CALL_SCRIPT(world_cluster_build, part));
    VNL_RETURN(VNL_CALL_SCRIPT(world_maze_build, part));
}

}  // namespace mazes

vnl::Local maze::MazeFinish(CInstance* self, CInstance* other, Carved& c, double cmin, double cmax, double rmin,
                            double rmax, bool surface) {
    return mazes::FinishCarved(self, other, c, cmin, cmax, rmin, rmax, surface);
}

}  // namespace scr_stones
