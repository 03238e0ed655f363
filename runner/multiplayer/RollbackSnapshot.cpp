/*
 * Saves the managed instances of the current room with the frame, the room index, the previous
 * input and the random state, and puts them back. Fields are stored without tags, so each reader
 * must follow the exact order of its writer. A separate id list, in the order of the records,
 * decides how a load works: with it, instances still in the room are reused and the missing ones
 * made; without it, every record becomes a new instance. References between instances are settled
 * after the last record.
 */
#include "runner/multiplayer/RollbackSnapshot.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/multiplayer/RollbackFields.h"
#include "runner/multiplayer/RollbackValue.h"

namespace rollback_snapshot {

using namespace rollback_fields;

// Flags a record never carries: on a layer and in the collision tree say
// where the instance is now, not what it was.
constexpr uint32_t kUnsavedFlags = kInstanceOnLayer | kInstanceInCollisionTree;
// Flags a load keeps from the instance as it is: those two, and the runner's
// queue and list bookkeeping, whose slots belong to the running instance.
constexpr uint32_t kKeptFlags = kUnsavedFlags | kInstanceQueueFlags | kInstanceInInactiveList;

// Visits the active list, then the deactivated one, and this order becomes the order of the saved
// records. The next pointer is taken before fn runs, so fn may unlink the instance it is given.
template <class Fn>
void ForEachRoomInstance(Fn fn) {
    if (g_RunRoom == nullptr) return;
    for (RoomInstanceList* list : {&g_RunRoom->active, &g_RunRoom->deactivated}) {
        for (CInstance* i = list->first; i != nullptr;) {
            CInstance* next = i->roomNext;
            fn(i);
            i = next;
        }
    }
}

}  // namespace rollback_snapshot

using namespace rollback_snapshot;
using namespace rollback_fields;

bool Rollback_WriteInstance(RollbackSerialiser& context, IBuffer* b, CInstance* i) {
    // The box is saved as four plain floats, so a box marked dirty is brought up to date first;
    // otherwise old edges would be stored.
    if ((i->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(i, false);
    PutU32(b, i->instanceFlags & ~kUnsavedFlags);
    PutS32(b, i->objectIndex);
    PutS32(b, i->spriteIndex);
    for (float f : {i->sequencePlayhead, i->sequencePlayheadPrevious, i->sequenceSpeedFactor, i->imageIndex,
                    i->imageSpeed, i->imageXScale, i->imageYScale, i->imageAngle, i->imageAlpha}) {
        PutF32(b, f);
    }
    PutU32(b, i->imageBlend);
    PutS32(b, i->maskIndex);
    PutF32(b, i->depth);
    for (float f : {i->x, i->y, i->xstart, i->ystart, i->xprevious, i->yprevious, i->direction, i->speed,
                    i->friction, i->gravityDirection, i->gravity, i->hspeed, i->vspeed, i->bboxLeft, i->bboxRight,
                    i->bboxTop, i->bboxBottom}) {
        PutF32(b, f);
    }
    // The flag is in the flags word as well; the reader lets this later value decide.
    PutS32(b, (i->instanceFlags & kInstancePersistent) != 0 ? 1 : 0);
    for (int32_t a : i->alarms) PutS32(b, a);
    // A 1 or 0 goes first, so the reader knows whether the path and timeline fields follow.
    if (const InstancePathRecord* p = i->path) {
        PutS32(b, 1);
        PutS32(b, p->pathIndex);
        PutF32(b, p->pathPosition);
        PutF32(b, p->pathPositionPrevious);
        PutF32(b, p->pathSpeed);
        PutF32(b, p->pathScale);
        PutF32(b, p->pathOrientation);
        PutS32(b, p->pathEndAction);
        PutF32(b, p->pathXStart);
        PutF32(b, p->pathYStart);
        PutS32(b, p->timelineIndex);
        PutF32(b, p->timelinePositionPrevious);
        PutF32(b, p->timelinePosition);
        PutF32(b, p->timelineSpeed);
    } else {
        PutS32(b, 0);
    }
    PutS16(b, int16_t(i->mouseOverState));
    PutF32(b, i->skeletonFrameCache);
    // The member count goes before the members, written over once known.
    const int64_t countAt = Position(b);
    PutS32(b, 0);
    int32_t count = 0;
    if (!Rollback_WriteMembers(context, b, i, i->members, count)) return false;
    RValue n;
    RValue_FromReal(&n, count);
    b->Poke(countAt, eBuffer_S32, &n);
    return true;
}

// setObject is true for an instance just made as a placeholder, which must take on the recorded
// object, and false for one that is reused. On false the instance may be partly overwritten, since
// fields are stored as they are read.
bool Rollback_ReadInstance(RollbackDeserialiser& context, IBuffer* b, CInstance* i, bool setObject) {
    uint32_t flags = 0;
    int32_t objectIndex = 0, sprite = 0;
    if (!GetU32(b, &flags) || !GetS32(b, &objectIndex) || !GetS32(b, &sprite)) return false;
    // Kept bits come from the instance, the others from the record. With a mask of 0x0C, a record
    // of 0x05 and an instance of 0x0A, the result is 0x01 | 0x08 = 0x09.
    i->instanceFlags = (flags & ~kKeptFlags) | (i->instanceFlags & kKeptFlags);
    if (setObject) {
        // Done before the remaining fields are read, so the recorded sprite, image and motion
        // values overwrite whatever the change of object sets.
        i->SetObjectIndex(objectIndex, (flags & kInstanceDeactivated) == 0);
        i->instanceFlags = (i->instanceFlags & ~kKeptFlags) | (i->instanceFlags & kKeptFlags);
    }
    i->skeletonFrameCache = -1;
    i->spriteIndex = sprite;
    // The order here and in fields2 must match the two float lists in Rollback_WriteInstance; a
    // swapped pair would still read without an error.
    float* fields1[] = {&i->sequencePlayhead, &i->sequencePlayheadPrevious, &i->sequenceSpeedFactor, &i->imageIndex,
                        &i->imageSpeed,       &i->imageXScale,              &i->imageYScale,         &i->imageAngle,
                        &i->imageAlpha};
    for (float* f : fields1) {
        if (!GetF32(b, f)) return false;
    }
    if (!GetU32(b, &i->imageBlend) || !GetS32(b, &i->maskIndex) || !GetF32(b, &i->depth)) return false;
    float* fields2[] = {&i->x,        &i->y,     &i->xstart,          &i->ystart,  &i->xprevious, &i->yprevious,
                        &i->direction, &i->speed, &i->friction,       &i->gravityDirection, &i->gravity,
                        &i->hspeed,   &i->vspeed, &i->bboxLeft,        &i->bboxRight, &i->bboxTop, &i->bboxBottom};
    for (float* f : fields2) {
        if (!GetF32(b, f)) return false;
    }
    int32_t persistent = 0;
    if (!GetS32(b, &persistent)) return false;
    if (persistent != 0) i->instanceFlags |= kInstancePersistent;
    else i->instanceFlags &= ~kInstancePersistent;
    for (int32_t& a : i->alarms) {
        if (!GetS32(b, &a)) return false;
    }
    int32_t hasPath = 0;
    if (!GetS32(b, &hasPath)) return false;
    if (hasPath != 0) {
        // One check covers the whole block, which is why the results of the reads below are not
        // tested.
        if (Remaining(b) < kRollbackPathRecordBytes) return false;
        InstancePathRecord* p = i->PathRecord();
        float position = 0, previous = 0;
        GetS32(b, &p->pathIndex);
        GetF32(b, &position);
        GetF32(b, &previous);
        // The two path positions go through setters, the other path values straight into the
        // record.
        i->SetPathPosition(position);
        i->SetPathPositionPrevious(previous);
        GetF32(b, &p->pathSpeed);
        GetF32(b, &p->pathScale);
        GetF32(b, &p->pathOrientation);
        GetS32(b, &p->pathEndAction);
        GetF32(b, &p->pathXStart);
        GetF32(b, &p->pathYStart);
        GetS32(b, &p->timelineIndex);
        GetF32(b, &p->timelinePositionPrevious);
        GetF32(b, &p->timelinePosition);
        GetF32(b, &p->timelineSpeed);
    }
    int16_t mouseOver = 0;
    if (!GetS16(b, &mouseOver) || !GetF32(b, &i->skeletonFrameCache)) return false;
    // The signed form is only for the transfer: 0xFFFF is written as -1 and becomes 0xFFFF again
    // here.
    i->mouseOverState = uint16_t(mouseOver);
    // A failed member ends the list; the record still counts as read.
    int32_t members = 0;
    if (!GetS32(b, &members)) return true;
    for (int32_t k = 0; k < members; ++k) {
        if (!Rollback_ReadMember(context, b, i, i)) break;
    }
    return true;
}

// The one rule for what belongs to a saved state, shared with the reference check. Instances
// destroyed or waiting for a deferred destroy are left out. The pointers are borrowed from the
// room.
std::vector<CInstance*> Rollback_InstancesToSave() {
    std::vector<CInstance*> kept;
    ForEachRoomInstance([&](CInstance* i) {
        const uint32_t f = i->instanceFlags;
        if ((f & kInstanceManaged) != 0 && (f & (kInstanceDestroyed | kInstanceDestroyDeferred)) == 0) {
            kept.push_back(i);
        }
    });
    return kept;
}

// ids receives the count and then one 4-byte id per instance, so two instances make 4 + 4 * 2 = 12
// bytes. Entry k belongs to record k, which the load relies on.
bool Rollback_SaveInstances(IBuffer* buffer, std::vector<uint8_t>* ids, int32_t* count) {
    const std::vector<CInstance*> kept = Rollback_InstancesToSave();
    const uint32_t n = uint32_t(kept.size());
    ids->assign(4 + 4 * size_t(n), 0);
    std::memcpy(ids->data(), &n, 4);
    for (uint32_t k = 0; k < n; ++k) std::memcpy(ids->data() + 4 + 4 * k, &kept[k]->id, 4);
    *count = int32_t(n);
    RollbackSerialiser context;
    // The full list is mapped before the first record is written, so an instance can refer to one
    // that comes later.
    context.MapInstances(kept.data(), int32_t(n));
    // The count is stored here too, because a load may come without the id list.
    PutS32(buffer, int32_t(n));
    for (CInstance* i : kept) {
        if (!Rollback_WriteInstance(context, buffer, i)) return false;
    }
    return true;
}

namespace rollback_snapshot {

// A new instance of the placeholder object at (0, 0) in the current room.
CInstance* NewPlaceholder() {
    // Null without a current room; the load then fails.
    return g_RunRoom != nullptr ? g_RunRoom->CreateInstance(0, 0, g_InternalObjectIndex) : nullptr;
}

// The layer named by the record holds the instance, as far as the room
// knows.
void RepairLayer(CInstance* i) {
    if (g_RunRoom == nullptr || i->layer == -1) return;
    CLayer* named = CLayerManager::GetLayerFromID(g_RunRoom, i->layer);
    if (named == nullptr) return;
    const int32_t holding = CLayerManager::GetLayerIDOfInstance(g_RunRoom, i->id);
    if (holding == i->layer) return;
    i->layer = holding;
    CLayerManager::AddInstanceToLayer(g_RunRoom, named, i, 0);
}

}  // namespace rollback_snapshot

// Sorts the live managed instances into reused and removed ones, then reads the records. A false
// return can come after instances were already destroyed or changed, as nothing is rolled back.
bool Rollback_LoadInstances(IBuffer* buffer, const uint8_t* ids, uint32_t idBytes) {
    std::vector<uint32_t> mapping;
    if (ids != nullptr) {
        uint32_t n = 0;
        if (idBytes < 4) return false;
        std::memcpy(&n, ids, 4);
        // Dividing the space instead of multiplying n keeps a huge count from overflowing: 12
        // bytes allow at most 2 ids.
        if (n > (idBytes - 4) / 4) return false;
        mapping.resize(n);
        if (n > 0) std::memcpy(mapping.data(), ids + 4, 4 * size_t(n));
    }
    std::unordered_set<uint32_t> wanted(mapping.begin(), mapping.end());
    std::unordered_map<uint32_t, CInstance*> remembered;
    std::vector<CInstance*> doomed;
    ForEachRoomInstance([&](CInstance* i) {
        if ((i->instanceFlags & kInstanceManaged) == 0) return;
        // A listed instance is remembered even if it is marked destroyed, so this test has to come
        // before the other two.
        if (ids != nullptr && wanted.count(uint32_t(i->id)) != 0) {
            remembered[uint32_t(i->id)] = i;
        } else if ((i->instanceFlags & kInstanceDestroyDeferred) != 0 &&
                   i->deferredDestroyFrame <= g_RoomRollback.currentFrame) {
            // Its removal is already under way.
        } else if ((i->instanceFlags & kInstanceDestroyed) == 0) {
            doomed.push_back(i);
        }
    });
    // Run after the walk, so the room lists are not changed during it, and before the records are
    // read, so that no newly made instance can be among the doomed.
    for (CInstance* i : doomed) Instance_DestroyTarget(i, i, i->id, false, true);

    RollbackDeserialiser context;
    context.mapping = mapping;
    int32_t count = 0;
    if (!GetS32(buffer, &count)) return false;
    if (ids == nullptr) {
        // Each record needs its fixed part: a count past the bytes left is
        // refused before any instance is made.
        if (count < 0 || int64_t(count) * (kRollbackInstanceRecordBytes + 4) > Remaining(buffer)) return false;
        for (int32_t k = 0; k < count; ++k) {
            CInstance* i = NewPlaceholder();
            if (i == nullptr || !Rollback_ReadInstance(context, buffer, i, true)) return false;
        }
    } else {
        // One record is read per listed id, in the order they were saved.
        for (uint32_t id : mapping) {
            auto found = remembered.find(id);
            if (found != remembered.end()) {
                CInstance* i = found->second;
                if (!Rollback_ReadInstance(context, buffer, i, false)) return false;
                RepairLayer(i);
                // A remembered instance that was destroyed since comes back.
                continue;
            }
            // The id is no longer in the room, so a placeholder takes the record, including its
            // object.
            CInstance* i = NewPlaceholder();
            if (i == nullptr || !Rollback_ReadInstance(context, buffer, i, true)) return false;
        }
    }
    // A value may name an instance whose record comes later, so such references can be settled
    // only when every instance exists.
    Rollback_ResolvePendingInstances(context);
    return true;
}

// Builds instances straight from the constructor instead of through the room, and hands them over
// in list.
bool Rollback_ReadInstanceList(IBuffer* buffer, std::vector<CInstance*>* list) {
    int32_t count = 0;
    if (!GetS32(buffer, &count)) return false;
    // The product is taken in 64 bits, so a large count cannot wrap round and pass the test.
    if (count < 0 || int64_t(count) * (kRollbackInstanceRecordBytes + 4) > Remaining(buffer)) return false;
    RollbackDeserialiser context;
    for (int32_t k = 0; k < count; ++k) {
        auto* i = new CInstance(0, 0, 0, g_InternalObjectIndex, false);
        // Added before its record is read, so after a failure the caller still finds every
        // instance made here in the list.
        list->push_back(i);
        if (!Rollback_ReadInstance(context, buffer, i, true)) return false;
    }
    return true;
}

// block and ids are filled only at the end, so a failed save leaves both as they were.
bool Rollback_SaveState(const RollbackStateExtras& extras, std::vector<uint8_t>* block, std::vector<uint8_t>* ids,
                        int32_t* instanceBytes, int32_t* instanceCount) {
    IBuffer buffer(128, buffer_grow, 1);
    RValue frame{};
    frame.v64 = int64_t(extras.frame);
    frame.kind = VALUE_INT64;
    buffer.Write(eBuffer_U64, &frame);
    PutS32(&buffer, g_RunRoomIndex);
    // Twelve bytes in, after the 8-byte frame and the 4-byte room index. The instance size counted
    // from here includes the leading record count.
    const int64_t start = buffer.Seek(1, 0);
    std::vector<uint8_t> idBlock;
    if (!Rollback_SaveInstances(&buffer, &idBlock, instanceCount)) return false;
    *instanceBytes = int32_t(buffer.Seek(1, 0) - start);
    // No length is stored with the input, so a load has to know it already.
    if (!extras.previousInput.empty()) {
        buffer.WriteMemory(extras.previousInput.data(), 1, int64_t(extras.previousInput.size()));
    }
    RandomState random;
    Random_GetState(&random);
    buffer.WriteMemory(random.bytes, 1, sizeof random.bytes);
    const int64_t size = buffer.Seek(1, 0);
    block->resize(size_t(size));
    buffer.Seek(0, 0);
    buffer.ReadMemory(block->data(), 1, size);
    *ids = std::move(idBlock);
    return true;
}

// The caller must size extras->previousInput before the call, since that size says how many input
// bytes the block holds.
bool Rollback_LoadState(const uint8_t* block, uint32_t size, const uint8_t* ids, uint32_t idBytes,
                        RollbackStateExtras* extras) {
    std::vector<uint8_t> copy(block, block + size);
    IBuffer buffer(copy.empty() ? nullptr : copy.data(), int32_t(copy.size()), buffer_fixed, 1, false);
    RValue frame = {{0.0}, 0, VALUE_UNDEFINED};
    if (buffer.Read(eBuffer_U64, &frame) != 0) return false;
    int32_t room = 0;
    if (!GetS32(&buffer, &room)) return false;
    extras->frame = uint64_t(frame.v64);
    // Set before the instances are loaded, because Rollback_LoadInstances compares deferred
    // destroy frames with the current frame.
    g_RoomRollback.currentFrame = frame.v64;
    g_RollbackState.currentFrame = frame.v64;
    // Without ids nothing in the room can be matched to a record, so the saved room is entered if
    // it differs and exists, and its managed instances are freed to be rebuilt from the block.
    if (ids == nullptr) {
        if (room != g_RunRoomIndex && Room_Data(room) != nullptr) Room_Switch(room);
        if (g_RunRoom != nullptr) g_RunRoom->FreeManagedInstances();
    }
    if (!Rollback_LoadInstances(&buffer, ids, idBytes)) return false;
    const size_t inputBytes = extras->previousInput.size();
    // Input and random state are checked together, so a block that is too short changes neither of
    // them.
    if (Remaining(&buffer) < int64_t(inputBytes + sizeof(RandomState))) return false;
    if (inputBytes > 0) buffer.ReadMemory(extras->previousInput.data(), 1, int64_t(inputBytes));
    RandomState random;
    buffer.ReadMemory(random.bytes, 1, sizeof random.bytes);
    // Restored last, so random numbers drawn while instances were made or destroyed do not shift
    // the sequence that follows.
    Random_SetState(&random);
    return true;
}
