// The motion-planning builtins: the straight-line and potential-field
// planners (mp_linear_*, mp_potential_*) and the mp_grid_* rows (grids, cells, the
// search, drawing and the copy to a ds_grid) of the game builtin table.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;

namespace function_planning_cpp {

#define VN_PLANNING_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

VN_PLANNING_BUILTIN(F_MpLinearStep);
VN_PLANNING_BUILTIN(F_MpLinearStepObject);
VN_PLANNING_BUILTIN(F_MpLinearPath);
VN_PLANNING_BUILTIN(F_MpLinearPathObject);
VN_PLANNING_BUILTIN(F_MpPotentialSettings);
VN_PLANNING_BUILTIN(F_MpPotentialStep);
VN_PLANNING_BUILTIN(F_MpPotentialStepObject);
VN_PLANNING_BUILTIN(F_MpPotentialPath);
VN_PLANNING_BUILTIN(F_MpPotentialPathObject);
VN_PLANNING_BUILTIN(F_MpGridCreate);
VN_PLANNING_BUILTIN(F_MpGridDestroy);
VN_PLANNING_BUILTIN(F_MpGridClearAll);
VN_PLANNING_BUILTIN(F_MpGridClearCell);
VN_PLANNING_BUILTIN(F_MpGridClearRectangle);
VN_PLANNING_BUILTIN(F_MpGridAddCell);
VN_PLANNING_BUILTIN(F_MpGridGetCell);
VN_PLANNING_BUILTIN(F_MpGridAddRectangle);
VN_PLANNING_BUILTIN(F_MpGridAddInstances);
VN_PLANNING_BUILTIN(F_MpGridPath);
VN_PLANNING_BUILTIN(F_MpGridDraw);
VN_PLANNING_BUILTIN(F_MpGridToDsGrid);

#undef VN_PLANNING_BUILTIN

}  // namespace function_planning_cpp
