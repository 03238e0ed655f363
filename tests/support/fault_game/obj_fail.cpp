// obj_fail: its Draw event raises a runtime error that no script catches.
//
//   Draw: show_error("draw failed on purpose", true);
#include "runner/Script/CompiledGame.h"

namespace obj_fail {

VNL_UNIT();
VNL_BUILTIN(show_error, "show_error");
VNL_STRING(failed, "draw failed on purpose");

VNL_EVENT(obj_fail, Draw, 0) {
    VNL_LINE(1);
    VNL_CALL(show_error, str_failed, true);
}

VNL_OBJECT_ROWS(obj_fail, VNL_ROW_EVENT(obj_fail, Draw, 0));

}  // namespace obj_fail
