// One pass of an event over the instances of the objects that have it, as
// the frame's and the input's dispatch run it: each pass takes a stamp, and
// an instance made during the pass, or destroyed or deactivated, is passed
// over.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"

namespace event_pass {

constexpr uint32_t kSkipFlags = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;

inline bool Skipped(const CInstance* i, int64_t stamp) {
    return (i->instanceFlags & kSkipFlags) != 0 || i->creationPass > stamp;
}

inline int64_t TakeStamp() { return g_EventPassCounter++; }

// fn(instance) for every instance not passed over of every object with the
// event, in the event's object order; the next node is taken first, so fn
// may destroy the instance it is given.
template <class Fn>
void Visit(int32_t type, int32_t subType, int64_t stamp, Fn&& fn) {
    if (type < 0 || type >= kEventTypeCount || subType < 0 || subType >= kEventSubTypeCount) return;
    const EventObjectList& list = g_EventObjectLists[type][subType];
    const int32_t count = g_EventObjectCounts[type][subType];
    for (int32_t k = 0; k < count; ++k) {
        CObject* o = Object_FindByIndex(list.objects[k]);
        if (o == nullptr) continue;
        for (ObjectInstanceNode* node = o->instances.head; node != nullptr;) {
            ObjectInstanceNode* next = node->next;
            CInstance* i = node->instance;
            if (i != nullptr && !Skipped(i, stamp)) fn(i);
            node = next;
        }
    }
}

}  // namespace event_pass
