// STAND-INS, each replaced when its own unit lands (drop the function here
// and point the callers at the real one):
//   world_draw_soil_edges, world_draw_dirt, world_draw_water_fill,
//   world_draw_lakes, world_draw_ocean, world_draw_food_glow,
//   world_draw_food_glow_inner, world_draw_turf    - the underground details and glows
//   world_draw_stone_deposits, stone_tiles_init    - the stone cells
//   world_draw_bones, world_draw_cave              - the caves and bones
//   world_draw_stones, stones_init                 - the loose stones
//   world_paint_clusters_late                      - the mazes and rock clusters
//   world_get_chunk, world_chunk_reach             - the chunk pipeline
//   ForestControllerDraw                           - the forest controller's Draw event
// The drawing ones draw nothing; every one reports its call to the test
// recorder.
#include "game/scr_world/scr_world_standins.h"

#include <cmath>
#include <utility>

#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_draw.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(camera_get_view_x, "camera_get_view_x");
VNL_BUILTIN(camera_get_view_y, "camera_get_view_y");
VNL_BUILTIN(camera_get_view_width, "camera_get_view_width");
VNL_BUILTIN(camera_get_view_height, "camera_get_view_height");
VNL_VAR(world);
VNL_VAR(chunks);
VNL_VAR(chunk_index);
VNL_VAR(cols);
VNL_VAR(layer_rows);
VNL_VAR(cx);
VNL_VAR(rows);
VNL_VAR(tiles);
VNL_VAR(amount);
VNL_VAR(foods);
VNL_VAR(bones);
VNL_VAR(stones);
VNL_VAR(lakes);
VNL_VAR(stone_cells);
VNL_VAR(view_camera);
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_STRING(world, "world");

namespace {

Recorder& TheRecorder() {
    static Recorder r;
    return r;
}

void Note(const char* name, int32_t argc, RValue** args) {
    if (TheRecorder()) TheRecorder()(name, argc, args);
}

}  // namespace

void SetRecorderForTests(Recorder recorder) { TheRecorder() = std::move(recorder); }

#define VN_RECORDING_NO_OP(name)        \
    VNL_SCRIPT(name) {                  \
        Note(#name, argc, args);        \
        return result;                  \
    }

VN_RECORDING_NO_OP(world_draw_soil_edges)
VN_RECORDING_NO_OP(world_draw_dirt)
VN_RECORDING_NO_OP(world_draw_water_fill)
VN_RECORDING_NO_OP(world_draw_lakes)
VN_RECORDING_NO_OP(world_draw_ocean)
VN_RECORDING_NO_OP(world_draw_stone_deposits)
VN_RECORDING_NO_OP(world_draw_food_glow)
VN_RECORDING_NO_OP(world_draw_food_glow_inner)
VN_RECORDING_NO_OP(world_draw_turf)
VN_RECORDING_NO_OP(world_draw_bones)
VN_RECORDING_NO_OP(world_draw_cave)
VN_RECORDING_NO_OP(world_draw_stones)
VN_RECORDING_NO_OP(stones_init)
VN_RECORDING_NO_OP(stone_tiles_init)
VN_RECORDING_NO_OP(world_paint_clusters_late)

#undef VN_RECORDING_NO_OP

VNL_SCRIPT(world_get_chunk) {
    Note("world_get_chunk", argc, args);
    vnl::Local w = vnl::GetGlobal(var_world);
    vnl::Local all = vnl::GetOn(w, var_chunks);
    vnl::Local key = vnl::CallScript(self, other, scr_world::vnl_Script_world_chunk_key, VNL_ARG(0));
    vnl::Local chunk = VNL_CALL(variable_struct_get, all, key);
    if (RValue_Kind(&chunk) != VALUE_UNDEFINED) VNL_RETURN(chunk);
    chunk = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    VNL_CALL(variable_struct_set, all, key, chunk);
    vnl::SetOn(chunk, var_cx, VNL_ARG(0));
    vnl::SetOn(chunk, var_rows, 0);
    for (const vnl::VariableRecord* list : {&var_tiles, &var_amount, &var_foods, &var_bones, &var_stones, &var_lakes,
                                            &var_stone_cells}) {
        vnl::SetOn(chunk, *list, vnl::Array(self));
    }
    VNL_CALL(array_push, vnl::GetOn(w, var_chunk_index), VNL_ARG(0));
    VNL_RETURN(chunk);
}

VNL_SCRIPT(world_chunk_reach) {
    Note("world_chunk_reach", argc, args);
    const vnl::Local chunk(VNL_ARG(0));
    vnl::Local w = vnl::GetGlobal(var_world);
    const double cols = vnl::Real(vnl::GetOn(w, var_cols));
    const double layerRows = vnl::Real(vnl::GetOn(w, var_layer_rows));
    if (!(layerRows >= 1) || !(cols >= 1)) return result;
    const double want = vnl::Real(VNL_ARG(1));
    while (vnl::Real(vnl::GetOn(chunk, var_rows)) <= want) {
        const double have = vnl::Real(vnl::GetOn(chunk, var_rows));
        const double layer = std::floor(have / layerRows);
        const double end = (layer + 1) * layerRows;
        vnl::Local tiles = vnl::GetOn(chunk, var_tiles);
        vnl::Local amount = vnl::GetOn(chunk, var_amount);
        for (double i = have * cols; i < end * cols; ++i) {
            vnl::SetItem(tiles, i, 0);
            vnl::SetItem(amount, i, 0);
        }
        vnl::SetOn(chunk, var_tiles, tiles);
        vnl::SetOn(chunk, var_amount, amount);
        vnl::SetOn(chunk, var_rows, end);
        vnl::CallScript(self, other, scr_world::vnl_Script_world_paint_lakes, chunk, layer);
        vnl::CallScript(self, other, scr_world::vnl_Script_world_paint_food, chunk, layer);
    }
    return result;
}

void ForestControllerDraw(CInstance* self, CInstance* other) {
    // Nothing to draw before the game has made its world.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_world))) return;
    vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    double x = 0, y = 0, w = 1920, h = 1080;
    // A camera id that names no camera reads a size of 0 (or less).
    if (vnl::Real(cam) >= 0 && vnl::Real(VNL_CALL(camera_get_view_width, cam)) > 0) {
        x = vnl::Real(VNL_CALL(camera_get_view_x, cam));
        y = vnl::Real(VNL_CALL(camera_get_view_y, cam));
        w = vnl::Real(VNL_CALL(camera_get_view_width, cam));
        h = vnl::Real(VNL_CALL(camera_get_view_height, cam));
    }
    vnl::CallScript(self, other, draw::vnl_Script_world_draw, x, y, w, h);
}

}  // namespace standins
}  // namespace scr_world
