// The script builtins of the containers (the "DS.." group).
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

// Registers every ds_* row in table order. ds_grid_get and ds_grid_set are
// bound to their bounds-tested bodies; DS_BindGridAccess rebinds them.
void Builtins_RegisterDS();
// Binds ds_grid_get / ds_grid_set to the bodies with (true) or without the
// bounds test and its warning.
void DS_BindGridAccess(bool checked);
