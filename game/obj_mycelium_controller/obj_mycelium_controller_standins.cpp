// STAND-INS: the functions of other units that the shot hyphae call before
// those units land (repeller prices, mushroom_index_of), each marked with
// where the real one will live. Their test hooks are in the header.
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"

#include <algorithm>
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_balance/scr_balance.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace standins {

VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(round, "round");
VNL_GLOBALVAR(mushrooms);
VNL_STRING(repeller_regen_cost, "repeller_regen_cost");
VNL_STRING(repeller_base_charges, "repeller_base_charges");

namespace {
Hooks g_hooks;

double Num(const vnl::Arg& v) { return vnl::Real(v); }
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
}  // namespace

Hooks& TestHooks() { return g_hooks; }
void ResetForTests() { g_hooks = Hooks{}; }

// --- other units' functions the shot hyphae call -----------------------------------------------

// repeller_regen_price(), repeller_max_charges() (life and mushrooms): their
// values at upgrade level 0.
VNL_SCRIPT(repeller_regen_price) {
    VNL_RETURN(std::max(1.0, Num(VNL_CALL(round, Bal(self, other, str_repeller_regen_cost)))));
}
VNL_SCRIPT(repeller_max_charges) { VNL_RETURN(std::max(1.0, Num(Bal(self, other, str_repeller_base_charges)))); }
// mushroom_index_of(m) (the intro and squirrels): the index of that very
// record in mushrooms, or -1.
VNL_SCRIPT(mushroom_index_of) {
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    const vnl::Local m = vnl::Value(VNL_ARG(0));
    if (RValue_Kind(&m) != VALUE_OBJECT) VNL_RETURN(-1);
    for (int i = 0, n = Length(self, other, list); i < n; ++i) {
        const vnl::Local e = vnl::Item(list, i);
        if (RValue_Kind(&e) == VALUE_OBJECT && e.pObj == m.pObj) VNL_RETURN(i);
    }
    VNL_RETURN(-1);
}

}  // namespace standins
}  // namespace obj_mycelium_controller
