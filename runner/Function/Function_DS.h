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

// What ds_grid_to_mp_grid hands to the motion-planning grids, which do not
// exist yet: the last call is kept for inspection.
struct MpGridConversion {
    int32_t calls;
    int32_t grid;
    int32_t mpGrid;
    bool withFunction;
};
extern MpGridConversion g_MpGridFromDsGridLast;
void MpGrid_FromDsGrid(int32_t grid, int32_t mpGrid, const RValue* function);
