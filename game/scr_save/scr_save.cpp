// scr_save: saved games. A stand-in: no slot is chosen and nothing is saved yet.
#include "game/scr_save/scr_save.h"

namespace scr_save {

VNL_UNIT();
VNL_VAR(save_slot);
VNL_VAR(save_name);
VNL_VAR(save_timer);
VNL_STRING(empty, "");


// No save slot chosen yet.
VNL_SCRIPT(save_init) {
    vnl::SetGlobal(var_save_slot, -1);
    vnl::SetGlobal(var_save_name, str_empty);
    vnl::SetGlobal(var_save_timer, 0);
    return result;
}

VNL_SCRIPT(save_step) { return result; }

VNL_SCRIPT_ROWS(scr_save,
                VNL_ROW_SCRIPT(save_init),
                VNL_ROW_SCRIPT(save_step));

}  // namespace scr_save
