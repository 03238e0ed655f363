// Rooms: the levels of the game, held in the room table for the whole run.
//
// The room chunk (ROOM) fills the table, one CRoom per record; scripts add
// rooms and copies at run time. A room from the file keeps a pointer to its
// record in the game data image and shares the image's 48-byte instance
// records with every copy of it. The room order (the play order of the rooms)
// comes from the general header.
//
// Cameras, layers and sequences belong to other modules: a room reaches them
// through RoomServices (Object/RoomContents.h, with the room's instance lists
// and the current room), which the camera and layer managers install at start.
// Without them (the room table on its own) a minimal camera count hands out
// camera ids and rooms get no layers.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Object/RoomContents.h"
#include "runner/Graphics/RoomView.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/cArray.h"

class CCode;
class CInstance;
struct CLayer;
class CRoom;
class IBuffer;

// A room's instance records: a count, then that many pointers to 48-byte
// records (in the image for rooms from the file).
struct RoomInstanceTable {
    uint64_t count;
    uint8_t** Entries() { return reinterpret_cast<uint8_t**>(this + 1); }
    uint8_t* const* Entries() const { return reinterpret_cast<uint8_t* const*>(this + 1); }
};

struct RoomLayerList {
    CLayer* first;
    CLayer* last;
    int32_t count;
    int32_t mode;  // 1
};

// A growable array of u32 with its count and capacity.
struct RoomU32Array {
    uint32_t* items;
    int32_t count;
    int32_t capacity;
};

// Without camera services: how many of the cameras handed out belong to
// rooms. Room_Init resets it.
int32_t Room_StandInRoomCameraCount();

class CRoom : public RoomContents {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to an empty 640 x 480 room of speed 30 with default views; frees
    // the layers, the creation order and the maps' entries.
    void Clear();
    // Clear, then reads the record at image offset recordOffset. Every list,
    // entry and text is checked against the image before anything is taken
    // from it; on a bad one error (errorSize bytes) tells why and the room is
    // left cleared.
    // Instance records are patched in place (their code indices become code
    // table indices) the first time their image is read, never again (see
    // Wad_ClaimInPlaceWrite).
    bool LoadFromChunk(uint8_t* image, size_t imageSize, uint32_t recordOffset, int32_t bytecodeVersion,
                       char* error, size_t errorSize);
    // Fills this room from source: settings, views, layers and the instance
    // records (shared, or copied when this room was made at run time). The
    // instances themselves are made by the room start, not here.
    void Assign(const CRoom* source, bool clearFirst, bool createInstances);
    // Gives a room made at run time an empty record of its own.
    void InitSyntheticRecord();

    // --- instances (RoomInstances.cpp) ---
    // A new instance of the object at (x, y), registered everywhere an
    // instance must be known; no event runs. The at-depth form null (with a
    // runtime error) for a managed instance before the rollback start; the
    // on-layer form null for a null layer.
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    CInstance* CreateInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    // Registers an instance that exists already (end of the active list).
    void AddInstance(CInstance* instance);
    // Adds an instance record to the room's table; the new id.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    // Drops the instance records: the room creates no instances when entered.
    // Records in the game data image are never freed.
    void ClearInstanceRecords() { FreeInstanceTable(); }
    // Frees the instances marked destroyed (see g_RoomDeadCount).
    void RemoveDeadInstances(bool nextFrame);
    // Moves instances between the lists by their deactivated flag.
    void ApplyActivation();
    // Scrolls and animates the layers once a step.
    void UpdateLayers();
    void RemoveInstance(CInstance* instance, bool release, bool fromLayer, bool mustBeListed);
    void DeleteInstance(CInstance* instance, bool fromLayer);
    // Unlinks an instance from whichever list holds it, without freeing it.
    void ForgetInstance(CInstance* instance);
    // Clean Up on every active persistent instance.
    void CleanUpPersistent();
    void FreeActiveInstances(bool keepUiInstances);
    void FreeDeactivatedInstances(bool keepUiInstances);
    void FreeManagedInstances();
    void AddToCreationOrder(int32_t id, int32_t capacity);
    void AddEffectLayer(int32_t id);
    void RemoveEffectLayer(int32_t id);
    void ClearEffectLayers();
    void AddSequenceElement(int32_t id);
    void RemoveSequenceElement(int32_t id);
    // List links: the end or the head of the active or the deactivated list.
    void LinkActiveTail(CInstance* instance);
    void LinkActiveHead(CInstance* instance);
    void LinkDeactivatedTail(CInstance* instance);
    void LinkDeactivatedHead(CInstance* instance);
    // The active instance with this id, or null.
    CInstance* FindActive(int32_t id) const;

    // --- the game save (RoomSave.cpp) ---
    // False, with "ERROR: game_save unavailable for rooms using physics"
    // raised, for a room with a physics world.
    bool WriteToBuffer(IBuffer* buffer);
    // Reads a room written by WriteToBuffer into this (cleared) room. A
    // record cut short or holding a value no room can have gives false with
    // an error raised, and the room is left as it was.
    bool ReadFromBuffer(IBuffer* buffer, bool registerInstances);

    char* caption;
    int32_t speed;
    int32_t width;
    int32_t height;
    uint8_t persistent;
    uint8_t viewsEnabled;
    uint8_t displayFlag;
    uint8_t clearDisplay;
    RoomView views[kRoomViewCount];
    char* creationCodeName;
    CCode* creationCode;  // owned by the room module, shared by copies
    uint8_t physicsEnabled;
    int32_t gravityX;
    int32_t gravityY;
    float pixelsToMetres;
    RoomU32Array creationOrder;
    const uint8_t* record;  // in the image, or the synthetic record
    uint8_t* image;         // the image the record belongs to; null for a synthetic one
    RoomInstanceTable* instanceTable;
    char* name;
    uint8_t madeAtRunTime;
    RoomLayerList layers;
    IntHashMap layerMap;            // layer id -> layer
    IntHashMap elementMap;          // element id -> layer element
    IntHashMap instanceElementMap;  // instance id -> instance element
    void* lastElement;              // the one-entry cache of the element lookup
    RoomU32Array sequenceElements;
    RoomU32Array effectLayers;
    int16_t recordVersion;

private:
    void CreateRecordInstances(const CRoom* source);
    void CopyInstancesOf(const CRoom* source);
    void FreeList(RoomInstanceList* list, bool keepUiInstances, bool activeList);
    void FreeInstanceTable();
    void FreeSyntheticRecord();
    void ResetMaps();

    bool m_ownsInstanceTable = false;    // the pointer table is this room's
    bool m_ownsInstanceRecords = false;  // and so are the records (rooms made at run time)
    uint8_t* m_syntheticRecord = nullptr;
};

// How many instances are marked destroyed and not yet removed, and how many
// wait for a rollback frame; the two switches tell which list holds them.
extern int32_t g_RoomDeadCount;
extern int32_t g_RoomDeferredDestroyCount;
extern bool g_RoomActiveHasDead;
extern bool g_RoomInactiveHasDead;

// What rooms need of the rollback layer: whether its game has started, its
// status text and its frames. Without the layer nothing is managed.
struct RoomRollbackState {
    bool gameStarted;
    const char* status;
    int64_t currentFrame;
    int64_t nextFrame;
};
extern RoomRollbackState g_RoomRollback;

// An object with collision events or queries up its parent chain marks the
// instance's own object, so that its instances stay in the collision tree.
void Room_InheritCollisionFlags(CInstance* instance);

// The id map of the running instances.
void InstanceIdMap_Add(CInstance* instance);
void InstanceIdMap_Remove(CInstance* instance);

// Frames of a sprite for wrapping animation: 0 for a missing sprite.
int32_t Sprite_GetFrameCount(int32_t sprite);

// A float truncated toward zero into an int32 (a layer depth, a view extent,
// a gravity): values no int32 holds saturate, NaN is 0.
int32_t Room_TruncateToInt32(double v);

// The game speed in frames per second that layer animation uses (the game
// speed module sets it; 30 until then).
extern float g_RoomLayerFps;

// The counters new instance and tile ids are drawn from (set from the general
// header).
extern int32_t g_InstanceIdCounter;
// The object index of the instance last made from a room record.
extern int32_t g_LastCreatedObject;
extern int32_t g_TileIdCounter;
void Instance_SetIdCounter(int32_t value);
void Tile_SetIdCounter(int32_t value);

// Deletes every room and empties the names and the room order; resets the
// stand-in cameras.
void Room_Init();
// Deletes every room (and every room replaced by Room_Assign), the names and
// the room order.
void Room_FreeAll();
// The room chunk reader. chunk holds the body (u32 count, count u32 image
// offsets of records, 0 for no room at that index); references in records
// are image offsets into image. bytecodeVersion is the general header's. A
// count, offset, list or text outside the chunk or the image, or a room with
// more than 8 views, prints a message naming the chunk and the room on the
// error console and gives false (the rooms before it stay loaded).
bool Room_Load(const uint8_t* chunk, uint32_t chunkSize, uint8_t* image, size_t imageSize, int32_t bytecodeVersion);
// The room order from the general header body (headerSize bytes) of the given
// bytecode version. An order that runs past the header is refused with a
// message and leaves the order empty.
bool Room_LoadOrder(const uint8_t* header, uint32_t headerSize, int32_t version);
// Nothing to prepare.
bool Room_Prepare();

CRoom* Room_Data(int32_t index);
bool Room_Exists(int32_t index);
// The table size, empty entries included.
int32_t Room_Number();
int32_t Room_CountExisting();
// "<undefined>" for an index outside the table or an empty entry.
const char* Room_GetName(int32_t index);
// The first existing room whose name equals name exactly; -1 none.
int32_t Room_Find(const char* name);
void Room_ListExisting(cArray<int32_t>* out);

// The first and last entries of the room order (-1 when it is empty).
int32_t Room_First();
int32_t Room_Last();
// The room after or before room in the room order: -1 when the order has
// fewer than two rooms, when room is the last (first) one, and when room is
// not in the order at all.
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);

// A new empty room named "__newroom<n>" (n: its index) at the end of the
// table; its index.
int32_t Room_Add();
// A copy of a room, named like Room_Add, made at run time; -1 when the
// source does not exist.
int32_t Room_Duplicate(int32_t index);
// Room dest becomes a new copy of room source; false when either does not
// exist.
bool Room_Assign(int32_t dest, int32_t source);
