// scr_worldgen: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_worldgen {
// worldgen_defaults(): a new struct of every world-generation tuning key with its default.
VNL_DECLARE_SCRIPT(worldgen_defaults);
// worldgen_init(): global.worldgen = worldgen_defaults().
VNL_DECLARE_SCRIPT(worldgen_init);
// wld(key): the world-generation value named key; undefined for a key the table lacks.
VNL_DECLARE_FIXED_SCRIPT(wld, 1);
extern const vnl::Unit kUnit;
}  // namespace scr_worldgen
