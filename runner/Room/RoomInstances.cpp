// The instances of a room: creating and registering them, the two lists,
// removing the dead, moving instances between the lists, and freeing them.
#include <cmath>
#include <cstring>

#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/EventTypes.h"
#include "runner/Object/FrameCalls.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tools/datafile/DataFileLayout.h"

// Counts destroyed instances still linked in a room list. RemoveDeadInstances lowers it for each
// one it frees and stops walking at zero; FreeList lowers it too when it frees one first.
int32_t g_RoomDeadCount = 0;
// While this is zero, RemoveDeadInstances skips its walk for deferred destroys, so whoever sets
// kInstanceDestroyDeferred has to raise it as well.
int32_t g_RoomDeferredDestroyCount = 0;
bool g_RoomActiveHasDead = false;
bool g_RoomInactiveHasDead = false;
RoomRollbackState g_RoomRollback = {false, "No error", 0, 0};
float g_RoomLayerFps = 30.0f;

// The services are kept by Room.cpp; this file reaches them through these.
const RoomServices& Room_Services();
bool Room_FirstRoomFlag();
const uint8_t* Room_FirstRoomRecord();

namespace room_instances {

// Above this many deaths in one removal the collision trees are rebuilt
// once instead of losing each instance one by one.
constexpr int32_t kTreeRebuildDeaths = 250;
// Growth step for ids appended by AddInstanceRecord: an empty array gets room for 256 ids, the
// 257th makes it 512.
constexpr int32_t kCreationOrderStep = 256;

// These are the instances that keepUi spares in FreeList and that DeleteInstance does not take off
// their layer.
bool IsUiInstance(const CInstance* i) { return (i->instanceFlags & kInstanceCollisionSpace1) != 0; }

// An instance has one pair of room links, so it can be in one list at a time; linking it while it
// is still listed elsewhere would overwrite the links of that other list. In an empty list the
// instance becomes both first and last.
void Link(RoomInstanceList* list, CInstance* i, bool atHead) {
    if (atHead) {
        i->roomPrev = nullptr;
        i->roomNext = list->first;
        if (list->first != nullptr) list->first->roomPrev = i; else list->last = i;
        list->first = i;
    } else {
        i->roomNext = nullptr;
        i->roomPrev = list->last;
        if (list->last != nullptr) list->last->roomNext = i; else list->first = i;
        list->last = i;
    }
    ++list->count;
}

// The caller must know that the instance is in this very list. Null links are read as being at an
// end, so an unlisted instance would set first and last to null and still lower the count.
void Unlink(RoomInstanceList* list, CInstance* i) {
    if (i->roomPrev != nullptr) i->roomPrev->roomNext = i->roomNext; else list->first = i->roomNext;
    if (i->roomNext != nullptr) i->roomNext->roomPrev = i->roomPrev; else list->last = i->roomPrev;
    i->roomNext = i->roomPrev = nullptr;
    --list->count;
}

bool Contains(const RoomInstanceList* list, const CInstance* i) {
    for (const CInstance* p = list->first; p != nullptr; p = p->roomNext)
        if (p == i) return true;
    return false;
}

// The layer slots are optional: while they are not installed, instances are created and removed
// without touching any layer.
void TakeOffLayer(CRoom* room, CInstance* i) {
    if (Room_Services().removeInstance != nullptr) Room_Services().removeInstance(room, i);
}

void PutOnLayer(CRoom* room, CInstance* i) {
    if (Room_Services().addInstance != nullptr) Room_Services().addInstance(room, i);
}

// An object with collision events or queries somewhere up its parent chain
// is marked so that its own instances stay in the collision tree too.
void InheritCollisionFlags(CInstance* i) { Room_InheritCollisionFlags(i); }

}  // namespace room_instances

// Walks up the parents until one has either collision flag, then marks the instance's own object
// as queried. The mark stays on the object, so later instances of it return at the first test
// without a walk. The guard ends the walk if the parent chain loops.
void Room_InheritCollisionFlags(CInstance* i) {
    CObject* o = i->object;
    const uint32_t either = kObjectFlagCollisionEvents | kObjectFlagCollisionQueried;
    if (o == nullptr || (o->flags & either) != 0) return;
    int32_t guard = 0;
    for (CObject* p = o->parent; p != nullptr && guard < 100000; p = p->parent, ++guard) {
        if ((p->flags & either) != 0) {
            o->flags |= kObjectFlagCollisionQueried;
            return;
        }
    }
}

namespace room_instances {

void QueueForTree(CInstance* i) {
    i->MarkBBoxDirty();
    i->RefreshCollisionBounds(true);
}

// The step matters only when the array is full. A positive step grows it by that much each time; a
// step of 0 doubles it, giving capacities 1, 2, 4, 8.
void AppendU32(RoomU32Array* a, uint32_t v, int32_t step) {
    if (a->count == a->capacity) {
        const int32_t capacity = a->capacity == 0 ? (step > 0 ? step : 1) : a->capacity + (step > 0 ? step : a->capacity);
        a->items = static_cast<uint32_t*>(
            MemoryManager::ReAllocArray(a->items, size_t(capacity), sizeof(uint32_t), __FILE__, __LINE__));
        a->capacity = capacity;
    }
    a->items[a->count++] = v;
}

// Removes the first match only and does not keep the order: taking 5 out of {5, 6, 7} leaves {7,
// 6}. A value that is not present changes nothing.
void RemoveByMovingLast(RoomU32Array* a, uint32_t v) {
    for (int32_t k = 0; k < a->count; ++k) {
        if (a->items[k] != v) continue;
        a->items[k] = a->items[--a->count];
        return;
    }
}

// Lets go of an instance the room no longer lists: with the collector it is
// left to the collector, without it is deleted.
void Release(CInstance* i, bool fromKeepAlive) {
    // The Unlink here is the instance's own, not the list helper above; callers take the instance
    // off the room list first. Without the collector the pointer is dead afterwards, which is why
    // the loops that call this read roomNext beforehand.
    if (g_GCActive) {
        i->Unlink();
        if (fromKeepAlive) RemoveGlobalObject(i);
    } else {
        delete i;
    }
}

}  // namespace room_instances

void InstanceIdMap_Add(CInstance* instance) { Instance_IdMap().Insert(instance->id, instance); }
void InstanceIdMap_Remove(CInstance* instance) { Instance_IdMap().DeleteValue(instance->id, instance); }

// An index without sprite data gives 0, so a caller that divides or wraps by the result has to
// test it first.
int32_t Sprite_GetFrameCount(int32_t sprite) {
    const CSprite* s = Sprite_Data(sprite);
    if (s == nullptr) return 0;
    // Skeleton sprites come with the skeleton runtime; without their data
    // they count one frame.
    if (s->kind == 2) return 1;
    return s->frameCount;
}

void CRoom::LinkActiveTail(CInstance* i) { room_instances::Link(&active, i, false); }
void CRoom::LinkActiveHead(CInstance* i) { room_instances::Link(&active, i, true); }
void CRoom::LinkDeactivatedTail(CInstance* i) { room_instances::Link(&deactivated, i, false); }
void CRoom::LinkDeactivatedHead(CInstance* i) { room_instances::Link(&deactivated, i, true); }

// Searches the active list only, so an instance that has been moved to the deactivated list is not
// found. The cost grows with the number of active instances.
CInstance* CRoom::FindActive(int32_t instanceId) const {
    for (CInstance* p = active.first; p != nullptr; p = p->roomNext)
        if (p->id == instanceId) return p;
    return nullptr;
}

// --- creation ----------------------------------------------------------------------

CInstance* CRoom::CreateInstance(float px, float py, int32_t objectIndex) {
    // The counter holds the last id given out and is raised before use: at 100005 the new instance
    // gets 100006.
    auto* i = new CInstance(px, py, ++g_InstanceIdCounter, objectIndex, true);
    AddInstance(i);
    return i;
}

CInstance* CRoom::CreateInstanceAtDepth(float px, float py, float depth, int32_t objectIndex) {
    auto* i = new CInstance(px, py, ++g_InstanceIdCounter, objectIndex, true);
    // The flag is read from the finished instance, so the test can only come after construction;
    // it comes before the instance enters any list.
    if ((i->instanceFlags & kInstanceManaged) != 0 && !g_RoomRollback.gameStarted) {
        Error_Raise("Unable to create managed object during draw or destroy event and before the rollback start "
                    "event. %s",
                    g_RoomRollback.status != nullptr ? g_RoomRollback.status : "No error");
    }
    // Set before AddInstance, so that the layer service finds the requested depth when it is
    // handed the instance.
    i->depth = depth;
    AddInstance(i);
    return i;
}

CInstance* CRoom::CreateInstanceOnLayer(float px, float py, CLayer* layer, int32_t objectIndex) {
    // Returns before the id counter is raised, so a null layer uses up no id.
    if (layer == nullptr) return nullptr;
    auto* i = new CInstance(px, py, ++g_InstanceIdCounter, objectIndex, true);
    if ((i->instanceFlags & kInstanceManaged) != 0 && !g_RoomRollback.gameStarted) {
        Error_Raise("Unable to create managed object during draw or destroy event and before the rollback start "
                    "event. %s",
                    g_RoomRollback.status != nullptr ? g_RoomRollback.status : "No error");
    }
    // From here on this follows the steps of AddInstance, except that the instance goes to the
    // layer the caller chose and takes its depth from it. A change to the registration steps has
    // to be made in both places.
    const RoomServices& services = Room_Services();
    if (services.layerDepth != nullptr) i->depth = services.layerDepth(layer);
    if (g_GCActive) AddGlobalObject(i);
    LinkActiveTail(i);
    InstanceIdMap_Add(i);
    if (services.addInstanceToLayer != nullptr) services.addInstanceToLayer(this, layer, i);
    room_instances::InheritCollisionFlags(i);
    room_instances::QueueForTree(i);
    return i;
}

// Makes a constructed instance part of the room: kept alive for the collector, listed, findable by
// id, on a layer, and last in the collision tree. The collision flags are inherited before the
// tree step, because they decide whether instances of this object stay in the tree.
void CRoom::AddInstance(CInstance* i) {
    if (g_GCActive) AddGlobalObject(i);
    LinkActiveTail(i);
    InstanceIdMap_Add(i);
    room_instances::PutOnLayer(this, i);
    room_instances::InheritCollisionFlags(i);
    room_instances::QueueForTree(i);
}

// The capacity is handed on as a growth step, not as a total: with 40, the first id reserves 40
// places and the 41st makes it 80.
void CRoom::AddToCreationOrder(int32_t instanceId, int32_t capacity) {
    room_instances::AppendU32(&creationOrder, uint32_t(instanceId), capacity);
}

int32_t CRoom::AddInstanceRecord(float px, float py, int32_t objectIndex) {
    namespace room = datafile::room;
    // Adds a record, not a live instance. The table is built anew with one more entry, and a room
    // without a table starts from zero records.
    const uint64_t count = instanceTable != nullptr ? instanceTable->count : 0;
    auto* table = static_cast<RoomInstanceTable*>(
        VN_ALLOC(sizeof(RoomInstanceTable) + size_t(count + 1) * sizeof(uint8_t*), true));
    table->count = count + 1;
    // Every old record is copied, because the ownership flags set below cover the whole table: it
    // cannot mix records the room owns with borrowed ones.
    for (uint64_t k = 0; k < count; ++k) {
        uint8_t* copy = static_cast<uint8_t*>(VN_ALLOC(room::INSTANCE_SIZE, false));
        std::memcpy(copy, instanceTable->Entries()[k], room::INSTANCE_SIZE);
        table->Entries()[k] = copy;
    }
    uint8_t* entry = static_cast<uint8_t*>(VN_ALLOC(room::INSTANCE_SIZE, true));
    const auto put32 = [entry](uint32_t at, const void* v) { std::memcpy(entry + at, v, 4); };
    // Converting a float outside the int32 range is undefined, so NaN, infinities and values from
    // 2147483520 up, the largest float below 2^31, become 0. Others lose their fraction: 12.7
    // gives 12 and -12.7 gives -12.
    const int32_t ix = std::isfinite(px) && std::fabs(px) < 2147483520.0f ? int32_t(px) : 0;
    const int32_t iy = std::isfinite(py) && std::fabs(py) < 2147483520.0f ? int32_t(py) : 0;
    const int32_t newId = ++g_InstanceIdCounter;
    // Both code fields hold code-table index 0, as a record made by a script
    // always has; the room start runs what that entry holds (usually nothing).
    const int32_t codeIndex = 0;
    const float one = 1.0f, zero = 0.0f;
    const uint32_t white = 0xFFFFFFFFu;
    put32(room::INST_X, &ix);
    put32(room::INST_Y, &iy);
    put32(room::INST_OBJECT, &objectIndex);
    put32(room::INST_ID, &newId);
    put32(room::INST_CREATION_CODE, &codeIndex);
    put32(room::INST_SCALE_X, &one);
    put32(room::INST_SCALE_Y, &one);
    put32(room::INST_IMAGE_SPEED, &one);
    put32(room::INST_IMAGE_INDEX, &zero);
    put32(room::INST_COLOUR, &white);
    put32(room::INST_ANGLE, &zero);
    put32(room::INST_PRE_CREATION_CODE, &codeIndex);
    table->Entries()[count] = entry;
    // The old table may go only now, after its records were copied. The ownership flags are raised
    // after this call because they describe the new table.
    FreeInstanceTable();
    instanceTable = table;
    m_ownsInstanceTable = true;
    m_ownsInstanceRecords = true;
    // The same test as listedByRecord in CreateRecordInstances. For such a room that function adds
    // no ids to the creation order, so the new id has to be listed here.
    if (!Room_FirstRoomFlag() && record != nullptr && record == Room_FirstRoomRecord()) {
        room_instances::AppendU32(&creationOrder, uint32_t(newId), room_instances::kCreationOrderStep);
    }
    return newId;
}

// Step 7 of the copy: an instance for every record, without events.
void CRoom::CreateRecordInstances(const CRoom* source) {
    namespace room = datafile::room;
    if (instanceTable == nullptr) return;
    // True for a room whose creation order is kept along with its records, as AddInstanceRecord
    // does; the loop then leaves creationOrder alone.
    const bool listedByRecord =
        !Room_FirstRoomFlag() && source->record != nullptr && source->record == Room_FirstRoomRecord();
    const uint64_t count = instanceTable->count;
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t* e = instanceTable->Entries()[k];
        int32_t ix, iy, objectIndex, instanceId, creation, preCreation, imageIndex;
        float sx, sy, imageSpeed, angle;
        uint32_t colour;
        // The fields are copied out byte by byte, so a record needs no particular alignment.
        std::memcpy(&ix, e + room::INST_X, 4);
        std::memcpy(&iy, e + room::INST_Y, 4);
        std::memcpy(&objectIndex, e + room::INST_OBJECT, 4);
        std::memcpy(&instanceId, e + room::INST_ID, 4);
        std::memcpy(&creation, e + room::INST_CREATION_CODE, 4);
        std::memcpy(&sx, e + room::INST_SCALE_X, 4);
        std::memcpy(&sy, e + room::INST_SCALE_Y, 4);
        std::memcpy(&imageSpeed, e + room::INST_IMAGE_SPEED, 4);
        // Read as an integer, although AddInstanceRecord writes a float zero: both zeros have the
        // same bits.
        std::memcpy(&imageIndex, e + room::INST_IMAGE_INDEX, 4);
        std::memcpy(&colour, e + room::INST_COLOUR, 4);
        std::memcpy(&angle, e + room::INST_ANGLE, 4);
        std::memcpy(&preCreation, e + room::INST_PRE_CREATION_CODE, 4);
        // A negative object index makes no instance. An id on the persistent list is skipped too,
        // so that it is not created a second time.
        if (objectIndex < 0 || FrameCalls_PersistentListHasId(instanceId)) continue;
        auto* i = new CInstance(float(ix), float(iy), instanceId, objectIndex, true);
        i->creationCode = CodeHook_Get(creation);
        i->preCreateCode = CodeHook_Get(preCreation);
        i->SetImageScaleX(sx);
        i->SetImageScaleY(sy);
        i->imageSpeed = imageSpeed;
        i->imageIndex = float(imageIndex);
        // The top byte is the alpha and the lower three are the blend colour: 0x80FF0000 gives
        // blend 0xFF0000 and alpha 128 / 255, about 0.5.
        i->imageBlend = colour & 0xFFFFFFu;
        i->imageAlpha = float(colour >> 24) / 255.0f;
        i->SetImageAngle(angle);
        g_LastCreatedObject = objectIndex;
        if (g_GCActive) AddGlobalObject(i);
        LinkActiveTail(i);
        InstanceIdMap_Add(i);
        // The instance element that names this id, when the layers know one.
        room_instances::PutOnLayer(this, i);
        room_instances::QueueForTree(i);
        // With the record count as the growth step, an empty array is allocated once and then has
        // room for all ids of this loop.
        if (!listedByRecord) AddToCreationOrder(instanceId, int32_t(count));
    }
}

// Step 9 of the copy: the source's own live instances.
void CRoom::CopyInstancesOf(const CRoom* source) {
    for (const CInstance* s = source->active.first; s != nullptr; s = s->roomNext) {
        // The copy takes over the id of its source, so no new id is drawn from the counter.
        auto* i = new CInstance(s->x, s->y, s->id, s->objectIndex, false);
        i->CopyFrom(s, true);
        LinkActiveTail(i);
        InstanceIdMap_Add(i);
    }
    for (const CInstance* s = source->deactivated.first; s != nullptr; s = s->roomNext) {
        auto* i = new CInstance(s->x, s->y, s->id, s->objectIndex, false);
        i->CopyFrom(s, false);
        // This flag tells which list holds the instance and has to agree with the real list;
        // ApplyActivation sets and clears it with each move.
        i->instanceFlags |= kInstanceInInactiveList;
        LinkDeactivatedTail(i);
        InstanceIdMap_Add(i);
    }
}

// --- removal -------------------------------------------------------------------------

void CRoom::RemoveDeadInstances(bool nextFrame) {
    // Deferred instances go when their frame is below the limit. At current frame 100, one
    // deferred in frame 99 goes and one from 100 waits; with nextFrame set and a next frame of
    // 101, the limit is 102 and frame 101 goes too.
    const int64_t limit = nextFrame ? g_RoomRollback.nextFrame + 1 : g_RoomRollback.currentFrame;
    if (g_RoomDeferredDestroyCount > 0) {
        for (CInstance* i = active.first; i != nullptr;) {
            CInstance* next = i->roomNext;
            if ((i->instanceFlags & kInstanceDestroyDeferred) != 0 && i->deferredDestroyFrame < limit) {
                i->instanceFlags &= ~kInstanceDestroyDeferred;
                FrameCalls_DestroyInstance(i);
                --g_RoomDeferredDestroyCount;
            }
            i = next;
        }
    }
    // Read after the deferred pass, so that instances destroyed there can be swept in the same
    // call.
    const int32_t dead = g_RoomDeadCount;
    // 250 deaths are still removed one by one; 251 empty the trees first and build them again once
    // at the end.
    const bool rebuild = dead > room_instances::kTreeRebuildDeaths;
    if (rebuild) CollisionTree_DeleteAll();
    if (dead > 0) {
        for (RoomInstanceList* list : {&active, &deactivated}) {
            for (CInstance* i = list->first; i != nullptr && g_RoomDeadCount > 0;) {
                // Read before the instance is released, since unlinking clears roomNext and the
                // release may delete the instance.
                CInstance* next = i->roomNext;
                if ((i->instanceFlags & kInstanceDestroyed) != 0) {
                    // Unregistering, the layer and the id map all still need the instance, so its
                    // release comes last.
                    Run_UnregisterInstance(i);
                    room_instances::TakeOffLayer(this, i);
                    InstanceIdMap_Remove(i);
                    room_instances::Unlink(list, i);
                    room_instances::Release(i, true);
                    --g_RoomDeadCount;
                }
                i = next;
            }
        }
    }
    // Set to zero even if the walk found fewer dead than were counted, so that a wrong count does
    // not carry over to the next removal.
    g_RoomDeadCount = 0;
    g_RoomActiveHasDead = g_RoomInactiveHasDead = false;
    if (rebuild) CollisionTree_Rebuild(this, false);
}

// Brings the lists in line with the flags: kInstanceDeactivated says where an instance belongs,
// kInstanceInInactiveList where it is. Until this runs, an instance whose flag was changed stays
// in its old list.
void CRoom::ApplyActivation() {
    const RoomServices& services = Room_Services();
    // Each list is walked up to its last entry as it was: instances moved
    // onto its end are not visited again.
    CInstance* end = deactivated.last;
    for (CInstance* i = deactivated.first; i != nullptr;) {
        // Taken before the move, because linking the instance onto the other list overwrites
        // roomNext.
        CInstance* next = i == end ? nullptr : i->roomNext;
        if ((i->instanceFlags & kInstanceDeactivated) == 0) {
            room_instances::Unlink(&deactivated, i);
            LinkActiveTail(i);
            i->instanceFlags &= ~kInstanceInInactiveList;
            // An object's own instance list follows the active list: the instance is added here
            // and taken out in the second pass.
            if (i->object != nullptr) CObject::AddInstance(i->object, i);
            if (services.refreshInstance != nullptr) services.refreshInstance(this, i);
        }
        i = next;
    }
    // Read after the first pass, so instances just activated are visited as well; their
    // deactivated flag is clear, so they stay.
    end = active.last;
    for (CInstance* i = active.first; i != nullptr;) {
        CInstance* next = i == end ? nullptr : i->roomNext;
        if ((i->instanceFlags & kInstanceDeactivated) != 0) {
            room_instances::Unlink(&active, i);
            LinkDeactivatedTail(i);
            if (i->object != nullptr) CObject::RemoveInstance(i->object, i);
            i->instanceFlags |= kInstanceInInactiveList;
            if (services.refreshInstance != nullptr) services.refreshInstance(this, i);
        }
        i = next;
    }
}

void CRoom::UpdateLayers() {
    // The layer records and their elements belong to the layer module.
    if (Room_Services().updateLayers != nullptr) Room_Services().updateLayers(this, g_RoomLayerFps);
}

// With release set, the instance also leaves its layer and the collector's global objects. With
// mustBeListed, the list is searched before unlinking; without it the caller vouches that the
// instance is in the list its flag names.
void CRoom::RemoveInstance(CInstance* i, bool release, bool fromLayer, bool mustBeListed) {
    if (release || fromLayer) room_instances::TakeOffLayer(this, i);
    InstanceIdMap_Remove(i);
    if (g_GCActive) {
        i->Unlink();
        if (release) RemoveGlobalObject(i);
    }
    RoomInstanceList* list = (i->instanceFlags & kInstanceDeactivated) != 0 ? &deactivated : &active;
    if (mustBeListed && !room_instances::Contains(list, i)) return;
    room_instances::Unlink(list, i);
    if (!g_GCActive) delete i;
}

void CRoom::DeleteInstance(CInstance* i, bool fromLayer) {
    // Saved first, because without the collector a listed instance is deleted by the next call and
    // cannot be read any more.
    CObject* o = i->object;
    RemoveInstance(i, false, room_instances::IsUiInstance(i) ? false : fromLayer, true);
    // With the collector the instance lives on; the unlink cleared its type.
    if (g_GCActive) i->object = o;
}

// Takes the instance off its list without deleting it; its layer and id map entries stay as they
// are. The list is found by searching both, not by the flags, and an instance in neither is left
// alone.
void CRoom::ForgetInstance(CInstance* i) {
    RoomInstanceList* list = room_instances::Contains(&active, i) ? &active
                             : room_instances::Contains(&deactivated, i) ? &deactivated
                                                                        : nullptr;
    if (list == nullptr) return;
    room_instances::Unlink(list, i);
    if (g_GCActive) RemoveGlobalObject(i);
}

void CRoom::CleanUpPersistent() {
    for (CInstance* i = active.first; i != nullptr;) {
        // Read before the event runs, since the event may take the instance off the list.
        CInstance* next = i->roomNext;
        if ((i->instanceFlags & kInstancePersistent) != 0) FrameCalls_PerformEvent(i, i, kEventCleanUp, 0);
        i = next;
    }
}

void CRoom::FreeList(RoomInstanceList* list, bool keepUi, bool activeList) {
    for (CInstance* i = list->first; i != nullptr;) {
        CInstance* next = i->roomNext;
        // Spared instances stay linked, so with keepUi the list need not be empty afterwards.
        if (!(keepUi && room_instances::IsUiInstance(i))) {
            // A destroyed instance freed here is no longer waiting for removal.
            if ((i->instanceFlags & kInstanceDestroyed) != 0 && g_RoomDeadCount > 0) --g_RoomDeadCount;
            if (activeList) Run_UnregisterInstance(i);
            room_instances::TakeOffLayer(this, i);
            InstanceIdMap_Remove(i);
            room_instances::Unlink(list, i);
            room_instances::Release(i, true);
        }
        i = next;
    }
}

void CRoom::FreeActiveInstances(bool keepUi) { FreeList(&active, keepUi, true); }
void CRoom::FreeDeactivatedInstances(bool keepUi) { FreeList(&deactivated, keepUi, false); }

void CRoom::FreeManagedInstances() {
    for (CInstance* i = active.first; i != nullptr;) {
        CInstance* next = i->roomNext;
        if ((i->instanceFlags & kInstanceManaged) != 0) {
            // Cleared before the calls below, so that they no longer see the instance as
            // persistent.
            i->instanceFlags &= ~kInstancePersistent;
            Run_UnregisterInstance(i);
            room_instances::TakeOffLayer(this, i);
            InstanceIdMap_Remove(i);
            room_instances::Unlink(&active, i);
            room_instances::Release(i, true);
        }
        i = next;
    }
}

// --- effect layers and sequence elements ---------------------------------------------

void CRoom::AddEffectLayer(int32_t layerId) {
    // An id is kept once; adding it again does nothing, so one removal is enough to take it out.
    for (int32_t k = 0; k < effectLayers.count; ++k)
        if (effectLayers.items[k] == uint32_t(layerId)) return;
    room_instances::AppendU32(&effectLayers, uint32_t(layerId), 0);
}
void CRoom::RemoveEffectLayer(int32_t layerId) { room_instances::RemoveByMovingLast(&effectLayers, uint32_t(layerId)); }
// Keeps the storage, so the next layers are added without a new allocation until the old capacity
// is used up.
void CRoom::ClearEffectLayers() { effectLayers.count = 0; }
void CRoom::AddSequenceElement(int32_t elementId) {
    // Unlike effect layers, ids are not checked for duplicates: one added twice is stored twice
    // and needs two removals.
    room_instances::AppendU32(&sequenceElements, uint32_t(elementId), 0);
}
void CRoom::RemoveSequenceElement(int32_t elementId) {
    room_instances::RemoveByMovingLast(&sequenceElements, uint32_t(elementId));
}
