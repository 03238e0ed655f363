/*
 * Keeps per-object-type instance lists and answers which instances a script target names.
 * AddInstance and RemoveInstance maintain two kinds of linked list on the types, and both the
 * iterator and With_BuildObjectList read the one that includes descendants, then the pending
 * change queues. The iterator hands out one instance at a time through Begin, Current and Advance,
 * while the with collection takes a snapshot in a block. Separately, ObjectLists_Build fills the
 * table of object indices per event and then the set of collision pairs, so it has to run once the
 * objects and their events exist.
 */
#include "runner/Object/ObjectLists.h"

#include <unordered_set>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Object/RoomContents.h"
#include "runner/Runner/GameImage.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GlobalObject.h"

EventObjectList g_EventObjectLists[kEventTypeCount][kEventSubTypeCount];
int32_t g_EventObjectCounts[kEventTypeCount][kEventSubTypeCount];

namespace object_lists {

// A function-local static is constructed on first use, so the set is ready whichever code asks for
// it first.
std::unordered_set<uint64_t>& ColPairs() {
    static std::unordered_set<uint64_t> set;
    return set;
}

void Append(ObjectInstanceList* list, CInstance* instance) {
    auto* node = static_cast<ObjectInstanceNode*>(VN_ALLOC(sizeof(ObjectInstanceNode), false));
    if (node == nullptr) return;  // the memory manager has reported it
    node->next = nullptr;
    node->prev = list->tail;
    node->instance = instance;
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->count;
}

// Unlinks the first node holding the instance and stops, so one call undoes one Append. The search
// is linear, and an instance that is not listed leaves the list unchanged.
void Remove(ObjectInstanceList* list, const CInstance* instance) {
    for (ObjectInstanceNode* n = list->head; n != nullptr; n = n->next) {
        if (n->instance != instance) continue;
        if (n->prev != nullptr) n->prev->next = n->next; else list->head = n->next;
        if (n->next != nullptr) n->next->prev = n->prev; else list->tail = n->prev;
        VN_FREE(n);
        --list->count;
        return;
    }
}

// Whether the instance's current type is the target or has it as an
// ancestor.
bool OfType(const CInstance* instance, const CObject* target) {
    if (instance == nullptr || target == nullptr || instance->object == nullptr) return false;
    return instance->object == target || Object_IsAncestor(instance->object, target->objectIndex);
}

// Refills one cell of the event table. Only the count is reset, so a rebuild reuses the array the
// cell already has, and walking the indices upwards is what keeps the cell ascending. With
// withoutCode set, an object is listed even when its event has no code.
void ListEvent(int32_t type, int32_t subType, bool withoutCode) {
    g_EventObjectCounts[type][subType] = 0;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        const CObject* o = Object_FindByIndex(i);
        if (o == nullptr) continue;
        const CEvent* e = o->GetEvent(type, subType);
        if (e == nullptr || (!withoutCode && e->code == nullptr)) continue;
        EventObjectList& cell = g_EventObjectLists[type][subType];
        int32_t& count = g_EventObjectCounts[type][subType];
        // Capacity grows by five at a time: the first object takes it from 0 to 5, the sixth from
        // 5 to 10.
        if (count >= cell.capacity) {
            const int32_t grown = cell.capacity + 5;
            auto* bigger = static_cast<int32_t*>(VN_REALLOC(cell.objects, size_t(grown) * sizeof(int32_t), false));
            // On failure the cell keeps its old array and capacity, and the list ends with the
            // objects stored so far.
            if (bigger == nullptr) return;
            cell.objects = bigger;
            cell.capacity = grown;
        }
        cell.objects[count++] = i;
    }
}

// Empties every sub-type of the event type by count alone; the arrays stay allocated for later
// use.
void ClearType(int32_t type) {
    for (int32_t s = 0; s < kEventSubTypeCount; ++s) g_EventObjectCounts[type][s] = 0;
}

}  // namespace object_lists

void ObjectInstanceList_Free(ObjectInstanceList* list) {
    for (ObjectInstanceNode* n = list->head; n != nullptr;) {
        // The link is read before the node is freed, because the node's memory may not be touched
        // afterwards.
        ObjectInstanceNode* next = n->next;
        VN_FREE(n);
        n = next;
    }
    *list = ObjectInstanceList{};
}

// Enters the instance in the type's own list and in the recursive list of the type and each
// ancestor. With a child C of parent P, an instance of C lands in C's two lists and in P's
// recursive list, but not in P's own list.
void CObject::AddInstance(CObject* type, CInstance* instance) {
    if (type == nullptr) return;
    object_lists::Append(&type->instances, instance);
    for (CObject* o = type; o != nullptr; o = o->parent) object_lists::Append(&o->instancesRecursive, instance);
}

// Mirrors AddInstance by walking the same parent chain. The type passed must be the one the
// instance was added under, with its parent links unchanged, or nodes stay behind in some
// ancestor's list.
void CObject::RemoveInstance(CObject* type, CInstance* instance) {
    if (type == nullptr) return;
    object_lists::Remove(&type->instances, instance);
    for (CObject* o = type; o != nullptr; o = o->parent) object_lists::Remove(&o->instancesRecursive, instance);
}

// --- the iterator ----------------------------------------------------------------------

void InstanceIterator_Begin(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                            bool includeDeactivated) {
    *it = InstanceIterator{};
    it->mode = kIteratorSingle;
    it->targetValue = target;
    it->includeDeactivated = includeDeactivated ? 1 : 0;
    switch (target) {
        case -1:
            it->single = self;
            return;
        case -2:
            it->single = other;
            return;
        case -5:
            // The cast keeps the address as it is, so the global object travels through the same
            // field as an instance.
            it->single = reinterpret_cast<CInstance*>(g_GlobalObject);
            return;
        case -3:
            it->mode = kIteratorAll;
            // Without a current room the walk starts at null and is over at once.
            it->active = g_RunRoom != nullptr ? g_RunRoom.Contents()->active.first : nullptr;
            return;
        default:
            break;
    }
    if (target >= 100000) {
        it->single = Instance_FindById(target);
        return;
    }
    it->mode = kIteratorObjectList;
    // An unknown index leaves the target null. OfType is false for a null target, so the later
    // phases then yield nothing.
    it->target = Object_FindByIndex(target);
    it->node = it->target != nullptr ? it->target->instancesRecursive.head : nullptr;
    // An empty list moves straight on to the queued object changes; index is already 0 from the
    // reset above.
    if (it->node == nullptr || it->node->instance == nullptr) {
        it->node = nullptr;
        it->mode = kIteratorObjectChanges;
    }
}

// Returns the instance at the present position, or null at the end. In the queue and deactivated
// phases it also does the filtering: it moves past entries of other types and may change the mode,
// so calling it again without Advance gives the same instance while nothing else changes. No
// record is kept of what was yielded, so an instance found in both the list and a queue comes up
// twice.
CInstance* InstanceIterator_Current(InstanceIterator* it) {
    switch (it->mode) {
        case kIteratorAll:
            return it->active;
        case kIteratorSingle:
            return it->single;
        case kIteratorObjectList:
            return it->node != nullptr ? it->node->instance : nullptr;
        default:
            break;
    }
    // These are separate ifs rather than switch cases so that one call can fall through every
    // exhausted phase until it finds a match.
    if (it->mode == kIteratorObjectChanges) {
        for (; it->index < g_ObjectChangeCount; ++it->index) {
            CInstance* c = g_ObjectChangeQueue[it->index];
            if (object_lists::OfType(c, it->target)) return c;
        }
        it->index = 0;
        it->mode = kIteratorActivations;
    }
    if (it->mode == kIteratorActivations) {
        for (; it->index < g_ActivationChangeCount; ++it->index) {
            CInstance* c = g_ActivationChangeSet[it->index];
            // The type alone is not enough here: a queued activation counts only while the
            // instance is still flagged as being in the inactive list.
            if (object_lists::OfType(c, it->target) && (c->instanceFlags & kInstanceInInactiveList) != 0) return c;
        }
        it->index = 0;
        it->mode = kIteratorDeactivated;
        if (it->includeDeactivated == 0) return nullptr;
        it->deactivated = g_RunRoom != nullptr ? g_RunRoom.Contents()->deactivated.first : nullptr;
    }
    if (it->mode == kIteratorDeactivated) {
        if (it->includeDeactivated == 0) return nullptr;
        while (it->deactivated != nullptr && !object_lists::OfType(it->deactivated, it->target))
            it->deactivated = it->deactivated->roomNext;
        return it->deactivated;
    }
    return nullptr;
}

// Steps past the present position without checking types, which Current does on its next call. In
// list mode it reads the node's next link, so the node must still be in the list when this is
// called.
void InstanceIterator_Advance(InstanceIterator* it) {
    switch (it->mode) {
        case kIteratorAll:
            if (it->active != nullptr) it->active = it->active->roomNext;
            return;
        case kIteratorSingle:
            it->single = nullptr;
            return;
        case kIteratorObjectList:
            if (it->node != nullptr) it->node = it->node->next;
            // The end of the list switches to the queued changes, starting from their first entry.
            if (it->node == nullptr || it->node->instance == nullptr) {
                it->node = nullptr;
                it->mode = kIteratorObjectChanges;
                it->index = 0;
            }
            return;
        case kIteratorObjectChanges:
            if (it->index < g_ObjectChangeCount) {
                ++it->index;
            } else {
                it->mode = kIteratorActivations;
                it->index = 0;
            }
            return;
        case kIteratorActivations:
            if (it->index < g_ActivationChangeCount) {
                ++it->index;
            } else {
                it->mode = kIteratorDeactivated;
                it->index = 0;
            }
            return;
        case kIteratorDeactivated:
            if (it->deactivated != nullptr) it->deactivated = it->deactivated->roomNext;
            return;
        default:
            return;
    }
}

// --- event object lists -----------------------------------------------------------

void ObjectLists_Build() {
    object_lists::ListEvent(0, 0, false);
    object_lists::ListEvent(1, 0, false);
    // Each entry is an event type and its last sub-type, inclusive: {2, 12} fills the 13 cells 0
    // to 12. ClearType first zeroes the whole row, so cells above the range read as empty.
    static const int32_t kRanges[][2] = {{2, 12}, {3, 16}, {5, 128}, {6, 128}, {7, 128},
                                         {8, 77}, {9, 128}, {10, 128}, {13, 128}};
    for (const auto& range : kRanges) {
        object_lists::ClearType(range[0]);
        // Type 2 is the only one whose events are listed without code.
        for (int32_t s = 0; s <= range[1]; ++s) object_lists::ListEvent(range[0], s, range[0] == 2);
    }
    object_lists::ClearType(4);
    object_lists::ListEvent(14, 0, false);
    CreateColPairs();
}

void ObjectLists_Free() {
    for (int32_t t = 0; t < kEventTypeCount; ++t) {
        for (int32_t s = 0; s < kEventSubTypeCount; ++s) {
            VN_FREE(g_EventObjectLists[t][s].objects);
            // Pointer and capacity are reset together, so a later ListEvent allocates afresh
            // instead of writing to a freed array.
            g_EventObjectLists[t][s] = EventObjectList{};
            g_EventObjectCounts[t][s] = 0;
        }
    }
    object_lists::ColPairs().clear();
}

void CreateColPairs() {
    const int64_t start = Timing_GetMicroseconds();
    // Pairs are collected only in pair mode, which a builtin bit, a managed object or a single
    // type using physics turns on. The event flags below are set in either mode.
    bool pairMode = ((g_General.builtinBits >> 57) & 1) != 0 || g_AnyObjectManaged;
    for (int32_t i = 0; i < g_ObjectCount && !pairMode; ++i) {
        const CObject* o = Object_FindByIndex(i);
        if (o != nullptr && o->usesPhysics) pairMode = true;
    }
    int32_t typesWithCollisions = 0;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* o = Object_FindByIndex(i);
        if (o == nullptr) continue;
        bool any = false;
        for (const auto& entry : o->events) {
            // An event key holds the event type in its upper 32 bits and the sub-type in its lower
            // 32, which for a collision is the index of the other object.
            if (int32_t(uint64_t(entry.key) >> 32) != kEventCollision) continue;
            any = true;
            // The type is marked even when the other object turns out not to exist; only the pair
            // is then left out.
            o->flags |= kObjectFlagCollisionEvents;
            const int32_t otherIndex = int32_t(uint32_t(uint64_t(entry.key)));
            CObject* other = Object_FindByIndex(otherIndex);
            if (other == nullptr) continue;
            other->flags |= kObjectFlagCollisionEvents;
            if (pairMode) {
                // Ordering the two indices gives both directions one key, so the set holds the
                // pair once: types 3 and 7 give (7 << 32) | 3 whichever declares the event. Going
                // through uint32_t stops a negative index from spreading its sign into the other
                // half.
                const uint64_t hi = uint32_t(i > otherIndex ? i : otherIndex);
                const uint64_t lo = uint32_t(i > otherIndex ? otherIndex : i);
                object_lists::ColPairs().insert((hi << 32) | lo);
            }
        }
        if (any && pairMode) ++typesWithCollisions;
    }
    const int64_t elapsed = Timing_GetMicroseconds() - start;
    g_ReleaseConsole->Output(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final "
        "size %d\n",
        double(elapsed / 1000) / 1000.0, static_cast<long long>(elapsed), g_ObjectCount, 0, typesWithCollisions, 0,
        int32_t(object_lists::ColPairs().size()));
}

// Builds the key exactly as CreateColPairs does, so the order of the arguments does not matter.
// The two must change together.
bool ObjectLists_HasColPair(int32_t a, int32_t b) {
    const uint64_t hi = uint32_t(a > b ? a : b);
    const uint64_t lo = uint32_t(a > b ? b : a);
    return object_lists::ColPairs().count((hi << 32) | lo) != 0;
}

int32_t ObjectLists_ColPairCount() { return int32_t(object_lists::ColPairs().size()); }

// Replaces the contents of out, whereas ObjectLists_ColPairPartners adds to them.
void ObjectLists_ColPairKeys(std::vector<uint64_t>* out) {
    out->assign(object_lists::ColPairs().begin(), object_lists::ColPairs().end());
}

void ObjectLists_ColPairPartners(int32_t o, std::vector<int32_t>* out) {
    for (uint64_t key : object_lists::ColPairs()) {
        const int32_t lo = int32_t(uint32_t(key)), hi = int32_t(uint32_t(key >> 32));
        // A type paired with itself matches both halves; the else makes it appear once.
        if (lo == o && hi != -1) out->push_back(hi);
        else if (hi == o && lo != -1) out->push_back(lo);
    }
}

// --- `with` over room instances --------------------------------------------------------

namespace object_lists {

inline bool WithTargetPasses(const CInstance* i) {
    return (i->instanceFlags & kInstanceCreated) != 0 &&
           (i->instanceFlags & (kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred)) == 0;
}

// [null, c1 ... ck] in a memory-manager block; k, or 0 when the block could
// not be made.
int32_t HandOver(const std::vector<CInstance*>& found, QXObjectBase*** out) {
    *out = nullptr;
    // Nothing found means no block at all, so out is non-null only when the count is above 0.
    if (found.empty()) return 0;
    auto** list = static_cast<QXObjectBase**>(VN_ALLOC((found.size() + 1) * sizeof(QXObjectBase*), false));
    if (list == nullptr) return 0;
    list[0] = nullptr;
    // The instances start at slot 1 and the count leaves out slot 0: three instances take four
    // slots and return 3.
    for (size_t k = 0; k < found.size(); ++k) list[k + 1] = found[k];
    *out = list;
    return int32_t(found.size());
}

// Resolves a with target to a block of instances. Only -3 without a current room answers -1; other
// negative targets give 0, and ids and object indices with no match also give 0.
int32_t CollectWithTargets(int32_t target, QXObjectBase*** out) {
    *out = nullptr;
    std::vector<CInstance*> found;
    if (target == -3) {
        if (g_RunRoom == nullptr) return -1;
        for (CInstance* i = g_RunRoom.Contents()->active.first; i != nullptr; i = i->roomNext)
            if (WithTargetPasses(i)) found.push_back(i);
        return HandOver(found, out);
    }
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        if (i != nullptr && WithTargetPasses(i)) found.push_back(i);
        return HandOver(found, out);
    }
    if (target < 0) return 0;
    return With_BuildObjectList(target, out);
}

}  // namespace object_lists

int32_t With_BuildObjectList(int32_t objectIndex, QXObjectBase*** out) {
    *out = nullptr;
    const CObject* o = Object_FindByIndex(objectIndex);
    if (o == nullptr) return 0;
    std::vector<CInstance*> found;
    for (const ObjectInstanceNode* n = o->instancesRecursive.head; n != nullptr; n = n->next)
        if (object_lists::WithTargetPasses(n->instance)) found.push_back(n->instance);
    auto addPending = [&](CInstance* const* items, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            CInstance* i = items[k];
            if (!object_lists::OfType(i, o) || !object_lists::WithTargetPasses(i)) continue;
            // An instance met again is moved to the end rather than repeated: with A and B from
            // the list and A in a queue, the result is B, A.
            for (auto it = found.begin(); it != found.end(); ++it) {
                if (*it == i) {
                    found.erase(it);
                    break;
                }
            }
            found.push_back(i);
        }
    };
    addPending(g_ObjectChangeQueue, g_ObjectChangeCount);
    addPending(g_ActivationChangeSet, g_ActivationChangeCount);
    return object_lists::HandOver(found, out);
}

void Instance_InstallWithHook() { g_WithCollectInstances = object_lists::CollectWithTargets; }
