// Room transitions: carrying out the new-room request after the frame, the
// room end and room start sequences with the order of their events, the
// instances carried from room to room, the start of the game, its restart
// and its end.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Run/TransitionServices.h"

class CInstance;
class CRoom;

// The index of the current room in the room table (g_RunRoom is its copy).
extern int32_t g_RunRoomIndex;

// Carries out the request; true when the game stops (g_Running cleared) and
// the frame tick must return.
bool Run_HandleNewRoom();
void Room_Switch(int32_t roomIndex);
void Run_RoomEnd(bool gameEnd);
void Run_RoomStart(int32_t roomIndex, bool firstRoom);
void Run_Start(bool restart);
void Run_EndGame();

// The persistent list: the instances carried into the next room.
void Run_CollectPersistentInstances(bool roomEnding);
void Run_AddPersistentInstance(CInstance* instance);
void Run_PlacePersistentInstances();
void Run_FreePersistentInstances();
int32_t Run_PersistentCount();
CInstance* Run_PersistentAt(int32_t k);
bool Run_PersistentListHasId(int32_t instanceId);

// The live copy of a room (null when it has none).
CRoom* Run_RoomCopy(int32_t roomIndex);
// Deletes every room copy and forgets the persistent list (shut-down and
// tests).
void Run_FreeRoomCopies();
// The room copies there are slots for (entered rooms and empty slots).
int32_t Run_RoomCopyCount();
// A loaded game replaces the running one: every room copy and the carried
// instances are freed without events (their instances leave the id map,
// their objects and layers), then the copies become rooms[0 .. count) (taken
// over; null for an empty slot) and the copy at current becomes the current
// room. Its active instances enter the id map, their objects' lists, their
// layers and the collision trees.
void Run_ReplaceRoomCopies(CRoom** rooms, int32_t count, int32_t current);

// Whether a stored request is one the transitions can carry out: -1, -2, a
// game code (-100, -200, -400) or an existing room.
bool Run_IsValidRoomRequest(int32_t request);
