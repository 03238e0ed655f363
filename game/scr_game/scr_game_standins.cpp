// Stand-in of the tutorial's event hook (see scr_game_standins.h).
#include "game/scr_game/scr_game_standins.h"

namespace scr_game {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

// tutorial_event(name, x, y): the tutorial does not react to events yet.
VNL_SCRIPT(tutorial_event) { return result; }

}  // namespace standins
}  // namespace scr_game
