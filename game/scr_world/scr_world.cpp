// scr_world: the world record, the start ring, the seeded hash, the chunk
// accessors and the bounds of a generation layer.
//
//   function world_init(start_x) {
//       var tile = wld("reference_tile_size");
//       var surface = wld("surface_height_px");
//       var screen_rows = ceil(wld("underground_screen_depth") * vis("screen_height_px") / tile);
//       var cols = wld("chunk_cols");
//       var L = max(4, screen_rows - wld("bottom_water_layer_tiles") - ceil(vis("screen_height_px") / tile));
//       global.world = { tile, surface_y : surface, rows : 1000000, cols, chunk_w : cols * tile,
//                        bottom_y : surface + 1000000 * tile, water_row : 1000000, hard_row : L,
//                        layer_rows : L, seed : irandom(99999), turf : asset_get_index("trintrava1"),
//                        start_x, chunks : {}, chunk_index : [] };
//       global.stones_moving = [];
//       world_start_guarantee();
//       world_start_food_quota();
//   }
//
// World generation keeps no random state: every choice is world_hash01 of the
// numbers that name it and of world.seed.
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_world/scr_world_draw.h"
#include "game/scr_world/scr_world_key_memo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RValue.h"

namespace scr_world {

// Sets up the record in global.world and derives the terrain from it: chunk cells, generation
// layers, soil and ocean boundaries, lakes and food. world_init has to come first, because the
// hash, the chunk accessors and the layer bounds read that record. Within a chunk, lakes must be
// painted before food, since the food pass asks world_lake_covers about lakes already pushed onto
// the chunk. Both passes draw their choices from world_hash01, fed with a layer key, a running
// number and a fixed stream number. Boundary rows, the lake layout and the food tables are built
// on first use and then kept in function statics.
VNL_UNIT();
// The declarations below give the handles used in the code: a builtin is reached as fn_name, a
// variable as var_name and a string constant as str_name.
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(ceil, "ceil");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(sqrt, "sqrt");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(string, "string");
VNL_VAR(world);
VNL_VAR(stones_moving);
VNL_VAR(tile);
VNL_VAR(surface_y);
VNL_VAR(rows);
VNL_VAR(cols);
VNL_VAR(chunk_w);
VNL_VAR(bottom_y);
VNL_VAR(water_row);
VNL_VAR(hard_row);
VNL_VAR(layer_rows);
VNL_VAR(seed);
VNL_VAR(turf);
VNL_VAR(start_x);
VNL_VAR(chunks);
VNL_VAR(chunk_index);
VNL_VAR(cx);
VNL_VAR(tiles);
VNL_VAR(amount);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(near);
VNL_VAR(far);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(y1);
VNL_VAR(y2);
// Most of these strings are tuning keys handed to Wld, Vis or Bal, so their text has to match the
// key the tuning script knows, not just the C++ name beside it.
VNL_STRING(reference_tile_size, "reference_tile_size");
VNL_STRING(trintrava1, "trintrava1");
VNL_STRING(surface_height_px, "surface_height_px");
VNL_STRING(underground_screen_depth, "underground_screen_depth");
VNL_STRING(screen_height_px, "screen_height_px");
VNL_STRING(screen_width_px, "screen_width_px");
VNL_STRING(chunk_cols, "chunk_cols");
VNL_STRING(bottom_water_layer_tiles, "bottom_water_layer_tiles");
VNL_STRING(base_shot_range, "base_shot_range");
VNL_STRING(start_resource_min_shots, "start_resource_min_shots");
VNL_STRING(start_resource_max_shots, "start_resource_max_shots");
VNL_STRING(c, "c");
VNL_STRING(soil_first_rows, "soil_first_rows");
VNL_STRING(soil_band_rows, "soil_band_rows");
VNL_STRING(dense_soil_depth_screens, "dense_soil_depth_screens");
VNL_STRING(deep_soil_depth_screens, "deep_soil_depth_screens");
VNL_STRING(ocean_after_deep_screens, "ocean_after_deep_screens");
// The underscored names are function statics: _row for the three boundary rows, _layout for
// lake_layout, _sheets and _values for the food tables. ResetForTests clears them under the same
// names.
VNL_VAR(_row);
VNL_VAR(_layout);
VNL_VAR(_sheets);
VNL_VAR(_values);
VNL_VAR(foods);
VNL_VAR(cell);
VNL_VAR(collected);
VNL_BUILTIN(round, "round");
VNL_BUILTIN(abs, "abs");
VNL_BUILTIN(int64, "int64");
VNL_STRING(food_spawn_near_min_px, "food_spawn_near_min_px");
VNL_STRING(food_spawn_near_max_px, "food_spawn_near_max_px");
VNL_STRING(food_distance_rarity_px, "food_distance_rarity_px");
VNL_STRING(dense_food_multiplier, "dense_food_multiplier");
VNL_STRING(deep_food_multiplier, "deep_food_multiplier");
VNL_STRING(food_clump_chance, "food_clump_chance");
VNL_STRING(deep_food_clump_chance, "deep_food_clump_chance");
VNL_STRING(food_clump_max_extra, "food_clump_max_extra");
VNL_STRING(deep_food_clump_max_extra, "deep_food_clump_max_extra");
VNL_STRING(deep_food_clump_spread_tiles, "deep_food_clump_spread_tiles");
VNL_VAR(kind);
VNL_VAR(full);
VNL_VAR(connected);
VNL_VAR(flares);
VNL_VAR(flare_seq);
VNL_VAR(lakes);
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(clamp, "clamp");
VNL_STRING(water_lake_gap, "water_lake_gap");
VNL_STRING(stone_water_clearance_px, "stone_water_clearance_px");
VNL_STRING(water_lake_tries, "water_lake_tries");
VNL_STRING(water_lake_chance, "water_lake_chance");
VNL_VAR(lake_kinds);
VNL_VAR(left);
VNL_VAR(width);
VNL_VAR(height);
VNL_VAR(top);
VNL_VAR(bottom);
VNL_VAR(spans);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_BUILTIN(lerp, "lerp");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_create, "array_create");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(show_debug_message, "show_debug_message");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(asset_get_index, "asset_get_index");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(gpu_set_blendmode_ext, "gpu_set_blendmode_ext");
VNL_BUILTIN(gpu_set_blendmode, "gpu_set_blendmode");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_get_surface, "buffer_get_surface");
VNL_STRING(lake_kinds, "lake_kinds");
VNL_STRING(lake_sheet_missing, "lakes: the lake sheet is missing, empty or cannot be drawn; every lake takes its body rectangle as mask");
VNL_STRING(water_lake_big_chance_top, "water_lake_big_chance_top");
VNL_STRING(water_lake_big_chance_bottom, "water_lake_big_chance_bottom");
VNL_STRING(water_lake_small_chance_top, "water_lake_small_chance_top");
VNL_STRING(water_lake_small_chance_bottom, "water_lake_small_chance_bottom");
VNL_STRING(water_lake_big_amount, "water_lake_big_amount");
VNL_STRING(water_lake_medium_amount, "water_lake_medium_amount");
VNL_STRING(water_lake_small_amount, "water_lake_small_amount");

namespace {

// Runs the wld script at each call, so a tuning value is read at the moment of use. Values that
// must not move during a run have to be kept by the caller, as CachedRow does for the boundary
// rows.
vnl::Local Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key);
}
vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
// A sprite asset reference.
vnl::Local SpriteRef(int32_t index) {
    vnl::Local r;
    // The index shares one integer with the marker bit 1 << 24, so it has to stay below that bit;
    // sprite 157 becomes 16777216 + 157 = 16777373.
    RValue_FromAssetRef(&r, (1 << 24) | index);
    return r;
}

vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}


// The truncation of a number towards zero to 64 bits, saturating out of range
// (NaN gives 0).
int64_t TruncInt64(double v) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // which C++ leaves undefined for a value that does not fit.
    if (std::isnan(v)) return 0;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, so >= sends
    // exactly the unrepresentable values to the limit.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The column inside the chunk of a world column, or -1 when the column or the
// row lies outside the chunk's columns or its generated rows.
int32_t ChunkIndexOf(const vnl::Arg& chunk, const vnl::Arg& col, const vnl::Arg& row, int32_t* index) {
    // On success the function returns 0 and writes the flat cell index, row * cols + column, to
    // *index; on -1 it leaves *index untouched. With 32 columns, chunk 2, world column 70 and row
    // 3 give local column 70 - 64 = 6 and index 3 * 32 + 6 = 102.
    const vnl::Local cols = vnl::GetOn(vnl::GetGlobal(var_world), var_cols);
    // Subtracting the chunk's first column also works left of zero: with 32 columns, world column
    // -1 in chunk -1 becomes -1 + 32 = 31, the chunk's last column.
    const vnl::Local lc = vnl::Sub(col, vnl::Mul(vnl::GetOn(chunk, var_cx), cols));
    // The row limit is the chunk's own rows field, not the world's, because a chunk's cell arrays
    // reach only as far as it has been generated.
    if (vnl::Less(lc, 0) || vnl::GreaterEqual(lc, cols) || vnl::Less(row, 0) ||
        vnl::GreaterEqual(row, vnl::GetOn(chunk, var_rows))) {
        return -1;
    }
    *index = vnl::Index(vnl::Add(vnl::Mul(row, cols), lc));
    return 0;
}

}  // namespace

// Mixes three numbers and the seed into a fraction from 0 up to but not including 1, for c and
// seed not negative. It holds no state, so equal inputs give equal results in whatever order
// chunks are made. With a, b and c at 0 and seed 1, the steps end at 27574 / 65536, about 0.42.
double WorldHash01(double a, double b, double c, double seed) {
    const int64_t A = TruncInt64(a);
    const int64_t B = TruncInt64(b);
    // The number a counts with 32 bits, its upper half under a separate factor, while b counts
    // with its low 16 bits alone, so b values 65536 apart give the same result. Masking makes
    // negative chunk numbers usable: -1 has both halves at 65535.
    const int64_t h0 = ((A >> 16) & 0xFFFF) * 21013 + (A & 0xFFFF) * 40503 + (B & 0xFFFF) * 36969;
    // c is a stream number: callers keep a and b and change c to get unrelated draws for position,
    // kind and so on. Changing a stream number or a factor here changes the generated world for an
    // existing seed.
    double d = static_cast<double>(h0) + c * 12983 + seed;
    // From here on the value stays below 65536, so the products with 40503 and 36969 stay under
    // 2^32 and cannot overflow 64 bits. The shifts carry high bits down into the low ones between
    // the multiplications, and the last division therefore cannot reach 1.
    d = std::fmod(d, 65536.0);
    int64_t h = TruncInt64(d);
    h ^= h >> 8;
    h = (h * 40503) % 65536;
    h ^= h >> 7;
    h = (h * 36969) % 65536;
    h ^= h >> 9;
    return static_cast<double>(h) / 65536.0;
}

// Both live with the start area (scr_world_start.cpp).
VNL_SCRIPT(world_start_guarantee) {
    // The work is done in the start namespace; this wrapper makes it callable as a script. It runs
    // from world_init after global.world is set.
    start::StartGuarantee(self, other);
    return result;
}

VNL_SCRIPT(world_start_food_quota) {
    start::StartFoodQuota(self, other);
    return result;
}

VNL_SCRIPT(world_init) {
    VNL_LINE(1);
    vnl::Local tile = Wld(self, other, str_reference_tile_size);
    VNL_LINE(2);
    vnl::Local surface = Wld(self, other, str_surface_height_px);
    VNL_LINE(3);
    // Rows needed to cover the underground depth, which is given in screens; ceil counts a partly
    // covered row as whole. A depth of 5 screens of 1080 pixels with 32-pixel tiles gives 168.75,
    // so 169 rows.
    vnl::Local screenRows = VNL_CALL(
        ceil, vnl::Div(vnl::Mul(Wld(self, other, str_underground_screen_depth), Vis(self, other, str_screen_height_px)),
                       tile));
    VNL_LINE(4);
    vnl::Local cols = Wld(self, other, str_chunk_cols);
    VNL_LINE(5);
    // What remains of that depth after the water rows and one screen of rows, but at least 4, so
    // that a layer never has zero or negative height. Continuing the example with 10 water rows:
    // 169 - 10 - 34 = 125.
    vnl::Local layerRows =
        VNL_CALL(max, 4,
                 vnl::Sub(vnl::Sub(screenRows, Wld(self, other, str_bottom_water_layer_tiles)),
                          VNL_CALL(ceil, vnl::Div(Vis(self, other, str_screen_height_px), tile))));
    VNL_LINE(6);
    vnl::Local w = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(w);
    vnl::SetOn(w, var_tile, tile);
    vnl::SetOn(w, var_surface_y, surface);
    // The same 1000000 stands in rows, in bottom_y and in water_row. They describe one bottom
    // edge, so they have to change together.
    vnl::SetOn(w, var_rows, 1000000);
    vnl::SetOn(w, var_cols, cols);
    vnl::SetOn(w, var_chunk_w, vnl::Mul(cols, tile));
    vnl::SetOn(w, var_bottom_y, vnl::Add(surface, vnl::Mul(1000000, tile)));
    vnl::SetOn(w, var_water_row, 1000000);
    // hard_row and layer_rows start from the same number, but the layer functions here read
    // layer_rows alone.
    vnl::SetOn(w, var_hard_row, layerRows);
    vnl::SetOn(w, var_layer_rows, layerRows);
    // A whole number from 0 to 99999. This is the one random draw in the record; world_hash01
    // reads it back from the record at each call.
    vnl::SetOn(w, var_seed, VNL_CALL(irandom, 99999));
    vnl::SetOn(w, var_turf, VNL_CALL(asset_get_index, str_trintrava1));
    vnl::SetOn(w, var_start_x, VNL_ARG(0));
    vnl::SetOn(w, var_chunks, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetOn(w, var_chunk_index, vnl::Array(self));
    // The record is published once its fields are filled, and before the two start scripts run, so
    // code reached from them can read the world and use the hash.
    vnl::SetGlobal(var_world, w);
    VNL_LINE(7);
    // A fresh list, so that no moving stone of an earlier world is carried into this one.
    vnl::SetGlobal(var_stones_moving, vnl::Array(self));
    VNL_LINE(8);
    VNL_CALL_SCRIPT(world_start_guarantee);
    VNL_LINE(9);
    VNL_CALL_SCRIPT(world_start_food_quota);
    return result;
}

// Returns a new record describing the start area: its centre on the surface, a near and a far
// distance measured in shot ranges, and the rectangle that world_start_on_screen tests against. It
// reads start_x, surface_y and tile from the world record, so world_init must have set that.
VNL_SCRIPT(world_start_ring) {
    VNL_LINE(20);
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local range = Bal(self, other, str_base_shot_range);
    vnl::Local half = vnl::Mul(Vis(self, other, str_screen_width_px), 0.5);
    vnl::Local sx = vnl::GetOn(w, var_start_x);
    vnl::Local ring = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(ring);
    vnl::SetOn(ring, var_x, sx);
    vnl::SetOn(ring, var_y, vnl::GetOn(w, var_surface_y));
    vnl::SetOn(ring, var_near, vnl::Mul(range, Wld(self, other, str_start_resource_min_shots)));
    vnl::SetOn(ring, var_far, vnl::Mul(range, Wld(self, other, str_start_resource_max_shots)));
    // The sides lie half a screen from the start, drawn in by 56 pixels. With start_x 0 and a
    // screen 1920 wide, x1 is -904 and x2 is 904.
    vnl::SetOn(ring, var_x1, vnl::Add(vnl::Sub(sx, half), 56));
    vnl::SetOn(ring, var_x2, vnl::Sub(vnl::Add(sx, half), 56));
    // The top edge is one tile below the surface, while the bottom edge is counted from y 0 and
    // not from the surface: a screen 1080 high gives y2 = 1024.
    vnl::SetOn(ring, var_y1, vnl::Add(vnl::GetOn(w, var_surface_y), vnl::GetOn(w, var_tile)));
    vnl::SetOn(ring, var_y2, vnl::Sub(Vis(self, other, str_screen_height_px), 56));
    VNL_RETURN(ring);
}

// Takes the ring, then left, top, right and bottom of a rectangle, and is true only when the whole
// rectangle lies inside the ring's x1..x2 and y1..y2. Edges that touch count as inside.
VNL_SCRIPT(world_start_on_screen) {
    VNL_LINE(30);
    const vnl::Local ring(VNL_ARG(0));
    if (!vnl::GreaterEqual(VNL_ARG(1), vnl::GetOn(ring, var_x1))) VNL_RETURN(vnl::Bool(false));
    if (!vnl::LessEqual(VNL_ARG(3), vnl::GetOn(ring, var_x2))) VNL_RETURN(vnl::Bool(false));
    if (!vnl::GreaterEqual(VNL_ARG(2), vnl::GetOn(ring, var_y1))) VNL_RETURN(vnl::Bool(false));
    if (!vnl::LessEqual(VNL_ARG(4), vnl::GetOn(ring, var_y2))) VNL_RETURN(vnl::Bool(false));
    VNL_RETURN(vnl::Bool(true));
}

VNL_SCRIPT(world_hash01) {
    // The seed is fetched from global.world here, so the script form needs a world; WorldHash01
    // itself takes the seed as an argument and does not.
    const double seed = vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_seed));
    VNL_RETURN(WorldHash01(vnl::Real(VNL_ARG(0)), vnl::Real(VNL_ARG(1)), vnl::Real(VNL_ARG(2)), seed));
}

// Picks one of two 50-degree spans with the first draw and a place inside it with the second. The
// two draws differ in their second hash argument, 1 and 0, so the side does not decide the spread.
VNL_SCRIPT(world_start_angle) {
    VNL_LINE(40);
    vnl::Local side = VNL_CALL_SCRIPT(world_hash01, VNL_ARG(0), 1, VNL_ARG(1));
    vnl::Local spread = VNL_CALL_SCRIPT(world_hash01, VNL_ARG(0), 0, VNL_ARG(1));
    // This side runs from 352 down to just above 302 and the other from 188 up to just below 238.
    // In GameMaker's directions, where 270 points down, both slope downward and stay 8 degrees
    // clear of the horizontal. A spread of 0.5 gives 327 or 213.
    if (vnl::Less(side, 0.5)) VNL_RETURN(vnl::Sub(352, vnl::Mul(spread, 50)));
    VNL_RETURN(vnl::Add(188, vnl::Mul(spread, 50)));
}

// Takes a point and then left, top, right and bottom of a rectangle, and returns the distance from
// the point to the rectangle's nearest part.
VNL_SCRIPT(world_rect_distance) {
    VNL_LINE(50);
    const vnl::Local px(VNL_ARG(0));
    const vnl::Local py(VNL_ARG(1));
    // On each axis at most one of the two differences is positive, and the 0 wins when the point
    // lies between the edges, so a point inside gives 0. From (0, 0) to the rectangle (3, 4)-(10,
    // 10) dx is 3, dy is 4 and the result 5.
    vnl::Local dx = VNL_CALL(max, vnl::Sub(VNL_ARG(2), px), 0, vnl::Sub(px, VNL_ARG(4)));
    vnl::Local dy = VNL_CALL(max, vnl::Sub(VNL_ARG(3), py), 0, vnl::Sub(py, VNL_ARG(5)));
    VNL_RETURN(VNL_CALL(sqrt, vnl::Add(vnl::Mul(dx, dx), vnl::Mul(dy, dy))));
}

VNL_SCRIPT(world_chunk_key) {
    VNL_LINE(60);
    // The memo is static, so it is shared by all calls for the whole run. That fits because the
    // key depends on the number alone: 3 gives c3 and -2 gives c-2, in this world or the next.
    static KeyMemo keys;
    VNL_RETURN(keys.Get(VNL_ARG(0), [&](const RValue& i) { return vnl::Add(str_c, VNL_CALL(string, i)); }));
}

VNL_SCRIPT(world_chunk_set) {
    VNL_LINE(70);
    int32_t i = 0;
    // A cell outside the chunk is ignored without a message, so a painter may run over the chunk's
    // edge without clipping its shape first.
    if (ChunkIndexOf(VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), &i) < 0) return result;
    // tiles and amount are parallel arrays under one index; writing both here keeps a cell's kind
    // and its amount together.
    vnl::SetOn(VNL_ARG(0), var_tiles, VNL_ARG(3), i);
    vnl::SetOn(VNL_ARG(0), var_amount, VNL_ARG(4), i);
    return result;
}

VNL_SCRIPT(world_chunk_get) {
    VNL_LINE(80);
    int32_t i = 0;
    // Outside the chunk the answer is -1, which differs from the 0 that world_paint_food looks
    // for, so its one comparison rejects both filled cells and cells beyond the chunk.
    if (ChunkIndexOf(VNL_ARG(0), VNL_ARG(1), VNL_ARG(2), &i) < 0) VNL_RETURN(-1);
    VNL_RETURN(vnl::GetOn(VNL_ARG(0), var_tiles, i));
}

// Layers follow each other without a gap, the bottom of one being the top of the next. Layer 0 is
// the exception at its upper end: it starts one tile below the surface instead of on it.
VNL_SCRIPT(world_layer_top) {
    VNL_LINE(90);
    vnl::Local w = vnl::GetGlobal(var_world);
    // With surface 500, tile 32 and 100 rows a layer, layer 0 runs from 532 to 3700 and layer 1
    // from 3700 to 6900.
    vnl::Local m = vnl::Equal(VNL_ARG(0), 0) ? vnl::Local(1.0) : vnl::Mul(VNL_ARG(0), vnl::GetOn(w, var_layer_rows));
    VNL_RETURN(vnl::Add(vnl::GetOn(w, var_surface_y), vnl::Mul(m, vnl::GetOn(w, var_tile))));
}

VNL_SCRIPT(world_layer_bottom) {
    VNL_LINE(95);
    vnl::Local w = vnl::GetGlobal(var_world);
    VNL_RETURN(vnl::Add(vnl::GetOn(w, var_surface_y),
                        vnl::Mul(vnl::Mul(vnl::Add(VNL_ARG(0), 1), vnl::GetOn(w, var_layer_rows)),
                                 vnl::GetOn(w, var_tile))));
}

// Turns a chunk number and a layer into one number for the hash, so that the layers of one chunk
// get different lakes and food.
VNL_SCRIPT(world_layer_key) {
    VNL_LINE(99);
    if (vnl::Equal(VNL_ARG(1), 0)) VNL_RETURN(VNL_ARG(0));
    // 2424832 is 37 * 65536, so a layer step leaves the low 16 bits of the chunk number as they
    // are and moves the upper half, which WorldHash01 weighs separately.
    VNL_RETURN(vnl::Add(VNL_ARG(0), vnl::Mul(VNL_ARG(1), 2424832)));
}

// --- soil strata ---------------------------------------------------------------
//
//   function world_dense_row() {
//       static _row = undefined;
//       if (_row == undefined) _row = world_seam_row_at_screens(wld("dense_soil_depth_screens"));
//       return _row;
//   }
//
// and likewise the deep and ocean rows: each boundary is computed once per run
// and holds whatever the tuning says later.

namespace {

// max(1, wld("soil_first_rows")) and max(1, wld("soil_band_rows")).
vnl::Local SoilFirst(CInstance* self, CInstance* other) {
    // The lower limit of 1 means row 0 is in band 0 whatever the tuning says.
    return VNL_CALL(max, 1, Wld(self, other, str_soil_first_rows));
}
vnl::Local SoilBand(CInstance* self, CInstance* other) {
    // This value is a divisor in world_soil_band and world_seam_row_at_screens; the lower limit of
    // 1 keeps both from dividing by zero.
    return VNL_CALL(max, 1, Wld(self, other, str_soil_band_rows));
}

// The cached boundary row of a function with its static _row: computed by
// compute on the first call that finds it undefined.
template <class F>
vnl::Local CachedRow(CInstance* self, const QXCFunctionRef& row, const char* name, F&& compute) {
    // The value lives in the statics of the script function that row names, so each boundary
    // function has its own _row. Undefined stands for "not computed yet", which is also how
    // ResetForTests asks for a new computation.
    QXObjectBase* statics = vnl::Statics(row);
    if (vnl::FirstRun(statics, self, name)) vnl::Set(statics, var__row, vnl::Local());
    vnl::Local cached = vnl::Get(statics, var__row);
    if (RValue_Kind(&cached) == VALUE_UNDEFINED) {
        // compute may itself ask for another boundary, as the deep row does for the dense row and
        // the ocean row for the deep one. These calls go in one direction and must not be made
        // circular, since the static is still undefined while compute runs.
        cached = compute();
        vnl::Set(statics, var__row, cached);
    }
    return cached;
}

}  // namespace

// Numbers the soil bands downward: band 0 is the first stretch, and the later bands are all of
// equal height. With 3 first rows and 4 rows a band, rows 0 to 2 give 0, rows 3 to 6 give 1 and
// row 7 gives 2.
VNL_SCRIPT(world_soil_band) {
    VNL_LINE(110);
    vnl::Local first = SoilFirst(self, other);
    if (vnl::Less(VNL_ARG(0), first)) VNL_RETURN(0);
    vnl::Local band = SoilBand(self, other);
    VNL_RETURN(vnl::Add(1, vnl::IntDiv(vnl::Sub(VNL_ARG(0), first), band)));
}

// Converts a depth in screens to a row and moves it down to the next place where a soil band
// begins, so that a boundary made from it does not cut through a band.
VNL_SCRIPT(world_seam_row_at_screens) {
    VNL_LINE(120);
    vnl::Local rows = VNL_CALL(ceil, vnl::Div(vnl::Mul(VNL_ARG(0), Vis(self, other, str_screen_height_px)),
                                              Wld(self, other, str_reference_tile_size)));
    vnl::Local first = SoilFirst(self, other);
    vnl::Local band = SoilBand(self, other);
    // With 1080-pixel screens, 32-pixel tiles, 3 first rows and bands of 4, a depth of 2 screens
    // is row 68. (68 - 3) / 4 is 16.25, rounded up to 17, and the result is 3 + 17 * 4 = 71. A
    // depth inside the first stretch gives a negative quotient, which the 0 turns into the first
    // seam.
    vnl::Local k = VNL_CALL(max, 0, VNL_CALL(ceil, vnl::Div(vnl::Sub(rows, first), band)));
    VNL_RETURN(vnl::Add(first, vnl::Mul(k, band)));
}

VNL_SCRIPT(world_dense_row) {
    VNL_LINE(130);
    VNL_RETURN(CachedRow(self, row_world_dense_row, "world_dense_row", [&] {
        return VNL_CALL_SCRIPT(world_seam_row_at_screens, Wld(self, other, str_dense_soil_depth_screens));
    }));
}

VNL_SCRIPT(world_deep_row) {
    VNL_LINE(140);
    VNL_RETURN(CachedRow(self, row_world_deep_row, "world_deep_row", [&] {
        // The deep row is never above the dense row, even if the tuning puts its depth there. The
        // two may coincide, and then no row is of tier 1.
        return VNL_CALL(max, VNL_CALL_SCRIPT(world_dense_row),
                        VNL_CALL_SCRIPT(world_seam_row_at_screens, Wld(self, other, str_deep_soil_depth_screens)));
    }));
}

VNL_SCRIPT(world_ocean_row) {
    VNL_LINE(150);
    VNL_RETURN(CachedRow(self, row_world_ocean_row, "world_ocean_row", [&] {
        // The ocean depth is given as a distance below the deep soil, so moving the deep soil
        // moves the ocean along with it.
        vnl::Local screens =
            vnl::Add(Wld(self, other, str_deep_soil_depth_screens), Wld(self, other, str_ocean_after_deep_screens));
        // At least one row of deep soil stays above the ocean. When this limit decides, the row
        // need not fall on a band seam.
        return VNL_CALL(max, vnl::Add(VNL_CALL_SCRIPT(world_deep_row), 1),
                        VNL_CALL_SCRIPT(world_seam_row_at_screens, screens));
    }));
}

VNL_SCRIPT(world_soil_tier) {
    VNL_LINE(160);
    // The deeper boundary is tested first, because a deep row is also past the dense one. The
    // tiers are 0 above the dense row, 1 from there to the deep row and 2 from the deep row on.
    if (vnl::GreaterEqual(VNL_ARG(0), VNL_CALL_SCRIPT(world_deep_row))) VNL_RETURN(2);
    if (vnl::GreaterEqual(VNL_ARG(0), VNL_CALL_SCRIPT(world_dense_row))) VNL_RETURN(1);
    VNL_RETURN(0);
}

namespace {

// surface_y + row * tile of the world record.
vnl::Local RowTop(const vnl::Arg& row) {
    vnl::Local w = vnl::GetGlobal(var_world);
    return vnl::Add(vnl::GetOn(w, var_surface_y), vnl::Mul(row, vnl::GetOn(w, var_tile)));
}

}  // namespace

// The three _y scripts give the upper pixel edge of their boundary row. The row is cached, but the
// surface and tile come from the present world record at each call.
VNL_SCRIPT(world_dense_y) { VNL_RETURN(RowTop(VNL_CALL_SCRIPT(world_dense_row))); }
VNL_SCRIPT(world_deep_y) { VNL_RETURN(RowTop(VNL_CALL_SCRIPT(world_deep_row))); }
VNL_SCRIPT(world_ocean_y) { VNL_RETURN(RowTop(VNL_CALL_SCRIPT(world_ocean_row))); }

VNL_SCRIPT(world_is_ocean_at) {
    VNL_LINE(170);
    // The argument is a world y in pixels, not a row, and the boundary line itself already counts
    // as ocean.
    VNL_RETURN(vnl::Bool(vnl::GreaterEqual(VNL_ARG(0), VNL_CALL_SCRIPT(world_ocean_y))));
}

// --- lake layouts and masks ----------------------------------------------------
//
// The three lake pictures (0 big, 1 medium, 2 small) lie side by side on frame 0
// of the lake sheet. lake_layout() gives where each lies and its water body
// rectangle; lakes_init() reads the water pixels (alpha 128 or more) of each
// picture into runs of columns per row, global.lake_kinds.

namespace {

// Measures in sheet pixels: left is where the picture starts on the sheet, while the body
// rectangle is counted from the picture's own top-left corner.
struct LayoutRow {
    double left, width, bodyX, bodyY, bodyW, bodyH;
};
// Each picture starts where the one before ends: 0 + 351 = 351, 351 + 274 = 625, and 625 + 176 =
// 801, the sheet width lakes_init uses without a sheet. The position in this table is the lake
// kind, so the order has to agree with lake_pick_kind and lake_amount.
const LayoutRow kLakeLayouts[3] = {
    {0, 351, 42, 27, 247, 143},
    {351, 274, 41, 55, 154, 85},
    {625, 176, 38, 65, 93, 51},
};

}  // namespace

VNL_SCRIPT(lake_layout) {
    VNL_LINE(200);
    QXObjectBase* statics = vnl::Statics(row_lake_layout);
    if (vnl::FirstRun(statics, self, "lake_layout")) vnl::Set(statics, var__layout, vnl::Local());
    vnl::Local layout = vnl::Get(statics, var__layout);
    // The table is turned into script records once; later calls return the stored array. It is
    // stored after the loop has filled it, so a partly built one is never found here.
    if (RValue_Kind(&layout) == VALUE_UNDEFINED) {
        layout = vnl::Array(self);
        for (const LayoutRow& l : kLakeLayouts) {
            vnl::Local r = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope root(r);
            vnl::SetOn(r, var_left, l.left);
            vnl::SetOn(r, var_width, l.width);
            vnl::SetOn(r, var_body_x, l.bodyX);
            vnl::SetOn(r, var_body_y, l.bodyY);
            vnl::SetOn(r, var_body_w, l.bodyW);
            vnl::SetOn(r, var_body_h, l.bodyH);
            VNL_CALL(array_push, layout, r);
        }
        vnl::Set(statics, var__layout, layout);
    }
    VNL_RETURN(layout);
}

VNL_SCRIPT(lakes_ready) {
    VNL_LINE(210);
    // The global is read only once it is known to exist. Existing is not enough either:
    // ResetForTests leaves it undefined, and the array test then reports the lakes as not ready.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_lake_kinds))) VNL_RETURN(vnl::Bool(false));
    VNL_RETURN(VNL_CALL(is_array, vnl::GetGlobal(var_lake_kinds)));
}

// The masks of the three kinds from the sheet's pixels in buf (w x h, 4 bytes
// a pixel, alpha fourth), or from the body rectangles alone when buf is
// undefined; h is then the height every body rectangle fits in.
vnl::Local LakeKindsFrom(CInstance* self, CInstance* other, const vnl::Arg& buf, double w, double h) {
    const bool hasPixels = RValue_Kind(buf.Get()) != VALUE_UNDEFINED;
    vnl::Local layouts = vnl::CallScript(self, other, vnl_Script_lake_layout);
    vnl::Local kinds = vnl::Array(self);
    const int32_t rows = h > 0 ? int32_t(h) : 0;
    for (int k = 0; k < 3; ++k) {
        vnl::Local lay = vnl::Item(layouts, k);
        const double left = vnl::Real(vnl::GetOn(lay, var_left));
        // The picture's width is cut at the sheet's right edge, and is 0 for a picture that starts
        // beyond it, so the reads below stay within their own sheet row.
        const double width = std::max(0.0, std::min(vnl::Real(vnl::GetOn(lay, var_width)), w - left));
        vnl::Local spans = VNL_CALL(array_create, rows);
        // These starting values mean "no water seen": bottom stays below top until a row with a
        // run is found, and the check after the loop relies on that.
        double top = rows;
        double bottom = -1;
        for (int32_t y = 0; y < rows; ++y) {
            vnl::Local row = vnl::Array(self);
            if (hasPixels) {
                double start = -1;
                // The loop goes one step past the last column. That step counts as not solid and
                // reads no pixel; it closes a run that reaches the picture's right edge, which
                // would otherwise be lost.
                for (double x = 0; x <= width; ++x) {
                    const bool solid =
                        x < width &&
                        vnl::Real(VNL_CALL(buffer_peek, buf.Get(), ((y * w) + left + x) * 4 + 3, 1)) >= 128;
                    if (solid && start < 0) {
                        start = x;
                    } else if (!solid && start >= 0) {
                        // A row is a flat list of pairs, first and last column, both included.
                        // Water at columns 2, 3, 4 and 8 becomes 2, 4, 8, 8.
                        VNL_CALL(array_push, row, start, x - 1);
                        start = -1;
                    }
                }
            }
            if (vnl::Real(VNL_CALL(array_length, row)) > 0) {
                top = std::min(top, double(y));
                bottom = std::max(bottom, double(y));
            }
            // Rows without water get an empty array, so lake_solid_at can take the length of
            // whatever row it finds.
            vnl::SetItem(spans, y, row);
        }
        if (bottom < top) {
            // No water pixel: the body rectangle is the mask.
            const double bx = vnl::Real(vnl::GetOn(lay, var_body_x));
            const double by = vnl::Real(vnl::GetOn(lay, var_body_y));
            top = by;
            // For the big lake this gives rows 27 to 27 + 143 - 1 = 169 and columns 42 to 288,
            // both ends included, cut off at the last row there is.
            bottom = std::min(double(rows) - 1, by + vnl::Real(vnl::GetOn(lay, var_body_h)) - 1);
            for (double y = top; y <= bottom; ++y) {
                if (y < 0) continue;
                vnl::SetItem(spans, y, vnl::Array(self, bx, bx + vnl::Real(vnl::GetOn(lay, var_body_w)) - 1));
            }
        }
        vnl::Local kind = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope root(kind);
        vnl::SetOn(kind, var_left, left);
        vnl::SetOn(kind, var_width, width);
        // lake_solid_at uses this height as the limit for indexing spans, so the two have to
        // describe the same rows.
        vnl::SetOn(kind, var_height, h);
        vnl::SetOn(kind, var_top, top);
        vnl::SetOn(kind, var_bottom, bottom);
        vnl::SetOn(kind, var_spans, spans);
        VNL_CALL(array_push, kinds, kind);
    }
    return kinds;
}

namespace {

// Steps 2 to 4 of lakes_init: frame 0 of the lake sheet (sprite 157) drawn
// onto a cleared surface of its size, its top-left corner at (0, 0) whatever
// the origin, and read back into a buffer of 4 bytes a pixel (alpha fourth).
// Source factor one and destination factor one minus source alpha (2, 6) onto
// transparent black keep every pixel's own alpha, and the copy is drawn in
// white at alpha 1 so the draw colour and alpha of the caller do not dim it.
// "No sheet" (an undefined buffer) when the sheet has no size or no surface
// can be made; *w and *h are the sheet's size either way.
vnl::Local LakeSheetPixels(CInstance* self, CInstance* other, double* w, double* h) {
    const vnl::Local sheet = SpriteRef(157);
    *w = vnl::Real(VNL_CALL(sprite_get_width, sheet));
    *h = vnl::Real(VNL_CALL(sprite_get_height, sheet));
    // Written as a negated comparison, so a NaN size is turned away as well as zero or a negative
    // one.
    if (!(*w > 0) || !(*h > 0)) return vnl::Local();
    vnl::Local surface = VNL_CALL(surface_create, *w, *h);
    if (!vnl::Truth(VNL_CALL(surface_exists, surface))) return vnl::Local();
    VNL_CALL(surface_set_target, surface);
    VNL_CALL(draw_clear_alpha, 0, 0);
    VNL_CALL(gpu_set_blendmode_ext, 2, 6);
    VNL_CALL(draw_sprite_ext, sheet, 0, VNL_CALL(sprite_get_xoffset, sheet), VNL_CALL(sprite_get_yoffset, sheet), 1,
             1, 0, 16777215, 1);
    // Normal blending is put back before the target is released, so drawing that follows does not
    // inherit the copying blend mode.
    VNL_CALL(gpu_set_blendmode, 0);
    VNL_CALL(surface_reset_target);
    // The pixels are read after the target is released and before the surface is freed. The buffer
    // passes to the caller, which has to delete it; the early returns above come before it is
    // made, so there is nothing to delete after them.
    vnl::Local buf = VNL_CALL(buffer_create, *w * *h * 4, 0, 1);
    VNL_CALL(buffer_get_surface, buf, surface, 0);
    VNL_CALL(surface_free, surface);
    return buf;
}

}  // namespace

VNL_SCRIPT(lakes_init) {
    VNL_LINE(220);
    // Makes repeated calls cheap: once the masks exist, the sheet is neither drawn nor read again.
    if (vnl::Truth(VNL_CALL_SCRIPT(lakes_ready))) return result;
    double w = 0;
    double h = 0;
    vnl::Local buf = LakeSheetPixels(self, other, &w, &h);
    if (RValue_Kind(&buf) == VALUE_UNDEFINED || w <= 0 || h <= 0) {
        // A missing or empty sheet, or no surface to draw it on: one line in
        // the log, and every kind takes its body rectangle, in a height that
        // holds all three.
        VNL_CALL(show_debug_message, str_lake_sheet_missing);
        double fit = 0;
        // The lower edges are 27 + 143 = 170, 55 + 85 = 140 and 65 + 51 = 116, so the masks get
        // 170 rows and no body rectangle is cut.
        for (const LayoutRow& l : kLakeLayouts) fit = std::max(fit, l.bodyY + l.bodyH);
        vnl::SetGlobal(var_lake_kinds, LakeKindsFrom(self, other, vnl::Local(), 801, fit));
        return result;
    }
    vnl::Local kinds = LakeKindsFrom(self, other, buf, w, h);
    // The masks hold plain column numbers and no reference to the pixels, so the buffer can go as
    // soon as they are built.
    VNL_CALL(buffer_delete, buf);
    vnl::SetGlobal(var_lake_kinds, kinds);
    return result;
}

// Takes a mask and a point counted from the picture's top-left corner. Only the row needs a limit
// check, because it is used as an index; a column outside the picture simply falls in no run.
VNL_SCRIPT(lake_solid_at) {
    VNL_LINE(230);
    const vnl::Local kind(VNL_ARG(0));
    const vnl::Local lx(VNL_ARG(1));
    const vnl::Local ly(VNL_ARG(2));
    if (vnl::Less(ly, 0) || vnl::GreaterEqual(ly, vnl::GetOn(kind, var_height))) VNL_RETURN(vnl::Bool(false));
    vnl::Local row = vnl::Item(vnl::GetOn(kind, var_spans), ly);
    const double n = vnl::Real(VNL_CALL(array_length, row));
    // The list is read in pairs, and both ends of a run belong to the water.
    for (double i = 0; i < n; i += 2) {
        if (vnl::GreaterEqual(lx, vnl::Item(row, i)) && vnl::LessEqual(lx, vnl::Item(row, i + 1))) {
            VNL_RETURN(vnl::Bool(true));
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

// Takes a depth from 0 to 1 and a roll, and returns the lake kind. The chances for big and small
// lakes slide from their top to their bottom values with depth, and medium lakes get what is left.
VNL_SCRIPT(lake_pick_kind) {
    VNL_LINE(240);
    vnl::Local big = VNL_CALL(lerp, Wld(self, other, str_water_lake_big_chance_top),
                              Wld(self, other, str_water_lake_big_chance_bottom), VNL_ARG(0));
    vnl::Local small = VNL_CALL(lerp, Wld(self, other, str_water_lake_small_chance_top),
                                Wld(self, other, str_water_lake_small_chance_bottom), VNL_ARG(0));
    // The roll is laid against stacked chances. With big at 0.2 and small at 0.5, a roll of 0.1
    // gives kind 0, 0.6 gives kind 2 and 0.9 gives kind 1. Once the two chances add up to 1, no
    // medium lake appears.
    if (vnl::Less(VNL_ARG(1), big)) VNL_RETURN(0);
    if (vnl::Less(VNL_ARG(1), vnl::Add(big, small))) VNL_RETURN(2);
    VNL_RETURN(1);
}

VNL_SCRIPT(lake_amount) {
    VNL_LINE(250);
    if (vnl::Equal(VNL_ARG(0), 0)) VNL_RETURN(Wld(self, other, str_water_lake_big_amount));
    if (vnl::Equal(VNL_ARG(0), 1)) VNL_RETURN(Wld(self, other, str_water_lake_medium_amount));
    VNL_RETURN(Wld(self, other, str_water_lake_small_amount));
}

// --- lake placement ------------------------------------------------------------

VNL_SCRIPT(world_paint_lakes) {
    VNL_LINE(310);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local layer(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local cx = vnl::GetOn(chunk, var_cx);
    vnl::Local key = VNL_CALL_SCRIPT(world_layer_key, cx, layer);
    vnl::Local layouts = VNL_CALL_SCRIPT(lake_layout);
    vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    vnl::Local x0 = vnl::Mul(cx, chunkW);
    vnl::Local top = VNL_CALL_SCRIPT(world_layer_top, layer);
    vnl::Local bottom = VNL_CALL_SCRIPT(world_layer_bottom, layer);
    vnl::Local gap = Wld(self, other, str_water_lake_gap);
    vnl::Local clear = Wld(self, other, str_stone_water_clearance_px);
    vnl::Local tries = VNL_CALL(max, 0, Wld(self, other, str_water_lake_tries));
    vnl::Local chance = Wld(self, other, str_water_lake_chance);
    for (vnl::Local i = 0; vnl::Less(i, tries); vnl::Inc(i)) {
        VNL_LINE(311);
        // Streams 81 to 84 decide whether the try counts, its depth, its kind and its x. They
        // depend on the try number, so a failed try does not shift the draws of the following
        // ones.
        if (vnl::GreaterEqual(VNL_CALL_SCRIPT(world_hash01, key, i, 81), chance)) continue;
        // One draw serves twice: it sets the height in the layer below and the chances in
        // lake_pick_kind, so a lake's kind follows the depth at which it lies.
        vnl::Local t = VNL_CALL_SCRIPT(world_hash01, key, i, 82);
        vnl::Local kind = VNL_CALL_SCRIPT(lake_pick_kind, t, VNL_CALL_SCRIPT(world_hash01, key, i, 83));
        vnl::Local lay = vnl::Item(layouts, kind);
        vnl::Local bodyW = vnl::GetOn(lay, var_body_w);
        vnl::Local bodyH = vnl::GetOn(lay, var_body_h);
        VNL_LINE(312);
        // The body keeps the gap to both sides of the chunk as long as it fits. With a chunk 1024
        // wide, a gap of 40 and a big body of 247, the free room is 1024 - 247 - 80 = 697 and x
        // runs from 40 to 736 past the chunk's edge. A body that does not fit starts at the gap.
        vnl::Local bx = VNL_CALL(
            floor, vnl::Add(vnl::Add(x0, gap),
                            vnl::Mul(VNL_CALL_SCRIPT(world_hash01, key, i, 84),
                                     VNL_CALL(max, 0, vnl::Sub(vnl::Sub(chunkW, bodyW), vnl::Mul(2, gap))))));
        // The body's own height is taken off the bottom so that it ends inside the layer; a body
        // taller than the layer is put at its top.
        vnl::Local by = VNL_CALL(floor, VNL_CALL(lerp, top, VNL_CALL(max, top, vnl::Sub(bottom, bodyH)), t));
        VNL_LINE(313);
        bool ok = true;
        // Read anew for each try, because an earlier try of this loop may have added a lake.
        vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
        const double count = vnl::Real(VNL_CALL(array_length, lakes));
        for (double n = 0; n < count; ++n) {
            vnl::Local o = vnl::Item(lakes, n);
            vnl::Local ox = vnl::GetOn(o, var_body_x);
            vnl::Local oy = vnl::GetOn(o, var_body_y);
            // Two bodies collide when they come closer than the gap on both axes at once; exactly
            // the gap is allowed. Beside a body at x 100 that is 154 wide, with a gap of 40, a new
            // one on the right is clear from x 294.
            if (vnl::Less(bx, vnl::Add(vnl::Add(ox, vnl::GetOn(o, var_body_w)), gap)) &&
                vnl::Greater(vnl::Add(vnl::Add(bx, bodyW), gap), ox) &&
                vnl::Less(by, vnl::Add(vnl::Add(oy, vnl::GetOn(o, var_body_h)), gap)) &&
                vnl::Greater(vnl::Add(vnl::Add(by, bodyH), gap), oy)) {
                ok = false;
                break;
            }
        }
        VNL_LINE(314);
        if (ok && vnl::Truth(VNL_CALL_SCRIPT(world_cave_hits, bx, by, vnl::Add(bx, bodyW), vnl::Add(by, bodyH),
                                             vnl::Local()))) {
            ok = false;
        }
        VNL_LINE(315);
        if (ok) {
            // This test comes last because it asks the most questions: it probes points 16 pixels
            // apart over the body widened by the clearance. A big body with a clearance of 16
            // spans 279 by 175 pixels, up to 18 * 11 = 198 calls.
            vnl::Local syEnd = vnl::Add(vnl::Add(by, bodyH), clear);
            vnl::Local sxEnd = vnl::Add(vnl::Add(bx, bodyW), clear);
            // The break below leaves the inner loop alone, so ok stands in this condition to end
            // the outer loop too.
            for (vnl::Local sy = vnl::Sub(by, clear); ok && vnl::LessEqual(sy, syEnd); vnl::AddTo(sy, 16)) {
                for (vnl::Local sx = vnl::Sub(bx, clear); vnl::LessEqual(sx, sxEnd); vnl::AddTo(sx, 16)) {
                    if (vnl::Truth(vnl::CallScript(self, other, scr_stones::vnl_Script_world_stone_covers, chunk, sx,
                                                   sy))) {
                        ok = false;
                        break;
                    }
                }
            }
        }
        if (!ok) continue;
        VNL_LINE(316);
        vnl::Local amount = VNL_CALL_SCRIPT(lake_amount, kind);
        vnl::Local lake = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope root(lake);
        vnl::SetOn(lake, var_cx, cx);
        // The number differs between the layers of a chunk while there are at most 8 tries: try 3
        // of layer 2 gives 19, and layer 3 starts at 24.
        vnl::SetOn(lake, var_seed, vnl::Add(i, vnl::Mul(layer, 8)));
        vnl::SetOn(lake, var_kind, kind);
        // x and y are the corner of the whole picture, while body_x and body_y are the corner of
        // the water body in world pixels. A big lake with its body at x 500 has its picture at 500
        // - 42 = 458.
        vnl::SetOn(lake, var_x, vnl::Sub(bx, vnl::GetOn(lay, var_body_x)));
        vnl::SetOn(lake, var_y, vnl::Sub(by, vnl::GetOn(lay, var_body_y)));
        vnl::SetOn(lake, var_body_x, bx);
        vnl::SetOn(lake, var_body_y, by);
        vnl::SetOn(lake, var_body_w, bodyW);
        vnl::SetOn(lake, var_body_h, bodyH);
        vnl::SetOn(lake, var_amount, amount);
        // amount and full start equal; lake_cut_row later takes their ratio as the filled part.
        vnl::SetOn(lake, var_full, amount);
        vnl::SetOn(lake, var_connected, vnl::Bool(false));
        vnl::SetOn(lake, var_flares, vnl::Local());
        vnl::SetOn(lake, var_flare_seq, 0);
        VNL_CALL(array_push, vnl::GetOn(chunk, var_lakes), lake);
    }
    return result;
}

// Tells whether a world point lies in the body rectangle of a lake of this chunk. It does not
// consult the pixel mask, so the rectangle's corners count as covered even where the picture has
// no water.
VNL_SCRIPT(world_lake_covers) {
    VNL_LINE(320);
    const vnl::Local x(VNL_ARG(1));
    const vnl::Local y(VNL_ARG(2));
    vnl::Local lakes = vnl::GetOn(VNL_ARG(0), var_lakes);
    const double count = vnl::Real(VNL_CALL(array_length, lakes));
    for (double n = 0; n < count; ++n) {
        vnl::Local l = vnl::Item(lakes, n);
        vnl::Local lx = vnl::GetOn(l, var_body_x);
        vnl::Local ly = vnl::GetOn(l, var_body_y);
        // The left and top edges belong to the body, the right and bottom ones do not: a body at
        // 100 that is 50 wide covers 100 up to, but not including, 150.
        if (vnl::GreaterEqual(x, lx) && vnl::Less(x, vnl::Add(lx, vnl::GetOn(l, var_body_w))) &&
            vnl::GreaterEqual(y, ly) && vnl::Less(y, vnl::Add(ly, vnl::GetOn(l, var_body_h)))) {
            VNL_RETURN(vnl::Bool(true));
        }
    }
    VNL_RETURN(vnl::Bool(false));
}

// Gives the mask row at which the remaining water begins, sinking from the top row as the lake
// empties.
VNL_SCRIPT(lake_cut_row) {
    VNL_LINE(330);
    const vnl::Local lake(VNL_ARG(0));
    const vnl::Local kind(VNL_ARG(1));
    // The divisor is at least 1, so a lake made with no water gives 0 instead of a division by
    // zero, and the clamp keeps an overfilled lake at its top row.
    vnl::Local fill = VNL_CALL(clamp, vnl::Div(vnl::GetOn(lake, var_amount), VNL_CALL(max, 1, vnl::GetOn(lake, var_full))),
                               0, 1);
    // Full gives top; empty gives bottom + 1, a row past the mask, so nothing of it is left. With
    // top 27 and bottom 169, half full gives 27 + 143 * 0.5 = 98.5, so row 98.
    VNL_RETURN(VNL_CALL(floor, VNL_CALL(lerp, vnl::GetOn(kind, var_top), vnl::Add(vnl::GetOn(kind, var_bottom), 1),
                                        vnl::Sub(1, fill))));
}

// --- food kinds ----------------------------------------------------------------
//
// Kind 0, 1 and 2 are drawn from sprite sheets 58, 57 and 56 (vertical strips
// of square cells) and are worth 1, 3 and 5 food. Kinds are clamped into range
// and truncated, for the sheet and the value alike.

namespace {

// A static array of a function, built by make on its first call.
template <class F>
vnl::Local StaticArray(CInstance* self, const QXCFunctionRef& row, const vnl::VariableRecord& var, const char* name,
                       F&& make) {
    // Works like CachedRow, but the caller names the static, since each table is kept under its
    // own variable.
    QXObjectBase* statics = vnl::Statics(row);
    if (vnl::FirstRun(statics, self, name)) vnl::Set(statics, var, vnl::Local());
    vnl::Local a = vnl::Get(statics, var);
    if (RValue_Kind(&a) == VALUE_UNDEFINED) {
        a = make();
        vnl::Set(statics, var, a);
    }
    return a;
}

// trunc(clamp(kind, 0, n - 1)) as an index.
vnl::Local ClampedKind(CInstance* self, CInstance* other, const vnl::Arg& kind, const vnl::Arg& n) {
    // With three entries, kind 7 becomes 2, -1 becomes 0 and 1.9 becomes 1, so the result can be
    // used as an index without another check.
    return VNL_CALL(int64, VNL_CALL(clamp, kind.Get(), 0, vnl::Sub(n, 1)));
}

}  // namespace

VNL_SCRIPT(world_food_sheets) {
    VNL_LINE(400);
    VNL_RETURN(StaticArray(self, row_world_food_sheets, var__sheets, "world_food_sheets",
                           [&] { return vnl::Array(self, SpriteRef(58), SpriteRef(57), SpriteRef(56)); }));
}

VNL_SCRIPT(world_food_kinds) {
    VNL_LINE(410);
    // The number of kinds follows from the sheet list. A sheet added there also needs an entry in
    // world_food_value, or the clamp there gives the new kind the last value in the list.
    VNL_RETURN(VNL_CALL(array_length, VNL_CALL_SCRIPT(world_food_sheets)));
}

VNL_SCRIPT(world_food_sprite) {
    VNL_LINE(420);
    vnl::Local sheets = VNL_CALL_SCRIPT(world_food_sheets);
    VNL_RETURN(vnl::Item(sheets, ClampedKind(self, other, VNL_ARG(0), VNL_CALL(array_length, sheets))));
}

VNL_SCRIPT(world_food_cells) {
    VNL_LINE(430);
    vnl::Local sprite = VNL_CALL_SCRIPT(world_food_sprite, VNL_ARG(0));
    // A sheet without width (a missing sprite, -1) holds one cell.
    const vnl::Local w = VNL_CALL(sprite_get_width, sprite);
    if (vnl::Real(w) <= 0) VNL_RETURN(1);
    // The cells are square, so height over width counts them: a strip 64 wide and 320 high has 5.
    // A strip lower than it is wide still counts as one cell, which keeps cells - 1 a valid index.
    VNL_RETURN(VNL_CALL(max, 1, vnl::IntDiv(VNL_CALL(sprite_get_height, sprite), w)));
}

VNL_SCRIPT(world_food_value) {
    VNL_LINE(440);
    vnl::Local values = StaticArray(self, row_world_food_value, var__values, "world_food_value",
                                    [&] { return vnl::Array(self, 1, 3, 5); });
    VNL_RETURN(vnl::Item(values, ClampedKind(self, other, VNL_ARG(0), VNL_CALL(array_length, values))));
}

// --- food painting ---------------------------------------------------------------

VNL_SCRIPT(world_paint_food) {
    VNL_LINE(500);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local layer(VNL_ARG(1));
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local chunkW = vnl::GetOn(w, var_chunk_w);
    vnl::Local tile = vnl::GetOn(w, var_tile);
    vnl::Local surfaceY = vnl::GetOn(w, var_surface_y);
    vnl::Local cx = vnl::GetOn(chunk, var_cx);
    vnl::Local key = VNL_CALL_SCRIPT(world_layer_key, cx, layer);
    vnl::Local x0 = vnl::Mul(cx, chunkW);
    vnl::Local dist = VNL_CALL(abs, vnl::Sub(vnl::Add(x0, vnl::Mul(chunkW, 0.5)), vnl::GetOn(w, var_start_x)));
    // Spacing grows in proportion to the distance from the start: 1 at the start, 2 at one rarity
    // distance, 3 at two. The divisor is at least 1 in case that tuning value is zero.
    vnl::Local rarity = vnl::Add(1, vnl::Div(dist, VNL_CALL(max, 1, Wld(self, other, str_food_distance_rarity_px))));
    vnl::Local gap = vnl::Mul(VNL_CALL(lerp, Wld(self, other, str_food_spawn_near_min_px),
                                       Wld(self, other, str_food_spawn_near_max_px),
                                       VNL_CALL_SCRIPT(world_hash01, key, 0, 31)),
                              rarity);
    // With a chunk 1024 wide, a drawn spacing of 200 and rarity 2, the gap is 400 and 2.56 rounds
    // to 3 pieces. Far enough out this reaches 0; the multipliers below work on base, so they add
    // nothing there.
    vnl::Local count = VNL_CALL(round, vnl::Div(chunkW, VNL_CALL(max, 1, gap)));
    vnl::Local top = VNL_CALL_SCRIPT(world_layer_top, layer);
    vnl::Local bottom = VNL_CALL_SCRIPT(world_layer_bottom, layer);
    // base, dense and count split the piece numbers into three ranges: those below base may lie
    // anywhere in the layer, those up to dense only in dense soil or deeper, and the rest only in
    // deep soil.
    vnl::Local base = count;
    vnl::Local denseY = vnl::Add(surfaceY, vnl::Mul(VNL_CALL_SCRIPT(world_dense_row), tile));
    vnl::Local deepY = VNL_CALL_SCRIPT(world_deep_y);
    vnl::Local dense = count;
    VNL_LINE(501);
    // With base 3 and multipliers 2 and 4 in a layer that reaches deep soil, dense is 6 and count
    // is 12. A layer that ends above the dense boundary keeps dense and count at base.
    if (vnl::Greater(bottom, denseY)) {
        dense = VNL_CALL(round, vnl::Mul(base, VNL_CALL(max, 1, Wld(self, other, str_dense_food_multiplier))));
        count = dense;
    }
    if (vnl::Greater(bottom, deepY)) {
        // The larger count wins, so a deep multiplier below the dense one does not take pieces
        // away from the dense soil.
        count = VNL_CALL(max, count,
                         VNL_CALL(round, vnl::Mul(base, VNL_CALL(max, 1, Wld(self, other, str_deep_food_multiplier)))));
    }
    vnl::Local kinds = VNL_CALL_SCRIPT(world_food_kinds);
    // The margin of 8 pixels keeps clumped pieces within this chunk; a piece beyond its edge would
    // fall in a column for which world_chunk_get answers -1.
    vnl::Local xMin = vnl::Add(x0, 8);
    vnl::Local xMax = vnl::Sub(vnl::Add(x0, chunkW), 8);
    for (vnl::Local i = 0; vnl::Less(i, count); vnl::Inc(i)) {
        VNL_LINE(502);
        vnl::Local fx = vnl::Add(x0, vnl::Mul(VNL_CALL_SCRIPT(world_hash01, key, i, 32), chunkW));
        vnl::Local fy = VNL_CALL(lerp, top, bottom, VNL_CALL_SCRIPT(world_hash01, key, i, 33));
        // Extra pieces are spread over the whole layer like the others and thrown away above their
        // boundary. That raises the density below the boundary by the multiplier while the soil
        // above keeps the base density.
        if (vnl::GreaterEqual(i, base) && vnl::Less(fy, denseY)) continue;
        if (vnl::GreaterEqual(i, dense) && vnl::Less(fy, deepY)) continue;
        const bool deep = vnl::GreaterEqual(fy, deepY);
        vnl::Local chance = Wld(self, other, deep ? str_deep_food_clump_chance : str_food_clump_chance);
        vnl::Local maxExtra = Wld(self, other, deep ? str_deep_food_clump_max_extra : str_food_clump_max_extra);
        vnl::Local spread =
            vnl::Mul(tile, deep ? Wld(self, other, str_deep_food_clump_spread_tiles) : vnl::Local(3));
        vnl::Local extra = 0;
        if (vnl::Less(VNL_CALL_SCRIPT(world_hash01, key, i, 34), chance)) {
            // With a maximum of 4 this adds 1 to 4 pieces. The cap of 15 is tied to the numbering
            // below, which leaves 16 numbers to a clump.
            extra = VNL_CALL(min, 15,
                             vnl::Add(1, VNL_CALL(floor, vnl::Mul(VNL_CALL_SCRIPT(world_hash01, key, i, 35), maxExtra))));
        }
        for (vnl::Local j = 0; vnl::LessEqual(j, extra); vnl::Inc(j)) {
            VNL_LINE(503);
            // A number of its own for each piece of the layer: clump 2 uses 32 to 47 and clump 3
            // starts at 48, so no two pieces share their offset, kind or cell draws. Raising the
            // cap on extra means raising this 16 too.
            vnl::Local n = vnl::Add(vnl::Mul(i, 16), j);
            vnl::Local px = fx;
            vnl::Local py = fy;
            // Piece 0 stays at the clump's centre. The others shift by up to half the spread
            // either way: with tiles of 32 and a spread of 3 tiles, from -48 to just under +48
            // pixels.
            if (vnl::Greater(j, 0)) {
                vnl::AddTo(px, vnl::Mul(vnl::Sub(VNL_CALL_SCRIPT(world_hash01, key, n, 36), 0.5), spread));
                vnl::AddTo(py, vnl::Mul(vnl::Sub(VNL_CALL_SCRIPT(world_hash01, key, n, 37), 0.5), spread));
            }
            px = VNL_CALL(clamp, px, xMin, xMax);
            py = VNL_CALL(clamp, py, top, bottom);
            vnl::Local col = VNL_CALL(floor, vnl::Div(px, tile));
            vnl::Local row = VNL_CALL(floor, vnl::Div(vnl::Sub(py, surfaceY), tile));
            // The cell must be 0. This cheap lookup stands before the cave, lake and stone tests,
            // and it also drops a piece whose row the chunk has not generated.
            if (vnl::NotEqual(VNL_CALL_SCRIPT(world_chunk_get, chunk, col, row), 0)) continue;
            if (vnl::Truth(VNL_CALL_SCRIPT(world_cave_hits, px, py, px, py, vnl::Local()))) continue;
            if (vnl::Truth(VNL_CALL_SCRIPT(world_lake_covers, chunk, px, py))) continue;
            if (vnl::Truth(vnl::CallScript(self, other, scr_stones::vnl_Script_world_stone_covers, chunk, px, py))) {
                continue;
            }
            // Each kind gets an equal share of the draw: with three kinds, 0.7 * 3 = 2.1 gives
            // kind 2. The min keeps the index valid even if a draw of 1 were ever to come in.
            vnl::Local kind = VNL_CALL(min, vnl::Sub(kinds, 1),
                                       VNL_CALL(floor, vnl::Mul(VNL_CALL_SCRIPT(world_hash01, key, n, 38), kinds)));
            vnl::Local cells = VNL_CALL_SCRIPT(world_food_cells, kind);
            vnl::Local cell = VNL_CALL(min, vnl::Sub(cells, 1),
                                       VNL_CALL(floor, vnl::Mul(VNL_CALL_SCRIPT(world_hash01, key, n, 39), cells)));
            vnl::Local item = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope root(item);
            vnl::SetOn(item, var_x, px);
            vnl::SetOn(item, var_y, py);
            vnl::SetOn(item, var_kind, kind);
            vnl::SetOn(item, var_cell, cell);
            vnl::SetOn(item, var_collected, vnl::Bool(false));
            VNL_CALL(array_push, vnl::GetOn(chunk, var_foods), item);
        }
    }
    return result;
}

// Puts the unit back to its state before first use, so a test can change the tuning and have the
// cached rows and tables computed again.
void ResetForTests() {
    draw::SetSoilCellsSplitForTests(true);
    draw::SetSoilLayerKeptForTests(true);
    draw::ForgetSoilLayerForTests();
    for (const QXCFunctionRef* row : {&row_world_dense_row, &row_world_deep_row, &row_world_ocean_row}) {
        QXObjectBase* statics = vnl::Statics(*row);
        // Statics that do not exist or do not carry this flag are passed over; the others go back
        // to undefined, the value CachedRow takes as not computed.
        if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) {
            vnl::Set(statics, var__row, vnl::Local());
        }
    }
    // Pairs a function with the static it caches under, since these three, unlike the boundary
    // rows, each use a different variable.
    struct Static {
        const QXCFunctionRef* row;
        const vnl::VariableRecord* var;
    };
    for (const Static& st : {Static{&row_lake_layout, &var__layout}, Static{&row_world_food_sheets, &var__sheets},
                             Static{&row_world_food_value, &var__values}}) {
        QXObjectBase* statics = vnl::Statics(*st.row);
        if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) {
            vnl::Set(statics, *st.var, vnl::Local());
        }
    }
    // lakes_ready answers false for an undefined value, so the next lakes_init builds the masks
    // again.
    vnl::SetGlobal(var_lake_kinds, vnl::Local());
    ResetCavesForTests();
    scr_stones::ResetStoneCoversCallsForTests();
    scr_stones::painting::ResetMazesForTests();
    SetCallSpyForTests(nullptr);
}

// The unit's script table, which also takes in scripts from the flares, draw and bindings
// namespaces. SCR_WORLD_CAPTURE_ROWS is followed by no comma here, so it has to bring its own or
// expand to nothing.
VNL_SCRIPT_ROWS(scr_world,
                ::vnl::GlobalScriptRow("vnl_GlobalScript_scr_world", bindings::vnl_GlobalScript_scr_world,
                                       &bindings::row_scr_world),
                VNL_ROW_SCRIPT(world_init),
                VNL_ROW_SCRIPT(world_start_guarantee),
                VNL_ROW_SCRIPT(world_start_food_quota),
                VNL_ROW_SCRIPT(world_start_ring),
                VNL_ROW_SCRIPT(world_start_on_screen),
                VNL_ROW_SCRIPT(world_start_angle),
                VNL_ROW_SCRIPT(world_rect_distance),
                VNL_ROW_SCRIPT(world_hash01),
                VNL_ROW_SCRIPT(world_chunk_key),
                VNL_ROW_SCRIPT(world_chunk_set),
                VNL_ROW_SCRIPT(world_chunk_get),
                VNL_ROW_SCRIPT(world_layer_top),
                VNL_ROW_SCRIPT(world_layer_bottom),
                VNL_ROW_SCRIPT(world_layer_key),
                VNL_ROW_SCRIPT(world_soil_band),
                VNL_ROW_SCRIPT(world_seam_row_at_screens),
                VNL_ROW_SCRIPT(world_dense_row),
                VNL_ROW_SCRIPT(world_deep_row),
                VNL_ROW_SCRIPT(world_ocean_row),
                VNL_ROW_SCRIPT(world_soil_tier),
                VNL_ROW_SCRIPT(world_dense_y),
                VNL_ROW_SCRIPT(world_deep_y),
                VNL_ROW_SCRIPT(world_ocean_y),
                VNL_ROW_SCRIPT(world_is_ocean_at),
                VNL_ROW_SCRIPT(lake_layout),
                VNL_ROW_SCRIPT(lakes_ready),
                VNL_ROW_SCRIPT(lakes_init),
                VNL_ROW_SCRIPT(lake_solid_at),
                VNL_ROW_SCRIPT(lake_pick_kind),
                VNL_ROW_SCRIPT(lake_amount),
                VNL_ROW_SCRIPT(world_paint_lakes),
                VNL_ROW_SCRIPT(world_lake_covers),
                VNL_ROW_SCRIPT(lake_cut_row),
                VNL_ROW_SCRIPT(world_food_sheets),
                VNL_ROW_SCRIPT(world_food_kinds),
                VNL_ROW_SCRIPT(world_food_sprite),
                VNL_ROW_SCRIPT(world_food_cells),
                VNL_ROW_SCRIPT(world_food_value),
                VNL_ROW_SCRIPT(world_paint_food),
                ::vnl::ScriptRow<true, true>("vnl_Script_LakeFlare", flares::vnl_Script_LakeFlare, &flares::row_LakeFlare),
                ::vnl::ScriptRow<false, false>("vnl_Script_lake_flare_count", flares::vnl_Script_lake_flare_count,
                                               &flares::row_lake_flare_count),
                ::vnl::ScriptRow<false, false>("vnl_Script_lake_flare_life_ms", flares::vnl_Script_lake_flare_life_ms,
                                               &flares::row_lake_flare_life_ms),
                ::vnl::ScriptRow<false, false>("vnl_Script_lake_flare_alpha", flares::vnl_Script_lake_flare_alpha,
                                               &flares::row_lake_flare_alpha),
                ::vnl::ScriptRow<false, false>("vnl_Script_lake_flare_spot", flares::vnl_Script_lake_flare_spot,
                                               &flares::row_lake_flare_spot),
                ::vnl::ScriptRow<false, false>("vnl_Script_lake_init_flares", flares::vnl_Script_lake_init_flares,
                                               &flares::row_lake_init_flares),
                SCR_WORLD_CHUNK_ROWS,
                SCR_WORLD_CAPTURE_ROWS
                SCR_WORLD_CAVE_ROWS,
                ::vnl::ScriptRow<false, false>("vnl_Script_world_draw", draw::vnl_Script_world_draw, &draw::row_world_draw),
                ::vnl::ScriptRow<false, false>("vnl_Script_world_soil_sprite", draw::vnl_Script_world_soil_sprite, &draw::row_world_soil_sprite),
                ::vnl::ScriptRow<false, false>("vnl_Script_world_dirt_sprite", draw::vnl_Script_world_dirt_sprite, &draw::row_world_dirt_sprite),
                ::vnl::ScriptRow<false, false>("vnl_Script_world_soil_edge_sprite", draw::vnl_Script_world_soil_edge_sprite, &draw::row_world_soil_edge_sprite),
                SCR_WORLD_DETAIL_ROWS);

}  // namespace scr_world
