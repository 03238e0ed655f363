// scr_world: cave solidity, the clear zones (the caves' boxes, then the big
// skeletons') with the clearance test the generators ask, and the sweep that
// empties the zones, widened by the clearance, out of a chunk after each
// painted layer.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefString.h"

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace cave_zones {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_concat, "array_concat");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_remove, "variable_struct_remove");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_VAR(world);
VNL_VAR(start_x);
VNL_VAR(seed);
VNL_VAR(surface_y);
VNL_VAR(tile);
VNL_VAR(cols);
VNL_VAR(chunk_w);
VNL_VAR(cx);
VNL_VAR(rows);
VNL_VAR(def);
VNL_VAR(id);
VNL_VAR(sprite);
VNL_VAR(w);
VNL_VAR(k);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(buffer);
VNL_VAR(cave_masks);
VNL_VAR(stone_reach);
VNL_VAR(lakes);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_VAR(foods);
VNL_VAR(stones);
VNL_VAR(bones);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(h);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(_cache);
VNL_VAR(_key);
VNL_STRING(empty, "");
VNL_STRING(cave_masks_name, "cave_masks");
VNL_STRING(stone_reach_name, "stone_reach");
VNL_STRING(caves_clearance_px, "caves_clearance_px");
VNL_STRING(caves_clear_deposit_max_cells, "caves_clear_deposit_max_cells");

namespace {

constexpr double kEps = 0.00001;
// Eq, Le and Lt compare with a tolerance: values closer than kEps are equal, so Lt(1, 1.000001) is
// false and Le(1.000001, 1) is true. Boxes that merely touch therefore give the same answer
// despite rounding.
bool Eq(double a, double b) { return std::fabs(a - b) < kEps; }
bool Le(double a, double b) { return a < b || Eq(a, b); }
bool Lt(double a, double b) { return a < b && !Eq(a, b); }

double WldN(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}
int32_t Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : 0; }
// Reads a member of a struct as a number.
double Num(const RValue& s, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(s, v)); }

struct Box {
    double x1, y1, x2, y2;
};

// Zones set by a test. While this list is not empty, ClearZones uses it in place of the world's
// caves and skeletons.
std::vector<Box>& TestZones() {
    static std::vector<Box> zones;
    return zones;
}
// Rectangles set by a test. While there are any, world_cave_solid_any answers from them alone,
// without looking at masks.
std::vector<Box>& TestSolids() {
    static std::vector<Box> rects;
    return rects;
}
// Bumped whenever a test changes its zones, so the zone list is rebuilt.
int& TestZonesGeneration() {
    static int g = 0;
    return g;
}

// The zone list's boxes as last built, beside the script array they were read
// from, and the world and cave count they were built for.
struct ZoneCache {
    const void* array = nullptr;
    // A count of -1 can match no real list, so it marks the numbers here as not valid.
    double startX = 0, seed = 0, count = -1;
    // Is -1 for a list built from the world and 0 or more for one built from test zones, which
    // keeps either kind from being taken for the other.
    int generation = -1;
    std::vector<Box> boxes;
};
ZoneCache& Zones() {
    static ZoneCache z;
    return z;
}

// The boxes of the cave list world_cave_solid_any last walked, each beside
// the record it was read from. A placed cave's box is set once, when
// cave_place makes it, so the boxes stay true for as long as the list holds
// the same records in the same places: each query checks that (the list was
// not built afresh since, the array, its length, every entry's record) before
// it trusts them, and reads the list afresh otherwise. The build count stands
// for the addresses a freed list and its records leave to a later one.
struct SolidIndex {
    uint64_t builds = ~uint64_t(0);  // CaveListBuilds() when read
    const void* array = nullptr;
    std::vector<const void*> records;
    std::vector<Box> boxes;
};
SolidIndex& Solids() {
    static SolidIndex s;
    return s;
}

// Used for identity only: the pointer is compared, not followed. A value that is no object gives
// null.
const void* RecordOf(const RValue& v) { return RValue_Kind(&v) == VALUE_OBJECT ? v.pObj : nullptr; }

// Whether the index still describes the list caves, rebuilding it if not.
void FollowList(const RValue& caves) {
    SolidIndex& s = Solids();
    const int32_t n = Len(caves);
    // The array type is tested before its pointer is read, so a list that is no array falls
    // through to the rebuild and leaves an empty index.
    bool same = s.builds == caves::CaveListBuilds() && RValue_Kind(&caves) == VALUE_ARRAY && caves.pRefArray == s.array &&
                size_t(n) == s.records.size();
    // The entries are compared in place: a copy of each would cost more
    // than the box test it saves.
    const RValue* items = same ? caves.pRefArray->items : nullptr;
    // Stops at the first entry that differs; items is null only when same is already false, and
    // then the loop does not run.
    for (int32_t i = 0; same && i < n; ++i) same = RecordOf(items[i]) == s.records[i];
    if (same) return;
    s.builds = caves::CaveListBuilds();
    s.array = RValue_Kind(&caves) == VALUE_ARRAY ? caves.pRefArray : nullptr;
    s.records.clear();
    s.boxes.clear();
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local c = vnl::Item(caves, i);
        s.records.push_back(RecordOf(c));
        // Records and boxes grow together, so index i names the same cave in the list, the records
        // and the boxes. world_cave_solid_any depends on that.
        s.boxes.push_back({Num(c, var_x1), Num(c, var_y1), Num(c, var_x2), Num(c, var_y2)});
    }
}

}  // namespace

// Takes a cave and a world point and tells whether the wall is there. The point is moved to the
// box's corner and divided by the scale k to give an art pixel: with x1 = 100 and k = 2, x = 107
// gives floor(3.5) = 3.
VNL_SCRIPT(cave_solid_at) {
    VNL_LINE(1);
    const vnl::Local cave(VNL_ARG(0));
    const double k = Num(cave, var_k);
    const double lx = std::floor((vnl::Real(VNL_ARG(1)) - Num(cave, var_x1)) / k);
    const double ly = std::floor((vnl::Real(VNL_ARG(2)) - Num(cave, var_y1)) / k);
    vnl::Local def = vnl::GetOn(cave, var_def);
    const double w = Num(def, var_w);
    const double h = vnl::Real(VNL_CALL(sprite_get_height, vnl::GetOn(def, var_sprite)));
    // Points outside the art are open. This must come before the peek, since the offset of such a
    // point would hit another row or leave the buffer.
    if (Lt(lx, 0) || Lt(ly, 0) || Le(w, lx) || Le(h, ly)) VNL_RETURN(vnl::Bool(false));
    if (vnl::Truth(VNL_CALL(variable_global_exists, str_cave_masks_name))) {
        vnl::Local masks = vnl::GetGlobal(var_cave_masks);
        if (vnl::Truth(VNL_CALL(is_struct, masks))) {
            vnl::Local m = VNL_CALL(variable_struct_get, masks, vnl::GetOn(def, var_id));
            // The row stride is the mask's own w, and 3 picks the alpha byte of the four, the
            // layout caves_mask_init wrote.
            const double at = (ly * Num(m, var_w) + lx) * 4 + 3;
            VNL_RETURN(vnl::Bool(vnl::Real(VNL_CALL(buffer_peek, vnl::GetOn(m, var_buffer), at, 1)) >= 250));
        }
    }
    // Before the masks exist: the middle half of the box, all bounds strict.
    VNL_RETURN(vnl::Bool(Lt(w * 0.25, lx) && Lt(lx, w * 0.75) && Lt(h * 0.25, ly) && Lt(ly, h * 0.75)));
}

// Tells whether a world point is inside the wall of some cave. The stored boxes rule out most
// caves cheaply, and only those whose box holds the point cost a call to cave_solid_at.
VNL_SCRIPT(world_cave_solid_any) {
    VNL_LINE(10);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    if (!TestSolids().empty()) {
        // Left and top edges belong to the rectangle, right and bottom ones do not, and no
        // tolerance is applied.
        for (const Box& r : TestSolids())
            if (r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2) VNL_RETURN(vnl::Bool(true));
        VNL_RETURN(vnl::Bool(false));
    }
    // Within a tile query scope the list and its boxes are read once while
    // the caves stay as they are.
    chunks::SharedCaveList* const shared = chunks::SharedCaves();
    vnl::Local caves;
    // This path skips FollowList, so it relies on the index still describing the shared list; the
    // change count is what tells that the caves have not moved on.
    if (shared != nullptr && shared->known && shared->changes == caves::CaveListChanges()) {
        caves = shared->list;
    } else {
        caves = VNL_CALL_SCRIPT(world_cave_rects);
        FollowList(caves);
        // Stored after FollowList, so that the list and the indexed boxes match when a later query
        // in the scope takes the short path.
        if (shared != nullptr) *shared = {true, caves::CaveListChanges(), caves};
    }
    const std::vector<Box>& boxes = Solids().boxes;
    const int32_t n = int32_t(boxes.size());
    for (int32_t i = 0; i < n; ++i) {
        const Box& b = boxes[i];
        // A point in a cave's box but on open art does not end the search, since another cave's
        // box may overlap there.
        if (Le(b.x1, x) && Lt(x, b.x2) && Le(b.y1, y) && Lt(y, b.y2) &&
            vnl::Truth(VNL_CALL_SCRIPT(cave_solid_at, vnl::Item(caves, i), x, y))) {
            VNL_RETURN(vnl::Bool(true));
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

namespace {

// world_clear_zones() with the boxes of what it returns kept in Zones().
vnl::Local ClearZones(CInstance* self, CInstance* other) {
    // The cached array lives in the statics of world_clear_zones, while its boxes live in Zones().
    // The two are tied by the array's address, so a cache replaced by another array is noticed.
    QXObjectBase* statics = vnl::Statics(row_world_clear_zones);
    if (vnl::FirstRun(statics, self, "world_clear_zones")) {
        vnl::Set(statics, var__cache, vnl::Local());
        vnl::Set(statics, var__key, str_empty);
    }
    ZoneCache& zc = Zones();
    vnl::Local cache = vnl::Get(statics, var__cache);
    if (!TestZones().empty()) {
        // The generation is compared as well, because a test may change its zones while the cached
        // array stays the same.
        if (RValue_Kind(&cache) == VALUE_ARRAY && cache.pRefArray == zc.array && zc.generation == TestZonesGeneration())
            return cache;
        vnl::Local out = vnl::Array(self);
        vnl::Set(statics, var__cache, out);
        out = vnl::Get(statics, var__cache);
        for (const Box& b : TestZones()) {
            vnl::Local z = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keep(z);
            vnl::SetOn(z, var_x1, b.x1);
            vnl::SetOn(z, var_y1, b.y1);
            vnl::SetOn(z, var_x2, b.x2);
            vnl::SetOn(z, var_y2, b.y2);
            VNL_CALL(array_push, out, z);
        }
        vnl::Set(statics, var__key, str_empty);
        zc.array = out.pRefArray;
        zc.generation = TestZonesGeneration();
        // The generation set just above is not negative, so once the test zones are gone the world
        // path below rebuilds rather than returning this list.
        zc.count = -1;
        zc.boxes = TestZones();
        return out;
    }
    vnl::Local caves = VNL_CALL_SCRIPT(world_cave_rects);
    vnl::Local w = vnl::GetGlobal(var_world);
    // The cave list is asked for on each call, even when the cache holds, because its length is
    // part of what the cache is checked against.
    const double startX = Num(w, var_start_x), seed = Num(w, var_seed), count = Len(caves);
    // The key string(start_x):string(seed):string(count) is the same as long
    // as these numbers are.
    if (RValue_Kind(&cache) == VALUE_ARRAY && cache.pRefArray == zc.array && zc.generation < 0 &&
        zc.startX == startX && zc.seed == seed && zc.count == count) {
        return cache;
    }
    // Reached only on a miss, so the skeletons are not gathered again while the cache holds.
    vnl::Local bigs = VNL_CALL_SCRIPT(world_big_bones);
    // Caves come first and skeletons after them, in a new array that leaves the cave list itself
    // alone.
    vnl::Set(statics, var__cache, VNL_CALL(array_concat, caves, bigs));
    cache = vnl::Get(statics, var__cache);
    zc.array = cache.pRefArray;
    zc.generation = -1;
    zc.startX = startX;
    zc.seed = seed;
    zc.count = count;
    zc.boxes.clear();
    const int32_t n = Len(cache);
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local z = vnl::Item(cache, i);
        zc.boxes.push_back({Num(z, var_x1), Num(z, var_y1), Num(z, var_x2), Num(z, var_y2)});
    }
    return cache;
}

}  // namespace

// Returns the cached list itself. The boxes used by the tests below were read when it was built,
// so editing a zone afterwards would not move them.
VNL_SCRIPT(world_clear_zones) {
    VNL_LINE(20);
    VNL_RETURN(ClearZones(self, other));
}

// Tells whether the rectangle x1, y1, x2, y2 comes closer to a zone than the clearance plus an
// optional pad. With a clearance of 20 and a pad of 5, a zone from 100 to 200 reaches from 75 to
// 225; a rectangle that ends at 75 only touches it and does not hit.
VNL_SCRIPT(world_cave_hits) {
    VNL_LINE(30);
    const double pad = RValue_Kind(&VNL_ARG(4)) == VALUE_UNDEFINED ? 0 : vnl::Real(VNL_ARG(4));
    const double x1 = vnl::Real(VNL_ARG(0)), y1 = vnl::Real(VNL_ARG(1));
    const double x2 = vnl::Real(VNL_ARG(2)), y2 = vnl::Real(VNL_ARG(3));
    // Called for its effect: it brings Zones() up to date before the boxes are read.
    ClearZones(self, other);
    const double m = WldN(self, other, str_caves_clearance_px) + pad;
    for (const Box& z : Zones().boxes) {
        if (Lt(z.x1 - m, x2) && Lt(x1, z.x2 + m) && Lt(z.y1 - m, y2) && Lt(y1, z.y2 + m)) VNL_RETURN(vnl::Bool(true));
    }
    VNL_RETURN(vnl::Bool(false));
}

namespace {

// The records of the chunk's member that keep(record) keeps, in their order,
// as a new array in the member; with makeMissing a missing member becomes an
// empty array.
template <class Keep>
void FilterMember(CInstance* self, CInstance* other, const RValue& chunk, const vnl::VariableRecord& member, Keep keep,
                  bool makeMissing = false) {
    // The filtered list is written back only when something was dropped, so an untouched member
    // keeps its array.
    vnl::Local list = vnl::GetOn(chunk, member);
    if (RValue_Kind(&list) != VALUE_ARRAY && !makeMissing) return;
    vnl::Local kept = vnl::Array(self);
    const int32_t n = Len(list);
    // A missing member counts as a change, or the empty array wanted by makeMissing would not be
    // stored.
    bool changed = RValue_Kind(&list) != VALUE_ARRAY;
    for (int32_t i = 0; i < n; ++i) {
        vnl::Local r = vnl::Item(list, i);
        if (keep(r)) {
            VNL_CALL(array_push, kept, r);
        } else {
            changed = true;
        }
    }
    if (changed) vnl::SetOn(chunk, member, kept);
}

// A value that is no string gives the empty text.
std::string KeyText(const RValue& v) {
    const RValue* r = &v;
    return RValue_Kind(r) == VALUE_STRING ? RefCountedString_Text(r->pRefString) : std::string();
}

}  // namespace

// Empties one chunk in place, zone by zone: lakes, foods, stones and bones first, then tiles, then
// stone deposits. It changes the chunk's members directly and needs them to be present already, so
// it has to run after the layer it clears was painted.
VNL_SCRIPT(world_clear_caves) {
    VNL_LINE(40);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local zones = ClearZones(self, other);
    vnl::Local w = vnl::GetGlobal(var_world);
    const double chunkW = Num(w, var_chunk_w), cols = Num(w, var_cols), t = Num(w, var_tile);
    const double sy = Num(w, var_surface_y);
    const double cx = Num(chunk, var_cx);
    const double left = cx * chunkW, right = left + chunkW;
    const double c = WldN(self, other, str_caves_clearance_px);
    // A copy, so the loop keeps valid boxes even if a script called below has the zone list
    // rebuilt.
    const std::vector<Box> boxes = Zones().boxes;
    for (const Box& z : boxes) {
        const Box B{z.x1 - c, z.y1 - c, z.x2 + c, z.y2 + c};
        // Only the horizontal span decides whether a zone concerns this chunk; touching its edge
        // does not count.
        if (Le(B.x2, left) || Le(right, B.x1)) continue;
        VNL_LINE(41);
        // Tests a rectangle given by corner and size against the widened zone; sharing only an
        // edge is no overlap.
        auto overlaps = [&](double x, double y, double bw, double bh) {
            return Lt(B.x1, x + bw) && Lt(x, B.x2) && Lt(B.y1, y + bh) && Lt(y, B.y2);
        };
        FilterMember(self, other, chunk, var_lakes, [&](const vnl::Local& l) {
            return !overlaps(Num(l, var_body_x), Num(l, var_body_y), Num(l, var_body_w), Num(l, var_body_h));
        });
        // Foods are tested as points, and here a point on the very edge is removed too.
        FilterMember(self, other, chunk, var_foods, [&](const vnl::Local& f) {
            const double x = Num(f, var_x), y = Num(f, var_y);
            return !(Le(B.x1, x) && Le(x, B.x2) && Le(B.y1, y) && Le(y, B.y2));
        });
        // Stones are tested by their position alone, so the zone grows by a reach of s pixels for
        // them: 48 unless the global gives another.
        double s = 48;
        if (vnl::Truth(VNL_CALL(variable_global_exists, str_stone_reach_name))) s = vnl::Real(vnl::GetGlobal(var_stone_reach));
        const Box S{B.x1 - s, B.y1 - s, B.x2 + s, B.y2 + s};
        FilterMember(self, other, chunk, var_stones, [&](const vnl::Local& st) {
            const double x = Num(st, var_x), y = Num(st, var_y);
            return !(Le(S.x1, x) && Le(x, S.x2) && Le(S.y1, y) && Le(y, S.y2));
        });
        // With true passed, a chunk touched by a zone has a bones array afterwards even if it had
        // none.
        FilterMember(self, other, chunk, var_bones, [&](const vnl::Local& b) {
            return !overlaps(Num(b, var_x), Num(b, var_y), Num(b, var_w), Num(b, var_h));
        }, true);

        VNL_LINE(42);
        const double rows = Num(chunk, var_rows);
        // Turns the widened zone into tile rows below surface_y, clamped to the chunk. With sy =
        // 100, t = 16 and B.y1 = 150, the first row is floor(3.125) = 3. A zone wholly above or
        // below leaves r0 greater than r1, and the loops do nothing.
        const double r0 = std::max(0.0, std::floor((B.y1 - sy) / t));
        const double r1 = std::min(rows - 1, std::floor((B.y2 - sy) / t));
        // Columns count across the world, not within the chunk: for cx = 2 and cols = 32 they are
        // limited to 64 to 95.
        const double c0 = std::max(cx * cols, std::floor(B.x1 / t));
        const double c1 = std::min((cx + 1) * cols - 1, std::floor(B.x2 / t));
        for (double r = r0; r <= r1; r += 1) {
            for (double col = c0; col <= c1; col += 1) {
                vnl::Local v = VNL_CALL_SCRIPT(world_chunk_get, chunk, col, r);
                // Only tiles holding 2 are reset to 0; other values stay as they are.
                if (vnl::Equal(v, 2)) VNL_CALL_SCRIPT(world_chunk_set, chunk, col, r, 0, 0);
            }
        }

        VNL_LINE(43);
        // Read again for each zone, since the previous one may have put a shorter array in the
        // member.
        vnl::Local cells = vnl::GetOn(chunk, var_stone_cells);
        vnl::Local map = vnl::GetOn(chunk, var_stone_map);
        const double limit = WldN(self, other, str_caves_clear_deposit_max_cells);
        std::unordered_set<std::string> cut;
        std::vector<std::string> cutOrder;
        auto keyOf = [&](double col, double row) {
            return vnl::CallScript(self, other, scr_stones::vnl_Script_stone_cell_key, col, row);
        };
        const int32_t n = Len(cells);
        for (int32_t i = 0; i < n; ++i) {
            vnl::Local cell = vnl::Item(cells, i);
            const double col = Num(cell, var_col), row = Num(cell, var_row);
            // Stone cells are 48 pixels square on a grid from the world's origin: column 3 spans
            // 144 to 192.
            if (!overlaps(col * 48, row * 48, 48, 48)) continue;
            const std::string key = KeyText(keyOf(col, row));
            // The cell already went with a deposit found from an earlier cell.
            if (cut.count(key) != 0) continue;
            // D holds the deposit found so far, K the cells whose neighbours are still to be
            // visited, Dkeys the keys in step with D, and seen keeps a cell from being added
            // twice.
            std::vector<std::pair<double, double>> D{{col, row}};
            std::vector<std::pair<double, double>> K{{col, row}};
            std::vector<std::string> Dkeys{key};
            std::unordered_set<std::string> seen{key};
            // A flood fill over the four side neighbours that gives up once the deposit is known
            // to be over the limit. With a limit of 10 it stops at 11 cells or a few more, which
            // bounds the work on huge deposits.
            while (!K.empty() && Le(double(D.size()), limit)) {
                const auto [kc, kr] = K.back();
                K.pop_back();
                const std::pair<double, double> next[4] = {{kc + 1, kr}, {kc - 1, kr}, {kc, kr + 1}, {kc, kr - 1}};
                for (const auto& [nc, nr] : next) {
                    vnl::Local nk = keyOf(nc, nr);
                    std::string text = KeyText(nk);
                    if (seen.count(text) != 0) continue;
                    vnl::Local found = VNL_CALL(variable_struct_get, map, nk);
                    // No record in the map means no stone there, so the fill does not spread
                    // through gaps or across corners.
                    if (RValue_Kind(&found) != VALUE_OBJECT) continue;
                    seen.insert(text);
                    const double fc = Num(found, var_col), fr = Num(found, var_row);
                    D.push_back({fc, fr});
                    K.push_back({fc, fr});
                    Dkeys.push_back(KeyText(keyOf(fc, fr)));
                }
            }
            // A deposit over the limit loses just this cell, and its other cells are judged on
            // their own when the loop reaches them. One within the limit goes whole, including
            // cells outside the zone, so no remnant is left hanging.
            if (Lt(limit, double(D.size()))) Dkeys.assign(1, key);
            for (const std::string& dk : Dkeys) {
                // The set answers whether a key is cut; the vector keeps the order of finding, as
                // an unordered set has no dependable order to walk in.
                if (cut.insert(dk).second) cutOrder.push_back(dk);
            }
        }
        // Nothing was cut for this zone, so the cell list, the map and the redressing are left
        // alone.
        if (cut.empty()) continue;
        VNL_LINE(44);
        vnl::Local kept = vnl::Array(self);
        for (int32_t i = 0; i < n; ++i) {
            vnl::Local cell = vnl::Item(cells, i);
            // Surviving cells keep their order.
            if (cut.count(KeyText(keyOf(Num(cell, var_col), Num(cell, var_row)))) == 0) VNL_CALL(array_push, kept, cell);
        }
        vnl::Local cutSet = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keepCut(cutSet);
        for (const std::string& dk : cutOrder) {
            vnl::Local name;
            RValue_SetString(&name, dk.c_str());
            // The map must lose the same cells as the list, or later fills and lookups would still
            // find them.
            VNL_CALL(variable_struct_remove, map, name);
            VNL_CALL(variable_struct_set, cutSet, name, vnl::Bool(true));
        }
        // Stored before the redress call, which is handed the chunk and should find list and map
        // already agreeing.
        vnl::SetOn(chunk, var_stone_cells, kept);
        VNL_LINE(45);
        SpiedCall(self, other, "stone_redress_after_cut", scr_stones::vnl_Script_stone_redress_after_cut, chunk, cutSet);
    }
    (void)zones;
    return result;
}

// Drops the test overrides and both caches. The generation is raised rather than reset, so a
// number used earlier does not come back.
void ResetForTests() {
    TestZones().clear();
    TestSolids().clear();
    ++TestZonesGeneration();
    Zones() = ZoneCache{};
    Solids() = SolidIndex{};
    CInstance* self = nullptr;
    QXObjectBase* statics = vnl::Statics(row_world_clear_zones);
    if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) {
        vnl::Set(statics, var__cache, vnl::Local());
        vnl::Set(statics, var__key, str_empty);
    }
    (void)self;
}

}  // namespace cave_zones

// Each entry is x1, y1, x2, y2. An empty list brings back the world's own zones.
void SetCaveZonesForTests(std::vector<std::array<double, 4>> zones) {
    cave_zones::TestZones().clear();
    for (const auto& z : zones) cave_zones::TestZones().push_back({z[0], z[1], z[2], z[3]});
    // Without this step ClearZones would go on returning the list built from the previous test
    // zones.
    ++cave_zones::TestZonesGeneration();
}

// Needs no generation, because world_cave_solid_any reads these rectangles directly on each query.
// An empty list brings back the real caves.
void SetSolidCaveRectsForTests(std::vector<std::array<double, 4>> rects) {
    cave_zones::TestSolids().clear();
    for (const auto& r : rects) cave_zones::TestSolids().push_back({r[0], r[1], r[2], r[3]});
}

}  // namespace scr_world
