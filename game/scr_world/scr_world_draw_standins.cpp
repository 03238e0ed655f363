// STAND-INS, each replaced when its own unit lands (drop the function here
// and point the callers at the real one):
//   (none left: every world sub-pass has landed; the recorder below stays
//   the test spy world_draw reports its sub-pass calls to)
#include "game/scr_world/scr_world_draw_standins.h"

#include <cmath>
#include <utility>

#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_draw.h"

namespace scr_world {
extern ::vnl::UnitRecords vnl_unit;

namespace draw_standins {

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

}  // namespace

void SetRecorderForTests(Recorder recorder) { TheRecorder() = std::move(recorder); }





}  // namespace draw_standins
}  // namespace scr_world
