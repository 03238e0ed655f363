// The keep-alive container: a set of objects that native code holds, kept
// alive because the container is reachable (one per loaded game, stored in
// the global variables' member "@@ObjectContainer@@").
#pragma once

#include <cstdint>

#include "runner/Platform/HashMap.h"
#include "runner/Variable/QXObjectBase.h"

class GCObjectContainer : public QXObjectBase {
public:
    // Kind 7, entered in the object table, an empty set of 8 buckets.
    GCObjectContainer();
    // Frees the set.
    ~GCObjectContainer() override;

    // The base marking, then every object of the set.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // The member release (without PreFree), then deletes itself.
    void Free(bool keepTable) override;
    // FreeMembersDeferred, then deletes itself.
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    PointerHashMap* set;  // object -> object, no release callback
};

// The game's container, or null while there is none. AddGlobalObject and
// RemoveGlobalObject (declared with the object base) work on it.
extern GCObjectContainer* g_GCObjectContainer;
