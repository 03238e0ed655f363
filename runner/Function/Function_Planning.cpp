/*
 * Unpacks script arguments for the mp_* builtins, calls the Motion_* functions that do the
 * planning, and writes back a real where there is one to give. The step and path planners act on
 * the calling instance; the grid builtins work from a grid index in argument 0, apart from the one
 * that creates the grid. Each plain planner passes -3 as its target and reads a flag from the
 * script, while its object form passes the script's target and fixes the flag to true. A builtin
 * that has no result, or stops early, leaves result as it was.
 */
#include "runner/Function/Function_Planning.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Object/Instance.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Path/MotionPlanning.h"
#include "runner/Path/Path.h"

namespace function_planning_cpp {

// This parameter list must match the one in the header's declaration macro. A difference would
// define an overload instead, and the declared function would be left without a body.
#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args

namespace {

int32_t I(int32_t argc, const RValue* args, int32_t i) { return Arg_GetInt32(argc, args, i); }
float F(int32_t argc, const RValue* args, int32_t i) { return Arg_GetFloat(argc, args, i); }

void SetResult(RValue& result, bool b) { RValue_SetReal(&result, b ? 1.0 : 0.0); }

// The path of a path-filling planner, or null after raising.
CPath* PlannerPath(int32_t argc, const RValue* args) {
    // Argument 0 is the path for the planners, which is why mp_grid_path, with its path in
    // argument 1, makes its own check.
    const int32_t index = I(argc, args, 0);
    if (!Path_Exists(index)) {
        Error_Raise("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Data(index);
}

}  // namespace

// The planners move self; without an instance there is nothing to move and
// no result.
void F_MpLinearStep(VN_ARGS) {
    (void)other;
    // The arguments are read inside the branch, so without an instance none of them is looked at.
    if (CInstance* me = Instance_Of(ScriptCall_Object(self)))
        SetResult(result, Motion_Linear_Step(me, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), -3,
                                             Arg_GetBool(argc, args, 3)));
}

void F_MpLinearStepObject(VN_ARGS) {
    (void)other;
    if (CInstance* me = Instance_Of(ScriptCall_Object(self)))
        SetResult(result,
                  Motion_Linear_Step(me, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), I(argc, args, 3), true));
}

void F_MpLinearPath(VN_ARGS) {
    (void)other;
    // The path is checked before the instance, so a bad path index raises even when there is no
    // instance to move. Both must be present before the planner runs.
    CPath* path = PlannerPath(argc, args);
    CInstance* me = Instance_Of(ScriptCall_Object(self));
    if (path != nullptr && me != nullptr)
        SetResult(result, Motion_Linear_Path(me, path, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3), -3,
                                             Arg_GetBool(argc, args, 4)));
}

void F_MpLinearPathObject(VN_ARGS) {
    (void)other;
    CPath* path = PlannerPath(argc, args);
    CInstance* me = Instance_Of(ScriptCall_Object(self));
    if (path != nullptr && me != nullptr)
        SetResult(result, Motion_Linear_Path(me, path, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                             I(argc, args, 4), true));
}

void F_MpPotentialSettings(VN_ARGS) {
    (void)result, (void)self, (void)other;
    // No instance is passed, so the settings are not tied to the caller and the call works without
    // one.
    Motion_Potential_Settings(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), Arg_GetBool(argc, args, 3));
}

void F_MpPotentialStep(VN_ARGS) {
    (void)other;
    if (CInstance* me = Instance_Of(ScriptCall_Object(self)))
        SetResult(result, Motion_Potential_Step(me, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), -3,
                                                Arg_GetBool(argc, args, 3)));
}

void F_MpPotentialStepObject(VN_ARGS) {
    (void)other;
    if (CInstance* me = Instance_Of(ScriptCall_Object(self)))
        SetResult(result, Motion_Potential_Step(me, F(argc, args, 0), F(argc, args, 1), F(argc, args, 2),
                                                I(argc, args, 3), true));
}

void F_MpPotentialPath(VN_ARGS) {
    (void)other;
    CPath* path = PlannerPath(argc, args);
    CInstance* me = Instance_Of(ScriptCall_Object(self));
    // Argument 4 is an extra float that the linear form lacks, so the flag moves from argument 4
    // to argument 5. The object form has its target in that place.
    if (path != nullptr && me != nullptr)
        SetResult(result, Motion_Potential_Path(me, path, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                                F(argc, args, 4), -3, Arg_GetBool(argc, args, 5)));
}

void F_MpPotentialPathObject(VN_ARGS) {
    (void)other;
    CPath* path = PlannerPath(argc, args);
    CInstance* me = Instance_Of(ScriptCall_Object(self));
    if (path != nullptr && me != nullptr)
        SetResult(result, Motion_Potential_Path(me, path, F(argc, args, 1), F(argc, args, 2), F(argc, args, 3),
                                                F(argc, args, 4), I(argc, args, 5), true));
}

void F_MpGridCreate(VN_ARGS) {
    (void)self, (void)other;
    // The six arguments go through as integers in script order, and what comes back is handed to
    // the script as a real.
    RValue_SetReal(&result, Motion_Grid_Create(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2),
                                               I(argc, args, 3), I(argc, args, 4), I(argc, args, 5)));
}

void F_MpGridDestroy(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_Destroy(I(argc, args, 0));
}

void F_MpGridClearAll(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_ClearAll(I(argc, args, 0));
}

void F_MpGridClearCell(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_ClearCell(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2));
}

void F_MpGridClearRectangle(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_ClearRectangle(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3),
                               I(argc, args, 4));
}

void F_MpGridAddCell(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_AddCell(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2));
}

void F_MpGridGetCell(VN_ARGS) {
    (void)self, (void)other;
    RValue_SetReal(&result, Motion_Grid_GetCell(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2)));
}

void F_MpGridAddRectangle(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_AddRectangle(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3),
                             I(argc, args, 4));
}

// Every live instance the target designates, visited as `with` visits them.
void F_MpGridAddInstances(VN_ARGS) {
    (void)result;
    const int32_t grid = I(argc, args, 0);
    const bool precise = Arg_GetBool(argc, args, 2);
    // The target is taken by address below, not through an Arg_ helper, so the array must really
    // hold a second argument.
    if (argc < 2) return;
    // The scope is given the addresses of these two locals and moves them from target to target.
    // Working on copies leaves the self and other parameters alone.
    CInstance* who = self;
    CInstance* with = other;
    WithScope scope(&who, &with, &args[1]);
    // The loop body runs once before Next is asked, so an empty target has to leave here.
    if (scope.Count() <= 0) return;
    do {
        if (CInstance* i = Instance_Of(ScriptCall_Object(who))) Motion_Grid_AddInstance(grid, i, precise);
    } while (scope.Next());
}

void F_MpGridPath(VN_ARGS) {
    (void)self, (void)other;
    // The grid is argument 0 and the path argument 1. After the raise the function returns without
    // writing a result, so a 0 from here means the search ran and found no way.
    const int32_t path = I(argc, args, 1);
    if (!Path_Exists(path)) {
        Error_Raise("Trying to assign to a non-existing path.");
        return;
    }
    const bool found = Motion_Grid_Path(I(argc, args, 0), path, I(argc, args, 2), I(argc, args, 3),
                                        I(argc, args, 4), I(argc, args, 5), Arg_GetBool(argc, args, 6));
    RValue_SetReal(&result, found ? 1.0 : 0.0);
}

void F_MpGridDraw(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_Draw(I(argc, args, 0));
}

void F_MpGridToDsGrid(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Motion_Grid_ToDsGrid(I(argc, args, 0), I(argc, args, 1));
}

#undef VN_ARGS

}  // namespace function_planning_cpp
