/*
 * Creates, marks and tears down the object that owns an array record and its item storage. Free
 * and ThreadFree both leave the storage and the record to the destructor. With a context,
 * ThreadFree hands strings and arrays to the deferred list and itself to the delete list, so that
 * both are dealt with later on the main thread.
 */
#include "runner/Variable/GCArrayThing.h"

#include "runner/Code/GC.h"
#include "runner/Platform/MemoryManager.h"

GCArrayThing::GCArrayThing() : QXObjectBase(0, kDefaultMemberKindUnset) {
    array = static_cast<RefCountedArray*>(VN_ALLOC(sizeof(RefCountedArray), true));
    array->holder = this;
    EnterObjectTable(OBJECT_KIND_ARRAY);
}

GCArrayThing::~GCArrayThing() {
    if (array != nullptr) {
        for (int32_t i = 0; i < array->length; ++i) {
            RValue* item = &array->items[i];
            RValue_FreeIfCounted(item);
            item->v64 = 0;
            item->flags = 0;
            item->kind = VALUE_UNDEFINED;
        }
        MemoryManager::Free(array->items);
        array->items = nullptr;
        MemoryManager::Free(array);
        array = nullptr;
    }
}

bool GCArrayThing::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    GC_MarkArrayItems(this);
    return true;
}

void GCArrayThing::Free(bool keepTable) {
    ReleaseMembers(keepTable);
    delete this;
}

void GCArrayThing::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    if (array != nullptr) {
        for (int32_t i = 0; i < array->length; ++i) {
            RValue* item = &array->items[i];
            const uint32_t k = RValue_Kind(item);
            if (context != nullptr && (k == VALUE_STRING || k == VALUE_ARRAY)) {
                // Released by the collector on the main thread.
                GC_DeferredList_Add(context, item, 0);
                continue;
            }
            RValue_FreeIfCounted(item);
            item->v64 = 0;
            item->flags = 0;
            item->kind = VALUE_UNDEFINED;
        }
        // With the length at 0 the destructor skips its item loop, so a string or array already
        // handed to the context is not released a second time; the storage is still freed there.
        array->length = 0;
    }
    if (context == nullptr) {
        delete this;
    } else {
        // Deleted by the collector once the deferred items are released.
        GC_ArrayDeleteList_Add(context, this);
    }
}
