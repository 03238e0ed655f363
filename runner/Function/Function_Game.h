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

// The "Game.." group: 100 rows, collision, motion and path rows included.
void Builtins_RegisterGame();
