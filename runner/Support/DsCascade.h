// Internal to the containers: cascade destruction through marks and the
// marking of stored values.
#pragma once

#include <cstdint>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Variable/QXObjectBase.h"

struct DsPendingDestroy {
    int32_t kind;  // DS_KIND_MAP or DS_KIND_LIST
    void* container;
};

// Held around the clearing of a list or map: takes DsMutex, records the
// container as being cleared and, at the end of the outermost clearing,
// destroys every nested container the cascade queued.
class DsClearScope {
public:
    explicit DsClearScope(const void* container);
    ~DsClearScope();
    DsClearScope(const DsClearScope&) = delete;
    DsClearScope& operator=(const DsClearScope&) = delete;

private:
    const void* m_container;
};

// For a marked item: when it names a live nested container that is neither
// being cleared nor stamped already, stamps it, frees its slot and queues it
// for destruction.
void Ds_CascadeItem(const RValue* item);

// Queues what a stored value refers to for marking (marks ignored).
void Ds_MarkStoredValue(const RValue* v);

class DS_GCProxy;

// Releases slot and stores a counted copy of v (marks included), with the
// container's proxy as the holder the write barrier sees.
void Ds_StoreValue(RValue* slot, const RValue* v, DS_GCProxy* proxy);
// The same into a slot that holds nothing.
void Ds_CopyValue(RValue* slot, const RValue* v, DS_GCProxy* proxy);
