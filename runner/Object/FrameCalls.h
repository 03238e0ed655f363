// What the object and room modules ask of the frame above them: the event
// dispatch, destruction, the persistent list (the instances carried into the
// next room) and the rooms' live copies. The frame's functions are installed
// through Runner_InstallCoreHooks; until then no event runs (false), nothing
// is destroyed, the persistent list is empty and no room has a copy.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
class QXObjectBase;

struct FrameCalls {
    // Instance_PerformEvent (Run/Events.h).
    bool (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t subType);
    // Command_DestroyInstance and Instance_DestroyTarget (Run/Commands.h).
    void (*destroyInstance)(QXObjectBase* instance);
    void (*destroyTarget)(CInstance* self, CInstance* other, int32_t target, bool performEvent, bool ignoreRollback);
    // Run_PersistentCount, Run_PersistentAt, Run_PersistentListHasId and
    // Run_RoomCopy (Run/RoomTransitions.h).
    int32_t (*persistentCount)();
    CInstance* (*persistentAt)(int32_t k);
    bool (*persistentListHasId)(int32_t instanceId);
    CRoom* (*roomCopy)(int32_t roomIndex);
};
// Installs the frame's functions (copied); null removes them.
void FrameCalls_Set(const FrameCalls* calls);

// The installed functions, or their defaults.
bool FrameCalls_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subType);
void FrameCalls_DestroyInstance(QXObjectBase* instance);
void FrameCalls_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performEvent,
                              bool ignoreRollback);
int32_t FrameCalls_PersistentCount();
CInstance* FrameCalls_PersistentAt(int32_t k);
bool FrameCalls_PersistentListHasId(int32_t instanceId);
CRoom* FrameCalls_RoomCopy(int32_t roomIndex);
