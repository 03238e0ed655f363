// STAND-INS, each replaced when its own unit lands:
//   Create, CleanUp                           - the mycelium controller issue
//   Step, myc_cells_buffer, myc_growth_free_chunks - the strands-and-growth issue
//   DrawGui                                   - the spores, node bursts and controller drawing issue
//   leaf_tendrils_draw                        - the worms issue
// They do what the strand tiles and the strand drawing need of them, and no
// more.
#include "game/obj_mycelium_controller/obj_mycelium_controller_draw_standins.h"

#include <cmath>
#include <utility>

#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"

namespace obj_mycelium_controller {
// Minimal strand support for a controller instance. InitStrandState fills self with empty tile and
// growth lists, methods bound to self and a view rectangle; Step then runs the tile step and
// DrawGui draws the strands shifted into view space. myc_cells_buffer turns a range of cells into
// a frozen vertex buffer, and myc_growth_free_chunks deletes the buffers listed in the branches'
// chunks. InitStrandState has to run first, since myc_cells_buffer and DrawGui read the vertex
// format, colour and view values it sets. The scripts report their arguments to an optional
// recorder before doing any work.
extern ::vnl::UnitRecords vnl_unit;

namespace draw_standins {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(vertex_format_begin, "vertex_format_begin");
VNL_BUILTIN(vertex_format_add_position, "vertex_format_add_position");
VNL_BUILTIN(vertex_format_add_colour, "vertex_format_add_colour");
VNL_BUILTIN(vertex_format_end, "vertex_format_end");
VNL_BUILTIN(vertex_create_buffer, "vertex_create_buffer");
VNL_BUILTIN(vertex_begin, "vertex_begin");
VNL_BUILTIN(vertex_end, "vertex_end");
VNL_BUILTIN(vertex_position, "vertex_position");
VNL_BUILTIN(vertex_colour, "vertex_colour");
VNL_BUILTIN(vertex_freeze, "vertex_freeze");
VNL_BUILTIN(vertex_delete_buffer, "vertex_delete_buffer");
VNL_BUILTIN(camera_get_view_x, "camera_get_view_x");
VNL_BUILTIN(camera_get_view_y, "camera_get_view_y");
VNL_BUILTIN(camera_get_view_width, "camera_get_view_width");
VNL_BUILTIN(camera_get_view_height, "camera_get_view_height");
VNL_BUILTIN(matrix_get, "matrix_get");
VNL_BUILTIN(matrix_set, "matrix_set");
VNL_BUILTIN(matrix_build, "matrix_build");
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
VNL_VAR(vbuf);
VNL_VAR(branches);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
// The name as a string, because variable_global_exists looks a global up by name; it must be
// spelled like the var_ record above, which does the actual reads and writes.
VNL_STRING(myc_vformat, "myc_vformat");
VNL_STRING(chunks, "chunks");

namespace {

// The recorder is a function-local static, so it is constructed on first use and does not depend
// on the initialization order of other globals.
Recorder& TheRecorder() {
    static Recorder r;
    return r;
}

void Note(const char* name, int32_t argc, RValue** args) {
    if (TheRecorder()) TheRecorder()(name, argc, args);
}

}  // namespace

// Replaces the previous recorder; passing an empty one turns the notes off again, since Note tests
// it before calling.
void SetRecorderForTests(Recorder recorder) { TheRecorder() = std::move(recorder); }

// Builds one vertex buffer from cells[from] up to but not including cells[to], six vertices a
// cell: from 0 to 3 gives 18. The caller owns the returned buffer and has to delete it, as
// myc_growth_free_chunks does for those in chunks.
VNL_SCRIPT(myc_cells_buffer) {
    Note("myc_cells_buffer", argc, args);
    const vnl::Local cells(VNL_ARG(0));
    const double from = vnl::Real(VNL_ARG(1));
    const double to = vnl::Real(VNL_ARG(2));
    // An empty or reversed range creates no buffer and answers -1, which myc_growth_free_chunks
    // knows to skip. Written as a negation so that a NaN bound ends here too.
    if (!(to > from)) VNL_RETURN(-1);
    vnl::Local vb = VNL_CALL(vertex_create_buffer);
    VNL_CALL(vertex_begin, vb, vnl::GetGlobal(var_myc_vformat));
    vnl::Local colour = vnl::Get(self, var_myc_core_color);
    for (double i = from; i < to; ++i) {
        vnl::Local c = vnl::Item(cells, i);
        const double w = vnl::Real(vnl::GetOn(c, var_w));
        // Half the width in whole pixels, rounded down, while the far edge keeps the full w. A
        // cell at x 10 with w 5 has h 2 and spans 8 to 13; with w 5.5 it spans 8 to 13.5.
        const double h = std::trunc(std::trunc(w) / 2);
        const double x0 = vnl::Real(vnl::GetOn(c, var_x)) - h;
        const double y0 = vnl::Real(vnl::GetOn(c, var_y)) - h;
        const double x1 = x0 + w;
        const double y1 = y0 + w;
        // Two triangles that share the diagonal from (x1, y0) to (x0, y1).
        const double corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& p : corners) {
            // Position first, then colour: the order must match the one in which InitStrandState
            // adds them to the format.
            VNL_CALL(vertex_position, vb, p[0], p[1]);
            VNL_CALL(vertex_colour, vb, colour, 1);
        }
    }
    VNL_CALL(vertex_end, vb);
    // A frozen buffer can't be written again, so a change to the cells needs a new buffer.
    VNL_CALL(vertex_freeze, vb);
    VNL_RETURN(vb);
}

// Walks the branches of the growth in argument 0, deletes each vertex buffer in their chunks and
// leaves an empty array there.
VNL_SCRIPT(myc_growth_free_chunks) {
    Note("myc_growth_free_chunks", argc, args);
    vnl::Local branches = vnl::GetOn(VNL_ARG(0), var_branches);
    const double n = vnl::Real(VNL_CALL(array_length, branches));
    for (double b = 0; b < n; ++b) {
        vnl::Local br = vnl::Item(branches, b);
        // Read by name through variable_struct_get, which gives undefined for a branch that has no
        // chunks yet; such a branch is passed over and stays without the field.
        vnl::Local chs = VNL_CALL(variable_struct_get, br, str_chunks);
        if (RValue_Kind(&chs) == VALUE_UNDEFINED) continue;
        const double k = vnl::Real(VNL_CALL(array_length, chs));
        for (double i = 0; i < k; ++i) {
            vnl::Local id = vnl::Item(chs, i);
            if (vnl::Real(id) >= 0) VNL_CALL(vertex_delete_buffer, id);
        }
        // Drops the deleted ids, so a second call on the same growth finds nothing to delete
        // twice.
        VNL_CALL(variable_struct_set, br, str_chunks, vnl::Array(self));
    }
    return result;
}

VNL_SCRIPT(leaf_tendrils_draw) {
    Note("leaf_tendrils_draw", argc, args);
    return result;
}

void InitStrandState(CInstance* self, CInstance* other) {
    vnl::SetBuiltin(self, var_depth, 0);
    vnl::Set(self, var_myc_core_color, 14873582);
    // The vertex format is global and shared, so it is built by the first call only; later calls
    // reuse it instead of creating another.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_myc_vformat))) {
        VNL_CALL(vertex_format_begin);
        VNL_CALL(vertex_format_add_position);
        VNL_CALL(vertex_format_add_colour);
        vnl::SetGlobal(var_myc_vformat, VNL_CALL(vertex_format_end));
    }
    vnl::Set(self, var_myc_tiles, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::Set(self, var_myc_tile_list, vnl::Array(self));
    vnl::Set(self, var_myc_unbaked, vnl::Array(self));
    vnl::Set(self, var_myc_active, vnl::Array(self));
    vnl::Set(self, var_myc_growths, vnl::Array(self));
    vnl::Set(self, var_myc_frame, 0);
    vnl::Set(self, var_myc_growth_bake, vnl::Method(self, strands::vnl_Script_myc_growth_bake));
    vnl::Set(self, var_myc_tile_add, vnl::Method(self, strands::vnl_Script_myc_tile_add));
    vnl::Set(self, var_myc_tile_merge, vnl::Method(self, strands::vnl_Script_myc_tile_merge));
    vnl::Set(self, var_myc_tiles_step, vnl::Method(self, strands::vnl_Script_myc_tiles_step));
    vnl::Set(self, var_myc_tiles_clear, vnl::Method(self, strands::vnl_Script_myc_tiles_clear));
    vnl::Set(self, var_myc_bake_queue_all, vnl::Method(self, strands::vnl_Script_myc_bake_queue_all));
    vnl::Set(self, var_myc_draw_strands, vnl::Method(self, strands::vnl_Script_myc_draw_strands));
    // These two are the scripts defined above in this namespace, unlike the strands:: methods
    // before them.
    vnl::Set(self, var_myc_cells_buffer, vnl::Method(self, vnl_Script_myc_cells_buffer));
    vnl::Set(self, var_myc_growth_free_chunks, vnl::Method(self, vnl_Script_myc_growth_free_chunks));
    // The view: view 0's camera, or the design screen when it has none.
    double x = 0, y = 0, w = 1920, h = 1080;
    vnl::Local cam = vnl::GetBuiltin(self, var_view_camera, 0);
    // The id is tested before the camera is asked for anything. A camera of zero width counts as
    // none, and then all four defaults stay together: 0, 0, 1920, 1080.
    if (vnl::Real(cam) >= 0 && vnl::Real(VNL_CALL(camera_get_view_width, cam)) > 0) {
        x = vnl::Real(VNL_CALL(camera_get_view_x, cam));
        y = vnl::Real(VNL_CALL(camera_get_view_y, cam));
        w = vnl::Real(VNL_CALL(camera_get_view_width, cam));
        h = vnl::Real(VNL_CALL(camera_get_view_height, cam));
    }
    // A snapshot taken once: DrawGui works from these fields and does not ask the camera again.
    vnl::Set(self, var_myc_camera_x, x);
    vnl::Set(self, var_myc_camera_y, y);
    vnl::Set(self, var_myc_view_w, w);
    vnl::Set(self, var_myc_view_h, h);
}

void Step(CInstance* self, CInstance* other) { vnl::CallScript(self, other, strands::vnl_Script_myc_tiles_step); }

void DrawGui(CInstance* self, CInstance* other) {
    const double cx = vnl::Real(vnl::Get(self, var_myc_camera_x));
    const double cy = vnl::Real(vnl::Get(self, var_myc_camera_y));
    const double w = vnl::Real(vnl::Get(self, var_myc_view_w));
    const double h = vnl::Real(vnl::Get(self, var_myc_view_h));
    // Matrix 2 is the world matrix. It is saved here and put back at the end, so that whatever is
    // drawn afterwards isn't shifted too.
    vnl::Local saved = VNL_CALL(matrix_get, 2);
    // Moves world positions into view space by whole pixels: with cx 100.6 the shift is -100, and
    // a strand at x 110 lands at 10.
    VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build, -std::floor(cx), -std::floor(cy), 0, 0, 0, 0, 1, 1, 1));
    // The bounds stay in world coordinates and reach 64 past the view on every side: a view from 0
    // to 1920 gives -64 to 1984. The colour is the same number InitStrandState stores in
    // myc_core_color, so the two have to be changed together.
    vnl::CallScript(self, other, strands::vnl_Script_myc_draw_strands, 14873582, cx - 64, cy - 64, cx + w + 64,
                    cy + h + 64);
    VNL_CALL(matrix_set, 2, saved);
}

}  // namespace draw_standins
}  // namespace obj_mycelium_controller
