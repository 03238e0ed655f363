/*
 * Holds one table of function pointers, and each wrapper forwards its arguments through its own
 * entry. Every wrapper tests that entry for null first, so a partly filled table works: a missing
 * entry gives false, 0, null or no action.
 */
#include "runner/Object/FrameCalls.h"

namespace {
FrameCalls s_calls{};
}  // namespace

// Replaces the whole table, never merging: entries null in the new table lose their old function.
// The caller's struct need not outlive the call.
void FrameCalls_Set(const FrameCalls* calls) { s_calls = calls != nullptr ? *calls : FrameCalls{}; }

bool FrameCalls_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subType) {
    return s_calls.performEvent != nullptr && s_calls.performEvent(self, other, type, subType);
}
void FrameCalls_DestroyInstance(QXObjectBase* instance) {
    if (s_calls.destroyInstance != nullptr) s_calls.destroyInstance(instance);
}
void FrameCalls_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performEvent,
                              bool ignoreRollback) {
    if (s_calls.destroyTarget != nullptr) s_calls.destroyTarget(self, other, target, performEvent, ignoreRollback);
}
int32_t FrameCalls_PersistentCount() { return s_calls.persistentCount != nullptr ? s_calls.persistentCount() : 0; }
CInstance* FrameCalls_PersistentAt(int32_t k) {
    return s_calls.persistentAt != nullptr ? s_calls.persistentAt(k) : nullptr;
}
bool FrameCalls_PersistentListHasId(int32_t instanceId) {
    return s_calls.persistentListHasId != nullptr && s_calls.persistentListHasId(instanceId);
}
CRoom* FrameCalls_RoomCopy(int32_t roomIndex) {
    return s_calls.roomCopy != nullptr ? s_calls.roomCopy(roomIndex) : nullptr;
}
