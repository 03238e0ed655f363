/*
 * Keeps the table of rooms and builds each CRoom from a record in the game data image, from
 * another room, or empty. Room_Load checks the chunk's offsets and has LoadFromChunk fill one room
 * per record; Room_LoadOrder separately fills the play order that Room_First, Room_Last, Room_Next
 * and Room_Previous read. Room_Duplicate and Room_Assign both go through CRoom::Assign, which
 * either copies the instance records or borrows the source's table, depending on madeAtRunTime.
 * Rooms from the file point into the image, so the image has to stay in memory as long as they do.
 * Creation codes and replaced rooms are held at module level and freed in Room_FreeAll, after the
 * rooms in the table.
 */
#include "runner/Room/Room.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EventTypes.h"
#include "runner/Object/FrameCalls.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Runner/GameImage.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ImageReader.h"
#include "runner/Script/ScriptServices.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileRules.h"

int32_t g_InstanceIdCounter = 0;
int32_t g_TileIdCounter = 0;
int32_t g_LastCreatedObject = -1;

namespace {

namespace room = datafile::room;

// Ids handed out while no camera service is installed: a plain count from 0, so every id below it
// counts as existing. The second number is a snapshot of it taken at the end of Room_Load.
int32_t s_standInCameras = 0;
int32_t s_standInRoomCameras = 0;

// Owns its rooms. An entry is null where the chunk held offset 0, so a valid index does not imply
// a room.
cArray<CRoom*> s_rooms;
cArray<char*> s_names;  // parallel to s_rooms; null for an empty entry
// Room indices in play order, not pointers; an entry has to go through Room_Data, which gives null
// if no room is there.
cArray<int32_t> s_order;
// Rooms replaced by Room_Assign: copies may still share their instance
// records, so they live until the table is freed.
cArray<CRoom*> s_replaced;
// Creation codes made by room loads; copies share them.
cArray<CCode*> s_codes;
// Set once a room copy has been made from the first room's record.
bool s_firstRoomFlag = false;

// Rooms get creation code only when there is code: the scripts are compiled
// into the program, or the file has a code chunk.
bool CodeAvailable() { return g_CodeNativeMode || Wad_CodeChunkSeen(); }

int32_t CreateCamera(const RoomView& view) {
    if (Room_Services().createCameraFromView != nullptr) return Room_Services().createCameraFromView(view);
    return s_standInCameras++;
}

bool CameraExists(int32_t id) {
    if (Room_Services().cameraExists != nullptr) return Room_Services().cameraExists(id);
    return id >= 0 && id < s_standInCameras;
}

uint32_t RoomMapHash(int32_t key) { return Hash_Integer(key); }


// A list in the image: u32 count, count u32 offsets. Offset 0 is an empty
// list. False when the count or the offsets lie outside the image.
bool ReadCount(const ImageReader& r, uint32_t at, uint32_t* count) {
    *count = 0;
    if (datafile::rules::ListIsEmpty(at)) return true;
    // Only the four bytes of the count are checked here, not the offsets after it. That is enough
    // for the background and tile lists, whose entries are not read.
    if (!r.Has(at, 4)) return false;
    *count = r.U32(at);
    return true;
}

bool ReadList(const ImageReader& r, uint32_t at, uint32_t* count) {
    *count = 0;
    if (datafile::rules::ListIsEmpty(at)) return true;
    if (!r.Has(at, 4)) return false;
    *count = r.U32(at);
    // The size is computed in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits
    // and pass the check.
    return r.Has(uint64_t(at) + 4, uint64_t(*count) * 4);
}

// The reason a record is refused, for the caller's message.
struct ErrorText {
    char* text;
    size_t size;
};

bool Fail(ErrorText error, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(ErrorText error, const char* format, ...) {
    // A null or zero-sized buffer drops the message; the result is the same.
    if (error.text != nullptr && error.size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error.text, error.size, format, args);
        va_end(args);
    }
    // The constant false lets a caller report and leave in one statement, as in "return
    // Fail(...)".
    return false;
}

void AppendU32(RoomU32Array* a, uint32_t v, int32_t firstCapacity) {
    if (a->count == a->capacity) {
        // The first allocation takes firstCapacity, or 1 if that is not positive; later ones
        // double. A caller that knows its final count, say 5, gets by with one allocation, while
        // starting from 1 would go through 1, 2, 4 and 8.
        int32_t capacity = a->capacity == 0 ? (firstCapacity > 0 ? firstCapacity : 1) : a->capacity * 2;
        a->items = static_cast<uint32_t*>(
            MemoryManager::ReAllocArray(a->items, size_t(capacity), sizeof(uint32_t), __FILE__, __LINE__));
        a->capacity = capacity;
    }
    a->items[a->count++] = v;
}

void FreeU32(RoomU32Array* a) {
    VN_FREE(a->items);
    *a = RoomU32Array{};
}

// Allocates the header and the pointers as one block, because Entries() finds the pointers
// directly behind the header. A single free therefore releases the table, but not the records it
// points to.
RoomInstanceTable* NewInstanceTable(uint64_t count) {
    auto* table = static_cast<RoomInstanceTable*>(
        VN_ALLOC(sizeof(RoomInstanceTable) + size_t(count) * sizeof(uint8_t*), true));
    table->count = count;
    return table;
}

char* CopyText(const char* text) { return text != nullptr ? Mem_StrDup(text) : nullptr; }

char* NewRoomName(int32_t n) {
    // The prefix has 9 characters and an int32 at most 11, so with the terminator 21 bytes are the
    // most this needs.
    char text[32];
    std::snprintf(text, sizeof text, "__newroom%d", n);
    return Mem_StrDup(text);
}

// Patches one instance record's code index field in place.
void PatchCode(uint8_t* entry, uint32_t field) {
    int32_t index;
    // Copied bytewise because a record may start at any offset in the image, with no promise of
    // int32 alignment. The new index overwrites the old one, so a second pass would translate an
    // index that is already translated; LoadFromChunk claims each record first for that reason.
    std::memcpy(&index, entry + field, sizeof index);
    index = CodeHook_Add(index, 0);
    std::memcpy(entry + field, &index, sizeof index);
}

void DeleteRoomAt(int32_t i) {
    delete s_rooms[i];
    // Both slots go back to null, so deleting the same index again is harmless. Room_Load depends
    // on this when it empties each slot before filling it.
    s_rooms[i] = nullptr;
    VN_FREE(s_names[i]);
    s_names[i] = nullptr;
}

// Rooms and names always have one length.
void SetTableLength(int32_t length) {
    // Rooms past the new end are deleted while the arrays still reach them; shrinking first would
    // lose the pointers. When the table grows, the loop does not run.
    for (int32_t i = length; i < s_rooms.Length(); ++i) DeleteRoomAt(i);
    s_rooms.SetLength(length);
    s_names.SetLength(length);
}

// Null when the order is empty or names an index without a room: Room_First then gives -1 or that
// index, and Room_Data turns either into null. Callers must test for null before comparing
// records.
const uint8_t* FirstRoomRecord() {
    const CRoom* first = Room_Data(Room_First());
    return first != nullptr ? first->record : nullptr;
}

}  // namespace

int32_t Room_TruncateToInt32(double v) {
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast. Ordinary values lose their fraction toward zero: -3.7 becomes
    // -3.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

bool Room_FirstRoomFlag() { return s_firstRoomFlag; }
const uint8_t* Room_FirstRoomRecord() { return FirstRoomRecord(); }

// ---------------------------------------------------------------------------

int32_t Room_StandInRoomCameraCount() { return s_standInRoomCameras; }

CRoom::CRoom()
    : caption(nullptr),
      creationCodeName(nullptr),
      creationCode(nullptr),
      creationOrder{},
      record(nullptr),
      image(nullptr),
      instanceTable(nullptr),
      name(nullptr),
      madeAtRunTime(0),
      layers{nullptr, nullptr, 0, 1},
      layerMap(8, RoomMapHash),
      elementMap(8, RoomMapHash),
      instanceElementMap(8, RoomMapHash),
      lastElement(nullptr),
      sequenceElements{},
      effectLayers{},
      recordVersion(0) {
    // Clear frees what the pointers and arrays hold, so they have to be null or empty, as
    // initialised above, before it runs.
    Clear();
}

// Runs Clean Up on the room's own instances, takes the persistent ones out alive, and only then
// frees the rest through Clear. Changing that order would either free carried instances or run
// events on freed ones.
CRoom::~CRoom() {
    // The room is the current room while its instances clean up.
    CRoom* const previous = g_RunRoom;
    g_RunRoom = this;
    const uint32_t skipActive =
        kInstanceDestroyed | kInstanceDeactivated | kInstancePersistent | kInstanceCollisionSpace1;
    // Differs from skipActive only in leaving out kInstanceDeactivated, so instances on the
    // deactivated list still get their Clean Up event.
    const uint32_t skipDeactivated = kInstanceDestroyed | kInstancePersistent | kInstanceCollisionSpace1;
    for (RoomInstanceList* list : {&active, &deactivated}) {
        const uint32_t skip = list == &active ? skipActive : skipDeactivated;
        for (CInstance* i = list->first; i != nullptr;) {
            // Read before the event, so the walk does not depend on i's link after the event has
            // run.
            CInstance* next = i->roomNext;
            if ((i->instanceFlags & skip) == 0) {
                i->instanceFlags |= kInstanceDestroyStarted;
                FrameCalls_PerformEvent(i, i, kEventCleanUp, 0);
            }
            i = next;
        }
    }
    // Carried instances go on to the next room: out of this one, no events.
    for (int32_t k = 0; k < FrameCalls_PersistentCount(); ++k) {
        CInstance* carried = FrameCalls_PersistentAt(k);
        if (carried == nullptr) continue;
        // Off the lists and the id map, still alive: the next room takes it.
        InstanceIdMap_Remove(carried);
        ForgetInstance(carried);
        if (g_GCActive) AddGlobalObject(carried);
        carried->Unlink();
    }
    FreeSyntheticRecord();
    // This room is still g_RunRoom here, so the collision tree rebuild inside Clear works on this
    // room's emptied lists and not on those of the previous room.
    Clear();
    // If this room was the current one, restoring the pointer would leave it dangling, so it
    // becomes null.
    g_RunRoom = previous == this ? nullptr : previous;
    // Clear leaves effectLayers and name alone, so they are released here.
    FreeU32(&effectLayers);
    VN_FREE(name);
    name = nullptr;
}

// The two flags describe three cases. A room loaded from the file owns the pointer table but not
// the records, which lie in the image; a room with a synthetic record owns both; a room sharing
// another's table owns neither and just drops the pointer. Both flags end up false, which Assign
// relies on when it borrows a table afterwards.
void CRoom::FreeInstanceTable() {
    if (m_ownsInstanceTable && instanceTable != nullptr) {
        if (m_ownsInstanceRecords) {
            for (uint64_t i = 0; i < instanceTable->count; ++i) VN_FREE(instanceTable->Entries()[i]);
        }
        VN_FREE(instanceTable);
    }
    instanceTable = nullptr;
    m_ownsInstanceTable = false;
    m_ownsInstanceRecords = false;
}

void CRoom::FreeSyntheticRecord() {
    if (m_syntheticRecord != nullptr) {
        // The record pointer is dropped only if it refers to the block being freed; a pointer into
        // the image stays as it is.
        if (record == m_syntheticRecord) record = nullptr;
        VN_FREE(m_syntheticRecord);
        m_syntheticRecord = nullptr;
    }
}

void CRoom::ResetMaps() {
    for (IntHashMap* map : {&layerMap, &elementMap, &instanceElementMap}) {
        HashMap_FreeEntries(map->entries);
        map->capacity = 8;
        HashMap_Rebuild<int32_t, int64_t>(map);
    }
    // The cached element came from the maps just emptied and must not outlive their entries.
    lastElement = nullptr;
}

// Frees everything the room owns except its name and effectLayers, and restores the defaults. It
// can run repeatedly, since each freed pointer is nulled or its array reset.
void CRoom::Clear() {
    VN_FREE(caption);
    caption = nullptr;
    VN_FREE(creationCodeName);
    creationCodeName = nullptr;
    // Only the pointer is dropped; the code object is in s_codes and may be used by copies of this
    // room.
    creationCode = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    persistent = 0;
    viewsEnabled = 0;
    displayFlag = 0;
    clearDisplay = 1;
    for (RoomView& v : views) v.SetDefaults();
    physicsEnabled = 0;
    gravityX = gravityY = 0;
    pixelsToMetres = 0.0f;
    delete physicsWorld;  // its bodies go with it
    physicsWorld = nullptr;
    FreeInstanceTable();
    FreeSyntheticRecord();
    record = nullptr;
    image = nullptr;
    recordVersion = 0;
    FreeU32(&creationOrder);
    // Without a layer service the list is simply reset below.
    if (layers.first != nullptr && Room_Services().freeLayers != nullptr) Room_Services().freeLayers(this);
    layers = RoomLayerList{nullptr, nullptr, 0, 1};
    FreeActiveInstances(false);
    FreeDeactivatedInstances(false);
    active = RoomInstanceList{nullptr, nullptr, 0, 1};
    deactivated = RoomInstanceList{nullptr, nullptr, 0, 1};
    ResetMaps();
    FreeU32(&sequenceElements);
    // The tree is rebuilt for the room being played, which need not be this one; with no current
    // room there is nothing to rebuild.
    if (g_RunRoom != nullptr) CollisionTree_Rebuild(g_RunRoom, true);
    g_CollisionTreeHoldsAll = false;
}

// Replaces any record and table the room had with a record of its own and a table of zero entries,
// so instanceTable is not null afterwards. The old ones go first, because the ownership flags that
// tell how to free them are overwritten at the end.
void CRoom::InitSyntheticRecord() {
    FreeSyntheticRecord();
    FreeInstanceTable();
    // Sized for a record of the version that has sequences, so the layer and sequence fields lie
    // inside the block too.
    m_syntheticRecord = static_cast<uint8_t*>(VN_ALLOC(room::RecordSize(room::SEQUENCES_SINCE), true));
    const int32_t defaultSpeed = 30;
    std::memcpy(m_syntheticRecord + room::SPEED, &defaultSpeed, sizeof defaultSpeed);
    record = m_syntheticRecord;
    image = nullptr;
    instanceTable = NewInstanceTable(0);
    m_ownsInstanceTable = true;
    m_ownsInstanceRecords = true;
}

// Works in two phases: first every offset and count is checked and copied into locals, then the
// room is filled from them. The layer and sequence loaders run last and can still fail, in which
// case Clear undoes what was taken; the name remains.
bool CRoom::LoadFromChunk(uint8_t* imageBase, size_t imageSize, uint32_t recordOffset, int32_t bytecodeVersion,
                          char* errorText, size_t errorSize) {
    const ErrorText error{errorText, errorSize};
    Clear();
    const ImageReader r{imageBase, imageSize};
    const uint64_t rec = recordOffset;

    // Check everything first, so that a bad record leaves nothing behind.
    if (!r.Has(rec, room::RecordSize(0))) {
        return Fail(error, "record at %u runs past the end of the file (%zu bytes)", recordOffset, imageSize);
    }
    // One word holds two values: the version in the upper 16 bits, signed, and the flags in the
    // lower 16. For example 0x00020001 is version 2 with flags 1.
    const int16_t version = int16_t(r.U32(rec + room::FLAGS) >> 16);
    if (!r.Has(rec, room::RecordSize(version))) {
        return Fail(error, "record of version %d at %u runs past the end of the file", version, recordOffset);
    }
    const uint32_t nameRef = r.U32(rec + room::NAME);
    const uint32_t captionRef = r.U32(rec + room::CAPTION);
    const char* nameText = r.Text(nameRef);
    const char* captionText = r.Text(captionRef);
    // Reference 0 means no text and is accepted; only a non-zero reference that yields no text is
    // an error.
    if (nameRef != 0 && nameText == nullptr) return Fail(error, "name reference %u is outside the file", nameRef);
    if (captionRef != 0 && captionText == nullptr) {
        return Fail(error, "caption reference %u is outside the file", captionRef);
    }

    // Every offset is read from the image once, here, and used from these
    // copies: patching the instance records below writes into the image, and
    // a record that overlaps a list or this record would change what was
    // checked.
    uint32_t backgroundCount, viewCount, instanceCount, tileCount, orderCount = 0;
    const uint32_t viewList = r.U32(rec + room::VIEWS);
    const uint32_t instanceList = r.U32(rec + room::INSTANCES);
    // Records older than the field do not have it, so the offset is taken as 0, which the steps
    // below treat as no list.
    const uint32_t layerList = version >= room::LAYERS_SINCE ? r.U32(rec + room::LAYERS) : 0;
    const uint32_t sequenceList = version >= room::SEQUENCES_SINCE ? r.U32(rec + room::SEQUENCES) : 0;
    uint32_t viewAt[room::VIEW_COUNT] = {};
    if (!ReadCount(r, r.U32(rec + room::BACKGROUNDS), &backgroundCount)) {
        return Fail(error, "background list is outside the file");
    }
    if (!ReadList(r, viewList, &viewCount)) return Fail(error, "view list at %u is outside the file", viewList);
    // Keeps the loop below inside viewAt, and later inside views.
    if (viewCount > room::VIEW_COUNT) return Fail(error, "%u views, at most %u", viewCount, room::VIEW_COUNT);
    for (uint32_t i = 0; i < viewCount; ++i) {
        // Skips the count word: entry 3 of a list at 1000 is read from 1000 + 4 + 12 = 1016. An
        // offset of 0 is allowed and leaves that view at its defaults, whereas the instance loop
        // below refuses 0.
        const uint32_t at = viewAt[i] = r.U32(uint64_t(viewList) + 4 + 4ull * i);
        if (at != 0 && !r.Has(at, room::VIEW_SIZE)) return Fail(error, "view %u at %u is outside the file", i, at);
    }
    if (!ReadList(r, instanceList, &instanceCount)) {
        return Fail(error, "instance list at %u is outside the file", instanceList);
    }
    // ReadList has already shown that the offsets fit in the image, so a damaged count cannot ask
    // for more memory than the image's own size.
    std::vector<uint32_t> instanceAt(instanceCount);
    for (uint32_t i = 0; i < instanceCount; ++i) {
        const uint32_t at = instanceAt[i] = r.U32(uint64_t(instanceList) + 4 + 4ull * i);
        if (at == 0 || !r.Has(at, room::INSTANCE_SIZE)) {
            return Fail(error, "instance %u at %u is outside the file", i, at);
        }
    }
    if (!ReadCount(r, r.U32(rec + room::TILES), &tileCount)) {
        return Fail(error, "tile list is outside the file");
    }
    const uint32_t orderList = r.U32(rec + room::CREATION_ORDER);
    // The entries are plain values and not offsets, so checking the list's extent is enough.
    if (version >= room::CREATION_ORDER_SINCE && !ReadList(r, orderList, &orderCount)) {
        return Fail(error, "creation order at %u is outside the file", orderList);
    }

    // Take the record.
    record = imageBase + rec;
    image = imageBase;
    recordVersion = version;
    // Clear keeps the name, so one from an earlier load is still here to be freed.
    VN_FREE(name);
    name = Mem_StrDup(nameText != nullptr ? nameText : "");
    caption = CopyText(captionText);
    width = r.I32(rec + room::WIDTH);
    height = r.I32(rec + room::HEIGHT);
    speed = r.I32(rec + room::SPEED);
    persistent = r.U32(rec + room::PERSISTENT) != 0;
    if (CodeAvailable()) {
        creationCodeName = Mem_StrDup("");
        const int32_t code = r.I32(rec + room::CREATION_CODE);
        // -1 stands for no creation code. Otherwise s_codes takes ownership, so neither the room
        // nor its copies may delete the pointer.
        if (code != -1) {
            creationCode = CodeHook_New(code, 0);
            s_codes.Add(creationCode);
        }
    }
    const uint16_t flags = uint16_t(r.U32(rec + room::FLAGS));
    viewsEnabled = (flags & room::FLAG_VIEWS_ENABLED) != 0;
    displayFlag = (flags & room::FLAG_DISPLAY) != 0;
    // The stored flag has the opposite sense: set means keep the display, so clearDisplay is 1
    // when it is clear.
    clearDisplay = (flags & room::FLAG_KEEP_DISPLAY) == 0;
    // Physics depends on the bytecode version of the whole file, unlike layers and sequences,
    // which depend on the version in the room's own record.
    if (bytecodeVersion >= int32_t(room::PHYSICS_SINCE)) {
        physicsEnabled = r.U32(rec + room::PHYSICS_ENABLED) != 0;
        // Gravity is held as whole numbers, so a stored 9.8 becomes 9 here and in the physics
        // world.
        gravityX = Room_TruncateToInt32(r.F32(rec + room::GRAVITY_X));
        gravityY = Room_TruncateToInt32(r.F32(rec + room::GRAVITY_Y));
        pixelsToMetres = r.F32(rec + room::PIXELS_TO_METRES);
        if (physicsEnabled) {
            const float fps = g_General.hasGameSpeed ? g_General.gameSpeed : float(speed);
            // The range test keeps the cast defined. A speed of 59.94 gives 59; infinity, NaN or a
            // magnitude of 1e9 and above gives 0.
            const int32_t updateSpeed = std::isfinite(fps) && std::fabs(fps) < 1e9f ? int32_t(fps) : 0;
            delete physicsWorld;
            physicsWorld = new CPhysicsWorld(pixelsToMetres, updateSpeed);
            physicsWorld->room = this;
            physicsWorld->SetGravity(float(gravityX), float(gravityY));
        }
    }

    if (backgroundCount != 0) Error_Raise("Background found");

    for (uint32_t i = 0; i < viewCount; ++i) {
        const uint32_t at = viewAt[i];
        // The view keeps the defaults from Clear, and no camera is created for it.
        if (at == 0) continue;
        RoomView& v = views[i];
        v.visible = r.U32(at + room::VIEW_VISIBLE) != 0;
        v.viewX = float(r.I32(at + room::VIEW_X));
        v.viewY = float(r.I32(at + room::VIEW_Y));
        v.viewWidth = float(r.I32(at + room::VIEW_WIDTH));
        v.viewHeight = float(r.I32(at + room::VIEW_HEIGHT));
        v.portX = r.I32(at + room::PORT_X);
        v.portY = r.I32(at + room::PORT_Y);
        v.portWidth = r.I32(at + room::PORT_WIDTH);
        v.portHeight = r.I32(at + room::PORT_HEIGHT);
        v.borderX = r.I32(at + room::BORDER_X);
        v.borderY = r.I32(at + room::BORDER_Y);
        v.speedX = r.I32(at + room::SPEED_X);
        v.speedY = r.I32(at + room::SPEED_Y);
        v.objectFollowed = r.I32(at + room::VIEW_OBJECT);
        v.angle = 0.0f;
        // Done last, because the camera is made from the filled-in view.
        v.cameraId = CreateCamera(v);
    }

    if (instanceCount == 0) {
        const uint32_t none = 0;
        // A list of length zero is rewritten in the image as offset 0, so whoever reads this
        // record later finds no list at all.
        std::memcpy(imageBase + rec + room::INSTANCES, &none, sizeof none);
    } else {
        instanceTable = NewInstanceTable(instanceCount);
        // m_ownsInstanceRecords stays false after Clear: the entries point into the image and must
        // not be freed one by one.
        m_ownsInstanceTable = true;
        for (uint32_t i = 0; i < instanceCount; ++i) {
            uint8_t* entry = imageBase + instanceAt[i];
            instanceTable->Entries()[i] = entry;
            // Each record is patched once, however often its image is read.
            if (Wad_ClaimInPlaceWrite(imageBase, WadInPlaceWrite::RoomInstance, instanceAt[i])) {
                PatchCode(entry, room::INST_CREATION_CODE);
                PatchCode(entry, room::INST_PRE_CREATION_CODE);
            }
        }
    }

    if (tileCount != 0) Error_Raise("Room tiles found\n");

    if (version >= room::CREATION_ORDER_SINCE) {
        for (uint32_t i = 0; i < orderCount; ++i) {
            AppendU32(&creationOrder, r.U32(uint64_t(orderList) + 4 + 4ull * i), int32_t(orderCount));
        }
    }
    if (version < room::LAYERS_SINCE) return true;

    char layerWhy[200] = "";
    if (layerList != 0 && Room_Services().loadLayers != nullptr &&
        !Room_Services().loadLayers(this, imageBase, imageSize, layerList, layerWhy, sizeof layerWhy)) {
        // Clear does not touch layerWhy, which is a local buffer, so the reason can still be
        // reported afterwards.
        Clear();
        return Fail(error, "layer list at %u could not be read: %s", layerList, layerWhy);
    }
    if (version >= room::SEQUENCES_SINCE) {
        if (sequenceList != 0 && Room_Services().loadSequences != nullptr &&
            !Room_Services().loadSequences(this, imageBase, imageSize, sequenceList)) {
            Clear();
            return Fail(error, "sequence list at %u could not be read", sequenceList);
        }
    }
    return true;
}

// Copies the settings and then gets the instance records in one of two ways, chosen by
// madeAtRunTime, which must therefore be set before the call. The room's own name is not changed.
void CRoom::Assign(const CRoom* source, bool clearFirst, bool createInstances) {
    if (clearFirst) Clear();
    // Tested after the clear, so a null source together with clearFirst still empties the room.
    if (source == nullptr) return;

    VN_FREE(caption);
    caption = CopyText(source->caption);
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    VN_FREE(creationCodeName);
    creationCodeName = CopyText(source->creationCodeName);
    creationCode = source->creationCode;
    physicsEnabled = source->physicsEnabled;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;
    delete physicsWorld;
    physicsWorld = nullptr;
    if (source->physicsWorld != nullptr) {
        physicsWorld = new CPhysicsWorld(*source->physicsWorld);
        // The world has to refer to the room that now owns it, not to the source.
        physicsWorld->room = this;
    }
    viewsEnabled = source->viewsEnabled;
    displayFlag = source->displayFlag;
    clearDisplay = source->clearDisplay;
    recordVersion = source->recordVersion;

    for (int i = 0; i < 8; ++i) {
        views[i] = source->views[i];
        // Camera ids are shared with the source, not duplicated. An id whose camera is gone
        // becomes -1, the value Room_Duplicate checks for.
        if (!CameraExists(views[i].cameraId)) views[i].cameraId = -1;
    }
    if (Room_Services().copyLayers != nullptr) Room_Services().copyLayers(this, source);

    if (madeAtRunTime) {
        // A room of its own: its own record and its own copies of the
        // (already patched) instance records.
        InitSyntheticRecord();
        const uint64_t count = source->instanceTable != nullptr ? source->instanceTable->count : 0;
        // InitSyntheticRecord has just made a table of zero entries; it is freed before one with
        // the source's count takes its place.
        FreeInstanceTable();
        instanceTable = NewInstanceTable(count);
        m_ownsInstanceTable = true;
        m_ownsInstanceRecords = true;
        for (uint64_t i = 0; i < count; ++i) {
            auto* copy = static_cast<uint8_t*>(VN_ALLOC(room::INSTANCE_SIZE, false));
            std::memcpy(copy, source->instanceTable->Entries()[i], room::INSTANCE_SIZE);
            instanceTable->Entries()[i] = copy;
        }
    } else {
        FreeInstanceTable();
        FreeSyntheticRecord();
        record = source->record;
        image = source->image;
        // Borrowed, not copied: FreeInstanceTable left both ownership flags false, so this room
        // will not free the table. The source has to outlive this room's use of it.
        instanceTable = source->instanceTable;
    }

    const bool fromFirstRoom = source->record != nullptr && source->record == FirstRoomRecord();
    // The creation order is copied only from the room whose record is the first room's, and only
    // until s_firstRoomFlag is set. In other cases this room's own order stays as it was, which
    // for a new room is empty.
    if (source->creationOrder.count > 0 && !s_firstRoomFlag && fromFirstRoom) {
        FreeU32(&creationOrder);
        for (int32_t i = 0; i < source->creationOrder.count; ++i) {
            AppendU32(&creationOrder, source->creationOrder.items[i], source->creationOrder.count);
        }
    }
    if (createInstances) CreateRecordInstances(source);
    // Set after the test above and after CreateRecordInstances, so the first such copy still sees
    // the old value. A copy with a synthetic record does not match and leaves the flag alone.
    if (record != nullptr && record == FirstRoomRecord()) s_firstRoomFlag = true;
    CopyInstancesOf(source);
}

// ---------------------------------------------------------------------------
// The table

void Instance_SetIdCounter(int32_t value) { g_InstanceIdCounter = value; }
void Tile_SetIdCounter(int32_t value) { g_TileIdCounter = value; }

// Codes are deleted last, because rooms in the table and replaced rooms hold pointers to them.
void Room_FreeAll() {
    SetTableLength(0);
    s_rooms.Clear();
    s_names.Clear();
    for (int32_t i = 0; i < s_replaced.Length(); ++i) delete s_replaced[i];
    s_replaced.Clear();
    for (int32_t i = 0; i < s_codes.Length(); ++i) CodeHook_Delete(s_codes[i]);
    s_codes.Clear();
    s_order.Clear();
    s_firstRoomFlag = false;
}

void Room_Init() {
    Room_FreeAll();
    s_standInCameras = 0;
    s_standInRoomCameras = 0;
}

bool Room_Load(const uint8_t* chunk, uint32_t chunkSize, uint8_t* imageBase, size_t imageSize,
               int32_t bytecodeVersion) {
    if (chunk == nullptr || chunkSize < 4) {
        g_ErrorConsole->Output("ROOM: the chunk (%u bytes) has no room for its room count\n", chunkSize);
        return false;
    }
    uint32_t count;
    std::memcpy(&count, chunk, sizeof count);
    // chunkSize is at least 4 here, so the subtraction cannot wrap. A chunk of 24 bytes has space
    // for 5 offsets; a count of 6 is refused. The limit also keeps the count within int32 for the
    // table length.
    if (uint64_t(count) * 4 > chunkSize - 4) {
        g_ErrorConsole->Output("ROOM: %u rooms do not fit in the chunk (%u bytes)\n", count, chunkSize);
        return false;
    }
    SetTableLength(int32_t(count));
    char why[256];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        std::memcpy(&offset, chunk + 4 + 4ull * i, sizeof offset);
        // A room left at this index by an earlier load goes away even if the new offset is 0.
        DeleteRoomAt(int32_t(i));
        if (offset == 0) continue;
        // The pointer owns the room until it is stored, so a failed load deletes it.
        std::unique_ptr<CRoom> r(new CRoom());
        if (!r->LoadFromChunk(imageBase, imageSize, offset, bytecodeVersion, why, sizeof why)) {
            g_ErrorConsole->Output("ROOM: room %u: %s\n", i, why);
            return false;
        }
        // The table gets its own copy of the name, since the room frees its copy in its
        // destructor.
        s_names[int32_t(i)] = Mem_StrDup(r->name);
        s_rooms[int32_t(i)] = r.release();
    }
    if (Room_Services().roomCamerasLoaded != nullptr) {
        Room_Services().roomCamerasLoaded();
    } else {
        s_standInRoomCameras = s_standInCameras;
    }
    return true;
}

bool Room_LoadOrder(const uint8_t* header, uint32_t headerSize, int32_t version) {
    s_order.Clear();
    // A negative version is treated as 0 before the lookup.
    const uint32_t at = datafile::gen8::RoomOrderOffset(version < 0 ? 0u : uint32_t(version));
    if (header == nullptr || uint64_t(at) + 4 > headerSize) {
        g_ErrorConsole->Output("GEN8: the room order at %u lies past the header (%u bytes)\n", at, headerSize);
        return false;
    }
    uint32_t count;
    std::memcpy(&count, header + at, sizeof count);
    // The check above guarantees at + 4 is within the header, so this cannot go below zero. With a
    // header of 140 bytes and the order at 132, 4 bytes remain, enough for one room.
    if (uint64_t(count) * 4 > uint64_t(headerSize) - at - 4) {
        g_ErrorConsole->Output("GEN8: the room order of %u rooms at %u runs past the header (%u bytes)\n", count, at,
                               headerSize);
        return false;
    }
    s_order.SetLength(int32_t(count));
    if (count > 0) std::memcpy(s_order.Data(), header + at + 4, size_t(count) * 4);
    return true;
}

bool Room_Prepare() { return true; }

// Covers both a bad index and an empty entry with null, so other functions can pass -1 or an
// unchecked index.
CRoom* Room_Data(int32_t index) { return index >= 0 && index < s_rooms.Length() ? s_rooms[index] : nullptr; }
bool Room_Exists(int32_t index) { return Room_Data(index) != nullptr; }
int32_t Room_Number() { return s_rooms.Length(); }

int32_t Room_CountExisting() {
    int32_t n = 0;
    for (int32_t i = 0; i < s_rooms.Length(); ++i) n += s_rooms[i] != nullptr;
    return n;
}

const char* Room_GetName(int32_t index) {
    if (!Room_Exists(index) || s_names[index] == nullptr) return "<undefined>";
    return s_names[index];
}

int32_t Room_Find(const char* text) {
    if (text == nullptr) return -1;
    for (int32_t i = 0; i < s_rooms.Length(); ++i) {
        if (s_rooms[i] != nullptr && s_names[i] != nullptr && std::strcmp(s_names[i], text) == 0) return i;
    }
    return -1;
}

void Room_ListExisting(cArray<int32_t>* out) {
    for (int32_t i = 0; i < s_rooms.Length(); ++i)
        if (s_rooms[i] != nullptr) out->Add(i);
}

int32_t Room_First() { return s_order.Length() > 0 ? s_order[0] : -1; }
int32_t Room_Last() { return s_order.Length() > 0 ? s_order[s_order.Length() - 1] : -1; }

int32_t Room_Next(int32_t roomIndex) {
    const int32_t n = s_order.Length();
    if (n < 2) return -1;
    // Searches backwards from the entry before the last, so p + 1 is valid and a room listed twice
    // is taken at its later place. With the order 4, 7, 4, 9 the room after 4 is 9, not 7.
    for (int32_t p = n - 2; p >= 0; --p)
        if (s_order[p] == roomIndex) return s_order[p + 1];
    return -1;
}

int32_t Room_Previous(int32_t roomIndex) {
    const int32_t n = s_order.Length();
    if (n < 2) return -1;
    // Searches forwards from the second entry, so p - 1 is valid and the earliest match wins. With
    // the order 4, 7, 4, 9 the room before 4 is 7.
    for (int32_t p = 1; p < n; ++p)
        if (s_order[p] == roomIndex) return s_order[p - 1];
    return -1;
}

namespace {
// Appends a new room named "__newroom<n>" to both arrays; its index.
int32_t AppendNewRoom() {
    // The old length is both the new index and the number in the name: in a table of 12 rooms the
    // new one is 12, "__newroom12".
    const int32_t index = s_names.Length();
    SetTableLength(index + 1);
    s_names[index] = NewRoomName(index);
    CRoom* created = new CRoom();
    created->name = Mem_StrDup(s_names[index]);
    // Gives the room a non-null record and an empty instance table, as a file room would get them
    // from the image.
    created->InitSyntheticRecord();
    s_rooms[index] = created;
    return index;
}
}  // namespace

int32_t Room_Add() { return AppendNewRoom(); }

int32_t Room_Duplicate(int32_t index) {
    if (!Room_Exists(index)) return -1;
    const int32_t copy = AppendNewRoom();
    // Fetched by index after the append, because growing the table may move its storage.
    CRoom* created = s_rooms[copy];
    // Must come before Assign, which otherwise would share the source's table instead of copying
    // the records.
    created->madeAtRunTime = 1;
    created->Assign(s_rooms[index], false, false);
    // The copy's views share the source's cameras; they must outlive the
    // end of whichever room is playing. The stand-in has no such flag.
    for (const RoomView& v : created->views) {
        if (v.cameraId != -1 && CameraExists(v.cameraId) && Room_Services().releaseRoomCamera != nullptr)
            Room_Services().releaseRoomCamera(v.cameraId);
    }
    return copy;
}

// Builds a new room under the name of dest and swaps it in, so s_names needs no change.
// madeAtRunTime stays 0, so the new room borrows the record and instance table of source.
bool Room_Assign(int32_t dest, int32_t source) {
    if (!Room_Exists(dest) || !Room_Exists(source)) return false;
    CRoom* created = new CRoom();
    created->name = CopyText(s_names[dest]);
    created->Assign(s_rooms[source], false, true);
    // The old room is kept because others may borrow its table. With dest equal to source, the new
    // room itself uses the table of the one being replaced.
    s_replaced.Add(s_rooms[dest]);
    s_rooms[dest] = created;
    return true;
}
