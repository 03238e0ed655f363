// A room in a game save: its settings, views, layers and instances, each
// value through the buffer's typed access. The reader checks the whole
// record before the room takes any of it.
#include <cmath>
#include <memory>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Room.h"

namespace room_save {

// Every number travels as a double, which holds each 32-bit integer exactly, so S32 values lose
// nothing on the way.
void Put(IBuffer* b, int32_t type, double value) {
    RValue v;
    RValue_FromReal(&v, value);
    b->Write(type, &v);
}

using Reader = BufferRecordReader;

struct TextCopy {
    // Freed on every early return of the reader. To hand the text to the room, the pointer is
    // taken and set to null here.
    char* text = nullptr;
    ~TextCopy() { VN_FREE(text); }
};

// The smallest saved instance: its fixed fields at 4 bytes each.
constexpr uint64_t kMinInstanceBytes = 4 * 40;

// Puts the buffer back to where the record began, so a refused read leaves the position as it was.
// Returns false so that callers can return it directly.
bool Refuse(IBuffer* b, uint32_t start, const char* why) {
    b->m_Position = start;
    Error_Raise("Room_ReadFromBuffer: %s", why);
    return false;
}

}  // namespace room_save

// The order and types of the writes are the format: ReadFromBuffer takes the same values in the
// same order, so both must change together. Physics rooms are turned away before the first write,
// leaving the buffer untouched.
bool CRoom::WriteToBuffer(IBuffer* b) {
    using room_save::Put;
    if (physicsWorld != nullptr) {
        Error_Raise("ERROR: game_save unavailable for rooms using physics");
        return false;
    }
    b->WriteString(caption != nullptr ? caption : "");
    Put(b, eBuffer_S32, width);
    Put(b, eBuffer_S32, height);
    Put(b, eBuffer_S32, speed);
    Put(b, eBuffer_S32, persistent);
    b->WriteString(creationCodeName != nullptr ? creationCodeName : "");
    Put(b, eBuffer_S32, viewsEnabled);
    // No view count is written; the reader expects eight.
    for (const RoomView& v : views) {
        Put(b, eBuffer_S32, v.visible);
        // The view rectangle is saved as integers, so fractions do not survive a save; the angle
        // is written as a float.
        for (float f : {v.viewX, v.viewY, v.viewWidth, v.viewHeight}) Put(b, eBuffer_S32, Room_TruncateToInt32(f));
        for (int32_t p : {v.portX, v.portY, v.portWidth, v.portHeight}) Put(b, eBuffer_S32, p);
        Put(b, eBuffer_F32, v.angle);
        for (int32_t p : {v.borderX, v.borderY, v.speedX, v.speedY, v.objectFollowed, v.surfaceId, v.cameraId}) {
            Put(b, eBuffer_S32, p);
        }
    }
    if (Room_Services().writeLayers != nullptr) {
        Room_Services().writeLayers(this, b);
    } else {
        // Stands for an empty layer section. A reader without a layer service accepts only this
        // zero.
        Put(b, eBuffer_S32, 0);
    }
    Put(b, eBuffer_S32, active.count);
    for (CInstance* i = active.first; i != nullptr; i = i->roomNext) i->WriteState(b);
    Put(b, eBuffer_S32, deactivated.count);
    for (CInstance* i = deactivated.first; i != nullptr; i = i->roomNext) i->WriteState(b);
    return true;
}

// Reads into locals first and changes the room's settings and lists only after the last check.
// Instances from the record are added at the tails; those already in the room are not removed
// here.
bool CRoom::ReadFromBuffer(IBuffer* b, bool registerInstances) {
    using room_save::Refuse;
    const uint32_t start = b->m_Position;
    room_save::Reader r(b);
    room_save::TextCopy newCaption, newCodeName;
    newCaption.text = r.Text();
    const int32_t newWidth = r.S32(), newHeight = r.S32(), newSpeed = r.S32(), newPersistent = r.S32();
    newCodeName.text = r.Text();
    const int32_t newViewsEnabled = r.S32();
    RoomView newViews[8];
    for (RoomView& v : newViews) {
        v.visible = r.S32() != 0;
        v.viewX = float(r.S32());
        v.viewY = float(r.S32());
        v.viewWidth = float(r.S32());
        v.viewHeight = float(r.S32());
        v.portX = r.S32();
        v.portY = r.S32();
        v.portWidth = r.S32();
        v.portHeight = r.S32();
        v.angle = r.F32();
        v.borderX = r.S32();
        v.borderY = r.S32();
        v.speedX = r.S32();
        v.speedY = r.S32();
        v.objectFollowed = r.S32();
        v.surfaceId = r.S32();
        v.cameraId = r.S32();
    }
    // One test covers all reads above, before any of the values is used.
    if (!r.ok()) return Refuse(b, start, "the record is cut short");
    if (newWidth < 0 || newHeight < 0) return Refuse(b, start, "negative room size");

    // Layers belong to the layer module; without it a saved room has none.
    // Layers read go again when a later part of the record is refused.
    struct LayerUndo {
        CRoom* room = nullptr;
        ~LayerUndo() {
            // Layers go straight into the room, before the instances are checked, so every later
            // return has to free them until room is set to null at the end.
            if (room != nullptr && Room_Services().freeLayers != nullptr) Room_Services().freeLayers(room);
        }
    } layerUndo;
    if (Room_Services().readLayers != nullptr) {
        if (!Room_Services().readLayers(this, b)) return Refuse(b, start, "bad layer entry");
        layerUndo.room = this;
    } else {
        const int32_t layerCount = r.S32();
        if (!r.ok()) return Refuse(b, start, "the record is cut short");
        if (layerCount != 0) return Refuse(b, start, "layers cannot be read in this build");
    }

    // The instances are made aside and taken only when every one reads.
    struct Made {
        std::vector<CInstance*> items;
        ~Made() {
            // Deletes the instances still held here, so a refusal at the fifth leaves none of the
            // five behind.
            for (CInstance* i : items) delete i;
        }
    } madeActive, madeDeactivated;
    for (Made* made : {&madeActive, &madeDeactivated}) {
        const int32_t count = r.S32();
        if (!r.ok()) return Refuse(b, start, "the record is cut short");
        if (count < 0) return Refuse(b, start, "negative instance count");
        // Each instance needs at least 160 bytes: with 1600 left, 10 pass and 11 are refused.
        // Tested before the reserve, so a damaged count cannot ask for huge memory; the 64-bit
        // product cannot wrap.
        if (uint64_t(count) * room_save::kMinInstanceBytes > r.Left()) {
            return Refuse(b, start, "instance count larger than the record");
        }
        made->items.reserve(size_t(count));
        for (int32_t k = 0; k < count; ++k) {
            auto* i = new CInstance(0, 0, 0, -1, false);
            // Stored before it is read, so an instance whose read fails is deleted with the
            // others.
            made->items.push_back(i);
            if (!i->ReadState(b, registerInstances)) return Refuse(b, start, "bad instance record");
        }
    }

    // Nothing below refuses the record any more, so the room's old values can be given up.
    VN_FREE(caption);
    caption = newCaption.text;
    newCaption.text = nullptr;
    VN_FREE(creationCodeName);
    creationCodeName = newCodeName.text;
    newCodeName.text = nullptr;
    width = newWidth;
    height = newHeight;
    speed = newSpeed;
    persistent = newPersistent != 0;
    viewsEnabled = newViewsEnabled != 0;
    for (int k = 0; k < 8; ++k) views[k] = newViews[k];
    for (Made* made : {&madeActive, &madeDeactivated}) {
        for (CInstance* i : made->items) {
            if (g_GCActive) AddGlobalObject(i);
            if (made == &madeActive) {
                LinkActiveTail(i);
            } else {
                i->instanceFlags |= kInstanceInInactiveList;
                LinkDeactivatedTail(i);
            }
            // Without registration the instances are only listed in the room: they cannot be found
            // by id and are not handed to the layers.
            if (registerInstances) {
                InstanceIdMap_Add(i);
                if (Room_Services().addInstance != nullptr) Room_Services().addInstance(this, i);
            }
        }
        // The room's lists hold the instances now; left in items, they would be deleted on return.
        made->items.clear();
    }
    // Keeps the layers just read, as the destructor does nothing for a null room.
    layerUndo.room = nullptr;
    return true;
}
