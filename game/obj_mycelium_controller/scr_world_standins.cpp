// STAND-INS (chunk generation and caves issues): the world queries of the
// mycelium controller over the chunks already in world.chunks, without
// generation, stone cells or caves. Drop this file when the real ones merge.
#include "game/obj_mycelium_controller/scr_world_standins.h"

#include <cmath>
#include <utility>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_world/scr_world.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace myc_standins {
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(floor, "floor");
VNL_BUILTIN(clamp, "clamp");
VNL_VAR(world);
VNL_VAR(surface_y);
VNL_VAR(tile);
VNL_VAR(cols);
VNL_VAR(chunk_w);
VNL_VAR(rows);
VNL_VAR(bottom_y);
VNL_VAR(chunks);
VNL_VAR(tiles);
VNL_VAR(lakes);
VNL_VAR(lake);
VNL_VAR(kind);
VNL_VAR(amount);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(cx);
VNL_VAR(idx);
VNL_VAR(lake_kinds);
VNL_VAR(water_infinite);
VNL_VAR(water_free);
VNL_VAR(water_sources);
VNL_STRING(stone_passable, "stone_passable");
VNL_STRING(hardsoil_water_multiplier, "hardsoil_water_multiplier");
VNL_STRING(deepsoil_water_multiplier, "deepsoil_water_multiplier");
VNL_STRING(hardsoil_speed_multiplier, "hardsoil_speed_multiplier");
VNL_STRING(deepsoil_speed_multiplier, "deepsoil_speed_multiplier");

// The list is a function-local static, so it is built on first use and one list serves the whole
// process; a test's rectangles stay in force until the setter replaces them.
std::vector<std::array<double, 4>>& SolidRects() {
    static std::vector<std::array<double, 4>> rects;
    return rects;
}

double Field(const vnl::Arg& s, const vnl::VariableRecord& v) { return vnl::Real(vnl::GetOn(s, v)); }

// The chunk of index cx when world.chunks holds it, else undefined.
vnl::Local Chunk(CInstance* self, CInstance* other, double cx) {
    // Only a lookup, nothing is created here. Callers test the result for VALUE_OBJECT before
    // reading any field of it.
    const vnl::Local key = vnl::CallScript(self, other, vnl_Script_world_chunk_key, cx);
    return VNL_CALL(variable_struct_get, vnl::GetOn(vnl::GetGlobal(var_world), var_chunks), key);
}

// The tile row of y below the surface line.
double RowOf(double y) {
    // Floor, not truncation, keeps points above the surface negative: with surface_y 100 and tile
    // 8, y 99 gives row -1 and y 117 gives row 2.
    const vnl::Local w = vnl::GetGlobal(var_world);
    return std::floor((y - Field(w, var_surface_y)) / Field(w, var_tile));
}

vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}

// Looks at depth only. The queries below first make sure that the tile is hard soil (1), then ask
// this to choose between the deep and the hard value.
bool DeepRow(CInstance* self, CInstance* other, double y) {
    return vnl::GreaterEqual(RowOf(y), vnl::CallScript(self, other, vnl_Script_world_deep_row));
}
}  // namespace myc_standins

void SetSolidCaveRectsForTests(std::vector<std::array<double, 4>> rects) { myc_standins::SolidRects() = std::move(rects); }

// The edges are half-open, so a point on the border of two touching rectangles belongs to just one
// of them. NaN fails the comparisons and gives false.
VNL_SCRIPT(world_cave_solid_any) {
    using namespace myc_standins;
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    for (const auto& r : SolidRects())
        if (r[0] <= x && x < r[2] && r[1] <= y && y < r[3]) VNL_RETURN(true);
    VNL_RETURN(false);
}

// The order of the checks decides which answer wins: surface and bottom first, then the ocean,
// then solid cave rectangles, and only then the tile stored in the chunk. The passability, soil
// and travel queries below all build on this result, so a change here reaches them too.
VNL_SCRIPT(world_tile_at) {
    using namespace myc_standins;
    VNL_LINE(1);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    // NaN would pass both plain row checks below and end up in the tile index, so it is answered
    // as stone at once.
    if (std::isnan(x) || std::isnan(y)) VNL_RETURN(2);
    const vnl::Local w = vnl::GetGlobal(var_world);
    if (vnl::Less(y, vnl::GetOn(w, var_surface_y))) VNL_RETURN(-1);
    if (vnl::GreaterEqual(y, vnl::GetOn(w, var_bottom_y))) VNL_RETURN(2);
    const double tile = Field(w, var_tile), cols = Field(w, var_cols);
    const double row = RowOf(y);
    // This check and the next keep row within 0 to rows - 1, which the index computed below relies
    // on.
    if (row < 0) VNL_RETURN(-1);
    if (row >= Field(w, var_rows)) VNL_RETURN(2);
    if (vnl::GreaterEqual(row, VNL_CALL_SCRIPT(world_ocean_row))) VNL_RETURN(3);
    if (vnl::Truth(VNL_CALL_SCRIPT(world_cave_solid_any, x, y))) VNL_RETURN(2);
    // Flooring twice makes negative x work: with tile 8 and cols 16, x -1 gives col -1 and chunk
    // -1, and the column inside the chunk is -1 + 16 = 15. In row 2 the index is then 2 * 16 + 15
    // = 47, as tiles are stored row by row.
    const double col = std::floor(x / tile);
    const double cx = std::floor(col / cols);
    const double idx = row * cols + (col - cx * cols);
    const vnl::Local chunk = Chunk(self, other, cx);
    // Stays 0 when the chunk is absent or its tile array is too short to hold idx.
    double t = 0;
    if (RValue_Kind(&chunk) == VALUE_OBJECT) {
        const vnl::Local tiles = vnl::GetOn(chunk, var_tiles);
        const vnl::Local n = VNL_CALL(array_length, tiles);
        if (idx < vnl::Real(n)) t = vnl::Real(vnl::Item(tiles, idx));
    }
    // From the dense row down soft soil counts as hard, and that includes the 0 left by an absent
    // chunk. Stone and other stored values pass through unchanged.
    if (t == 0 && vnl::GreaterEqual(row, VNL_CALL_SCRIPT(world_dense_row))) VNL_RETURN(1);
    VNL_RETURN(t);
}

VNL_SCRIPT(world_water_shown_at) {
    using namespace myc_standins;
    VNL_LINE(20);
    const double x = vnl::Real(VNL_ARG(0)), y = vnl::Real(VNL_ARG(1));
    if (std::isnan(x) || std::isnan(y)) VNL_RETURN(false);
    const vnl::Local w = vnl::GetGlobal(var_world);
    if (vnl::Less(y, vnl::GetOn(w, var_surface_y))) VNL_RETURN(false);
    // The ocean is answered before lakes_ready is asked, so it shows even while the lakes are not
    // ready.
    if (vnl::GreaterEqual(y, VNL_CALL_SCRIPT(world_ocean_y))) VNL_RETURN(true);
    if (!vnl::Truth(VNL_CALL_SCRIPT(lakes_ready))) VNL_RETURN(false);
    const vnl::Local chunk = Chunk(self, other, std::floor(x / Field(w, var_chunk_w)));
    if (RValue_Kind(&chunk) != VALUE_OBJECT) VNL_RETURN(false);
    const vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
    const vnl::Local n = VNL_CALL(array_length, lakes);
    for (int i = 0; i < int(vnl::Real(n)); ++i) {
        const vnl::Local lake = vnl::Item(lakes, i);
        // An emptied lake shows no water, so its shape is not looked at.
        if (vnl::LessEqual(vnl::GetOn(lake, var_amount), 0)) continue;
        const vnl::Local kind = vnl::Item(vnl::GetGlobal(var_lake_kinds), vnl::GetOn(lake, var_kind));
        // The point becomes whole-number coordinates relative to the lake's own x and y, the form
        // in which the lake's shape is queried.
        const double lx = std::floor(x - Field(lake, var_x)), ly = std::floor(y - Field(lake, var_y));
        // Both must hold: the point lies at or below the row where the lake's water begins, and
        // inside the shape of its kind. The first lake that matches ends the search.
        if (vnl::GreaterEqual(ly, VNL_CALL_SCRIPT(lake_cut_row, lake, kind)) &&
            vnl::Truth(VNL_CALL_SCRIPT(lake_solid_at, kind, lx, ly)))
            VNL_RETURN(true);
    }
    VNL_RETURN(false);
}

VNL_SCRIPT(world_is_passable) {
    using namespace myc_standins;
    VNL_LINE(40);
    const vnl::Local t = VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1));
    // Soft soil, hard soil and water all fall through to true. Stone here also covers what
    // world_tile_at reports as 2 for NaN, for points below the bottom and for solid cave
    // rectangles.
    if (vnl::Equal(t, -1)) VNL_RETURN(false);
    if (vnl::Equal(t, 2)) VNL_RETURN(vnl::Bool(vnl::Greater(Bal(self, other, str_stone_passable), 0)));
    VNL_RETURN(true);
}

VNL_SCRIPT(world_is_deep_soil) {
    using namespace myc_standins;
    VNL_LINE(45);
    // The tile test comes first because depth alone is not enough: stone or ocean below the deep
    // row is not deep soil.
    if (!vnl::Equal(VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1)), 1)) VNL_RETURN(false);
    VNL_RETURN(vnl::Bool(DeepRow(self, other, vnl::Real(VNL_ARG(1)))));
}

VNL_SCRIPT(world_soil_water_factor) {
    using namespace myc_standins;
    VNL_LINE(50);
    if (!vnl::Equal(VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1)), 1)) VNL_RETURN(1);
    // Deep rows are tested first; hard soil above them takes the hardsoil value.
    if (DeepRow(self, other, vnl::Real(VNL_ARG(1)))) VNL_RETURN(Bal(self, other, str_deepsoil_water_multiplier));
    VNL_RETURN(Bal(self, other, str_hardsoil_water_multiplier));
}

VNL_SCRIPT(world_travel_cost) {
    using namespace myc_standins;
    VNL_LINE(55);
    if (!vnl::Equal(VNL_CALL_SCRIPT(world_tile_at, VNL_ARG(0), VNL_ARG(1)), 1)) VNL_RETURN(1);
    const vnl::Local m = DeepRow(self, other, vnl::Real(VNL_ARG(1))) ? Bal(self, other, str_deepsoil_speed_multiplier)
                                                                     : Bal(self, other, str_hardsoil_speed_multiplier);
    // The clamp holds the cost between 1 and 20 and keeps the divisor off zero. A multiplier of
    // 0.5 with a bonus of 0.25 costs 1 / 0.75, about 1.33; a bonus can bring hard soil down to the
    // cost of soft soil but no lower.
    VNL_RETURN(vnl::Div(1, VNL_CALL(clamp, vnl::Add(m, VNL_ARG(2)), 0.05, 1)));
}

VNL_SCRIPT(water_total) {
    using namespace myc_standins;
    VNL_LINE(60);
    // Infinite water skips the sum and reports a fixed amount, whatever the sources hold.
    if (vnl::Truth(vnl::GetGlobal(var_water_infinite))) VNL_RETURN(1000000);
    vnl::Local total = vnl::GetGlobal(var_water_free);
    const vnl::Local sources = vnl::GetGlobal(var_water_sources);
    const vnl::Local n = VNL_CALL(array_length, sources);
    for (int i = 0; i < int(vnl::Real(n)); ++i) {
        const vnl::Local src = vnl::Item(sources, i);
        const vnl::Local lake = vnl::GetOn(src, var_lake);
        // A source is either a lake, whose amount is kept on the lake struct itself, or a cell
        // named by chunk cx and index idx, whose amount is kept in the chunk's amount array.
        if (RValue_Kind(&lake) == VALUE_OBJECT) {
            vnl::AddTo(total, vnl::GetOn(lake, var_amount));
            continue;
        }
        const vnl::Local chunk = Chunk(self, other, Field(src, var_cx));
        // A cell whose chunk is not held adds nothing. Free water 10, a lake of 30, a cell of 5
        // and a cell in an absent chunk give 45.
        if (RValue_Kind(&chunk) == VALUE_OBJECT) vnl::AddTo(total, vnl::Item(vnl::GetOn(chunk, var_amount), vnl::GetOn(src, var_idx)));
    }
    VNL_RETURN(total);
}

}  // namespace scr_world
