// What a room holds that the object types and instances reach: its active
// and deactivated instance lists and its physics world (RoomContents, a base
// of CRoom), the room being played (g_RunRoom), and the room services the
// layer and camera managers install. The room module (Room.h) builds on
// these; the instance code walks the lists without it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CInstance;
class CPhysicsWorld;
class CRoom;
class IBuffer;
struct CLayer;
struct RoomView;

struct RoomInstanceList {
    CInstance* first;
    CInstance* last;
    int32_t count;
    int32_t mode;  // 1
};

struct RoomContents {
    RoomInstanceList active{nullptr, nullptr, 0, 1};
    RoomInstanceList deactivated{nullptr, nullptr, 0, 1};
    CPhysicsWorld* physicsWorld = nullptr;
};

// The room being played, or null: a pointer to the room that also keeps its
// contents, so that code which knows the room only by its contents reaches
// them without the room's type. Assigned a room where CRoom is complete;
// reads as a CRoom* everywhere.
class RunRoomPointer {
public:
    constexpr RunRoomPointer() = default;
    RunRoomPointer(const RunRoomPointer&) = delete;
    RunRoomPointer& operator=(const RunRoomPointer&) = delete;

    template <class Room>
    RunRoomPointer& operator=(Room* room) {
        m_room = room;
        m_contents = room;  // CRoom is a RoomContents
        return *this;
    }
    RunRoomPointer& operator=(std::nullptr_t) {
        m_room = nullptr;
        m_contents = nullptr;
        return *this;
    }
    operator CRoom*() const { return m_room; }
    CRoom* operator->() const { return m_room; }
    // The current room's lists and world; null without a room.
    RoomContents* Contents() const { return m_contents; }

private:
    CRoom* m_room = nullptr;
    RoomContents* m_contents = nullptr;
};
extern RunRoomPointer g_RunRoom;

// What rooms need of the camera, layer and sequence modules. Any member left
// null does nothing (the camera members fall back to the room's stand-in).
struct RoomServices {
    // A new camera made from a view of a room being read; its id.
    int32_t (*createCameraFromView)(const RoomView& view);
    // Whether a camera with this id exists.
    bool (*cameraExists)(int32_t id);
    // The cameras made so far belong to rooms (called after the room chunk).
    void (*roomCamerasLoaded)();
    // Clears the camera's room-owned flag: it is no longer destroyed when a
    // room ends (the cameras of a duplicated room).
    void (*releaseRoomCamera)(int32_t id);
    // Builds the room's layers from its layer list (image offset, never 0),
    // or its sequences from its sequence list. False fails the room's load.
    // The layer reader tells why in error (errorSize bytes).
    bool (*loadLayers)(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset, char* error,
                       size_t errorSize);
    bool (*loadSequences)(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset);
    // Copies the layers of source into dest; frees a room's layers.
    void (*copyLayers)(CRoom* dest, const CRoom* source);
    void (*freeLayers)(CRoom* room);

    // Instance placement. Until layers exist, instances are kept by depth
    // only and every member below may be null.
    // Puts an instance on its recorded layer, else on the first dynamic
    // layer at its depth, else on a new one.
    void (*addInstance)(CRoom* room, CInstance* instance);
    // Puts an instance on the given layer; the layer's depth becomes its own.
    void (*addInstanceToLayer)(CRoom* room, CLayer* layer, CInstance* instance);
    // Takes an instance off its layer.
    void (*removeInstance)(CRoom* room, CInstance* instance);
    // The layer of the room with this id, or with this name (any case); null
    // when there is none.
    CLayer* (*layerFromId)(CRoom* room, int32_t id);
    CLayer* (*layerFromName)(CRoom* room, const char* name);
    float (*layerDepth)(const CLayer* layer);
    // Whether the runtime made the layer for a depth, and the layer's kind
    // (2 and 4 are the UI-layer kinds).
    bool (*layerIsDynamic)(const CLayer* layer);
    int32_t (*layerKind)(const CLayer* layer);
    // Moves an instance between the layer lists after its activation changed.
    void (*refreshInstance)(CRoom* room, CInstance* instance);
    // Scrolls and animates the room's layers and their elements by one step
    // at game speed fps.
    void (*updateLayers)(CRoom* room, float fps);
    // The game save of the layers: the count and each layer; the reader
    // answers false (and changes nothing) for a bad entry.
    void (*writeLayers)(CRoom* room, IBuffer* buffer);
    bool (*readLayers)(CRoom* room, IBuffer* buffer);
};
// The services installed now.
const RoomServices& Room_Services();
// Installs the services (copied); null restores the stand-in.
void Room_SetServices(const RoomServices* services);
