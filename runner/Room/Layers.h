// Layers and layer elements: the records a room is drawn and organised
// through, their ids, the pools every record comes from, and the layer
// manager that creates, orders, finds and removes them.
//
// A room keeps its layers in one list (non-room layers first, then room
// layers, each group in ascending depth) and three id maps (layers,
// elements, instance elements). Records come from per-kind pools and are
// never given back to the memory manager while the program runs.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;
class CRoom;
class IBuffer;

// Layer kinds: single bits so that draw passes select layers by mask.
constexpr int32_t kLayerKindRoom = 1;
constexpr int32_t kLayerKindUiView = 2;
constexpr int32_t kLayerKindUiGui = 4;

enum LayerElementType : int32_t {
    eLayerElement_Background = 1,
    eLayerElement_Instance = 2,
    eLayerElement_TileGroup = 3,
    eLayerElement_Sprite = 4,
    eLayerElement_Tilemap = 5,
    eLayerElement_Particle = 6,
    eLayerElement_Tile = 7,
    eLayerElement_Sequence = 8,
    eLayerElement_Text = 9,
};
// Set in an element's type while it waits in the pending-removal set.
constexpr int32_t kLayerElementPendingBit = 0x10000;

struct LayerEffectParam {
    char* name = nullptr;
    int32_t type = 0;   // 1 floats, 4 texture names
    int32_t count = 0;
    void* values = nullptr;
};

struct LayerEffectInfo {
    char* typeName = nullptr;
    int64_t paramCount = 0;
    LayerEffectParam* params = nullptr;
    uint8_t singleLayer = 1;
    // A deep copy of source into target (target's own data is released first).
    static void Copy(LayerEffectInfo* target, const LayerEffectInfo* source);
    // Frees the name, every parameter and their values.
    void Release();
};

struct CLayer;

struct CLayerElementBase {
    int32_t type;
    int32_t id = -1;
    uint8_t visible = 1;
    uint8_t runtimeReady = 0;
    int32_t order = 0;
    const char* name = nullptr;
    CLayer* layer = nullptr;
    void* owner = nullptr;
    float* drawData = nullptr;  // four floats, owned
    CLayerElementBase* next = nullptr;
    CLayerElementBase* prev = nullptr;

    explicit CLayerElementBase(int32_t kind) : type(kind) {}
    int32_t Kind() const { return type & 0xFFFF; }
};

struct LayerBackground {
    uint8_t visible = 0, foreground = 0;
    int32_t spriteIndex = 0;
    uint8_t htiled = 0, vtiled = 0;
    float xScale = 1.0f, yScale = 1.0f;
    uint8_t stretch = 0;
    uint32_t blend = 0;
    float alpha = 0, imageIndex = 0, imageSpeed = 0;
    int32_t speedType = 0;
};

struct CLayerBackgroundElement : CLayerElementBase {
    CLayerBackgroundElement() : CLayerElementBase(eLayerElement_Background) {}
    LayerBackground* background = nullptr;
};

struct CLayerInstanceElement : CLayerElementBase {
    CLayerInstanceElement() : CLayerElementBase(eLayerElement_Instance) {}
    int32_t instanceId = -1;
    CInstance* instance = nullptr;
};

struct TileEntry {
    float x, y;
    int32_t spriteIndex, left, top, width, height;
    float depth;
    int32_t carried;
    float xScale, yScale;
    uint32_t blend;
    float alpha;
    uint8_t visible;
};

struct TileBlock {
    static constexpr int32_t kEntries = 32;
    TileEntry entries[kEntries] = {};
    int32_t used = 0;
    TileBlock* next = nullptr;
    TileBlock* prev = nullptr;
};

struct TileBlockList {
    TileBlock* head = nullptr;
    TileBlock* tail = nullptr;
    int32_t count = 0;
    int32_t mode = 1;
};

struct CLayerTileGroupElement : CLayerElementBase {
    CLayerTileGroupElement() : CLayerElementBase(eLayerElement_TileGroup) {}
    // u32 count, count pointers, count 48-byte room-data tile records.
    uint8_t* tileList = nullptr;
    int32_t tileCount = 0;
    TileBlockList blocks;
};

struct CLayerSpriteElement : CLayerElementBase {
    CLayerSpriteElement() : CLayerElementBase(eLayerElement_Sprite) {}
    int32_t spriteIndex = -1;
    float frameHead = 0, frameHeadDir = 1.0f, imageIndex = 0, imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xScale = 1.0f, yScale = 1.0f, angle = 0;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f, x = 0, y = 0;
    uint8_t tileHorizontal = 0, tileVertical = 0;
    float tileArea[4] = {0, 0, 0, 0};
};

struct CLayerTilemapElement : CLayerElementBase {
    CLayerTilemapElement() : CLayerElementBase(eLayerElement_Tilemap) {}
    int32_t tilesetIndex = -1;
    int32_t colMask = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float frame = 0;
    uint32_t* tiles = nullptr;  // width x height words, row by row
    uint32_t mask = 0x7FFFFFFFu;
    // Non-zero: tiles points at this many bytes of run-length encoded words
    // inside the game data (a room asset's tilemap), not at decoded cells.
    uint32_t encodedBytes = 0;
};

struct CLayerParticleElement : CLayerElementBase {
    CLayerParticleElement() : CLayerElementBase(eLayerElement_Particle) {}
    int32_t systemId = -1, systemAsset = -1;
    float xScale = 1.0f, yScale = 1.0f, angle = 0;
    uint32_t blend = 0xFFFFFFu;
    float alpha = 1.0f, x = 0, y = 0;
};

struct CLayerTileElement : CLayerElementBase {
    CLayerTileElement() : CLayerElementBase(eLayerElement_Tile) { visible = 0; }
    int32_t spriteIndex = -1;
    float x = 0, y = 0;
    int32_t width = 0, height = 0;
    float xScale = 1.0f, yScale = 1.0f;
    float extra = 0;  // stored, saved, loaded and copied with the tile
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;
};

struct CLayerSequenceElement : CLayerElementBase {
    CLayerSequenceElement() : CLayerElementBase(eLayerElement_Sequence) {}
    int32_t sequenceIndex = -1, instanceId = -1;
    float playbackSpeed = 1.0f;
    int32_t speedType = 0;
    float xScale = 1.0f, yScale = 1.0f, angle = 0;
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f, x = 0, y = 0, headPosition = 0;
    uint64_t overrideFlags = 0;
};

struct CLayerTextElement : CLayerElementBase {
    CLayerTextElement() : CLayerElementBase(eLayerElement_Text) {}
    float x = 0, y = 0;
    int32_t font = -1;
    float xScale = 1.0f, yScale = 1.0f, angle = 0;
    uint32_t blend = 0xFFFFFFu;
    float alpha = 1.0f, xOrigin = 0, yOrigin = 0;
    int32_t origin = 0;
    char* text = nullptr;
    uint8_t textShared = 0;  // text lies in the game data (not owned)
    uint32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = -1.0f, frameHeight = -1.0f;
    uint8_t wrap = 0;
    int32_t wrapMode = 0;
};

struct LayerElementList {
    CLayerElementBase* head = nullptr;
    CLayerElementBase* tail = nullptr;
    int32_t count = 0;
    int32_t mode = 1;
};

struct CLayer {
    CLayer();
    ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    // Back to the defaults (the owned data must have been released).
    void Reset();
    // Releases the name (unless it lies in the game data), the effect
    // description and the elements still listed; detaches the proxy.
    void Destroy();
    // Store a script value (checked first: anything but a number, integer,
    // bool, method or script ref raises "layer_script_begin :: invalid
    // script reference" / "layer_script_end ..." and keeps the old value)
    // or the effect; a struct value gives the layer its collector proxy
    // (LayerScripts.cpp).
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetEffect(const RValue* value);

    int32_t id;
    int32_t depth;
    float xOffset, yOffset, hSpeed, vSpeed;
    uint8_t visible;
    uint8_t deleting;
    int32_t savedViewport[4];
    float savedView[4];
    uint8_t dynamic;
    int32_t kind;
    char* name;
    uint8_t nameShared;  // name lies in the game data (not owned)
    RValue beginScript;
    RValue endScript;
    uint8_t fxEnabled;
    uint8_t fxEnabledRequested;
    RValue effect;
    LayerEffectInfo* effectInfo;
    int32_t shader;
    LayerElementList elements;
    CLayer* next;
    CLayer* prev;
    void* proxy;  // Layer_GCProxy, made when a struct is stored
};

// --- ids -------------------------------------------------------------------------------
extern int32_t g_LayerNextId;
extern int32_t g_LayerMaxDataId;
extern int32_t g_LayerNextElementId;
// max(next id, highest data id) + 1, which becomes the next id.
int32_t Layer_NewId();
int32_t LayerElement_NewId();

// --- pools ------------------------------------------------------------------------------
// Pool index: 0 layers, 1-9 the element kinds, 10 tile blocks.
constexpr int32_t kLayerPoolTileBlocks = 10;
struct LayerPoolStats {
    int32_t freeCount;
    int32_t refill;  // records made on the next refill
    bool filled;
};
LayerPoolStats LayerPool_Stats(int32_t pool);
// Fills every pool with its first records (once).
void LayerPools_Init();

CLayer* LayerPool_TakeLayer();
void LayerPool_GiveLayer(CLayer* layer);
// A default element of the kind (1-9), null for another kind.
CLayerElementBase* LayerPool_TakeElement(int32_t kind);
// Frees the element's clip block, resets it to its kind's defaults and puts
// it back; an element of an unknown kind is ignored.
void LayerPool_GiveElement(CLayerElementBase* element);
TileBlock* LayerPool_TakeTileBlock();
void LayerPool_GiveTileBlock(TileBlock* block);

// --- tilemaps -----------------------------------------------------------------------------
// Resizes the tile data to w x h (each raised to at least 1), keeping the
// overlapping cells. False, with nothing changed, when the cell count does
// not fit in 32 bits.
bool Tilemap_Resize(CLayerTilemapElement* tilemap, int32_t w, int32_t h);

// The run-length encoded tile words of the game data: a header byte h, then
// one word repeated (h & 127) + 1 times when h >= 128, else h words.
// Decodes at most count words from at most sourceSize bytes into
// destination; when the runs describe another number of words (or the
// source ends first) "size mismatch got %d expected %d - sz=%d\n" goes to
// the debug console.
void Tilemap_DecodeRLE(const uint8_t* source, size_t sourceSize, uint32_t* destination, int32_t count);
// The bytes the runs of count words take; false when they run past sourceSize.
bool Tilemap_MeasureRLE(const uint8_t* source, size_t sourceSize, int32_t count, size_t* bytes);

// The mask every drawn, collided or range-checked tile word is ANDed with
// (besides its tilemap's own mask).
extern uint32_t g_TileGlobalMask;
// Whether the pools had their first fill (the first room's layers at load).
extern bool g_LayerPoolsMade;
// The instance layer begin and end scripts run as is Layer_GetScriptInstance
// (LayerScripts.h); it is made when a layer with a script is copied or read.

// --- the room's layer list -------------------------------------------------------------
// Inserts the layer by depth (non-room layers first) and enters it in the
// layer map; unlinks it from the list (the map is left alone); appends it at
// the tail and enters it in the map.
void Layer_InsertByDepth(CRoom* room, CLayer* layer);
void Layer_Unlink(CRoom* room, CLayer* layer);
void Layer_Append(CRoom* room, CLayer* layer);

// --- room maps ---------------------------------------------------------------------------
CLayer* RoomLayerMap_Find(CRoom* room, int32_t id);
CLayerElementBase* RoomElementMap_Find(CRoom* room, int32_t id);
CLayerInstanceElement* RoomInstanceElementMap_Find(CRoom* room, int32_t instanceId);

// --- the layer manager --------------------------------------------------------------------
namespace CLayerManager {

CLayer* GetLayerFromID(CRoom* room, int32_t id);
CLayer* GetLayerFromName(CRoom* room, const char* name);
CLayerElementBase* GetElementFromID(CRoom* room, int32_t id, CLayer** layerOut = nullptr);
int32_t GetLayerIDOfInstance(CRoom* room, int32_t instanceId);
CLayer* FindLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
CRoom* GetTargetRoom();
bool HasBeginScript(const CLayer* layer);
bool HasEndScript(const CLayer* layer);

CLayer* AddLayer(CRoom* room, int32_t depth, const char* name, int32_t kind);
CLayer* NewDynamicLayer(CRoom* room, int32_t depth);
void ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void DestroyLayer(CRoom* room, int32_t id);

int32_t AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool setUp);
int32_t AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool setUp, bool dynamicOnly);
void InsertElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool atEnd);
// Takes the element out of its layer's list (the layer stays, even empty);
// its layer becomes null. InsertElement then puts it on another.
void UnlinkElement(CLayerElementBase* element);
void SetUpElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
void TearDownElement(CRoom* room, CLayerElementBase* element);
void RemoveElement(CRoom* room, int32_t id, bool destroyEmptyLayer, bool destroyInstance, bool leavePendingSet);
void RemoveElementPtr(CRoom* room, CLayerElementBase* element, bool destroyEmptyLayer, bool destroyInstance,
                      bool leavePendingSet);
void RepositionInstanceElement(CRoom* room, CInstance* instance);

void AddInstance(CRoom* room, CInstance* instance);
void AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance, int32_t order);
void RemoveInstance(CRoom* room, CInstance* instance);
void RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* instance);
void ChangeInstanceDepth(CRoom* room, CInstance* instance);

CLayerParticleElement* NewParticleElement();
CLayerSequenceElement* NewSequenceElement();
CLayerSpriteElement* NewSpriteElement();
CLayerTextElement* NewTextElement();

// Frees every layer of the room with its elements; instances on them lose
// their layer but are not destroyed.
void FreeRoomLayers(CRoom* room);

// Around the drawing of a layer: for a display-space UI layer (kind 2) the
// viewport of the current view's port and the active camera over (0, 0,
// its size), with the camera's begin and end scripts; nothing for other
// kinds (LayerScripts.cpp).
void BeginDisplayLayerDraw(CLayer* layer);
void EndDisplayLayerDraw(CLayer* layer);

// --- layers across rooms ---
// Fills the pools, drops the layer-script instance, resets the global tile
// mask; once, before the first room's layers are built.
void InitPools();
// Builds a room asset's layers from its layer list (image offset). Every
// record is checked first: false, with why in error and nothing built, for a
// list, record, text or tile run outside the image or a tile map of negative
// or too large size.
bool BuildLayersFromData(CRoom* room, uint8_t* image, size_t imageSize, uint32_t listOffset, char* error,
                         size_t errorSize);
// Replaces dest's layers with copies of source's (same ids).
void CopyLayers(CRoom* dest, const CRoom* source);
// Room start: sets up every element, puts instances on layers, drops
// instance elements without an instance and moves deactivated ones last.
void StartRoomLayers(CRoom* room);
// Moves every kept UI layer into the room; takes a room's UI layers out and
// keeps them.
void MoveUILayersToRoom(CRoom* room);
void KeepUILayers(CRoom* room);
// Takes the run-time parts away from the room layers' elements.
void EndRoomLayers(CRoom* room);
// Empties a room of layers: room layers go back to the pools, UI layers are
// kept for the next room.
void ClearLayers(CRoom* room);
// The kept UI layers (tests and the UI layers).
int32_t KeptUILayerCount();
void FreeKeptUILayers();
// Reads one saved layer (room may be null: read and dropped). False, with
// nothing taken, for a record that is cut short or holds a count or size no
// layer can have.
bool ReadLayer(CRoom* room, IBuffer* buffer);
// Writes one layer in the saved-room form ReadLayer reads.
void WriteLayer(const CLayer* layer, IBuffer* buffer);

}  // namespace CLayerManager

// The room index layer builtins act on (-1: the current room).
extern int32_t g_LayerTargetRoom;

// The pending-removal set of layer elements: the list update removes each
// element in it after the event phase and empties it.
void LayerPending_Add(CLayerElementBase* element);
void LayerPending_Remove(CLayerElementBase* element);
int32_t LayerPending_Count();
void LayerPending_Apply();

// The depth-change queue: every queued instance is re-placed by depth.
void Layers_ApplyDepthChanges();

// Installs the room services and the frame's list-update hooks of the layer
// module, and the room transitions' layer steps.
void Layers_InstallServices();
struct RoomServices;
// The layer list of room records, room copies, freeing and the game save.
void Layers_InstallRoomChangeServices(RoomServices* services);
// The layers' step (scrolling and animation) as the room's updateLayers.
void Layers_InstallUpdate(RoomServices* services);
// The room transitions' layer steps: UI layers kept and moved in, the room
// start and end passes.
void Layers_InstallTransitionServices();
