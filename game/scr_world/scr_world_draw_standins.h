// Stand-ins for what the underground draw pass calls and other units build:
// the detail passes and the table initialisers. Each is
// dropped when its own unit lands; see scr_world_standins.cpp.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/Script/CompiledGame.h"

namespace scr_world::draw_standins {

// For tests only: called with the name and arguments of every stand-in call
// above (an empty function stops the recording).
using Recorder = std::function<void(const char* name, int32_t argc, RValue** args)>;
void SetRecorderForTests(Recorder recorder);

}  // namespace scr_world::draw_standins
