// The layer builtins: their registration, the forced draw depth, and the
// argument readers every layer builtin shares (target room, layer by name or
// id, element by id and kind).
//
// Main thread only, inside script code.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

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
