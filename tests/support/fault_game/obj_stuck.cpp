// obj_stuck: its Game End never finishes (it waits on a condition that never
// comes), so only a second end signal ends the process.
//
//   Create: show_debug_message("waiting for the end");
//   Game End: show_debug_message("game end stuck"); while (true) {}
#include <unistd.h>

#include "runner/Script/CompiledGame.h"

namespace obj_stuck {

VNL_UNIT();
VNL_BUILTIN(show, "show_debug_message");
VNL_STRING(waiting, "waiting for the end");
VNL_STRING(stuck, "game end stuck");

VNL_EVENT(obj_stuck, Create, 0) {
    VNL_LINE(1);
    VNL_CALL(show, str_waiting);
}

VNL_EVENT(obj_stuck, Other, 3) {
    VNL_LINE(1);
    VNL_CALL(show, str_stuck);
    for (;;) usleep(10000);
}

VNL_OBJECT_ROWS(obj_stuck, VNL_ROW_EVENT(obj_stuck, Create, 0), VNL_ROW_EVENT(obj_stuck, Other, 3));

}  // namespace obj_stuck
