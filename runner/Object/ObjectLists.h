// Finding instances by object type: the instance iterator over what a script
// target names, and the per-event object lists with the collision pairs that
// the game's start builds.
//
// Main thread only.
#pragma once

#include <vector>

#include <cstdint>

class CInstance;
class CObject;
struct ObjectInstanceNode;

// Iterator modes.
constexpr int32_t kIteratorAll = -2;
constexpr int32_t kIteratorSingle = -1;
constexpr int32_t kIteratorObjectList = 0;
constexpr int32_t kIteratorObjectChanges = 1;
constexpr int32_t kIteratorActivations = 2;
constexpr int32_t kIteratorDeactivated = 3;

// A value the caller keeps on its stack. Yields instances whatever their
// flags; callers skip those their own rules say to.
struct InstanceIterator {
    ObjectInstanceNode* node;
    CInstance* active;
    CInstance* deactivated;
    CObject* target;
    CInstance* single;
    int32_t targetValue;
    int32_t mode;
    int32_t index;
    uint8_t includeDeactivated;
};

// target: -1 self, -2 other, -5 the global object, -3 every instance of the
// current room's active list, 100000 or more an instance id, else an object
// index (its with-descendants list, then the queued object changes, then the
// queued activation changes, then with includeDeactivated the room's
// deactivated list).
void InstanceIterator_Begin(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                            bool includeDeactivated);
CInstance* InstanceIterator_Current(InstanceIterator* it);
void InstanceIterator_Advance(InstanceIterator* it);

// The per-event object lists: for each event type 0..14 and sub-type
// 0..255, the object indices answering it, ascending.
constexpr int32_t kEventTypeCount = 15;
constexpr int32_t kEventSubTypeCount = 256;
struct EventObjectList {
    int32_t capacity;
    int32_t* objects;
};
extern EventObjectList g_EventObjectLists[kEventTypeCount][kEventSubTypeCount];
extern int32_t g_EventObjectCounts[kEventTypeCount][kEventSubTypeCount];

// Builds the lists, then CreateColPairs.
void ObjectLists_Build();
// Frees every list and empties the collision-pair set.
void ObjectLists_Free();
// Marks the types that take part in collision events (flag 3) and, in pair
// mode, collects the collision pairs; logs what it did.
void CreateColPairs();
// The collision-pair set: keys (larger index << 32) OR smaller index.
bool ObjectLists_HasColPair(int32_t a, int32_t b);
int32_t ObjectLists_ColPairCount();
// Appends the other index of every pair naming o (none that is -1).
void ObjectLists_ColPairPartners(int32_t o, std::vector<int32_t>* out);
// Every key of the collision-pair set, in no particular order.
void ObjectLists_ColPairKeys(std::vector<uint64_t>* out);

// The instances a `with` over object index o visits, in collection order:
// those of o's with-descendants list, then those of the queued object changes
// and of the queued activation changes that are of o or of a descendant; only
// instances that finished Pre-Create and are not destroyed, deactivated or
// destroy-deferred; each once (a later meeting moves it to the end). Appends
// to out; answers the count.
class QXObjectBase;
int32_t With_BuildObjectList(int32_t objectIndex, QXObjectBase*** out);
// Installs the `with` collection of room instances in the script runtime.
void Instance_InstallWithHook();
