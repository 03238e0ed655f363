// obj_mycelium_controller: the shot hyphae. Strand rasterisation, branch
// making, growth creation, growth scanning and harvesting, the chunk vertex
// buffers of growing strands (myc_strands.cpp, myc_growth.cpp) and the
// controller's Step (myc_step.cpp). Their rows stand in the object's list
// (obj_mycelium_controller.cpp, MYC_GROWTH_ROWS).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::strands {
extern QXCFunctionRef row_myc_rasterize_branch;
extern QXCFunctionRef row_myc_make_branch;
extern QXCFunctionRef row_myc_build_branch;
extern QXCFunctionRef row_myc_cells_buffer;
extern QXCFunctionRef row_myc_growth_free_chunks;
// myc_rasterize_branch(points, width): the strand cells {x, y, w} of a polyline.
VNL_DECLARE_SCRIPT(myc_rasterize_branch);
// myc_make_branch(x, y, dir, len, pieces, jitter, start, width, [pierce], [kinks]):
// a new Branch walked from the root through the segment test.
VNL_DECLARE_SCRIPT(myc_make_branch);
// myc_build_branch(points, start, width): a Branch of the polyline; undefined
// when the points are no array, empty, or hold a point without numeric x, y.
VNL_DECLARE_SCRIPT(myc_build_branch);
// myc_cells_buffer(cells, from, to): a frozen vertex buffer of the cells'
// squares, -2 when to <= from.
VNL_DECLARE_SCRIPT(myc_cells_buffer);
// myc_growth_free_chunks(g): deletes every chunk buffer of g's branches.
VNL_DECLARE_SCRIPT(myc_growth_free_chunks);
}  // namespace obj_mycelium_controller::strands

namespace obj_mycelium_controller::growth {
extern QXCFunctionRef row_myc_add_growth_from;
extern QXCFunctionRef row_myc_finish_growth;
extern QXCFunctionRef row_myc_harvest_at;
extern QXCFunctionRef row_myc_scan_growths;
// myc_add_growth_from(x, y, dir, len, opts): pays for and makes a Growth.
VNL_DECLARE_SCRIPT(myc_add_growth_from);
// myc_finish_growth(g): finished, chunks freed, queued for baking, the bud.
VNL_DECLARE_SCRIPT(myc_finish_growth);
// myc_harvest_at(x, y): food, water, caves and the explored area at a point.
VNL_DECLARE_SCRIPT(myc_harvest_at);
// myc_scan_growths(): the newly grown parts of every active growth.
VNL_DECLARE_SCRIPT(myc_scan_growths);
// Binds methods 49-52 and 56-60 to the controller's variables of their names.
void BindMethods(CInstance* self);
}  // namespace obj_mycelium_controller::growth

namespace obj_mycelium_controller::stepping {
// The controller's Step event, its 18 steps in order.
void Step(CallStackScope& frame, CInstance* self, CInstance* other);
}  // namespace obj_mycelium_controller::stepping

#define MYC_GROWTH_ROW(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ns::vnl_Script_##name, &ns::row_##name)
// The rows of the shot hyphae's methods, in the order of the Create binding.
#define MYC_GROWTH_ROWS                                                          \
    MYC_GROWTH_ROW(::obj_mycelium_controller::strands, myc_make_branch),         \
        MYC_GROWTH_ROW(::obj_mycelium_controller::strands, myc_build_branch),    \
        MYC_GROWTH_ROW(::obj_mycelium_controller::strands, myc_rasterize_branch),\
        MYC_GROWTH_ROW(::obj_mycelium_controller::growth, myc_add_growth_from),  \
        MYC_GROWTH_ROW(::obj_mycelium_controller::growth, myc_finish_growth),    \
        MYC_GROWTH_ROW(::obj_mycelium_controller::growth, myc_harvest_at),       \
        MYC_GROWTH_ROW(::obj_mycelium_controller::strands, myc_cells_buffer),    \
        MYC_GROWTH_ROW(::obj_mycelium_controller::strands, myc_growth_free_chunks), \
        MYC_GROWTH_ROW(::obj_mycelium_controller::growth, myc_scan_growths)
