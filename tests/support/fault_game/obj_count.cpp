// obj_count: reports whether a ds_map exists when its game starts.
//
//   Create: show_debug_message("map 0 exists: {0}", ds_exists(0, ds_type_map)); game_end();
#include "runner/Script/CompiledGame.h"

namespace obj_count {

VNL_UNIT();
VNL_BUILTIN(exists, "ds_exists");
VNL_BUILTIN(show, "show_debug_message");
VNL_BUILTIN(game_end, "game_end");
VNL_STRING(report, "map 0 exists: {0}");

constexpr int kDsTypeMap = 1;

VNL_EVENT(obj_count, Create, 0) {
    VNL_LINE(1);
    VNL_CALL(show, str_report, VNL_CALL(exists, 0, kDsTypeMap));
    VNL_LINE(2);
    VNL_CALL(game_end);
}

VNL_OBJECT_ROWS(obj_count, VNL_ROW_EVENT(obj_count, Create, 0));

}  // namespace obj_count
