// Rooms: the levels of the game, held in the room table for the whole run.
//
// The room chunk (ROOM) fills the table, one CRoom per record; scripts add
// rooms and copies at run time. A room from the file keeps a pointer to its
// record in the game data image and shares the image's 48-byte instance
// records with every copy of it. The room order (the play order of the rooms)
// comes from the general header.
//
// Cameras, layers and sequences belong to other modules: a room reaches them
// through RoomServices. Until those modules install theirs, a stand-in hands
// out camera ids and rooms get no layers.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Platform/HashMap.h"
#include "runner/Platform/cArray.h"

class CCode;
class CInstance;
class CLayer;
class CPhysicsWorld;
class CRoom;

struct RoomView {
    uint8_t visible;
    float viewX, viewY, viewWidth, viewHeight;  // in the room
    int32_t portX, portY, portWidth, portHeight;  // on the window
    float angle;
    int32_t borderX, borderY;
    int32_t speedX, speedY;
    int32_t objectFollowed;
    int32_t reserved;
    int32_t cameraId;  // -1 none

    void SetDefaults();
};

// A room's instance records: a count, then that many pointers to 48-byte
// records (in the image for rooms from the file).
struct RoomInstanceTable {
    uint64_t count;
    uint8_t** Entries() { return reinterpret_cast<uint8_t**>(this + 1); }
    uint8_t* const* Entries() const { return reinterpret_cast<uint8_t* const*>(this + 1); }
};

struct RoomInstanceList {
    CInstance* first;
    CInstance* last;
    int32_t count;
    int32_t mode;  // 1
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

// What rooms need of the camera, layer and sequence modules. Any member left
// null does nothing (the camera members fall back to the stand-in).
struct RoomServices {
    // A new camera made from a view of a room being read; its id.
    int32_t (*createCameraFromView)(const RoomView& view);
    // Whether a camera with this id exists.
    bool (*cameraExists)(int32_t id);
    // The cameras made so far belong to rooms (called after the room chunk).
    void (*roomCamerasLoaded)();
    // Builds the room's layers from its layer list (image offset, never 0),
    // or its sequences from its sequence list. False fails the room's load.
    bool (*loadLayers)(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset);
    bool (*loadSequences)(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset);
    // Copies the layers of source into dest; frees a room's layers.
    void (*copyLayers)(CRoom* dest, const CRoom* source);
    void (*freeLayers)(CRoom* room);
};
// Installs the services (copied); null restores the stand-in.
void Room_SetServices(const RoomServices* services);
// The stand-in camera manager: cameras made so far, and of those the ones
// that belong to rooms. Room_Init resets both.
int32_t Room_StandInCameraCount();
int32_t Room_StandInRoomCameraCount();

class CRoom {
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

    char* caption;
    int32_t speed;
    int32_t width;
    int32_t height;
    uint8_t persistent;
    uint8_t viewsEnabled;
    uint8_t displayFlag;
    uint8_t clearDisplay;
    RoomView views[8];
    char* creationCodeName;
    CCode* creationCode;  // owned by the room module, shared by copies
    uint8_t physicsEnabled;
    int32_t gravityX;
    int32_t gravityY;
    float pixelsToMetres;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    RoomU32Array creationOrder;
    const uint8_t* record;  // in the image, or the synthetic record
    uint8_t* image;         // the image the record belongs to; null for a synthetic one
    CPhysicsWorld* physicsWorld;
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
    void FreeInstanceTable();
    void FreeSyntheticRecord();
    void ResetMaps();

    bool m_ownsInstanceTable = false;    // the pointer table is this room's
    bool m_ownsInstanceRecords = false;  // and so are the records (rooms made at run time)
    uint8_t* m_syntheticRecord = nullptr;
};

// The counters new instance and tile ids are drawn from (set from the general
// header).
extern int32_t g_InstanceIdCounter;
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
