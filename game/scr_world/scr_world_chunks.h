// scr_world's chunk pipeline and what stands on it: generation on demand
// (scr_world_chunks.cpp), the tile and water queries (same file), harvesting
// and the water economy (scr_world_water.cpp) and the start area
// (scr_world_start.cpp). Their rows stand in scr_world's list (scr_world.cpp)
// through SCR_WORLD_CHUNK_ROWS.
#pragma once

#include <functional>

#include "runner/Script/CompiledGame.h"

namespace scr_world {

// For tests only: a spy that sees, by name, every call the world code below
// makes to a painter, a clearing, a function of another part (caves, bones,
// stones, obstacles, mazes) or a progression hook, before the call is made.
// It returns true when it answered the call itself (its result in result),
// false to let the real function run. An empty function removes it.
using CallSpy = std::function<bool(const char* name, int32_t argc, RValue** args, RValue& result)>;
void SetCallSpyForTests(CallSpy spy);

namespace detail {
const CallSpy& Spy();
}

// fn(args...) unless the test spy answers the call named name.
template <class... A>
vnl::Local SpiedCall(CInstance* self, CInstance* other, const char* name, CompiledScriptFn fn, A&&... a) {
    const vnl::Arg slots[] = {vnl::Arg(std::forward<A>(a))...};
    RValue* p[sizeof...(A)];
    for (std::size_t i = 0; i < sizeof...(A); ++i) p[i] = slots[i].Get();
    vnl::Local r;
    const CallSpy& spy = detail::Spy();
    if (spy && spy(name, int32_t(sizeof...(A)), p, r)) return r;
    fn(self, other, r, int32_t(sizeof...(A)), p);
    return r;
}

namespace chunks {
extern QXCFunctionRef row_world_get_chunk;
extern QXCFunctionRef row_world_generate_chunk;
extern QXCFunctionRef row_world_chunk_reach;
extern QXCFunctionRef row_world_paint_layer;
extern QXCFunctionRef row_world_paint_layer_content;
extern QXCFunctionRef row_world_clear_ocean;
extern QXCFunctionRef row_world_start_clear;
extern QXCFunctionRef row_world_locate;
extern QXCFunctionRef row_world_tile_at;
extern QXCFunctionRef row_world_water_at;
extern QXCFunctionRef row_world_water_shown_at;
extern QXCFunctionRef row_world_is_passable;
extern QXCFunctionRef row_world_is_deep_soil;
extern QXCFunctionRef row_world_soil_water_factor;
extern QXCFunctionRef row_world_travel_cost;
// world_get_chunk(cx): the chunk, made with its first layer on first use.
VNL_DECLARE_SCRIPT(world_get_chunk);
VNL_DECLARE_SCRIPT(world_generate_chunk);
// world_chunk_reach(chunk, row): whole layers down to the row.
VNL_DECLARE_SCRIPT(world_chunk_reach);
VNL_DECLARE_SCRIPT(world_paint_layer);
VNL_DECLARE_SCRIPT(world_paint_layer_content);
// world_clear_ocean(chunk, ocean_y), world_start_clear(chunk).
VNL_DECLARE_SCRIPT(world_clear_ocean);
VNL_DECLARE_SCRIPT(world_start_clear);
// world_locate(x, y) -> {cx, row, idx}; world_tile_at(x, y) -> tile code.
VNL_DECLARE_SCRIPT(world_locate);
VNL_DECLARE_SCRIPT(world_tile_at);
VNL_DECLARE_SCRIPT(world_water_at);
VNL_DECLARE_SCRIPT(world_water_shown_at);
VNL_DECLARE_SCRIPT(world_is_passable);
VNL_DECLARE_SCRIPT(world_is_deep_soil);
VNL_DECLARE_SCRIPT(world_soil_water_factor);
// world_travel_cost(x, y, bonus).
VNL_DECLARE_SCRIPT(world_travel_cost);

// While a TileQueryScope lives, the world_tile_at calls of one check (a
// point and its four neighbours, a walk's step) read the world record's
// numbers and the ocean and dense rows once, and look a chunk up once for
// each chunk column met in a row; the answers are those of separate calls.
// A scope opened inside another one adds nothing.
class TileQueryScope {
public:
    TileQueryScope();
    ~TileQueryScope();
    TileQueryScope(const TileQueryScope&) = delete;
    TileQueryScope& operator=(const TileQueryScope&) = delete;

private:
    bool m_owner;
};
// The cave list an open scope's cave tests share: the first one reads it
// from world_cave_rects, the later ones take it while the caves have not
// changed (caves::CaveListChanges() as it was then). Null outside a scope.
struct SharedCaveList {
    bool known = false;
    uint64_t changes = 0;
    vnl::Local list;
};
SharedCaveList* SharedCaves();
}  // namespace chunks

namespace water {
extern QXCFunctionRef row_world_collect_food_at;
extern QXCFunctionRef row_world_connect_lake_at;
extern QXCFunctionRef row_world_connect_water_at;
extern QXCFunctionRef row_water_source_amount;
extern QXCFunctionRef row_water_source_take;
extern QXCFunctionRef row_water_total;
extern QXCFunctionRef row_water_spend;
extern QXCFunctionRef row_water_shown;
extern QXCFunctionRef row_water_counter_step;
// world_collect_food_at(x, y, radius) -> the food value collected.
VNL_DECLARE_SCRIPT(world_collect_food_at);
// world_connect_lake_at(x, y), world_connect_water_at(x, y) -> newly connected.
VNL_DECLARE_SCRIPT(world_connect_lake_at);
VNL_DECLARE_SCRIPT(world_connect_water_at);
// water_source_amount(src), water_source_take(src, want), water_total(),
// water_spend(amount), water_shown(), water_counter_step().
VNL_DECLARE_SCRIPT(water_source_amount);
VNL_DECLARE_SCRIPT(water_source_take);
VNL_DECLARE_SCRIPT(water_total);
VNL_DECLARE_SCRIPT(water_spend);
VNL_DECLARE_SCRIPT(water_shown);
VNL_DECLARE_SCRIPT(water_counter_step);
}  // namespace water

namespace start {
extern QXCFunctionRef row_world_food_value_in;
extern QXCFunctionRef row_world_food_fill;
extern QXCFunctionRef row_world_food_spot_ok;
extern QXCFunctionRef row_world_start_add_lake;
extern QXCFunctionRef row_world_start_add_food;
// world_food_value_in(x0, y0, x1, y1); world_food_fill(x0, y0, x1, y1,
// min_value, max_value, variant); world_food_spot_ok(x, y, x0, y0, x1, y1, ring).
VNL_DECLARE_SCRIPT(world_food_value_in);
VNL_DECLARE_SCRIPT(world_food_fill);
VNL_DECLARE_SCRIPT(world_food_spot_ok);
// world_start_add_lake(ring), world_start_add_food(ring) -> something added.
VNL_DECLARE_SCRIPT(world_start_add_lake);
VNL_DECLARE_SCRIPT(world_start_add_food);
// The bodies of world_start_guarantee() and world_start_food_quota().
void StartGuarantee(CInstance* self, CInstance* other);
void StartFoodQuota(CInstance* self, CInstance* other);
}  // namespace start


// The pipeline, water and start functions under the unit's own names.
using water::vnl_Script_water_counter_step;
using water::vnl_Script_water_shown;
using water::vnl_Script_water_source_amount;
using water::vnl_Script_water_source_take;
using water::vnl_Script_water_spend;
using water::vnl_Script_water_total;
using chunks::vnl_Script_world_chunk_reach;
using chunks::vnl_Script_world_clear_ocean;
using water::vnl_Script_world_collect_food_at;
using water::vnl_Script_world_connect_lake_at;
using water::vnl_Script_world_connect_water_at;
using start::vnl_Script_world_food_fill;
using start::vnl_Script_world_food_spot_ok;
using start::vnl_Script_world_food_value_in;
using chunks::vnl_Script_world_generate_chunk;
using chunks::vnl_Script_world_get_chunk;
using chunks::vnl_Script_world_is_deep_soil;
using chunks::vnl_Script_world_is_passable;
using chunks::vnl_Script_world_locate;
using chunks::vnl_Script_world_paint_layer;
using chunks::vnl_Script_world_paint_layer_content;
using chunks::vnl_Script_world_soil_water_factor;
using start::vnl_Script_world_start_add_food;
using start::vnl_Script_world_start_add_lake;
using chunks::vnl_Script_world_start_clear;
using chunks::vnl_Script_world_tile_at;
using chunks::vnl_Script_world_travel_cost;
using chunks::vnl_Script_world_water_at;
using chunks::vnl_Script_world_water_shown_at;

}  // namespace scr_world

#define SCR_WORLD_ROW_(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ::scr_world::ns::vnl_Script_##name, &::scr_world::ns::row_##name)
#define SCR_WORLD_CHUNK_ROWS                                                                              \
    SCR_WORLD_ROW_(chunks, world_get_chunk), SCR_WORLD_ROW_(chunks, world_generate_chunk),                \
        SCR_WORLD_ROW_(chunks, world_chunk_reach), SCR_WORLD_ROW_(chunks, world_paint_layer),             \
        SCR_WORLD_ROW_(chunks, world_paint_layer_content), SCR_WORLD_ROW_(chunks, world_clear_ocean),     \
        SCR_WORLD_ROW_(chunks, world_start_clear), SCR_WORLD_ROW_(chunks, world_locate),                  \
        SCR_WORLD_ROW_(chunks, world_tile_at), SCR_WORLD_ROW_(chunks, world_water_at),                    \
        SCR_WORLD_ROW_(chunks, world_water_shown_at), SCR_WORLD_ROW_(chunks, world_is_passable),          \
        SCR_WORLD_ROW_(chunks, world_is_deep_soil), SCR_WORLD_ROW_(chunks, world_soil_water_factor),      \
        SCR_WORLD_ROW_(chunks, world_travel_cost), SCR_WORLD_ROW_(water, world_collect_food_at),          \
        SCR_WORLD_ROW_(water, world_connect_lake_at), SCR_WORLD_ROW_(water, world_connect_water_at),      \
        SCR_WORLD_ROW_(water, water_source_amount), SCR_WORLD_ROW_(water, water_source_take),             \
        SCR_WORLD_ROW_(water, water_total), SCR_WORLD_ROW_(water, water_spend),                           \
        SCR_WORLD_ROW_(water, water_shown), SCR_WORLD_ROW_(water, water_counter_step),                    \
        SCR_WORLD_ROW_(start, world_food_value_in), SCR_WORLD_ROW_(start, world_food_fill),               \
        SCR_WORLD_ROW_(start, world_food_spot_ok), SCR_WORLD_ROW_(start, world_start_add_lake),           \
        SCR_WORLD_ROW_(start, world_start_add_food)
