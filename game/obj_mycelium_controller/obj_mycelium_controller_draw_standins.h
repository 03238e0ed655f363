// Stand-ins for the mycelium controller's Step and Draw GUI and for the
// strand buffers, until the strands and growth land; see
// obj_mycelium_controller_draw_standins.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::draw_standins {
// The Step and Draw GUI events' bodies until the strands and the
// controller's drawing land.
void Step(CInstance* self, CInstance* other);
// The strand state and methods the Create event sets, on self, for tools
// that run the strand methods without the object (the benchmarks).
void InitStrandState(CInstance* self, CInstance* other);
void DrawGui(CInstance* self, CInstance* other);
// myc_cells_buffer(cells, from, to): a frozen buffer of the cells from .. to
// - 1 in myc_core_color, or -1 (and nothing made) when to <= from.
VNL_DECLARE_SCRIPT(myc_cells_buffer);
// myc_growth_free_chunks(g): every chunk buffer of g's branches deleted,
// their chunks emptied.
VNL_DECLARE_SCRIPT(myc_growth_free_chunks);
// leaf_tendrils_draw(colour): a recording no-op.
VNL_DECLARE_SCRIPT(leaf_tendrils_draw);

// For tests only: called with the name and arguments of each call of the
// recording stand-ins (an empty function stops the recording).
using Recorder = std::function<void(const char* name, int32_t argc, RValue** args)>;
void SetRecorderForTests(Recorder recorder);
}  // namespace obj_mycelium_controller::draw_standins
