// The record of one instance in a game save: its fields in a fixed order,
// each through the buffer's typed access, then its members.
#include <climits>
#include <cmath>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/VariableNames.h"

namespace instance_state {

// Wraps the number in a temporary real, the form in which the buffer's Write takes it. A double
// holds each int32, uint32 and float exactly, so nothing is lost before the buffer converts it to
// the given type.
void Put(IBuffer* b, int32_t type, double value) {
    RValue v;
    RValue_FromReal(&v, value);
    b->Write(type, &v);
}

// The fields a record gives an instance, read in full before any is applied.
struct Record {
    int32_t id;
    // The flag word as it was saved. ReadState drops the bits that belong to the live instance
    // before it uses the rest.
    uint32_t flags;
    int32_t objectIndex;
    int32_t spriteIndex;
    float image[6];  // index, speed, xscale, yscale, angle, alpha
    uint32_t blend;
    int32_t maskIndex;
    float depth;
    // In the order x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction,
    // gravityDirection, gravity, hspeed, vspeed. The pointer table in ReadState and the list in
    // WriteState follow the same order.
    float motion[13];
    float box[4];  // left, right, top, bottom
    int32_t persistent;
    int32_t visible;
    int32_t alarms[kInstanceAlarmCount];
    int32_t hasPath;
    // Filled only when hasPath is not 0; must not be read otherwise.
    InstancePathRecord path;
    int32_t layer;
    struct Member {
        int32_t slot;
        RValue value;
    };
    std::vector<Member> members;

    Record() = default;
    // The members' values are released by hand in the destructor, so a copy would release them
    // twice.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // Runs on each way out of ReadState, so values already read are released when a later member
    // is refused, and also after a full load.
    ~Record() {
        for (Member& m : members) RValue_Destroy(&m.value);
    }
};

using Reader = BufferRecordReader;

// Accepts 0 to 9999 and kVariableSlotUserBase up to INT32_MAX - 1. Slot 9999 passes; -1 and
// INT32_MAX do not.
bool IsMemberSlot(int32_t slot) {
    return slot >= 0 && (slot < 10000 || (slot >= kVariableSlotUserBase && slot != INT32_MAX));
}

// Answers false so that a caller can raise the error and leave in one return statement.
bool Refuse(const char* why) {
    Error_Raise("Instance_ReadState: %s", why);
    return false;
}

}  // namespace instance_state

// ReadState takes the fields by position, so a field added, removed, moved or given another type
// here must change there too.
void CInstance::WriteState(IBuffer* b) {
    using instance_state::Put;
    // Comes before the flags and the box are written, so that the record does not carry a box left
    // over from an earlier position or sprite.
    if ((instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(this, true);
    Put(b, eBuffer_S32, id);
    Put(b, eBuffer_U32, instanceFlags);
    Put(b, eBuffer_S32, objectIndex);
    Put(b, eBuffer_S32, spriteIndex);
    for (float f : {imageIndex, imageSpeed, imageXScale, imageYScale, imageAngle, imageAlpha}) Put(b, eBuffer_F32, f);
    Put(b, eBuffer_U32, imageBlend);
    Put(b, eBuffer_S32, maskIndex);
    Put(b, eBuffer_F32, depth);
    for (float f : {x, y, xstart, ystart, xprevious, yprevious, direction, speed, friction, gravityDirection, gravity,
                    hspeed, vspeed})
        Put(b, eBuffer_F32, f);
    for (float f : {bboxLeft, bboxRight, bboxTop, bboxBottom}) Put(b, eBuffer_F32, f);
    // Persistent and visible are already bits of the flag word above. ReadState applies these two
    // words after it, so they decide.
    Put(b, eBuffer_S32, (instanceFlags & kInstancePersistent) != 0 ? 1 : 0);
    Put(b, eBuffer_S32, (instanceFlags & kInstanceVisible) != 0 ? 1 : 0);
    for (int32_t a : alarms) Put(b, eBuffer_S32, a);
    // A record without a path goes straight on to the layer: the path and timeline fields take no
    // space in it.
    Put(b, eBuffer_S32, path != nullptr ? 1 : 0);
    if (path != nullptr) {
        const InstancePathRecord& p = *path;
        Put(b, eBuffer_S32, p.pathIndex);
        for (float f : {p.pathPosition, p.pathPositionPrevious, p.pathSpeed, p.pathScale, p.pathOrientation})
            Put(b, eBuffer_F32, f);
        Put(b, eBuffer_S32, p.pathEndAction);
        Put(b, eBuffer_F32, p.pathXStart);
        Put(b, eBuffer_F32, p.pathYStart);
        Put(b, eBuffer_S32, p.timelineIndex);
        for (float f : {p.timelinePositionPrevious, p.timelinePosition, p.timelineSpeed}) Put(b, eBuffer_F32, f);
    }
    Put(b, eBuffer_S32, layer);
    // A missing member map is written as count 0, the same as an empty one.
    Put(b, eBuffer_S32, members != nullptr ? members->count : 0);
    if (members == nullptr) return;
    for (const VariableMapEntry& e : *members) {
        Put(b, eBuffer_S32, e.key);
        // The value record is laid out as if it started at an aligned
        // position: the bytes before it in the alignment unit are padding.
        const uint32_t align = b->m_Alignment == 0 ? 1 : b->m_Alignment;
        // For example, at position 6 with alignment 4 the pad is 2: the writer starts with 2 bytes
        // used, the value follows them, and only the bytes after those 2 go into the buffer.
        const size_t pad = b->m_Position % align;
        ValueRecordWriter w{nullptr, 0, 0, align};
        if (pad > 0) {
            w.data = static_cast<uint8_t*>(VN_ALLOC(pad, true));
            w.capacity = w.used = w.data != nullptr ? pad : 0;
        }
        RValue_WriteRecord(e.value, &w);
        if (w.used > pad) b->WriteMemory(w.data + pad, 1, int64_t(w.used - pad));
        ValueRecordWriter_Free(&w);
    }
}

// Works in two phases: the whole record is read into rec and checked, then applied. A refused
// record therefore leaves the instance as it was, though the buffer's position is not put back.
bool CInstance::ReadState(IBuffer* b, bool registerInstance) {
    using instance_state::Refuse;
    instance_state::Reader r(b);
    instance_state::Record rec;
    rec.id = r.S32();
    rec.flags = r.U32();
    rec.objectIndex = r.S32();
    rec.spriteIndex = r.S32();
    for (float& f : rec.image) f = r.F32();
    rec.blend = r.U32();
    rec.maskIndex = r.S32();
    rec.depth = r.F32();
    for (float& f : rec.motion) f = r.F32();
    for (float& f : rec.box) f = r.F32();
    rec.persistent = r.S32();
    rec.visible = r.S32();
    for (int32_t& a : rec.alarms) a = r.S32();
    rec.hasPath = r.S32();
    if (rec.hasPath != 0) {
        InstancePathRecord& p = rec.path;
        p.pathIndex = r.S32();
        p.pathPosition = r.F32();
        p.pathPositionPrevious = r.F32();
        p.pathSpeed = r.F32();
        p.pathScale = r.F32();
        p.pathOrientation = r.F32();
        p.pathEndAction = r.S32();
        p.pathXStart = r.F32();
        p.pathYStart = r.F32();
        p.timelineIndex = r.S32();
        p.timelinePositionPrevious = r.F32();
        p.timelinePosition = r.F32();
        p.timelineSpeed = r.F32();
    }
    rec.layer = r.S32();
    const int32_t count = r.S32();
    // Asked once for the whole run of fixed fields, before count is used to size anything.
    if (!r.ok()) return Refuse("the record is cut short");
    if (count < 0) return Refuse("negative member count");
    // Each member takes at least 8 bytes (slot and kind word).
    if (uint64_t(count) * 8 > uint64_t(b->m_Size - (b->m_Position < b->m_Size ? b->m_Position : b->m_Size)))
        return Refuse("member count larger than the record");
    // The check above bounds this allocation by the bytes left: with 80 left, a count of 10 passes
    // and 11 is refused.
    rec.members.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = r.S32();
        if (!r.ok()) return Refuse("the record is cut short");
        if (!instance_state::IsMemberSlot(slot)) return Refuse("bad member slot");
        // The member joins the list before its value is read, so that the record's destructor
        // releases it if the read fails. It is set to undefined first to give the destructor a
        // defined value.
        rec.members.push_back({slot, RValue{}});
        RValue& v = rec.members.back().value;
        v.v64 = 0;
        v.flags = 0;
        v.kind = VALUE_UNDEFINED;
        const uint32_t align = b->m_Alignment == 0 ? 1 : b->m_Alignment;
        // Reads at the buffer's absolute position with its alignment, which matches the padding
        // WriteState laid the value out with.
        ValueRecordReader vr{b->m_pData, b->m_Size, b->m_Position, align};
        if (b->m_pData == nullptr || !RValue_ReadRecord(&v, &vr)) return Refuse("bad member value");
        // The value reader moves only its own position; without this the next slot would be read
        // from the start of this value.
        b->m_Position = uint32_t(vr.position);
    }

    // Everything was read and checked: apply it.
    id = rec.id;
    // Layer and queue membership describe the live instance, so its own bits stay and the record's
    // are dropped. If own were 0x6, record flags 0x5 and live flags 0x2 would give 0x1 | 0x2 =
    // 0x3.
    const uint32_t own = kInstanceOnLayer | kInstanceQueueFlags;
    instanceFlags = (rec.flags & ~own) | (instanceFlags & own);
    // Runs after the flags are in place. An instance saved as deactivated is not registered, even
    // when the caller asks for it.
    SetObjectIndex(rec.objectIndex, registerInstance && (rec.flags & kInstanceDeactivated) == 0);
    skeletonFrameCache = -1;
    spriteIndex = rec.spriteIndex;
    imageIndex = rec.image[0];
    imageSpeed = rec.image[1];
    imageXScale = rec.image[2];
    imageYScale = rec.image[3];
    imageAngle = rec.image[4];
    imageAlpha = rec.image[5];
    imageBlend = rec.blend;
    maskIndex = rec.maskIndex;
    depth = rec.depth;
    // Addresses in the order of Record::motion, so that entry k of the record lands in its own
    // field.
    float* motion[13] = {&x, &y, &xstart, &ystart, &xprevious, &yprevious, &direction,
                         &speed, &friction, &gravityDirection, &gravity, &hspeed, &vspeed};
    for (int k = 0; k < 13; ++k) *motion[k] = rec.motion[k];
    bboxLeft = rec.box[0];
    bboxRight = rec.box[1];
    bboxTop = rec.box[2];
    bboxBottom = rec.box[3];
    // Must follow the assignment of the whole flag word, which would otherwise overwrite both
    // bits.
    instanceFlags = rec.persistent != 0 ? instanceFlags | kInstancePersistent : instanceFlags & ~kInstancePersistent;
    instanceFlags = rec.visible != 0 ? instanceFlags | kInstanceVisible : instanceFlags & ~kInstanceVisible;
    for (int k = 0; k < kInstanceAlarmCount; ++k) alarms[k] = rec.alarms[k];
    if (rec.hasPath != 0) {
        const InstancePathRecord& p = rec.path;
        SetPathIndex(p.pathIndex);
        SetPathPosition(p.pathPosition);
        SetPathPositionPrevious(p.pathPositionPrevious);
        SetPathSpeed(p.pathSpeed);
        SetPathScale(p.pathScale);
        SetPathOrientation(p.pathOrientation);
        SetPathEndAction(p.pathEndAction);
        SetPathXStart(p.pathXStart);
        SetPathYStart(p.pathYStart);
        SetTimelineIndex(p.timelineIndex);
        SetTimelinePositionPrevious(p.timelinePositionPrevious);
        SetTimelinePosition(p.timelinePosition);
        SetTimelineSpeed(p.timelineSpeed);
    }
    layer = rec.layer;
    // Keeps the instance rooted while its members are created and assigned, should the collector
    // run in between.
    GCRootScope root(this);
    for (instance_state::Record::Member& m : rec.members) {
        // Adds or overwrites the members the record names. A slot that yields no cell is skipped
        // and the load still succeeds.
        RValue* cell = GetOrCreateVariableDirect(m.slot);
        if (cell == nullptr) continue;
        RValue_Assign(cell, &m.value);
        // The instance now refers to the array, and the collector has to be told of the new link.
        if (RValue_Kind(cell) == VALUE_ARRAY && cell->pRefArray != nullptr) GC_WriteBarrier(this, cell->pRefArray->holder);
    }
    return true;
}
