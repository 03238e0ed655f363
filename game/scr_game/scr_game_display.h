// scr_game's display settings: the window sizes offered for the monitor,
// fullscreen or windowed (kept in "settings.ini"), and the view, surface and
// GUI sizes fitted to the window each frame. Their rows stand in scr_game's
// list (scr_game.cpp).
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_game::display {
extern QXCFunctionRef row_display_init;
extern QXCFunctionRef row_display_fit;
extern QXCFunctionRef row_display_apply;
extern QXCFunctionRef row_display_step;
extern QXCFunctionRef row_display_window_size;
extern QXCFunctionRef row_display_save;
extern QXCFunctionRef row_display_set_fullscreen;
extern QXCFunctionRef row_display_cycle_size;
VNL_DECLARE_SCRIPT(display_init);
VNL_DECLARE_SCRIPT(display_fit);
VNL_DECLARE_SCRIPT(display_apply);
VNL_DECLARE_SCRIPT(display_step);
VNL_DECLARE_SCRIPT(display_window_size);
VNL_DECLARE_SCRIPT(display_save);
VNL_DECLARE_SCRIPT(display_set_fullscreen);
VNL_DECLARE_SCRIPT(display_cycle_size);
// The view (vw x vh, world pixels) and surface (sw x sh) sizes display_fit
// gives a window client area of ww x wh.
struct Fitted {
    vnl::Local vw, vh, sw, sh;
};
Fitted FitSizes(CInstance* self, CInstance* other, const RValue& ww, const RValue& wh);
}  // namespace scr_game::display
