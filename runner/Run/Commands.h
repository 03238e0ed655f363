// The commands that create, destroy and change instances, and those that
// ask for a room change, a restart or the end of the game. Creation runs
// Pre-Create and Create at once; destruction runs Destroy and Clean Up at
// once and only marks the instance, which the room removes after the phase;
// room, restart and end requests only set the new-room request.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class QXObjectBase;

CInstance* Command_CreateInstanceDepth(int32_t objectIndex, float x, float y, float depth, QXObjectBase* owner,
                                       QXObjectBase* creationStruct);
CInstance* Command_CreateInstanceLayer(int32_t objectIndex, float x, float y, int32_t layerId, QXObjectBase* owner,
                                       QXObjectBase* creationStruct);
CInstance* Command_CreateInstanceLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                             QXObjectBase* owner, QXObjectBase* creationStruct);
// Gives a new instance the members of a creation struct; methods bound to
// the struct are bound to the instance instead.
void Command_BindStructMethods(CInstance* instance, QXObjectBase* creationStruct);
// Destroy and Clean Up, once per instance; the instance is only marked.
void Command_DestroyInstance(QXObjectBase* instance);
void Command_PositionDestroy(float x, float y);
// Destroys every live instance the target designates (see InstanceIterator):
// a managed instance while a rollback session is active is only held for
// the session (counted once); without perform_event only Clean Up runs.
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performEvent,
                            bool ignoreRollback);
// What destruction needs of the rollback session: whether one is active, and
// the managed-object lock (depth above 0 while held) with its reason. Off
// until the session exists.
extern bool g_RollbackSessionActive;
extern int32_t g_ManagedObjectLockDepth;
extern const char* g_ManagedObjectLockReason;
void Command_ChangeInstance(QXObjectBase* instance, int32_t objectIndex, bool performEvents);
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);

void Room_Goto(int32_t room);
void Command_RoomRestart();
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
// Runs the game-end code list once, then requests the end of the game.
void Command_GameEnd();
void Command_RestartGame();

// The new-room request of the main loop: a room index, or one of the codes
// below (-1 nothing; -100 the game is to end).
extern int32_t g_NewRoomRequest;
constexpr int32_t kNewRoomRequestNone = -1;
constexpr int32_t kNewRoomRequestGameEnd = -100;
constexpr int32_t kNewRoomRequestRestart = -200;
constexpr int32_t kNewRoomRequestStop = -400;

// While the game-end code list runs.
extern bool g_GameEndRunning;
// The debugger asked for the restart: game_end does nothing.
extern bool g_DebuggerRestarting;
// The debugger's event messages: (text, category). Null until the debugger
// installs it.
extern void (*g_DebugAddEventMessage)(const char* text, int32_t category);
// Forgets that the game-end code list ran (a new game file).
void Command_ResetGameEnd();
