// Stand-ins for the mycelium controller's Draw GUI and the leaf tendrils;
// see obj_mycelium_controller_draw_standins.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller::draw_standins {
// The strand state and methods the Create event sets, on self, for tools
// that run the strand methods without the object (the benchmarks).
void InitStrandState(CInstance* self, CInstance* other);
// The Draw GUI event's body until the controller's drawing lands.
void DrawGui(CInstance* self, CInstance* other);
// leaf_tendrils_draw(colour): a recording no-op.
VNL_DECLARE_SCRIPT(leaf_tendrils_draw);

// For tests only: called with the name and arguments of each call of the
// recording stand-ins (an empty function stops the recording).
using Recorder = std::function<void(const char* name, int32_t argc, RValue** args)>;
void SetRecorderForTests(Recorder recorder);
}  // namespace obj_mycelium_controller::draw_standins
