// obj_hud: the HUD: counters, menus, the title screen and the other screens.
//
// A stand-in until its own issue lands: every event of the object is here,
// so the data file ties each event row to compiled code, and each does
// nothing yet.
#include "runner/Script/CompiledGame.h"

namespace obj_hud {

VNL_UNIT();

VNL_EVENT(obj_hud, Create, 0) {}
VNL_EVENT(obj_hud, Step, 1) {}
VNL_EVENT(obj_hud, Draw, 75) {}

VNL_OBJECT_ROWS(obj_hud,
                VNL_ROW_EVENT(obj_hud, Create, 0),
                VNL_ROW_EVENT(obj_hud, Step, 1),
                VNL_ROW_EVENT(obj_hud, Draw, 75));

}  // namespace obj_hud
