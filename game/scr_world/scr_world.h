// scr_world: what the other units of the game call directly.
#pragma once

#include <array>
#include <vector>

#include "game/scr_world/scr_world_caves.h"
#include "runner/Script/CompiledGame.h"

namespace scr_world {
// world_init(start_x): global.world, the world record of a new game, and an
// empty global.stones_moving.
VNL_DECLARE_SCRIPT(world_init);
// world_start_guarantee(): a lake and food within reach of the start, added
// where generation left none; world_start_food_quota(): the start screen's
// food trimmed and filled to its seeded target, its five neighbours filled.
VNL_DECLARE_SCRIPT(world_start_guarantee);
VNL_DECLARE_SCRIPT(world_start_food_quota);
// world_start_ring(): a new record of the start point, the band of start
// resources and the inset start screen.
VNL_DECLARE_SCRIPT(world_start_ring);
// world_start_on_screen(ring, x1, y1, x2, y2): the rectangle lies inside the
// ring's start screen (edges included).
VNL_DECLARE_SCRIPT(world_start_on_screen);
// world_start_angle(i, variant): a hashed direction 8 to 58 degrees below the
// horizontal.
VNL_DECLARE_SCRIPT(world_start_angle);
// world_rect_distance(px, py, x1, y1, x2, y2): the point's distance to the
// rectangle, 0 inside it.
VNL_DECLARE_SCRIPT(world_rect_distance);
// world_hash01(a, b, c): the seeded hash, one of k / 65536.
VNL_DECLARE_SCRIPT(world_hash01);
// world_chunk_key(cx): "c" and the chunk index.
VNL_DECLARE_SCRIPT(world_chunk_key);
// world_chunk_set(chunk, col, row, value, amount) and world_chunk_get(chunk,
// col, row): a tile of the chunk's columns and generated rows (-1 outside).
VNL_DECLARE_SCRIPT(world_chunk_set);
VNL_DECLARE_SCRIPT(world_chunk_get);
// world_layer_top(k), world_layer_bottom(k): the pixel span of layer k;
// world_layer_key(cx, k): its hash key.
VNL_DECLARE_SCRIPT(world_layer_top);
VNL_DECLARE_SCRIPT(world_layer_bottom);
VNL_DECLARE_SCRIPT(world_layer_key);

// The soil strata: world_soil_band(row), world_seam_row_at_screens(screens),
// the boundary rows (each computed once per run) world_dense_row(),
// world_deep_row(), world_ocean_row(), world_soil_tier(row) (0 plain, 1 dense,
// 2 deep), their top edges world_dense_y(), world_deep_y(), world_ocean_y()
// and world_is_ocean_at(y).
VNL_DECLARE_SCRIPT(world_soil_band);
VNL_DECLARE_SCRIPT(world_seam_row_at_screens);
VNL_DECLARE_SCRIPT(world_dense_row);
VNL_DECLARE_SCRIPT(world_deep_row);
VNL_DECLARE_SCRIPT(world_ocean_row);
VNL_DECLARE_SCRIPT(world_soil_tier);
VNL_DECLARE_SCRIPT(world_dense_y);
VNL_DECLARE_SCRIPT(world_deep_y);
VNL_DECLARE_SCRIPT(world_ocean_y);
VNL_DECLARE_SCRIPT(world_is_ocean_at);

// Lakes: lake_layout() (the three layouts, one array for the run),
// lakes_ready(), lakes_init() (global.lake_kinds, once), lake_solid_at(kind,
// lx, ly), lake_pick_kind(t, r) and lake_amount(kind).
VNL_DECLARE_SCRIPT(lake_layout);
VNL_DECLARE_SCRIPT(lakes_ready);
VNL_DECLARE_SCRIPT(lakes_init);
VNL_DECLARE_SCRIPT(lake_solid_at);
VNL_DECLARE_SCRIPT(lake_pick_kind);
VNL_DECLARE_SCRIPT(lake_amount);
// The three lake masks read from w x h pixels in the buffer buf (4 bytes a
// pixel, alpha fourth), as lakes_init builds them from the drawn sheet; with
// buf undefined every kind takes its body rectangle.
vnl::Local LakeKindsFrom(CInstance* self, CInstance* other, const vnl::Arg& buf, double w, double h);

// world_paint_lakes(chunk, layer): the lakes of one generation layer, appended
// to chunk.lakes; world_lake_covers(chunk, x, y): the point lies in a lake's
// water body; lake_cut_row(lake, kind): the picture row of the water line.
VNL_DECLARE_SCRIPT(world_paint_lakes);
VNL_DECLARE_SCRIPT(world_lake_covers);
VNL_DECLARE_SCRIPT(lake_cut_row);

// Food kinds: world_food_sheets() (one array for the run), world_food_kinds(),
// world_food_sprite(kind), world_food_cells(kind), world_food_value(kind);
// world_paint_food(chunk, layer): the salt of one generation layer, appended
// to chunk.foods.
VNL_DECLARE_SCRIPT(world_food_sheets);
VNL_DECLARE_SCRIPT(world_food_kinds);
VNL_DECLARE_SCRIPT(world_food_sprite);
VNL_DECLARE_SCRIPT(world_food_cells);
VNL_DECLARE_SCRIPT(world_food_value);
VNL_DECLARE_SCRIPT(world_paint_food);

// Lake flares (scr_world_flares.cpp): new LakeFlare(born), lake_flare_count(kind),
// lake_flare_life_ms(), lake_flare_alpha(age), lake_flare_spot(lake, kind,
// skip, water_row) and lake_init_flares(lake, kind, water_row).
namespace flares {
extern QXCFunctionRef row_LakeFlare;
extern QXCFunctionRef row_lake_flare_count;
extern QXCFunctionRef row_lake_flare_life_ms;
extern QXCFunctionRef row_lake_flare_alpha;
extern QXCFunctionRef row_lake_flare_spot;
extern QXCFunctionRef row_lake_init_flares;
VNL_DECLARE_SCRIPT(LakeFlare);
VNL_DECLARE_SCRIPT(lake_flare_count);
VNL_DECLARE_SCRIPT(lake_flare_life_ms);
VNL_DECLARE_SCRIPT(lake_flare_alpha);
VNL_DECLARE_SCRIPT(lake_flare_spot);
VNL_DECLARE_SCRIPT(lake_init_flares);
}  // namespace flares
using flares::vnl_Script_lake_flare_count;
using flares::vnl_Script_lake_flare_life_ms;
using flares::vnl_Script_lake_flare_alpha;
using flares::vnl_Script_lake_flare_spot;
using flares::vnl_Script_lake_init_flares;
// For tests only (no script reaches it): the sprite lake_flare_spot takes
// its frames from (a negative index gives back the flare sprite, 155).
void SetFlareSpriteForTests(int sprite);
// The world script's global code (scr_world_bindings.cpp).
namespace bindings {
extern QXCFunctionRef row_scr_world;
RValue& vnl_GlobalScript_scr_world(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args);
}  // namespace bindings

// For tests only (no script reaches it): forgets the run-long statics of the
// world functions (the cached strata rows, the lake layouts, the food arrays), global.lake_kinds
// and the test switches of the caves and stones, so tests pass in any order.
void ResetForTests();

// The hash itself, for a given seed.
double WorldHash01(double a, double b, double c, double seed);

extern const vnl::Unit kUnit;
}  // namespace scr_world
