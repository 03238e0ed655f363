// obj_keep: keeps a struct in a ds_map and ends the game.
//
//   Create: m = ds_map_create(); ds_map_set(m, "kept", {}); game_end();
#include "runner/Script/CompiledGame.h"

namespace obj_keep {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(map_create, "ds_map_create");
VNL_BUILTIN(map_set, "ds_map_set");
VNL_BUILTIN(show, "show_debug_message");
VNL_BUILTIN(game_end, "game_end");
VNL_VAR(m);
VNL_STRING(kept, "kept");
VNL_STRING(made, "kept a struct in map {0}");

VNL_EVENT(obj_keep, Create, 0) {
    VNL_LINE(1);
    vnl::Set(self, var_m, VNL_CALL(map_create));
    VNL_LINE(2);
    VNL_CALL(map_set, vnl::Get(self, var_m), str_kept, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    VNL_CALL(show, str_made, vnl::Get(self, var_m));
    VNL_LINE(3);
    VNL_CALL(game_end);
}

VNL_OBJECT_ROWS(obj_keep, VNL_ROW_EVENT(obj_keep, Create, 0));

}  // namespace obj_keep
