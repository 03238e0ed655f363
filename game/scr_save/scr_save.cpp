// scr_save: saved games. A stand-in: no slot is chosen and nothing is saved yet.
#include "game/scr_save/scr_save.h"

namespace scr_save {

VNL_UNIT();


VNL_SCRIPT(save_init) { return result; }

VNL_SCRIPT(save_step) { return result; }

VNL_SCRIPT_ROWS(scr_save,
                VNL_ROW_SCRIPT(save_init),
                VNL_ROW_SCRIPT(save_step));

}  // namespace scr_save
