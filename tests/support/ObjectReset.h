// Deletes every script-visible object a test left in the object table, the
// way a game end does: the shared prototypes are forgotten first, every weak
// reference is detached while all objects still exist, then the objects are
// deleted and the table and value-cell free lists start empty.
#pragma once

#include <vector>

#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

inline void Test_DeleteEveryObject() {
    Struct_ForgetSharedPrototypes();
    std::vector<QXObjectBase*> live;
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        if (g_ObjectTable.slots[i] != nullptr) live.push_back(g_ObjectTable.slots[i]);
    }
    for (QXObjectBase* o : live) o->PreFree();
    for (QXObjectBase* o : live) {
        ObjectTable_Remove(o);
        delete o;
    }
    QXObjectBase::DeleteFreeLists();
    ObjectTable_Init();
}
