// The test hooks of the mycelium controller (declared in the header).
#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"

namespace obj_mycelium_controller::hook {

namespace {
Hooks g_hooks;
}  // namespace

Hooks& TestHooks() { return g_hooks; }
void ResetForTests() { g_hooks = Hooks{}; }

}  // namespace obj_mycelium_controller::hook
