// Stand-ins of scr_save's save_any_exists and save_slot_meta for the HUD,
// until saving and loading land: no save exists and every slot is empty,
// unless a test switches them (obj_hud_standins.h).
#include "game/obj_hud/obj_hud.h"
#include "game/obj_hud/obj_hud_standins.h"

namespace obj_hud::scr_save_standins {

// Stand-in: save_any_exists().
VNL_SCRIPT(save_any_exists) {
    standin_hooks::Record("save_any_exists", argc, args);
    VNL_RETURN(standin_hooks::Get().savesExist);
}

// Stand-in: save_slot_meta(slot): undefined, an empty slot.
VNL_SCRIPT(save_slot_meta) {
    standin_hooks::Record("save_slot_meta", argc, args);
    const auto& meta = standin_hooks::Get().slotMeta;
    if (meta) VNL_RETURN(meta(int(vnl::Real(VNL_ARG(0)))));
    return result;
}

}  // namespace obj_hud::scr_save_standins
