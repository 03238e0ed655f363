// scr_stones: the rock clusters of the clay and deep rows (placed from the
// start x, the seed and the tables alone, and kept while those stay the
// same), and the painting of built mazes and clusters into chunks: the stone
// cells shared with the built part, so a cell across a chunk border is one
// record in both chunks, the food and lakes the chunk's own copies.
#include <cmath>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_internal.h"
#include "game/scr_stones/scr_stones_maze.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_stones {

// Works out where rock clusters sit and fills chunks with finished maze or cluster content.
// world_rock_clusters builds a cached list of placements: positions, boxes and ids, but no cells.
// Both cluster painters run PaintClusters over that list, differing just in the vertical range
// they pass, and it hands each hit to world_paint_maze_part, which gets the content from maze_data
// and appends it to the chunk. They share the chunk's clusters_done struct, so whichever comes
// first paints a cluster and the other skips it. The chunk must already hold its stone_cells,
// stone_map, foods and lakes.
extern ::vnl::UnitRecords vnl_unit;

namespace painting {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(variable_clone, "variable_clone");
VNL_BUILTIN(string, "string");
VNL_VAR(world);
VNL_VAR(seed);
VNL_VAR(start_x);
VNL_VAR(surface_y);
VNL_VAR(chunk_w);
VNL_VAR(tile);
VNL_VAR(rows);
VNL_VAR(cx);
VNL_VAR(kind);
VNL_VAR(id);
VNL_VAR(tier);
VNL_VAR(key);
VNL_VAR(col);
VNL_VAR(row);
VNL_VAR(r);
VNL_VAR(c1);
VNL_VAR(c2);
VNL_VAR(x1);
VNL_VAR(y1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(data);
VNL_VAR(entries);
VNL_VAR(foods);
VNL_VAR(lakes);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(cell);
VNL_VAR(collected);
VNL_VAR(clusters_done);
VNL_VAR(_cache);
VNL_VAR(_key);
VNL_STRING(cluster, "cluster");
VNL_STRING(clay, "clay");
VNL_STRING(deep, "deep");
VNL_STRING(underscore, "_");
VNL_STRING(colon, ":");
VNL_STRING(empty, "");
// Names the same field as var_clusters_done: PaintClusters tests for it by this string and then
// reads it through the variable, so the two spellings must match.
VNL_STRING(clusters_done_name, "clusters_done");
VNL_STRING(rock_clusters_enabled, "rock_clusters_enabled");
VNL_STRING(rock_cluster_every_x, "rock_cluster_every_x");
VNL_STRING(rock_cluster_deep_every_x, "rock_cluster_deep_every_x");
VNL_STRING(rock_cluster_jitter_x, "rock_cluster_jitter_x");
VNL_STRING(rock_cluster_per_side, "rock_cluster_per_side");
VNL_STRING(rock_cluster_min_cells, "rock_cluster_min_cells");
VNL_STRING(rock_cluster_max_cells, "rock_cluster_max_cells");
VNL_STRING(ocean_clear_margin_px, "ocean_clear_margin_px");
VNL_STRING(caves_margin_px, "caves_margin_px");
VNL_STRING(screen_width_px, "screen_width_px");

using maze::Gt;
using maze::Le;
using maze::Lt;

namespace {

double Wld(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, key));
}

vnl::Local KeyOf(double col, double row) {
    vnl::Local v;
    RValue_SetString(&v, CellKeyText(col, row).c_str());
    return v;
}

}  // namespace

// world_rock_clusters(): the clusters of the clay row, then of the deep row,
// each by side index; one list for as long as the start x and seed stay.
VNL_SCRIPT(world_rock_clusters) {
    VNL_LINE(430);
    QXObjectBase* statics = vnl::Statics(row_world_rock_clusters);
    if (vnl::FirstRun(statics, self, "world_rock_clusters")) {
        vnl::Set(statics, var__cache, vnl::Local());
        vnl::Set(statics, var__key, str_empty);
    }
    vnl::Local w = vnl::GetGlobal(var_world);
    // Start x 100 and seed 7 give "100:7". The colon keeps pairs such as 1, 23 and 12, 3 from
    // joining into the same text.
    vnl::Local key =
        vnl::Add(vnl::Add(VNL_CALL(string, vnl::GetOn(w, var_start_x)), str_colon), VNL_CALL(string, vnl::GetOn(w, var_seed)));
    vnl::Local cache = vnl::Get(statics, var__cache);
    if (RValue_Kind(&cache) != VALUE_UNDEFINED && vnl::Equal(vnl::Get(statics, var__key), key)) VNL_RETURN(cache);
    vnl::Local out = vnl::Array(self);
    vnl::Set(statics, var__key, key);
    // Stored while still empty and not stored again after the loop, so the cache relies on
    // array_push growing this same array. When clusters are switched off, the empty list is what
    // stays cached for this key.
    vnl::Set(statics, var__cache, out);
    if (!Gt(Wld(self, other, str_rock_clusters_enabled), 0)) VNL_RETURN(out);
    VNL_LINE(431);
    const double sw = vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, str_screen_width_px));
    const double seed = vnl::Real(vnl::GetOn(w, var_seed));
    const double startX = vnl::Real(vnl::GetOn(w, var_start_x));
    // One row of clusters: its pixel band from top to bottom, the salt that separates its hash
    // draws from the other row's, and the spacing between neighbours in screen widths.
    struct RowDef {
        const vnl::ConstString* id;
        double top, bottom, salt, every;
    };
    const double denseY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_dense_y));
    const double deepY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_deep_y));
    const double oceanY = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_ocean_y));
    const RowDef rowsDef[2] = {
        {&str_clay, denseY, deepY, 501, Wld(self, other, str_rock_cluster_every_x)},
        {&str_deep, deepY, oceanY - Wld(self, other, str_ocean_clear_margin_px), 502,
         Wld(self, other, str_rock_cluster_deep_every_x)}};
    const double lo = Wld(self, other, str_rock_cluster_min_cells), hi = Wld(self, other, str_rock_cluster_max_cells);
    const double P = Wld(self, other, str_rock_cluster_per_side);
    const double clayEvery = Wld(self, other, str_rock_cluster_every_x);
    for (int i = 0; i < 2; ++i) {
        const RowDef& rd = rowsDef[i];
        // A side count beyond any screen is a broken table: no clusters.
        if (!(P <= 1e4)) break;
        // Side indexes run from -P to P, so a P of 2 gives five places per row, -2 to 2, with
        // index 0 near the start x.
        for (double s = -P; Le(s, P); ++s) {
            VNL_LINE(432);
            // A draw depends on its arguments alone, with no running counter: b is 1 for the size,
            // 2 for the sideways shift and 3 for the depth. A skipped cluster therefore never
            // shifts another one's draws, while a changed b or salt moves the clusters in existing
            // worlds.
            const auto h = [&](double b) { return scr_world::WorldHash01(s, b, rd.salt, seed); };
            // The + 1 lets hi itself come up: with lo 3 and hi 5, a draw of 0.5 gives floor(4.5) =
            // 4 and a draw of 0.9 gives floor(5.7) = 5.
            const double n = std::floor(lo + (hi + 1 - lo) * h(1));
            // The table's jitter is meant for the clay spacing and grows with the row's own:
            // jitter 0.4 with clay every 2 and deep every 3 gives the deep row 0.6. The floor of
            // 0.1 keeps a zero clay spacing from dividing by zero.
            const double jitter = Wld(self, other, str_rock_cluster_jitter_x) * rd.every / std::max(0.1, clayEvery);
            // The draw is stretched to run from -1 to 1 before scaling. With a 1000 px screen, s
            // 2, every 3, jitter 0.5 and a draw of 0.75, the centre lies 1000 * (6 + 0.25) = 6250
            // px right of the start x.
            const double cxp = startX + sw * (s * rd.every + (h(2) - 0.5) * 2 * jitter);
            const double half = (n + 2) * 48;
            const double margin = Wld(self, other, str_caves_margin_px);
            // The centre keeps half the cluster's size plus the margin away from both row edges.
            // For n 4, half is 288; with margin 50 and a row from 1000 to 2000, the centre may lie
            // from 1338 to 1662.
            const double ylo = rd.top + half + margin, yhi = rd.bottom - half - margin;
            // The row is too shallow for this size. The side index is simply left out, so the ids
            // and keys of the other clusters stay as they are.
            if (Lt(yhi, ylo)) continue;
            const double cyp = ylo + (yhi - ylo) * h(3);
            const double col = std::floor(cxp / 48), row = std::floor(cyp / 48);
            vnl::Local cl = vnl::EmptyStruct(self, other, fn_NewVNLObject);
            vnl::RootScope keep(cl);
            vnl::SetOn(cl, var_kind, str_cluster);
            // Gives ids such as "clay_-2". The row name keeps equal side indexes of the two rows
            // apart, which the clusters_done marks depend on.
            vnl::SetOn(cl, var_id, vnl::Add(vnl::Add(*rd.id, str_underscore), VNL_CALL(string, s)));
            vnl::SetOn(cl, var_tier, *rd.id);
            // Clay side -2 gets 89998 and deep side 1 gets 91001. The ranges of the two rows stay
            // apart as long as the per-side count is below 500.
            vnl::SetOn(cl, var_key, 90000 + i * 1000 + s);
            vnl::SetOn(cl, var_col, col);
            vnl::SetOn(cl, var_row, row);
            vnl::SetOn(cl, var_r, n);
            // c1 and c2 are both inclusive cell columns, while x2 and y2 are the far pixel edges,
            // hence + 4 there. With col 10 and n 4, the columns are 3 to 17 and the pixels 144 to
            // 864.
            vnl::SetOn(cl, var_c1, col - n - 3);
            vnl::SetOn(cl, var_c2, col + n + 3);
            vnl::SetOn(cl, var_x1, (col - n - 3) * 48);
            vnl::SetOn(cl, var_y1, (row - n - 3) * 48);
            vnl::SetOn(cl, var_x2, (col + n + 4) * 48);
            vnl::SetOn(cl, var_y2, (row + n + 4) * 48);
            vnl::SetOn(cl, var_data, vnl::Local());
            VNL_CALL(array_push, out, cl);
        }
    }
    VNL_RETURN(out);
}

// world_paint_maze_part(chunk, part): the part's cells over the chunk's
// columns (the very records), its food in [x1, x2) and its lakes of this
// chunk (copies).
VNL_SCRIPT(world_paint_maze_part) {
    VNL_LINE(440);
    const vnl::Local chunk(VNL_ARG(0));
    const vnl::Local part(VNL_ARG(1));
    vnl::Local data = vnl::CallScript(self, other, mazes::vnl_Script_maze_data, part);
    // Without a content struct the chunk is left untouched.
    if (RValue_Kind(&data) != VALUE_OBJECT) return result;
    const vnl::Local cx = vnl::GetOn(chunk, var_cx);
    const double chunkW = vnl::Real(vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w));
    const double x1 = vnl::Real(cx) * chunkW, x2 = x1 + chunkW;
    vnl::Local entries = vnl::GetOn(data, var_entries);
    vnl::Local cells = vnl::GetOn(chunk, var_stone_cells);
    vnl::Local map = vnl::GetOn(chunk, var_stone_map);
    const double n = vnl::Real(VNL_CALL(array_length, entries));
    for (double i = 0; i < n; ++i) {
        vnl::Local c = vnl::Item(entries, i);
        const double col = vnl::Real(vnl::GetOn(c, var_col));
        const double px = col * 48;
        // Strict on both sides, so a cell that merely touches a border stays in one chunk. With
        // chunks 1000 px wide, column 20 spans 960 to 1008 and goes into both chunk 0 and chunk 1.
        if (!(Lt(px, x2) && Gt(px + 48, x1))) continue;
        VNL_CALL(array_push, cells, c);
        // The list and the map get the same record. A second cell at the same column and row
        // replaces the map entry but adds to the list.
        VNL_CALL(variable_struct_set, map, KeyOf(col, vnl::Real(vnl::GetOn(c, var_row))), c);
    }
    VNL_LINE(441);
    vnl::Local foods = vnl::GetOn(data, var_foods);
    vnl::Local chunkFoods = vnl::GetOn(chunk, var_foods);
    const double nf = vnl::Real(VNL_CALL(array_length, foods));
    for (double i = 0; i < nf; ++i) {
        vnl::Local f = vnl::Item(foods, i);
        const double fx = vnl::Real(vnl::GetOn(f, var_x));
        // Half-open, unlike the cells: food exactly on x2 belongs to the next chunk, so no food is
        // painted into two neighbours.
        if (!(Le(x1, fx) && Lt(fx, x2))) continue;
        vnl::Local item = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::RootScope keep(item);
        vnl::SetOn(item, var_x, vnl::GetOn(f, var_x));
        vnl::SetOn(item, var_y, vnl::GetOn(f, var_y));
        vnl::SetOn(item, var_kind, vnl::GetOn(f, var_kind));
        vnl::SetOn(item, var_cell, vnl::GetOn(f, var_cell));
        // Each painting starts its food uncollected, and since the struct is new, collecting it in
        // the chunk leaves the part's content unchanged.
        vnl::SetOn(item, var_collected, vnl::Bool(false));
        VNL_CALL(array_push, chunkFoods, item);
    }
    vnl::Local lakes = vnl::GetOn(data, var_lakes);
    vnl::Local chunkLakes = vnl::GetOn(chunk, var_lakes);
    const double nl = vnl::Real(VNL_CALL(array_length, lakes));
    for (double i = 0; i < nl; ++i) {
        vnl::Local l = vnl::Item(lakes, i);
        // A lake goes by the chunk index it carries, not by its extent, so it is never split
        // between chunks.
        if (!vnl::Equal(vnl::GetOn(l, var_cx), cx)) continue;
        VNL_CALL(array_push, chunkLakes, VNL_CALL(variable_clone, l));
    }
    return result;
}

namespace {

// Both cluster painters: each cluster whose box overlaps the chunk's
// columns and the rows top..bottom (strictly; no top bound when top is
// undefined) is painted once into the chunk.
void PaintClusters(CInstance* self, CInstance* other, const vnl::Local& chunk, bool hasTop, double top,
                   double bottom) {
    vnl::Local list = vnl::CallScript(self, other, vnl_Script_world_rock_clusters);
    vnl::Local w = vnl::GetGlobal(var_world);
    const double chunkW = vnl::Real(vnl::GetOn(w, var_chunk_w));
    const double left = vnl::Real(vnl::GetOn(chunk, var_cx)) * chunkW, right = left + chunkW;
    // Created on the first painting and then kept on the chunk, so marks last across layers and
    // across both painters.
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, chunk, str_clusters_done_name))) {
        vnl::SetOn(chunk, var_clusters_done, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    }
    vnl::Local done = vnl::GetOn(chunk, var_clusters_done);
    const double n = vnl::Real(VNL_CALL(array_length, list));
    for (double i = 0; i < n; ++i) {
        vnl::Local cl = vnl::Item(list, i);
        if (!Gt(vnl::Real(vnl::GetOn(cl, var_x2)), left)) continue;
        if (!Lt(vnl::Real(vnl::GetOn(cl, var_x1)), right)) continue;
        if (hasTop && !Gt(vnl::Real(vnl::GetOn(cl, var_y2)), top)) continue;
        if (!Lt(vnl::Real(vnl::GetOn(cl, var_y1)), bottom)) continue;
        vnl::Local id = vnl::GetOn(cl, var_id);
        vnl::Local mark = VNL_CALL(variable_struct_get, done, id);
        if (RValue_Kind(&mark) == VALUE_BOOL && vnl::Truth(mark)) continue;
        // world_paint_maze_part does not filter by row, so one call paints the cluster's full
        // height, even beyond the band. The mark stops a later layer that also overlaps it from
        // adding every cell, food and lake again.
        VNL_CALL(variable_struct_set, done, id, true);
        vnl::CallScript(self, other, vnl_Script_world_paint_maze_part, chunk, cl);
    }
}

}  // namespace

// world_paint_clusters(chunk, layer): the clusters over the layer's band.
VNL_SCRIPT(world_paint_clusters) {
    VNL_LINE(450);
    const vnl::Local chunk(VNL_ARG(0));
    const double top = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_top, VNL_ARG(1)));
    const double bottom = vnl::Real(vnl::CallScript(self, other, scr_world::vnl_Script_world_layer_bottom, VNL_ARG(1)));
    PaintClusters(self, other, chunk, true, top, bottom);
    return result;
}

// world_paint_clusters_late(chunk): the clusters over the chunk's generated rows.
VNL_SCRIPT(world_paint_clusters_late) {
    VNL_LINE(460);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local w = vnl::GetGlobal(var_world);
    // The lower edge of the rows generated so far: surface 400 with 50 rows of 16 px tiles gives
    // 1200.
    const double bottom = vnl::Real(vnl::GetOn(w, var_surface_y)) +
                          vnl::Real(vnl::GetOn(chunk, var_rows)) * vnl::Real(vnl::GetOn(w, var_tile));
    // The 0 is ignored because hasTop is false. Clusters already painted through
    // world_paint_clusters are skipped by their marks.
    PaintClusters(self, other, chunk, false, 0, bottom);
    return result;
}

void ResetMazesForTests() {
    QXObjectBase* statics = vnl::Statics(row_world_rock_clusters);
    if (statics != nullptr && (statics->flags & kObjectFlagClassNameFixed) != 0) {
        // An undefined cache makes the next world_rock_clusters call rebuild the list even for the
        // same start x and seed, so changed tables take effect. Marks already on chunks are not
        // cleared.
        vnl::Set(statics, var__cache, vnl::Local());
        vnl::Set(statics, var__key, str_empty);
    }
}

}  // namespace painting
}  // namespace scr_stones
