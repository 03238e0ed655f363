// scr_life stand-ins (see scr_life_standins_89.h).
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_standins_89.h"

namespace scr_life {

// The body hands result straight back without writing to it or reading an argument, so a call
// changes no game state.
#define SCR_LIFE_NOTHING(name) \
    VNL_SCRIPT(name) { return result; }
SCR_LIFE_NOTHING(consume_finish)
SCR_LIFE_NOTHING(hover_bar_step_draw)
#undef SCR_LIFE_NOTHING

// consume_frames(host): 1.
VNL_SCRIPT(consume_frames) { VNL_RETURN(1); }

}  // namespace scr_life
