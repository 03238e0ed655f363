// The instance builtins of the game group (creation, copy, change, destroy
// and the existence and find queries) and game_end.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// True when the target designates at least one live instance.
bool Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target);
// game_end([code]): the exit code when one is given; unless the game-end
// code is running, the game ends after this frame and "###game_end###<code>"
// is printed.
void Game_End(int32_t argc, RValue* args);
void F_GameEnd(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The room requests (carried out by the main loop after the frame), the
// game restart, sleep and the scheduler resolution.
#define VN_GAME_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_GAME_BUILTIN(F_RoomGoto);
VN_GAME_BUILTIN(F_RoomGotoNext);
VN_GAME_BUILTIN(F_RoomGotoPrevious);
VN_GAME_BUILTIN(F_RoomRestart);
VN_GAME_BUILTIN(F_RoomNext);
VN_GAME_BUILTIN(F_RoomPrevious);
VN_GAME_BUILTIN(F_GameRestart);
VN_GAME_BUILTIN(F_Sleep);
VN_GAME_BUILTIN(F_SchedulerResolutionSet);
VN_GAME_BUILTIN(F_SchedulerResolutionGet);
#undef VN_GAME_BUILTIN

// The resolution asked for through scheduler_resolution_set: any earlier one
// is released first ("Unsetting previous scheduler resolution of %d\n"), a
// value above 0 is kept ("Setting scheduler resolution to %d\n"). Get: -1
// when none is in force.
void Scheduler_SetResolution(int32_t milliseconds);
int32_t Scheduler_GetResolution();

// Instance activation (instance_activate_* and instance_deactivate_*): the
// candidate lists of the live instances and of the deactivated instances on
// a layer kind (3 every kind), kept until the kind differs, a callback is
// given (each deactivated instance is handed to it first) or the instance
// lists are marked dirty. The arrays stay the module's.
CInstance** Instance_ListActiveOnLayerKind(int32_t kind, int32_t* count);
CInstance** Instance_ListDeactivatedOnLayerKind(int32_t kind, void (*callback)(CInstance*), int32_t* count);
void Instance_FreeActivationLists();
// The callback of instance_activate_region: the instance's box (by its
// position when it has neither sprite nor mask) against the region of the
// call running now.
void Instance_ActivateInRegion(CInstance* instance);
// -1 self, -2 other, -3 every deactivated instance on the kind, an id, or an
// object (with its descendants) on the kind.
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target, int32_t kind);
#define VN_ACTIVATION_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_ACTIVATION_BUILTIN(F_InstanceDeactivateAll);
VN_ACTIVATION_BUILTIN(F_InstanceDeactivateObject);
VN_ACTIVATION_BUILTIN(F_InstanceDeactivateRegion);
VN_ACTIVATION_BUILTIN(F_InstanceActivateAll);
VN_ACTIVATION_BUILTIN(F_InstanceActivateObject);
VN_ACTIVATION_BUILTIN(F_InstanceActivateRegion);
#undef VN_ACTIVATION_BUILTIN

// The "Game.." group: 100 rows, collision, motion and path rows included.
void Builtins_RegisterGame();
