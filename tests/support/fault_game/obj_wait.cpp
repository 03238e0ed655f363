// obj_wait: runs until the game is ended from outside, and says so at the
// game's end.
//
//   Create: show_debug_message("waiting for the end");
//   Game End: show_debug_message("game end ran");
#include "runner/Script/CompiledGame.h"

namespace obj_wait {

VNL_UNIT();
VNL_BUILTIN(show, "show_debug_message");
VNL_STRING(waiting, "waiting for the end");
VNL_STRING(ended, "game end ran");

VNL_EVENT(obj_wait, Create, 0) {
    VNL_LINE(1);
    VNL_CALL(show, str_waiting);
}

VNL_EVENT(obj_wait, Other, 3) {
    VNL_LINE(1);
    VNL_CALL(show, str_ended);
}

VNL_OBJECT_ROWS(obj_wait, VNL_ROW_EVENT(obj_wait, Create, 0), VNL_ROW_EVENT(obj_wait, Other, 3));

}  // namespace obj_wait
