// obj_mycelium_controller's baked strand tiles and strand drawing: methods
// of the controller, bound to instance variables of their names by its
// Create event. Their rows stand in the object's list.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::strands {
extern QXCFunctionRef row_myc_growth_bake;
extern QXCFunctionRef row_myc_tile_add;
extern QXCFunctionRef row_myc_tile_merge;
extern QXCFunctionRef row_myc_tiles_step;
extern QXCFunctionRef row_myc_tiles_clear;
extern QXCFunctionRef row_myc_bake_queue_all;
extern QXCFunctionRef row_myc_bake_compare;
extern QXCFunctionRef row_myc_draw_strands;
// myc_growth_bake(g): a growth with vbuf -1 becomes a frozen vertex buffer of
// its cells (and a byte copy) filed in its tile, or vbuf -2 when it has none.
VNL_DECLARE_SCRIPT(myc_growth_bake);
// myc_tile_add(g): files a just-baked growth in the 1024-pixel tile of its
// box centre (made on first use), as pending.
VNL_DECLARE_SCRIPT(myc_tile_add);
// myc_tile_merge(t): the tile's pending growths joined into its one frozen
// buffer; their own buffers deleted, vbuf -3.
VNL_DECLARE_SCRIPT(myc_tile_merge);
// myc_tiles_step(): one step: bakes from the end of the queue for 1.5 ms,
// then merges at most one tile whose first pending growth is 30 steps old.
VNL_DECLARE_SCRIPT(myc_tiles_step);
// myc_tiles_clear(): every tile buffer and pending growth buffer deleted, the
// pending growths back to vbuf -1, no tiles left.
VNL_DECLARE_SCRIPT(myc_tiles_clear);
// myc_bake_queue_all(x, y): every growth queued, the nearest to (x, y) baked
// first.
VNL_DECLARE_SCRIPT(myc_bake_queue_all);
// The queue's comparison: b.bake_d - a.bake_d.
VNL_DECLARE_SCRIPT(myc_bake_compare);
// myc_draw_strands(colour, [left, top, right, bottom]): the strands in the
// rectangle: baked tiles (baking what is queued and in view first), the
// growing branches by their progress, then the tendrils.
VNL_DECLARE_SCRIPT(myc_draw_strands);

// For tests only: false draws the tile and growth buffers every frame instead
// of from the layer that keeps them (the picture must not differ).
void SetStrandLayerKeptForTests(bool on);
// For tests only: the next strand layer is drawn anew (its surface is left),
// and prepared ahead as the process's first would be.
void ForgetStrandLayerForTests();
// For tests only: the surface of the kept strand layer, -1 when none.
vnl::Local StrandLayerSurfaceForTests();
// The times the strand layer has been drawn anew in this process.
int64_t StrandLayerFills();
}  // namespace obj_mycelium_controller::strands
