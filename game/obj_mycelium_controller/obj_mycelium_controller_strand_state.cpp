// InitStrandState: for the benchmarks, which run the strand methods without
// the object. It sets what the strand tiles and the strand drawing need,
// and no more.
#include "game/obj_mycelium_controller/obj_mycelium_controller_strand_state.h"

#include <cmath>
#include <utility>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"

namespace obj_mycelium_controller {
// Prepares a bare instance so that the strand methods can run on it: it sets the drawing colour,
// makes sure the global vertex format exists, creates empty tile and growth containers, binds the
// methods to self and stores a view rectangle. Call it before any strand method on that instance.
// Apart from the vertex format, which is shared by all instances, everything it sets lives on
// self.
extern ::vnl::UnitRecords vnl_unit;

namespace strand_state {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(vertex_format_begin, "vertex_format_begin");
VNL_BUILTIN(vertex_format_add_position, "vertex_format_add_position");
VNL_BUILTIN(vertex_format_add_colour, "vertex_format_add_colour");
VNL_BUILTIN(vertex_format_end, "vertex_format_end");
VNL_BUILTIN(camera_get_view_x, "camera_get_view_x");
VNL_BUILTIN(camera_get_view_y, "camera_get_view_y");
VNL_BUILTIN(camera_get_view_width, "camera_get_view_width");
VNL_BUILTIN(camera_get_view_height, "camera_get_view_height");
VNL_VAR(myc_vformat);
VNL_VAR(myc_core_color);
VNL_VAR(myc_tiles);
VNL_VAR(myc_tile_list);
VNL_VAR(myc_unbaked);
VNL_VAR(myc_active);
VNL_VAR(myc_growths);
VNL_VAR(myc_frame);
VNL_VAR(myc_camera_x);
VNL_VAR(myc_camera_y);
VNL_VAR(myc_view_w);
VNL_VAR(myc_view_h);
VNL_VAR(myc_growth_bake);
VNL_VAR(myc_tile_add);
VNL_VAR(myc_tile_merge);
VNL_VAR(myc_tiles_step);
VNL_VAR(myc_tiles_clear);
VNL_VAR(myc_bake_queue_all);
VNL_VAR(myc_draw_strands);
VNL_VAR(myc_cells_buffer);
VNL_VAR(myc_growth_free_chunks);
VNL_VAR(view_camera);
VNL_VAR(depth);
// Needed besides the var_ record of the same name because the existence test takes a string.
VNL_STRING(myc_vformat, "myc_vformat");

void InitStrandState(CInstance* self, CInstance* other) {
    // depth is a built-in instance variable, hence SetBuiltin where the controller's own fields
    // use Set.
    vnl::SetBuiltin(self, var_depth, 0);
    vnl::Set(self, var_myc_core_color, 14873582);
    // Guards the shared format: a second instance finds the global set and skips the build. The
    // begin, add and end calls form one sequence, and the order of the adds fixes the vertex
    // layout, position before colour, that buffer writers must follow.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_myc_vformat))) {
        VNL_CALL(vertex_format_begin);
        VNL_CALL(vertex_format_add_position);
        VNL_CALL(vertex_format_add_colour);
        vnl::SetGlobal(var_myc_vformat, VNL_CALL(vertex_format_end));
    }
    // Everything starts empty and the frame count at 0, so a run begins with no tiles, no growths
    // and nothing waiting to be baked.
    vnl::Set(self, var_myc_tiles, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::Set(self, var_myc_tile_list, vnl::Array(self));
    vnl::Set(self, var_myc_unbaked, vnl::Array(self));
    vnl::Set(self, var_myc_active, vnl::Array(self));
    vnl::Set(self, var_myc_growths, vnl::Array(self));
    vnl::Set(self, var_myc_frame, 0);
    // Each method is bound to self, so it runs on this instance's fields when called through the
    // variable.
    vnl::Set(self, var_myc_growth_bake, vnl::Method(self, strands::vnl_Script_myc_growth_bake));
    vnl::Set(self, var_myc_tile_add, vnl::Method(self, strands::vnl_Script_myc_tile_add));
    vnl::Set(self, var_myc_tile_merge, vnl::Method(self, strands::vnl_Script_myc_tile_merge));
    vnl::Set(self, var_myc_tiles_step, vnl::Method(self, strands::vnl_Script_myc_tiles_step));
    vnl::Set(self, var_myc_tiles_clear, vnl::Method(self, strands::vnl_Script_myc_tiles_clear));
    vnl::Set(self, var_myc_bake_queue_all, vnl::Method(self, strands::vnl_Script_myc_bake_queue_all));
    vnl::Set(self, var_myc_draw_strands, vnl::Method(self, strands::vnl_Script_myc_draw_strands));
    // Unqualified, these two names resolve through the controller header's using-declarations to
    // the methods in the hyphae namespace.
    vnl::Set(self, var_myc_cells_buffer, vnl::Method(self, vnl_Script_myc_cells_buffer));
    vnl::Set(self, var_myc_growth_free_chunks, vnl::Method(self, vnl_Script_myc_growth_free_chunks));
    // The view: view 0's camera, or the design screen when it has none.
    double x = 0, y = 0, w = 1920, h = 1080;
    vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    // The order matters: a negative id stops the test before any camera call. With no camera, or
    // one of width 0, the view stays at 0, 0 with 1920 by 1080.
    if (vnl::Real(cam) >= 0 && vnl::Real(VNL_CALL(camera_get_view_width, cam)) > 0) {
        x = vnl::Real(VNL_CALL(camera_get_view_x, cam));
        y = vnl::Real(VNL_CALL(camera_get_view_y, cam));
        w = vnl::Real(VNL_CALL(camera_get_view_width, cam));
        h = vnl::Real(VNL_CALL(camera_get_view_height, cam));
    }
    // Stored once, at the time of the call; if the camera moves later, these fields do not follow
    // it by themselves.
    vnl::Set(self, var_myc_camera_x, x);
    vnl::Set(self, var_myc_camera_y, y);
    vnl::Set(self, var_myc_view_w, w);
    vnl::Set(self, var_myc_view_h, h);
}

}  // namespace strand_state
}  // namespace obj_mycelium_controller
