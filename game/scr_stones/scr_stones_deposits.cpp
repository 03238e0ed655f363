// scr_stones: stone deposits. A deposit is a blob of a few hashed elliptical
// lobes around a centre cell, roughened at its edge and finished into one
// smooth piece; the painter places up to a layer's tries of them in each new
// layer of a chunk, more and larger in the deep soil, each refused when it
// comes near the start tree, a clear zone, one of the chunk's lakes or the
// chunk's other stone. The redress after a cut prunes the stone a cave left
// without support and re-tiles what is left around the hole.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_stones {

extern ::vnl::UnitRecords vnl_unit;

namespace deposits {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_remove, "variable_struct_remove");
VNL_BUILTIN(variable_struct_get_names, "variable_struct_get_names");
VNL_VAR(world);
VNL_VAR(seed);
VNL_VAR(start_x);
VNL_VAR(surface_y);
VNL_VAR(tile);
VNL_VAR(chunk_w);
VNL_VAR(chunks);
VNL_VAR(cx);
VNL_VAR(lakes);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(list);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(tc);
VNL_VAR(tr);
VNL_VAR(band);
VNL_VAR(chunk);
VNL_VAR(dropped);
VNL_VAR(foods);
VNL_VAR(x);
VNL_VAR(y);
VNL_STRING(stone_deposit_nibble_chance, "stone_deposit_nibble_chance");
VNL_STRING(stone_deposit_grow_chance, "stone_deposit_grow_chance");
VNL_STRING(stone_water_clearance_px, "stone_water_clearance_px");
VNL_STRING(stone_deposit_gap_cells, "stone_deposit_gap_cells");
VNL_STRING(start_tree_clear_px, "start_tree_clear_px");
VNL_STRING(stone_deposits_enabled, "stone_deposits_enabled");
VNL_STRING(stone_deposit_tries, "stone_deposit_tries");
VNL_STRING(stone_deposit_chance, "stone_deposit_chance");
VNL_STRING(stone_deposit_min_radius_cells, "stone_deposit_min_radius_cells");
VNL_STRING(stone_deposit_max_radius_cells, "stone_deposit_max_radius_cells");
VNL_STRING(stone_deposit_size_bias, "stone_deposit_size_bias");
VNL_STRING(stone_deposit_min_lobes, "stone_deposit_min_lobes");
VNL_STRING(stone_deposit_max_lobes, "stone_deposit_max_lobes");
VNL_STRING(stone_deposit_deep_mult, "stone_deposit_deep_mult");
VNL_STRING(stone_deposit_deep_chance, "stone_deposit_deep_chance");
VNL_STRING(stone_deposit_deep_max_radius_cells, "stone_deposit_deep_max_radius_cells");

namespace {

constexpr double kCell = 48;

bool Undefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }

vnl::Local KeyOf(double col, double row) {
    vnl::Local v;
    RValue_SetString(&v, CellKeyText(col, row).c_str());
    return v;
}

double Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}

// The world's hash with the seed read once per call of the caller.
struct Hash {
    double seed;
    double operator()(double a, double b, double c) const { return scr_world::WorldHash01(a, b, c, seed); }
};
Hash HashOf(CInstance*) { return {vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_seed))}; }

// Holds the key: the member exists and is not undefined.
bool Holds(CInstance* self, const RValue& set, const vnl::Local& key) {
    if (RValue_Kind(&set) != VALUE_OBJECT) return false;
    return !Undefined(vnl::CallBuiltin(self, self, fn_variable_struct_get, set, key));
}

// A whole number of cells from a script argument: finite, floored, within
// +-limit (a hostile argument cannot make a loop run away).
double Whole(const RValue& v, double lo, double hi) {
    const double d = RValue_AsReal(&v);
    if (!std::isfinite(d)) return lo;
    return std::clamp(std::floor(d), lo, hi);
}


}  // namespace

// --- blob shapes ------------------------------------------------------------------

VNL_SCRIPT(stone_blob_cells) {
    VNL_LINE(200);
    const double cc = Whole(VNL_ARG(0), -1e9, 1e9), cr = Whole(VNL_ARG(1), -1e9, 1e9);
    // Radii of at least one cell; far beyond any deposit's size is refused.
    const double rx = Whole(VNL_ARG(2), 1, 256), ry = Whole(VNL_ARG(3), 1, 256);
    const double lobes = Whole(VNL_ARG(4), 0, 64);
    const Hash h = HashOf(self);
    std::unordered_set<CellId> S;
    for (double k = 0; k < lobes; ++k) {
        const double s = 8 * cr + k;
        const double lrx = std::max(1.0, std::nearbyint(rx * (0.3 + 0.55 * h(cc, s, 56))));
        const double lry = std::max(1.0, std::nearbyint(ry * (0.3 + 0.55 * h(cc, s, 57))));
        const double ox = std::nearbyint((2 * h(cc, s, 58) - 1) * (rx - lrx));
        const double oy = std::nearbyint((2 * h(cc, s, 59) - 1) * (ry - lry));
        for (double dy = -lry; dy <= lry; ++dy) {
            for (double dx = -lrx; dx <= lrx; ++dx) {
                const double a = dx / (lrx + 0.5), b = dy / (lry + 0.5);
                if (a * a + b * b <= 1) S.insert(CellIdOf(int64_t(cc + ox + dx), int64_t(cr + oy + dy)));
            }
        }
    }
    VNL_LINE(201);
    const double nibble = Wld(self, other, str_stone_deposit_nibble_chance);
    const double grow = Wld(self, other, str_stone_deposit_grow_chance);
    const int64_t c0 = int64_t(cc - rx - 1), c1 = int64_t(cc + rx + 1);
    const int64_t r0 = int64_t(cr - ry - 1), r1 = int64_t(cr + ry + 1);
    std::vector<CellId> removals, additions;
    for (int64_t row = r0; row <= r1; ++row) {
        for (int64_t col = c0; col <= c1; ++col) {
            const int n = int(S.count(CellIdOf(col, row - 1))) + int(S.count(CellIdOf(col, row + 1))) +
                          int(S.count(CellIdOf(col - 1, row))) + int(S.count(CellIdOf(col + 1, row)));
            if (S.count(CellIdOf(col, row))) {
                if (n < 4 && h(double(col), double(row), 62) < nibble) removals.push_back(CellIdOf(col, row));
            } else if (std::fabs(double(col) - cc) <= rx && std::fabs(double(row) - cr) <= ry && n > 0 &&
                       h(double(col), double(row), 63) < grow) {
                additions.push_back(CellIdOf(col, row));
            }
        }
    }
    for (CellId id : removals) S.erase(id);
    for (CellId id : additions) S.insert(id);
    VNL_LINE(202);
    // The cells go to the finish as they are; their names are added in the
    // order a key set of them would have been written.
    for (CellId id : S) AddCellKeyName(self, double(CellColOf(id)), double(CellRowOf(id)));
    VNL_RETURN(BlobFinishCells(self, other, nullptr, std::move(S), c0, c1, r0, r1, 0));
}

// --- the fit test ------------------------------------------------------------------

VNL_SCRIPT(stone_blob_fits) {
    VNL_LINE(210);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local list = vnl::GetOn(VNL_ARG(1), var_list);
    if (RValue_Kind(&list) != VALUE_ARRAY) VNL_RETURN(vnl::Bool(true));
    const double W = Wld(self, other, str_stone_water_clearance_px);
    const double G = Wld(self, other, str_stone_deposit_gap_cells) * kCell;
    vnl::Local w = vnl::GetGlobal(var_world);
    const double startX = vnl::Real(vnl::GetOn(w, var_start_x));
    const double treeClear = Wld(self, other, str_start_tree_clear_px);
    const double zoneL = startX - treeClear, zoneR = startX + treeClear;
    const double zoneB = vnl::Real(vnl::GetOn(w, var_surface_y)) + 6 * vnl::Real(vnl::GetOn(w, var_tile));
    // The chunk's lake bodies, read once.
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
    // The cells under the chunk's food: a maze or rock cluster lays its salt
    // before the deposits of the layers it spans, which must not bury it.
    std::unordered_set<std::string> fed;
    vnl::Local foods = vnl::GetOn(chunk, var_foods);
    if (RValue_Kind(&foods) == VALUE_ARRAY) {
        const double n = vnl::Real(VNL_CALL(array_length, foods));
        for (double i = 0; i < n; ++i) {
            vnl::Local f = vnl::Item(foods, i);
            fed.insert(CellKeyText(std::floor(vnl::Real(vnl::GetOn(f, var_x)) / kCell),
                                   std::floor(vnl::Real(vnl::GetOn(f, var_y)) / kCell)));
        }
    }
    vnl::Local map = vnl::GetOn(chunk, var_stone_map);
    const double g = std::floor(G / kCell);
    const double reach = std::isfinite(g) ? std::min(g, 64.0) : -1;
    const double n = vnl::Real(VNL_CALL(array_length, list));
    for (double i = 0; i < n; ++i) {
        VNL_LINE(211);
        vnl::Local p = vnl::Item(list, i);
        const double col = vnl::Real(vnl::GetOn(p, var_col)), row = vnl::Real(vnl::GetOn(p, var_row));
        const double x0 = col * kCell, y0 = row * kCell, x1 = x0 + kCell, y1 = y0 + kCell;
        if (x1 > zoneL && x0 < zoneR && y0 < zoneB) VNL_RETURN(vnl::Bool(false));
        if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_cave_hits, x0, y0, x1, y1,
                                       vnl::Local()))) {
            VNL_RETURN(vnl::Bool(false));
        }
        if (!fed.empty() && fed.count(CellKeyText(col, row))) VNL_RETURN(vnl::Bool(false));
        for (const Body& b : bodies) {
            if (x1 + W > b.x && x0 - W < b.x + b.w && y1 + W > b.y && y0 - W < b.y + b.h) VNL_RETURN(vnl::Bool(false));
        }
        for (double dr = -reach; dr <= reach; ++dr) {
            for (double dc = -reach; dc <= reach; ++dc) {
                if (Holds(self, map, KeyOf(col + dc, row + dr))) VNL_RETURN(vnl::Bool(false));
            }
        }
    }
    VNL_RETURN(vnl::Bool(true));
}

// --- the deposit painter -------------------------------------------------------------

VNL_SCRIPT(world_paint_stone_deposits) {
    VNL_LINE(220);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local layer(VNL_ARG(1));
    if (!(Wld(self, other, str_stone_deposits_enabled) > 0)) return result;
    vnl::Local w = vnl::GetGlobal(var_world);
    const double cx = vnl::Real(vnl::GetOn(chunk, var_cx));
    const double chunkW = vnl::Real(vnl::GetOn(w, var_chunk_w));
    const double key = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_key, cx, layer));
    const double top = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_top, layer));
    const double bottom = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_bottom, layer));
    const double deepY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_y));
    const double c0 = std::ceil(cx * chunkW / kCell), c1 = std::floor((cx + 1) * chunkW / kCell) - 1;
    const double r0 = std::ceil(top / kCell), r1 = std::floor(bottom / kCell) - 1;
    const double deepRow = std::floor(deepY / kCell);
    const bool deepLayer = top >= deepY;
    VNL_LINE(221);
    double tries = std::max(0.0, Wld(self, other, str_stone_deposit_tries));
    const double baseTries = tries;
    const double minR = std::max(1.0, Wld(self, other, str_stone_deposit_min_radius_cells));
    const double maxR = std::max(minR, Wld(self, other, str_stone_deposit_max_radius_cells));
    if (r1 >= deepRow) tries = std::nearbyint(tries * std::max(1.0, Wld(self, other, str_stone_deposit_deep_mult)));
    // A table that asks for absurd numbers cannot make generation hang.
    if (!std::isfinite(tries)) tries = 0;
    tries = std::min(tries, 100000.0);
    const double chance = Wld(self, other, str_stone_deposit_chance);
    const double deepChance = Wld(self, other, str_stone_deposit_deep_chance);
    const double deepMax = std::max(maxR, Wld(self, other, str_stone_deposit_deep_max_radius_cells));
    const double bias = std::max(0.1, Wld(self, other, str_stone_deposit_size_bias));
    const double minLobes = std::max(1.0, Wld(self, other, str_stone_deposit_min_lobes));
    const double maxLobes = std::max(minLobes, Wld(self, other, str_stone_deposit_max_lobes));
    const Hash h = HashOf(self);
    for (double i = 0; i < tries; ++i) {
        VNL_LINE(222);
        const bool deep = i >= baseTries || deepLayer;
        const double maxr = deep ? deepMax : maxR;
        if (!(h(key, i, 51) < (deep ? deepChance : chance))) continue;
        const double rx = minR + std::floor(std::pow(h(key, i, 52), bias) * (maxr - minR + 1));
        const double ry = minR + std::floor(std::pow(h(key, i, 53), bias) * (maxr - minR + 1));
        const double cmin = c0 + rx, cmax = c1 - rx, rmin = r0 + ry, rmax = r1 - ry;
        if (cmax < cmin || rmax < rmin) continue;
        const double cc = cmin + std::floor(h(key, i, 54) * (cmax - cmin + 1));
        const double cr = rmin + std::floor(h(key, i, 55) * (rmax - rmin + 1));
        if (i >= baseTries && cr < deepRow) continue;
        const double lobes = minLobes + std::floor(h(key, i, 60) * (maxLobes - minLobes + 1));
        VNL_LINE(223);
        vnl::Local blob = VNL_CALL_SCRIPT(stone_blob_cells, cc, cr, rx, ry, lobes);
        if (!(vnl::Real(VNL_CALL(array_length, vnl::GetOn(blob, var_list))) > 0)) continue;
        if (!vnl::Truth(VNL_CALL_SCRIPT(stone_blob_fits, chunk, blob))) continue;
        const double band = std::floor(h(key, i, 61) * 2);
        vnl::CallScript(self, other, vnl_Script_stone_dress_blob, chunk, blob, band);
    }
    return result;
}

// --- redressing after a cut ------------------------------------------------------------

namespace {

// The solidity test of one redress: the dropped set first, then the
// chunk's own map; a cell in another chunk's columns that the chunk does not
// hold itself counts as stone. Whether that chunk has been made yet, and how
// deep, depends on the order the player explores in, and a seed must give
// one world: so the other side of a border always gives support, as the
// stone of a maze or cluster running on across it does.
struct Solidity {
    CInstance* self;
    const RValue& dropped;
    vnl::Local map;
    double cx, chunkW;
    bool Own(double col) const { return !(chunkW > 0) || std::floor(col * kCell / chunkW) == cx; }
    bool operator()(double col, double row) const {
        vnl::Local key = KeyOf(col, row);
        if (Holds(self, dropped, key)) return false;
        if (Holds(self, map, key)) return true;
        return !Own(col);
    }
};

Solidity SolidityOf(CInstance* self, const RValue& chunk, const RValue& dropped) {
    vnl::Local w = vnl::GetGlobal(var_world);
    Solidity s{self, dropped, vnl::GetOn(chunk, var_stone_map), vnl::Real(vnl::GetOn(chunk, var_cx)),
               vnl::Real(vnl::GetOn(w, var_chunk_w))};
    return s;
}

}  // namespace

// The membership test handed to the autotile: self is a record {chunk, dropped}.
VNL_SCRIPT(stone_redress_is_stone) {
    VNL_LINE(230);
    vnl::Local chunk = vnl::Get(self, var_chunk);
    vnl::Local dropped = vnl::Get(self, var_dropped);
    const Solidity solid = SolidityOf(self, chunk, dropped);
    VNL_RETURN(vnl::Bool(solid(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)))));
}

VNL_SCRIPT(stone_redress_after_cut) {
    VNL_LINE(240);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local dropped(VNL_ARG(1));
    if (RValue_Kind(&dropped) != VALUE_OBJECT) return result;
    vnl::Local names = VNL_CALL(variable_struct_get_names, dropped);
    const double count = vnl::Real(VNL_CALL(array_length, names));
    if (!(count > 0)) return result;
    double cMin = INFINITY, cMax = -INFINITY, rMin = INFINITY, rMax = -INFINITY;
    for (double i = 0; i < count; ++i) {
        vnl::Local name = vnl::Item(names, i);
        if (RValue_Kind(&name) != VALUE_STRING) continue;
        double c = 0, r = 0;
        if (std::sscanf(RValue_StringText(&name), "%lf:%lf", &c, &r) != 2 || !std::isfinite(c) || !std::isfinite(r))
            continue;
        cMin = std::min(cMin, c);
        cMax = std::max(cMax, c);
        rMin = std::min(rMin, r);
        rMax = std::max(rMax, r);
    }
    // No name that reads as a cell: there is no window to repair.
    if (!(cMin <= cMax) || !(rMin <= rMax)) return result;
    cMin = std::floor(cMin) - 3;
    rMin = std::floor(rMin) - 3;
    cMax = std::floor(cMax) + 3;
    rMax = std::floor(rMax) + 3;
    // A window far larger than any cave is a broken set: nothing is repaired.
    if (cMax - cMin > 4096 || rMax - rMin > 4096) return result;
    VNL_LINE(241);
    const Solidity solid = SolidityOf(self, chunk, dropped);
    const vnl::Local& map = solid.map;
    bool changed = true;
    for (int pass = 0; changed && pass < 12; ++pass) {
        changed = false;
        for (double row = rMin; row <= rMax; ++row) {
            for (double col = cMin; col <= cMax; ++col) {
                vnl::Local key = KeyOf(col, row);
                if (!Holds(self, map, key) || Holds(self, dropped, key)) continue;
                const bool horizontal = solid(col - 1, row) || solid(col + 1, row);
                const bool vertical = solid(col, row - 1) || solid(col, row + 1);
                if (horizontal && vertical) continue;
                VNL_CALL(variable_struct_set, dropped, key, true);
                VNL_CALL(variable_struct_remove, map, key);
                changed = true;
            }
        }
    }
    VNL_LINE(242);
    vnl::Local cells = vnl::GetOn(chunk, var_stone_cells);
    vnl::Local kept = vnl::Array(self);
    if (RValue_Kind(&cells) == VALUE_ARRAY) {
        const double n = vnl::Real(VNL_CALL(array_length, cells));
        for (double i = 0; i < n; ++i) {
            vnl::Local c = vnl::Item(cells, i);
            vnl::Local key = KeyOf(vnl::Real(vnl::GetOn(c, var_col)), vnl::Real(vnl::GetOn(c, var_row)));
            if (!Holds(self, dropped, key)) VNL_CALL(array_push, kept, c);
        }
    }
    vnl::SetOn(chunk, var_stone_cells, kept);
    VNL_LINE(243);
    vnl::Local record = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keepRecord(record);
    vnl::SetOn(record, var_chunk, chunk);
    vnl::SetOn(record, var_dropped, dropped);
    vnl::Local is_stone = vnl::Method(reinterpret_cast<CInstance*>(record.pObj), vnl_Script_stone_redress_is_stone);
    const Hash h = HashOf(self);
    for (double row = rMin; row <= rMax; ++row) {
        for (double col = cMin; col <= cMax; ++col) {
            if (RValue_Kind(&map) != VALUE_OBJECT) break;
            // A cell shared with the neighbour (a maze or cluster cell across
            // the border) is one record in both chunks: only the chunk whose
            // columns hold it dresses it, so its tile does not follow which
            // of the two was cut last.
            if (!solid.Own(col)) continue;
            vnl::Local cell = VNL_CALL(variable_struct_get, map, KeyOf(col, row));
            if (RValue_Kind(&cell) != VALUE_OBJECT) continue;
            vnl::Local band = vnl::GetOn(cell, var_band);
            const int bk = RValue_Kind(&band);
            if (bk == VALUE_UNDEFINED || bk == VALUE_NULL || bk == VALUE_PTR) band = vnl::Local(std::floor(h(col, row, 43) * 2));
            vnl::Local t = vnl::CallScript(self, other, vnl_Script_stone_tile_for, is_stone, col, row, band);
            vnl::SetOn(cell, var_tc, vnl::Item(t, 0));
            vnl::SetOn(cell, var_tr, vnl::Item(t, 1));
        }
    }
    return result;
}

}  // namespace deposits
}  // namespace scr_stones
