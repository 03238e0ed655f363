// The switches and call log of the stand-ins the HUD calls until the units
// that own those functions land (the *_standins.cpp files of this folder).
// Tests reach them here; the game itself never sets them.
#pragma once

#include <string>
#include <vector>

#include "runner/Script/CompiledGame.h"

namespace obj_hud::standin_hooks {

// One call of a recording stand-in: its name and its arguments as text
// (numbers in their shortest form, strings as they are, "undefined",
// "true"/"false", or the value's kind).
struct Call {
    std::string name;
    std::vector<std::string> args;
};

struct Hooks {
    std::vector<Call> calls;
};

// The process's hooks; Reset() puts them back to the game's defaults.
Hooks& Get();
void Reset();
// Notes a call in the log.
void Record(const char* name, int32_t argc, RValue** args);
// The names in the log, in order.
std::vector<std::string> Names();

}  // namespace obj_hud::standin_hooks
