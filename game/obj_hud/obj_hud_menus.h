// obj_hud: the input handlers of the title screen (the save-slot chooser
// with its naming prompt, the credits, the title menu) and of the pause and
// settings overlay. The HUD's Begin Step calls one of them, with the HUD as
// self, and ends the event after it.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace obj_hud {
namespace menu_input {
// hud_slot_input(mx, my, press), hud_credits_input(mx, my, press),
// hud_title_input(mx, my, press): the mouse's GUI position and the frame's left press.
VNL_DECLARE_SCRIPT(hud_slot_input);
VNL_DECLARE_SCRIPT(hud_credits_input);
VNL_DECLARE_SCRIPT(hud_title_input);
// hud_pause_input(mx, my, press, rpress): also the frame's right press.
VNL_DECLARE_SCRIPT(hud_pause_input);
}  // namespace menu_input
using menu_input::vnl_Script_hud_slot_input;
using menu_input::vnl_Script_hud_credits_input;
using menu_input::vnl_Script_hud_title_input;
using menu_input::vnl_Script_hud_pause_input;
// For tests: fn(args...) called with each obj_hud instance as self.
vnl::Local CallOnHud(CInstance* self, CInstance* other, CompiledScriptFn fn, double mx, double my, bool press,
                     bool rpress);
}  // namespace obj_hud
