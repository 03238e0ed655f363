// scr_worldgen: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_worldgen {
// worldgen_init(): global.worldgen, the world-generation table.
VNL_DECLARE_SCRIPT(worldgen_init);
// wld(key): the world-generation value named key; undefined for a missing key.
VNL_DECLARE_SCRIPT(wld);
extern const vnl::Unit kUnit;
}  // namespace scr_worldgen
