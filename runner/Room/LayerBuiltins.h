// The layer builtins: their registration, the forced draw depth, and the
// argument readers every layer builtin shares (target room, layer by name or
// id, element by id and kind).
//
// Main thread only, inside script code.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;
class CRoom;
struct CLayer;
struct CLayerElementBase;

// The ref type of layer handles.
constexpr uint32_t kRefTypeLayer = 0x08000006;

// layer_force_draw_depth: when set, every layer is drawn at the forced depth
// (always within -16000..16000). Kept across room changes.
extern uint8_t g_LayerForceDrawDepth;
extern float g_LayerForcedDrawDepth;

// Adds every layer builtin to the builtin table, in its registration order.
void Builtins_RegisterLayers();

// The layer argument i: a string names the layer (first match ignoring ASCII
// case), anything else is read as a layer handle (a ref of another type,
// undefined or a struct raises the type error). Null when room is null or no
// layer matches.
CLayer* LayerArg_Layer(CRoom* room, int32_t argc, const RValue* args, int32_t i);
// The element whose id is argument i and whose whole type word equals kind
// (an element waiting for removal does not match); null otherwise.
CLayerElementBase* LayerArg_Element(CRoom* room, int32_t argc, const RValue* args, int32_t i, int32_t kind);

// result becomes a layer ref with index id.
void LayerRef_Set(RValue* result, int32_t id);

// Destroys the element with that id whatever its kind: at once in a room
// that is not running, else marked pending and removed after the event phase.
void LayerElement_Destroy(CRoom* room, int32_t id);

// --- what the element builtins share ------------------------------------------------------

using BuiltinScriptFn = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// A builtin of an element unit, found by its registered name.
struct LayerNamedBuiltin {
    const char* name;
    BuiltinScriptFn function;
};
// The element units' builtins by name (null when the name is none of theirs).
BuiltinScriptFn LayerSprites_Find(const char* name);
BuiltinScriptFn LayerTexts_Find(const char* name);
BuiltinScriptFn LayerTiles_Find(const char* name);
BuiltinScriptFn LayerTilemaps_Find(const char* name);
BuiltinScriptFn LayerProperties_Find(const char* name);
// The units of the sequence and particle-system elements, which their
// modules keep (LayerSequences_Find, LayerParticles_Find): finders installed
// through Runner_InstallCoreHooks; until then (or null) their names register
// as not built yet.
using LayerBuiltinFinder = BuiltinScriptFn (*)(const char* name);
void Layers_SetElementBuiltinFinders(LayerBuiltinFinder sequences, LayerBuiltinFinder particles);

// result becomes the real d.
void LayerResult_Real(RValue& result, double d);
// result becomes a ref of the asset type code with that index.
void LayerResult_Ref(RValue& result, uint32_t type, int32_t index);
// True when argc is count; else raises "<name>() - wrong number of arguments".
bool LayerArg_Count(int32_t argc, int32_t count, const char* name);

// A default element of the kind with the next element id, inserted in the
// layer by element order and set up when room is the running room.
CLayerElementBase* LayerElement_Create(CRoom* room, CLayer* layer, int32_t kind);
// 1 when the first element of the layer with that id is of the kind, else 0.
int32_t LayerElement_Exists(const CLayer* layer, int32_t id, int32_t kind);
// The id of the first element of the layer named name (ignoring ASCII case)
// when it is of the kind, else -1 (the walk stops at that first name).
int32_t LayerElement_IdByName(const CLayer* layer, const char* name, int32_t kind);

// Elements that a UI layer made (their owner is set) on a layer that is not
// a room layer are placed by their UI layer: the setters of their position
// and text scale act on the owner. The UI layers install these; until then
// no UI layer exists and every member may be null.
struct LayerUiOwnerHooks {
    // The UI layer whose room layer this is, or null.
    void* (*findByRoomLayer)(CLayer* layer);
    // Lays the UI layer out again with its last rectangle and kind.
    void (*relayout)(void* uiLayer);
    // The owner's graphic offsets (a sprite element's owner) and its text
    // offsets and scales (a text element's owner): pointers to the fields.
    float* (*graphicOffset)(void* owner, int32_t axis);
    float* (*textOffset)(void* owner, int32_t axis);
    float* (*textScale)(void* owner, int32_t axis);
    // For the layer builtins: the UI layer of that name, or null.
    void* (*findByName)(const char* name);
    // A UI layer shown again lays out in the GUI's visible rectangle
    // (kLayerKindUiGui) or the room's (any other kind).
    void (*layoutShown)(void* uiLayer, int32_t kind);
    // The UI layer's offset on that axis (a pointer to the field).
    float* (*layerOffset)(void* uiLayer, int32_t axis);
    // The id of the UI layer's root flex panel, or -1 without one.
    int32_t (*flexRootId)(void* uiLayer);
};
extern LayerUiOwnerHooks g_LayerUiOwnerHooks;
// The element is placed by a UI layer (see above).
bool LayerElement_IsUiOwned(const CLayerElementBase* element);
// Lays the element's UI layer out again, then moves the owner's offset by
// coordinate minus the element's current coordinate, so that the element
// lands there at the next layout.
void LayerElement_MoveOwner(CLayerElementBase* element, float* offset, const float* current, float coordinate);
