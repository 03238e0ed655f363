// scr_save: stand-ins of functions of later issues (see scr_save_standins.h).
#include "game/scr_save/scr_save_standins.h"

namespace scr_save {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(min, "min");
VNL_BUILTIN(max, "max");
VNL_VAR(world);
VNL_VAR(chunks);
VNL_VAR(chunk_index);
VNL_VAR(upgrade_levels);
VNL_VAR(cx);
VNL_VAR(rows);
VNL_VAR(tiles);
VNL_VAR(amount);
VNL_VAR(connected);
VNL_VAR(foods);
VNL_VAR(bones);
VNL_VAR(stones);
VNL_VAR(lakes);
VNL_VAR(stone_cells);
VNL_VAR(stone_map);
VNL_VAR(points);
VNL_VAR(cells);
VNL_VAR(shoved);
VNL_VAR(swept);
VNL_VAR(start);
VNL_VAR(width);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(x);
VNL_VAR(y);
VNL_STRING(c, "c");

namespace {
// One process-wide set of counters, shared by the four myc_ functions at the end. Nothing here
// clears it; a test does so through the reference that CallsForTests returns.
Calls g_calls;
}

Calls& CallsForTests() { return g_calls; }

// The key is "c" followed by the index, so cx 3 is looked up as "c3". A new chunk goes into the
// chunks struct first and is filled in afterwards through the same reference.
VNL_SCRIPT(world_get_chunk) {
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local chunks = vnl::GetOn(w, var_chunks);
    vnl::Local key = vnl::Add(str_c, VNL_CALL(string, VNL_ARG(0)));
    vnl::Local chunk = VNL_CALL(variable_struct_get, chunks, key);
    // A missing key reads as undefined, which is not a struct, so it falls through to creation, as
    // does a key holding some other non-struct value.
    if (vnl::Truth(VNL_CALL(is_struct, chunk))) VNL_RETURN(chunk);
    chunk = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    VNL_CALL(variable_struct_set, chunks, key, chunk);
    vnl::SetOn(chunk, var_cx, VNL_ARG(0));
    vnl::SetOn(chunk, var_rows, 0);
    // Array is called once per pass so that each list gets its own array; with a shared one, a
    // push to foods would also show up in bones.
    for (const vnl::VariableRecord* list : {&var_tiles, &var_amount, &var_connected, &var_foods, &var_bones, &var_stones,
                                            &var_lakes, &var_stone_cells})
        vnl::SetOn(chunk, *list, vnl::Array(self));
    vnl::SetOn(chunk, var_stone_map, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    // Reached only on creation, so finding an existing chunk again adds no second index.
    VNL_CALL(array_push, vnl::GetOn(w, var_chunk_index), VNL_ARG(0));
    VNL_RETURN(chunk);
}

VNL_SCRIPT(upg_is_owned) {
    vnl::Local level = VNL_CALL(variable_struct_get, vnl::GetGlobal(var_upgrade_levels), VNL_ARG(0));
    // The kind is tested first, so the undefined level of an id with no entry never reaches the
    // comparison. Level 0 gives false, 1 gives true.
    VNL_RETURN(vnl::Bool(RValue_Kind(&level) == VALUE_NUMBER && vnl::GreaterEqual(level, 1)));
}


VNL_SCRIPT(myc_build_branch) {
    vnl::Local b = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    // Until it is returned, the new struct hangs on no game object, so it is rooted against
    // collection during the calls below.
    GCRootScope root(b.pObj);
    vnl::Local pts(VNL_ARG(0));
    vnl::Local x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const double n = vnl::Real(VNL_CALL(array_length, pts));
    for (double i = 0; i < n; ++i) {
        vnl::Local p = vnl::Item(pts, int32_t(i));
        vnl::Local px = vnl::GetOn(p, var_x), py = vnl::GetOn(p, var_y);
        // The first point seeds the box, because folding from the initial 0 would stretch it to
        // the origin: x values 50 and 80 give bx1 50, not 0. With no points the box stays all
        // zeros.
        x1 = i == 0 ? px : VNL_CALL(min, x1, px);
        y1 = i == 0 ? py : VNL_CALL(min, y1, py);
        x2 = i == 0 ? px : VNL_CALL(max, x2, px);
        y2 = i == 0 ? py : VNL_CALL(max, y2, py);
    }
    vnl::SetOn(b, var_points, pts);
    vnl::SetOn(b, var_cells, vnl::Array(self));
    vnl::SetOn(b, var_shoved, false);
    vnl::SetOn(b, var_swept, 0);
    vnl::SetOn(b, var_start, VNL_ARG(1));
    vnl::SetOn(b, var_width, VNL_ARG(2));
    vnl::SetOn(b, var_bx1, x1);
    vnl::SetOn(b, var_by1, y1);
    vnl::SetOn(b, var_bx2, x2);
    vnl::SetOn(b, var_by2, y2);
    VNL_RETURN(b);
}

VNL_SCRIPT(myc_tiles_clear) {
    ++g_calls.tilesCleared;
    return result;
}
VNL_SCRIPT(myc_growth_free_chunks) {
    ++g_calls.chunksFreed;
    return result;
}
VNL_SCRIPT(myc_bake_queue_all) {
    ++g_calls.bakeQueued;
    // Only the latest position is kept, while bakeQueued counts every call.
    g_calls.bakeX = vnl::Real(VNL_ARG(0));
    g_calls.bakeY = vnl::Real(VNL_ARG(1));
    return result;
}
VNL_SCRIPT(myc_clear_prompts) {
    ++g_calls.promptsCleared;
    return result;
}

}  // namespace standins
}  // namespace scr_save
