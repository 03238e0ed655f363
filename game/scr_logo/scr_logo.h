// scr_logo: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_logo {
// logo_init(): the logo generator state; logo_open = false.
VNL_DECLARE_SCRIPT(logo_init);
extern const vnl::Unit kUnit;
}  // namespace scr_logo
