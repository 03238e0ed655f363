// scr_save: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_save {
// save_init(): no save slot chosen.
VNL_DECLARE_SCRIPT(save_init);
// save_step(): once a frame.
VNL_DECLARE_SCRIPT(save_step);
extern const vnl::Unit kUnit;
}  // namespace scr_save
