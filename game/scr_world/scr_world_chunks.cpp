// scr_world: chunks made on demand and generated downward a layer at a time,
// the ocean and start clearings of their lists, and the tile and water
// queries that hide the chunking from the rest of the game.
//
//   function world_get_chunk(cx) {
//       var key = world_chunk_key(cx);
//       var chunk = variable_struct_get(global.world.chunks, key);
//       if (chunk == undefined) {
//           chunk = world_generate_chunk(cx);
//           variable_struct_set(global.world.chunks, key, chunk);
//           array_push(global.world.chunk_index, cx);
//       }
//       return chunk;
//   }
//
// Painting never asks for another chunk, so generation never re-enters itself.
#include "game/scr_world/scr_world_chunks.h"

#include <cmath>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_loose.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RValue.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace detail {
namespace {
// The one spy lives in a function-local static, so it is built on first use, and Spy() and
// SetCallSpyForTests share the same object whichever runs first.
CallSpy& SpySlot() {
    static CallSpy spy;
    return spy;
}
}  // namespace
const CallSpy& Spy() { return SpySlot(); }
}  // namespace detail

// The given spy replaces the earlier one whole and stays in force until the next call, so a test
// that sets one leaves it to whatever runs after it.
void SetCallSpyForTests(CallSpy spy) { detail::SpySlot() = std::move(spy); }

namespace chunks {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(floor, "floor");
// VNL_VAR(name) is used below as var_name and VNL_STRING(name, text) as str_name; a record field
// or balance key has to be declared here before a script can read it.
VNL_VAR(world);
VNL_VAR(chunks);
VNL_VAR(chunk_index);
VNL_VAR(cx);
VNL_VAR(rows);
VNL_VAR(row);
VNL_VAR(idx);
VNL_VAR(cols);
VNL_VAR(tile);
VNL_VAR(surface_y);
VNL_VAR(bottom_y);
VNL_VAR(chunk_w);
VNL_VAR(layer_rows);
VNL_VAR(start_x);
VNL_VAR(tiles);
VNL_VAR(amount);
VNL_VAR(connected);
VNL_VAR(foods);
VNL_VAR(bones);
VNL_VAR(stones);
VNL_VAR(lakes);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(kind);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(h);
VNL_VAR(near);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_VAR(lake_kinds);
VNL_STRING(maze, "maze");
VNL_STRING(wall, "wall");
VNL_STRING(ocean_clear_margin_px, "ocean_clear_margin_px");
VNL_STRING(stone_passable, "stone_passable");
VNL_STRING(hardsoil_water_multiplier, "hardsoil_water_multiplier");
VNL_STRING(deepsoil_water_multiplier, "deepsoil_water_multiplier");
VNL_STRING(hardsoil_speed_multiplier, "hardsoil_speed_multiplier");
VNL_STRING(deepsoil_speed_multiplier, "deepsoil_speed_multiplier");

namespace {

vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}

// The numbers of the world record a query reads, taken at each call.
struct Grid {
    // surfaceY, bottomY, tile and chunkW are in world pixels, while cols and rows count tiles:
    // cols across one chunk, rows down the whole world.
    double surfaceY, tile, cols, chunkW, rows, bottomY;
};
// The values are listed by position, so their order must match the fields of Grid; swapping two
// would still compile, since all are doubles.
Grid ReadGrid() {
    vnl::Local w = vnl::GetGlobal(var_world);
    return {vnl::Real(vnl::GetOn(w, var_surface_y)), vnl::Real(vnl::GetOn(w, var_tile)),
            vnl::Real(vnl::GetOn(w, var_cols)),      vnl::Real(vnl::GetOn(w, var_chunk_w)),
            vnl::Real(vnl::GetOn(w, var_rows)),      vnl::Real(vnl::GetOn(w, var_bottom_y))};
}

struct Location {
    // cx is the chunk column, row the tile row counted down from the surface, and idx the place of
    // the tile in the chunk's tiles, amount and connected lists, which are stored row by row.
    double cx, row, idx;
};
// Rounding down instead of toward zero keeps the column inside the chunk within 0 to cols - 1 left
// of x = 0 too. With surfaceY 100, tile 10 and cols 8, the point (-5, 125) gives row 2, col -1, cx
// -1 and idx 2 * 8 + (-1 + 8) = 23. Nothing is range checked here, so a caller tests row before it
// uses idx.
Location Locate(const Grid& g, double x, double y) {
    const double row = std::floor((y - g.surfaceY) / g.tile);
    const double col = std::floor(x / g.tile);
    const double cx = std::floor(col / g.cols);
    return {cx, row, row * g.cols + (col - cx * g.cols)};
}

// NaN is the value that differs from itself. The tile and water queries test for it first, because
// Locate would turn it into a NaN row and index, which cannot be converted to a list position.
bool IsNaN(const RValue& v) { return vnl::NotEqual(v, v); }

// A new array holding the entries of list for which keep(entry) holds, in order.
template <class F>
vnl::Local Filtered(CInstance* self, CInstance* other, const vnl::Arg& list, F&& keep) {
    // The source list is left as it is; the callers store the returned array back into the chunk,
    // which is what drops the rejected entries.
    vnl::Local out = vnl::Array(self);
    const double n = vnl::Real(VNL_CALL(array_length, list.Get()));
    for (double i = 0; i < n; ++i) {
        vnl::Local entry = vnl::Item(*list.Get(), i);
        if (keep(entry)) VNL_CALL(array_push, out, entry);
    }
    return out;
}

}  // namespace

VNL_SCRIPT(world_get_chunk) {
    VNL_LINE(1);
    // Noted on a plain lookup as well as on a miss, and before any work, since a miss paints layer
    // 0 and that calls caves_extend.
    caves::NoteCaveListMayChange();
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local key = vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_key, VNL_ARG(0));
    vnl::Local store = vnl::GetOn(w, var_chunks);
    vnl::Local chunk = VNL_CALL(variable_struct_get, store, key);
    VNL_LINE(2);
    if (RValue_Kind(&chunk) == VALUE_UNDEFINED) {
        chunk = VNL_CALL_SCRIPT(world_generate_chunk, VNL_ARG(0));
        // Until the set below stores it, no world record refers to the new chunk, so it is rooted
        // while the store and the index grow.
        vnl::RootScope root(chunk);
        VNL_CALL(variable_struct_set, store, key, chunk);
        // The column is pushed only on a miss, together with the store entry, so repeated lookups
        // add no duplicates to chunk_index.
        VNL_CALL(array_push, vnl::GetOn(w, var_chunk_index), VNL_ARG(0));
    }
    VNL_RETURN(chunk);
}

// Builds a chunk with no rows and lets world_chunk_reach paint the first layer. Storing the chunk
// is left to world_get_chunk, so a direct call yields a record the world does not know.
VNL_SCRIPT(world_generate_chunk) {
    VNL_LINE(10);
    vnl::Local chunk = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(chunk);
    vnl::SetOn(chunk, var_cx, VNL_ARG(0));
    vnl::SetOn(chunk, var_rows, 0);
    for (const vnl::VariableRecord* list :
         {&var_tiles, &var_amount, &var_connected, &var_foods, &var_bones, &var_stones, &var_lakes, &var_stone_cells}) {
        // Each pass makes its own array; one array shared by the eight fields would let a write to
        // tiles show up in amount and the rest.
        vnl::SetOn(chunk, *list, vnl::Array(self));
    }
    vnl::SetOn(chunk, var_stone_map, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    VNL_LINE(11);
    VNL_CALL_SCRIPT(world_chunk_reach, chunk, 0);
    VNL_RETURN(chunk);
}

// Generates whole layers until the given row exists, so rows stays a multiple of layer_rows. With
// layer_rows 20, cols 8 and 20 rows present, asking for row 45 paints layer 1 (indices 160 to 319)
// and layer 2 (320 to 479) and ends with 60 rows.
VNL_SCRIPT(world_chunk_reach) {
    VNL_LINE(20);
    caves::NoteCaveListMayChange();
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local row(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    // A row that already exists, a negative one included, or one at or past the world's last row
    // needs no work, which makes repeated calls cheap.
    if (vnl::Less(row, vnl::GetOn(chunk, var_rows)) || vnl::GreaterEqual(row, vnl::GetOn(w, var_rows))) {
        return result;
    }
    vnl::Local layerRows = vnl::GetOn(w, var_layer_rows);
    vnl::Local cols = vnl::GetOn(w, var_cols);
    while (true) {
        vnl::Local have = vnl::GetOn(chunk, var_rows);
        if (!vnl::LessEqual(have, row)) break;
        VNL_LINE(21);
        vnl::Local k = vnl::IntDiv(have, layerRows);
        const double from = vnl::Real(vnl::Mul(have, cols));
        const double to = vnl::Real(vnl::Mul(vnl::Add(have, layerRows), cols));
        // Downward from the last index: the first writes grow each list to
        // its new length at once, the rest land in place (upward, each write
        // would grow a list by one and copy it whole).
        for (double i = to - 1; i >= from; --i) {
            const int32_t at = int32_t(i);
            // A fresh tile is soft soil (0) without amount or connection; the painters then change
            // what they need.
            vnl::SetOn(chunk, var_tiles, 0, at);
            vnl::SetOn(chunk, var_amount, 0, at);
            vnl::SetOn(chunk, var_connected, false, at);
        }
        // Raised before painting, so that a request for a row of this layer made while it is
        // painted returns at once instead of painting the layer again.
        vnl::SetOn(chunk, var_rows, vnl::Add(have, layerRows));
        VNL_LINE(22);
        VNL_CALL_SCRIPT(world_paint_layer, chunk, k);
    }
    return result;
}

// The order matters: the caves are extended around the chunk's centre before anything is painted,
// and world_clear_caves comes last so that it works on the finished content and bones. The centre
// for cx 2 and chunk_w 128 is 2.5 * 128 = 320, and for cx -1 it is -64.
VNL_SCRIPT(world_paint_layer) {
    VNL_LINE(30);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local k(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local centre = vnl::Mul(vnl::Add(vnl::GetOn(chunk, var_cx), 0.5), vnl::GetOn(w, var_chunk_w));
    SpiedCall(self, other, "caves_extend", vnl_Script_caves_extend, centre);
    VNL_LINE(31);
    VNL_CALL_SCRIPT(world_paint_layer_content, chunk, k);
    VNL_LINE(32);
    SpiedCall(self, other, "world_paint_bones", vnl_Script_world_paint_bones, chunk, k);
    VNL_LINE(33);
    SpiedCall(self, other, "world_clear_caves", vnl_Script_world_clear_caves, chunk);
    return result;
}

// Fills one layer in one of two ways: deeper layers run a short list of painters and are trimmed
// at the ocean, while layer 0 also gets the surface obstacles and the start area. Both keep the
// painters in a fixed order, since later ones work on a chunk that holds the results of earlier
// ones.
VNL_SCRIPT(world_paint_layer_content) {
    VNL_LINE(40);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local k(VNL_ARG(1));
    vnl::Local cx = vnl::GetOn(chunk, var_cx);
    if (vnl::Greater(k, 0)) {
        VNL_LINE(41);
        vnl::Local oceanY = vnl::CallScript(self, other, scr_world::vnl_Script_world_ocean_y);
        // A layer that begins at or below the ocean line stays unpainted; world_tile_at answers 3
        // from the ocean row without reading its tiles.
        if (vnl::GreaterEqual(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_top, k), oceanY)) {
            return result;
        }
        SpiedCall(self, other, "world_paint_clusters", scr_stones::vnl_Script_world_paint_clusters, chunk, k);
        SpiedCall(self, other, "world_paint_lakes", scr_world::vnl_Script_world_paint_lakes, chunk, k);
        SpiedCall(self, other, "world_paint_stone_deposits", scr_stones::vnl_Script_world_paint_stone_deposits, chunk,
                  k);
        SpiedCall(self, other, "world_paint_food", scr_world::vnl_Script_world_paint_food, chunk, k);
        SpiedCall(self, other, "world_paint_stones", scr_stones::vnl_Script_world_paint_stones, chunk, k);
        VNL_LINE(42);
        // A layer that straddles the line is painted in full and then trimmed. With the ocean at
        // 1000, a layer from 900 to 1100 comes here, while one starting at 1000 has already
        // returned above.
        if (vnl::Greater(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_bottom, k), oceanY)) {
            SpiedCall(self, other, "world_clear_ocean", vnl_Script_world_clear_ocean, chunk, oceanY);
        }
        return result;
    }
    VNL_LINE(43);
    // The neighbouring columns are passed too, but the target is always this chunk, so a cluster
    // or pillar that reaches over the border can be painted here without asking for the other
    // chunk.
    for (int d = -1; d <= 1; ++d) {
        SpiedCall(self, other, "world_paint_stone_clusters", vnl_Script_world_paint_stone_clusters, chunk,
                  vnl::Add(cx, d));
    }
    for (int d = -1; d <= 1; ++d) {
        SpiedCall(self, other, "world_paint_stone_pillar", vnl_Script_world_paint_stone_pillar, chunk,
                  vnl::Add(cx, d));
    }
    VNL_LINE(44);
    // The list is fetched once and walked twice, because mazes have to be in place before the
    // lakes are painted and surface walls come after them.
    vnl::Local obstacles =
        SpiedCall(self, other, "world_obstacles_at_chunk", scr_stones::vnl_Script_world_obstacles_at_chunk, chunk);
    const double count = vnl::Real(VNL_CALL(array_length, obstacles));
    for (double n = 0; n < count; ++n) {
        vnl::Local ob = vnl::Item(obstacles, n);
        if (vnl::Equal(vnl::GetOn(ob, var_kind), str_maze)) {
            SpiedCall(self, other, "world_paint_maze_part", scr_stones::vnl_Script_world_paint_maze_part, chunk, ob);
        }
    }
    VNL_LINE(45);
    SpiedCall(self, other, "world_paint_lakes", scr_world::vnl_Script_world_paint_lakes, chunk, 0);
    for (double n = 0; n < count; ++n) {
        vnl::Local ob = vnl::Item(obstacles, n);
        // A wall is painted only by the chunk whose column it names, whereas a maze part is
        // painted for each maze in the list, whatever its column.
        if (vnl::Equal(vnl::GetOn(ob, var_kind), str_wall) && vnl::Equal(vnl::GetOn(ob, var_cx), cx)) {
            SpiedCall(self, other, "world_paint_surface_wall", scr_stones::vnl_Script_world_paint_surface_wall, chunk);
        }
    }
    SpiedCall(self, other, "world_paint_stone_deposits", scr_stones::vnl_Script_world_paint_stone_deposits, chunk, 0);
    VNL_LINE(46);
    // The start pocket: stone in the 7 x 5 tiles under the start point
    // becomes soft soil, once all stone of the first layer is in place.
    vnl::Local w = vnl::GetGlobal(var_world);
    // The tile column of the start point, counted across the world and not within the chunk. With
    // start_x 1005 and tile 10 it is 100, so the pocket covers columns 97 to 103 in rows 0 to 4;
    // tiles other than stone (2) keep their value.
    vnl::Local sc = VNL_CALL(floor, vnl::Div(vnl::GetOn(w, var_start_x), vnl::GetOn(w, var_tile)));
    for (int dy = 0; dy <= 4; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            vnl::Local col = vnl::Add(sc, dx);
            if (vnl::Equal(vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_get, chunk, col, dy), 2)) {
                vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_set, chunk, col, dy, 0, 0);
            }
        }
    }
    VNL_LINE(47);
    SpiedCall(self, other, "world_paint_food", scr_world::vnl_Script_world_paint_food, chunk, 0);
    // Has to follow the lakes and the food, because it filters those two lists; the stones painted
    // after it are not subject to this clearing.
    SpiedCall(self, other, "world_start_clear", vnl_Script_world_start_clear, chunk);
    SpiedCall(self, other, "world_paint_stones", scr_stones::vnl_Script_world_paint_stones, chunk, 0);
    return result;
}

// Drops what lies too close to the ocean, looking through the chunk's whole lists and not just the
// newest layer. With the ocean at 1000 and a margin of 20 the limit is 980: a lake body ending at
// 979 stays and one ending at 980 goes. Lakes and bones are judged by their bottom edge, foods and
// stones by y alone.
VNL_SCRIPT(world_clear_ocean) {
    VNL_LINE(50);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local limit = vnl::Sub(VNL_ARG(1), vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld,
                                                            str_ocean_clear_margin_px));
    // Stones need 48 pixels more room than the rest: with a limit of 980, a stone's y must be
    // below 932.
    vnl::Local stoneLimit = vnl::Sub(limit, 48);
    vnl::SetOn(chunk, var_lakes, Filtered(self, other, vnl::GetOn(chunk, var_lakes), [&](const vnl::Local& l) {
                   return vnl::Less(vnl::Add(vnl::GetOn(l, var_body_y), vnl::GetOn(l, var_body_h)), limit);
               }));
    vnl::SetOn(chunk, var_foods, Filtered(self, other, vnl::GetOn(chunk, var_foods), [&](const vnl::Local& f) {
                   return vnl::Less(vnl::GetOn(f, var_y), limit);
               }));
    vnl::SetOn(chunk, var_stones, Filtered(self, other, vnl::GetOn(chunk, var_stones), [&](const vnl::Local& s) {
                   return vnl::Less(vnl::GetOn(s, var_y), stoneLimit);
               }));
    VNL_LINE(51);
    vnl::Local bones = vnl::GetOn(chunk, var_bones);
    // A chunk without a bones field is treated as having none, and leaves here with an empty list.
    if (RValue_Kind(&bones) == VALUE_UNDEFINED) bones = vnl::Array(self);
    vnl::SetOn(chunk, var_bones, Filtered(self, other, bones, [&](const vnl::Local& b) {
                   return vnl::Less(vnl::Add(vnl::GetOn(b, var_y), vnl::GetOn(b, var_h)), limit);
               }));
    return result;
}

// Clears lakes and food from around the start ring's centre. A lake is measured to its body
// rectangle and a food to its point; one exactly at the near distance stays, so with near 30 a
// food 30 pixels away is kept and one at 29 is dropped.
VNL_SCRIPT(world_start_clear) {
    VNL_LINE(60);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local ring = vnl::CallScript(self, other, scr_world::vnl_Script_world_start_ring);
    vnl::RootScope root(ring);
    vnl::Local rx = vnl::GetOn(ring, var_x);
    vnl::Local ry = vnl::GetOn(ring, var_y);
    vnl::Local near = vnl::GetOn(ring, var_near);
    vnl::Local lakes = Filtered(self, other, vnl::GetOn(chunk, var_lakes), [&](const vnl::Local& l) {
        vnl::Local bx = vnl::GetOn(l, var_body_x);
        vnl::Local by = vnl::GetOn(l, var_body_y);
        vnl::Local d = vnl::CallScript(self, other, scr_world::vnl_Script_world_rect_distance, rx, ry, bx, by,
                                       vnl::Add(bx, vnl::GetOn(l, var_body_w)), vnl::Add(by, vnl::GetOn(l, var_body_h)));
        return vnl::GreaterEqual(d, near);
    });
    VNL_LINE(61);
    vnl::SetOn(chunk, var_lakes, lakes);
    vnl::SetOn(chunk, var_foods, Filtered(self, other, vnl::GetOn(chunk, var_foods), [&](const vnl::Local& f) {
                   return vnl::GreaterEqual(
                       VNL_CALL(point_distance, rx, ry, vnl::GetOn(f, var_x), vnl::GetOn(f, var_y)), near);
               }));
    return result;
}

// --- queries -------------------------------------------------------------------

VNL_SCRIPT(world_locate) {
    VNL_LINE(70);
    // The result is not limited to the world: a point above the surface gives a negative row and
    // index, which the caller has to rule out before indexing a list.
    const Location loc = Locate(ReadGrid(), vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)));
    vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(r);
    vnl::SetOn(r, var_cx, loc.cx);
    vnl::SetOn(r, var_row, loc.row);
    vnl::SetOn(r, var_idx, loc.idx);
    VNL_RETURN(r);
}

namespace {

// What the tile queries of an open TileQueryScope share: each part is taken
// the first time a query needs it, as that query would have taken it. The
// world record's numbers and the boundary rows stay for the run (the rows
// are computed once and kept), and a chunk stays the record its column's
// key holds; the lists it was looked up in are never replaced by a query.
struct TileShare {
    bool gridRead = false;
    Grid grid{};
    vnl::Local oceanRow, denseRow;  // undefined until first asked
    // A flag of its own is needed because column 0 is a real chunk and so chunkCx cannot mark an
    // empty slot.
    bool chunkKnown = false;
    double chunkCx = 0;
    vnl::Local chunk;
    SharedCaveList caves;
};
TileShare g_tileShareSlot;
// Null while no scope is open; the queries then read everything afresh.
TileShare* g_tileShare = nullptr;

}  // namespace

// Only the outermost scope owns the share. An inner one finds the pointer set and does nothing, so
// its end does not throw away what the outer one still uses.
TileQueryScope::TileQueryScope() : m_owner(g_tileShare == nullptr) {
    if (!m_owner) return;
    g_tileShareSlot = TileShare();
    g_tileShare = &g_tileShareSlot;
}
TileQueryScope::~TileQueryScope() {
    if (!m_owner) return;
    g_tileShare = nullptr;
    // Overwriting the slot lets go of the chunk, the rows and the cave list it held, so nothing is
    // carried into the next scope.
    g_tileShareSlot = TileShare();
}

// The pointer is good only until the outermost scope closes; with no scope open the caller gets
// null and has to work without sharing.
SharedCaveList* SharedCaves() { return g_tileShare != nullptr ? &g_tileShare->caves : nullptr; }

// Answers -1 above the surface, 0 for soft soil, 1 for hard soil, 2 for stone, cave wall or below
// the world, and 3 for ocean. The tests run from the bounds through ocean and caves to the chunk's
// tile, so the first that applies decides and the chunk is looked up only if none before it did.
VNL_SCRIPT(world_tile_at) {
    VNL_LINE(80);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    if (IsNaN(x) || IsNaN(y)) VNL_RETURN(2);
    TileShare* const share = g_tileShare;
    if (share != nullptr && !share->gridRead) {
        share->grid = ReadGrid();
        share->gridRead = true;
    }
    const Grid g = share != nullptr ? share->grid : ReadGrid();
    if (vnl::Less(y, g.surfaceY)) VNL_RETURN(-1);
    if (vnl::GreaterEqual(y, g.bottomY)) VNL_RETURN(2);
    const Location loc = Locate(g, vnl::Real(x), vnl::Real(y));
    if (vnl::Less(loc.row, 0)) VNL_RETURN(-1);
    if (vnl::GreaterEqual(loc.row, g.rows)) VNL_RETURN(2);
    // Takes the share's field by member pointer, so the ocean row and the dense row use the same
    // code: an undefined field is computed and kept, a filled one is returned. Without a scope the
    // script is called each time.
    auto boundary = [&](vnl::Local TileShare::*kept, vnl::DirectScriptFn fn) {
        if (share == nullptr) return vnl::CallScript(self, other, fn);
        vnl::Local& v = share->*kept;
        if (RValue_Kind(&v) == VALUE_UNDEFINED) v = vnl::CallScript(self, other, fn);
        return v;
    };
    if (vnl::GreaterEqual(loc.row, boundary(&TileShare::oceanRow, scr_world::vnl_Script_world_ocean_row))) {
        VNL_RETURN(3);
    }
    VNL_LINE(81);
    // Cave walls are not read from the tiles, so they have to be asked about before the stored
    // tile; a hit also spares the chunk lookup below.
    if (vnl::Truth(SpiedCall(self, other, "world_cave_solid_any", vnl_Script_world_cave_solid_any, x, y))) {
        VNL_RETURN(2);
    }
    VNL_LINE(82);
    vnl::Local chunk;
    // One chunk is kept, so the gain comes from successive points in the same column; a point in
    // another column replaces it.
    if (share != nullptr && share->chunkKnown && share->chunkCx == loc.cx) {
        chunk = share->chunk;
    } else {
        chunk = VNL_CALL_SCRIPT(world_get_chunk, loc.cx);
        if (share != nullptr) {
            share->chunk = chunk;
            share->chunkCx = loc.cx;
            share->chunkKnown = true;
        }
    }
    // A row above the chunk's generated rows needs no layer.
    if (!vnl::Less(loc.row, vnl::GetOn(chunk, var_rows))) VNL_CALL_SCRIPT(world_chunk_reach, chunk, loc.row);
    // Read after the reach above, since the index may belong to a layer that did not exist until
    // then.
    vnl::Local t = vnl::GetOn(chunk, var_tiles, int32_t(loc.idx));
    // Only a stored 0 is open to change: a stone lying there makes it 2, otherwise a row at or
    // below the dense row makes it 1. With a dense row of 40, a stored 0 reads as 1 in row 45 and
    // stays 0 in row 39.
    if (vnl::Equal(t, 0)) {
        VNL_LINE(83);
        if (vnl::Truth(SpiedCall(self, other, "stone_solid_at", scr_stones::vnl_Script_stone_solid_at, chunk, x, y))) {
            VNL_RETURN(2);
        }
        if (vnl::GreaterEqual(loc.row, boundary(&TileShare::denseRow, scr_world::vnl_Script_world_dense_row))) {
            VNL_RETURN(1);
        }
    }
    VNL_RETURN(t);
}

// Water is the ocean, a tile of value 3 or a point inside a lake, tried in that order. A lake
// counts whatever its amount, unlike in world_water_shown_at.
VNL_SCRIPT(world_water_at) {
    VNL_LINE(90);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    if (IsNaN(x) || IsNaN(y)) VNL_RETURN(vnl::Bool(false));
    const Grid g = ReadGrid();
    if (vnl::Less(y, g.surfaceY) || vnl::GreaterEqual(y, g.bottomY)) VNL_RETURN(vnl::Bool(false));
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_is_ocean_at, y))) {
        VNL_RETURN(vnl::Bool(true));
    }
    const Location loc = Locate(g, vnl::Real(x), vnl::Real(y));
    if (vnl::Less(loc.row, 0) || vnl::GreaterEqual(loc.row, g.rows)) VNL_RETURN(vnl::Bool(false));
    VNL_LINE(91);
    vnl::Local chunk = VNL_CALL_SCRIPT(world_get_chunk, loc.cx);
    // Lakes are painted layer by layer, so the point's layer has to exist before the chunk's lake
    // list can be relied on for it.
    VNL_CALL_SCRIPT(world_chunk_reach, chunk, loc.row);
    if (vnl::Equal(vnl::GetOn(chunk, var_tiles, int32_t(loc.idx)), 3)) VNL_RETURN(vnl::Bool(true));
    VNL_LINE(92);
    const bool ready = vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_lakes_ready));
    // The lake shapes are read only when lakes_ready holds; until then the loop falls back on the
    // body rectangles.
    vnl::Local kinds = ready ? vnl::GetGlobal(var_lake_kinds) : vnl::Local();
    vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
    const double n = vnl::Real(VNL_CALL(array_length, lakes));
    for (double i = 0; i < n; ++i) {
        vnl::Local l = vnl::Item(lakes, i);
        if (ready) {
            vnl::Local kind = vnl::Item(kinds, vnl::GetOn(l, var_kind));
            // The point in whole pixels from the lake's own corner, as the shape test expects: a
            // lake at x 100 and a point at 103.7 give 3.
            vnl::Local lx = VNL_CALL(floor, vnl::Sub(x, vnl::GetOn(l, var_x)));
            vnl::Local ly = VNL_CALL(floor, vnl::Sub(y, vnl::GetOn(l, var_y)));
            if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_lake_solid_at, kind, lx, ly))) {
                VNL_RETURN(vnl::Bool(true));
            }
        } else {
            vnl::Local bx = vnl::GetOn(l, var_body_x);
            vnl::Local by = vnl::GetOn(l, var_body_y);
            // Left and top edges belong to the body, right and bottom do not: a body at 100 with
            // width 20 covers 100 up to but not including 120.
            if (vnl::LessEqual(bx, x) && vnl::Less(x, vnl::Add(bx, vnl::GetOn(l, var_body_w))) &&
                vnl::LessEqual(by, y) && vnl::Less(y, vnl::Add(by, vnl::GetOn(l, var_body_h)))) {
                VNL_RETURN(vnl::Bool(true));
            }
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

// Tells whether water is visible at the point, which is narrower than world_water_at: an empty
// lake or the part above its cut row does not count. Apart from the ocean it needs the lake
// shapes, so it answers false until they are ready.
VNL_SCRIPT(world_water_shown_at) {
    VNL_LINE(100);
    const vnl::Local x(VNL_ARG(0));
    const vnl::Local y(VNL_ARG(1));
    if (IsNaN(x) || IsNaN(y)) VNL_RETURN(vnl::Bool(false));
    const Grid g = ReadGrid();
    if (vnl::Less(y, g.surfaceY)) VNL_RETURN(vnl::Bool(false));
    if (vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_world_is_ocean_at, y))) {
        VNL_RETURN(vnl::Bool(true));
    }
    if (!vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_lakes_ready))) VNL_RETURN(vnl::Bool(false));
    VNL_LINE(101);
    // Only the column is needed, so it comes straight from the chunk width: with 128, x = -1 falls
    // in column -1. No further layer is generated here; the lakes looked through are those the
    // chunk already has.
    vnl::Local chunk = VNL_CALL_SCRIPT(world_get_chunk, std::floor(vnl::Real(x) / g.chunkW));
    vnl::Local kinds = vnl::GetGlobal(var_lake_kinds);
    vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
    const double n = vnl::Real(VNL_CALL(array_length, lakes));
    for (double i = 0; i < n; ++i) {
        vnl::Local l = vnl::Item(lakes, i);
        if (vnl::LessEqual(vnl::GetOn(l, var_amount), 0)) continue;
        vnl::Local kind = vnl::Item(kinds, vnl::GetOn(l, var_kind));
        vnl::Local lx = VNL_CALL(floor, vnl::Sub(x, vnl::GetOn(l, var_x)));
        vnl::Local ly = VNL_CALL(floor, vnl::Sub(y, vnl::GetOn(l, var_y)));
        // y grows downward, so rows from the cut row on are under water and smaller ones lie above
        // its surface. The shape test is skipped for those.
        if (vnl::GreaterEqual(ly, vnl::CallScript(self, other, scr_world::vnl_Script_lake_cut_row, l, kind)) &&
            vnl::Truth(vnl::CallScript(self, other, scr_world::vnl_Script_lake_solid_at, kind, lx, ly))) {
            VNL_RETURN(vnl::Bool(true));
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

// Air (-1) never passes, stone (2) passes only while the stone_passable balance value is above 0,
// and soil and ocean always do.
VNL_SCRIPT(world_is_passable) {
    VNL_LINE(110);
    vnl::Local t = VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1));
    if (vnl::Equal(t, -1)) VNL_RETURN(vnl::Bool(false));
    if (vnl::Equal(t, 2)) VNL_RETURN(vnl::Bool(vnl::Greater(Bal(self, other, str_stone_passable), 0)));
    VNL_RETURN(vnl::Bool(true));
}

namespace {

// Whether the point's tile row lies at or below the deep row.
bool InDeepRow(CInstance* self, CInstance* other, const RValue& x, const RValue& y) {
    // Reads the grid itself and does no bounds check. The three callers ask only after
    // world_tile_at has answered 1, which rules out NaN and points outside the world.
    const Location loc = Locate(ReadGrid(), vnl::Real(x), vnl::Real(y));
    return vnl::GreaterEqual(loc.row, vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_row));
}

}  // namespace

VNL_SCRIPT(world_is_deep_soil) {
    VNL_LINE(120);
    const bool hard = vnl::Equal(VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1)), 1);
    VNL_RETURN(vnl::Bool(hard && InDeepRow(self, other, VNL_ARG(0), VNL_ARG(1))));
}

VNL_SCRIPT(world_soil_water_factor) {
    VNL_LINE(130);
    // Anything but hard soil, stone and ocean included, leaves the factor at 1; hard soil takes
    // the deep multiplier from the deep row down and the ordinary one above it.
    if (vnl::NotEqual(VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1)), 1)) VNL_RETURN(1);
    VNL_RETURN(Bal(self, other,
                   InDeepRow(self, other, VNL_ARG(0), VNL_ARG(1)) ? str_deepsoil_water_multiplier
                                                                 : str_hardsoil_water_multiplier));
}

// The cost is the inverse of the speed multiplier, with the third argument added to the speed
// first. A multiplier of 0.4 and a bonus of 0.1 give 0.5 and so a cost of 2. Other tiles cost 1,
// even stone: whether one may enter is for world_is_passable to say.
VNL_SCRIPT(world_travel_cost) {
    VNL_LINE(140);
    if (vnl::NotEqual(VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1)), 1)) VNL_RETURN(1);
    vnl::Local m = Bal(self, other,
                       InDeepRow(self, other, VNL_ARG(0), VNL_ARG(1)) ? str_deepsoil_speed_multiplier
                                                                     : str_hardsoil_speed_multiplier);
    // The lower bound keeps the division away from zero and caps the cost at 20; the upper one
    // stops a large bonus from making hard soil cheaper than soft, so 0.4 plus 0.8 still costs 1.
    m = VNL_CALL(clamp, vnl::Add(m, VNL_ARG(2)), 0.05, 1);
    VNL_RETURN(vnl::Div(1, m));
}

}  // namespace chunks
}  // namespace scr_world
