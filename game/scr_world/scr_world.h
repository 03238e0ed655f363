// scr_world: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_world {
// world_init(start_x): global.world, the world record.
VNL_DECLARE_SCRIPT(world_init);
extern const vnl::Unit kUnit;
}  // namespace scr_world
