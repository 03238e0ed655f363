// scr_balance: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_balance {
// balance_defaults(): a new struct of every tuning key with its default.
VNL_DECLARE_SCRIPT(balance_defaults);
// balance_init(): global.balance = balance_defaults().
VNL_DECLARE_SCRIPT(balance_init);
// bal(key): the tuning value named key; undefined for a key the table lacks.
VNL_DECLARE_FIXED_SCRIPT(bal, 1);
extern const vnl::Unit kUnit;
}  // namespace scr_balance
