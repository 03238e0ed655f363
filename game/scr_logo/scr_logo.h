// scr_logo: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_logo {
// logo_init(): the logo generator's globals (screen closed, phase "type",
// empty text, seed counter 1, no model, no surface, the glyph table).
VNL_DECLARE_SCRIPT(logo_init);
// logo_open(): opens the screen in phase "type" with the last text typed.
VNL_DECLARE_SCRIPT(logo_open);
// logo_step(): the screen's frame: typing and Enter, or the growth.
VNL_DECLARE_SCRIPT(logo_step);
// logo_has_letters(): whether logo_text holds a character other than a space.
VNL_DECLARE_SCRIPT(logo_has_letters);
// logo_grow_start(), logo_reroll(), logo_edit(): the screen's buttons.
VNL_DECLARE_SCRIPT(logo_grow_start);
VNL_DECLARE_SCRIPT(logo_reroll);
VNL_DECLARE_SCRIPT(logo_edit);
// logo_drop_surface(): frees the cached image of the finished logo.
VNL_DECLARE_SCRIPT(logo_drop_surface);
// logo_draw(cx, cy, box_width, box_height, colour): the logo in that box.
VNL_DECLARE_SCRIPT(logo_draw);
extern const vnl::Unit kUnit;
}  // namespace scr_logo
