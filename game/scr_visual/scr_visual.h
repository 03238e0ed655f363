// scr_visual: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_visual {
// visual_defaults(): a new struct of every visual tuning key with its default.
VNL_DECLARE_SCRIPT(visual_defaults);
// visual_init(): global.visual = visual_defaults().
VNL_DECLARE_SCRIPT(visual_init);
// vis(key): the visual value named key; undefined for a key the table lacks.
VNL_DECLARE_FIXED_SCRIPT(vis, 1);
extern const vnl::Unit kUnit;
}  // namespace scr_visual
