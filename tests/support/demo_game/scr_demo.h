// scr_demo: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_demo {
// demo_describe (label, value): prints "label value" on a line of its own.
VNL_DECLARE_SCRIPT(demo_describe);
extern const vnl::Unit kUnit;
}  // namespace scr_demo
