// Layer builtins that create, find, list, re-order and destroy layers, pick
// the room the layer builtins act on, and force one draw depth; with the
// argument readers every layer builtin shares.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefString.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"

// Implements the layer builtins that scripts call to make, find, move and destroy layers, along
// with the argument readers used by other layer builtins. A call typically writes a failure
// result, checks its argument count, gets the target room, resolves the layer by name or id and
// then hands the change to CLayerManager. The target room is kept in g_LayerTargetRoom between
// calls until it is reset. The forced draw depth is a flag and a value, set together by one
// builtin and read back by two others.
uint8_t g_LayerForceDrawDepth = 0;
// Holds the last depth given, after ClampDepth, even while the flag beside it is 0.
float g_LayerForcedDrawDepth = 0.0f;

// --- shared readers ------------------------------------------------------------------------

CLayer* LayerArg_Layer(CRoom* room, int32_t argc, const RValue* args, int32_t i) {
    // A string is taken as a layer name, anything else as a layer reference or id. Testing the
    // index first keeps args from being read past its end.
    if (i < argc && RValue_Kind(&args[i]) == VALUE_STRING) {
        return room != nullptr ? CLayerManager::GetLayerFromName(room, RValue_StringText(&args[i])) : nullptr;
    }
    const int32_t id = Arg_GetRef(argc, args, i, kRefTypeLayer, 0, nullptr, true, false);
    return room != nullptr ? CLayerManager::GetLayerFromID(room, id) : nullptr;
}

CLayerElementBase* LayerArg_Element(CRoom* room, int32_t argc, const RValue* args, int32_t i, int32_t kind) {
    if (room == nullptr) return nullptr;
    CLayerElementBase* e = CLayerManager::GetElementFromID(room, Arg_GetInt32(argc, args, i));
    // The type is compared with its pending bit, so an element marked for removal is reported as
    // not found.
    return e != nullptr && e->type == kind ? e : nullptr;
}

void LayerRef_Set(RValue* result, int32_t id) {
    RValue_FreeIfCounted(result);
    // An id of -1 means no layer; as an unsigned 32-bit value it fills the low half and leaves the
    // type in the high half intact.
    result->v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeLayer) << 32) | static_cast<uint32_t>(id));
    result->flags = 0;
    result->kind = VALUE_REF;
}

namespace layer_lifecycle_cpp {

void SetReal(RValue& result, double d) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, d);
}

// The old value is released before its storage is reused for the array pointer.
void NewArray(RValue& result) {
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

void PushLayerRef(RValue& array, int32_t slot, int32_t id) {
    // Starts as undefined because LayerRef_Set releases what the value held, and an uninitialised
    // value must not be released.
    RValue ref;
    RValue_InitUndefined(&ref);
    LayerRef_Set(&ref, id);
    Array_SetElement(&array, &ref, nullptr, slot);
}

}  // namespace layer_lifecycle_cpp

namespace llc = layer_lifecycle_cpp;

// --- the builtins ---------------------------------------------------------------------------

void F_LayerGetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerRef_Set(&result, -1);
    CRoom* room = CLayerManager::GetTargetRoom();
    // Without a room the call ends with the -1 reference before the argument count is looked at.
    if (room == nullptr) return;
    if (argc != 1) {
        Error_Raise("layer_get_id() - takes a single argument");
        return;
    }
    // Looks up by name alone; a layer id is not accepted as one here.
    CLayer* l = CLayerManager::GetLayerFromName(room, Arg_GetString(argc, args, 0));
    if (l != nullptr) LayerRef_Set(&result, l->id);
}

void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc != 1) {
        Error_Raise("layer_get_id_at_depth() - takes a single argument");
        return;
    }
    // The array ends up with at least one entry: a lone -1 reference stands for no room or no
    // match.
    llc::NewArray(result);
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) {
        llc::PushLayerRef(result, 0, -1);
        return;
    }
    const int32_t depth = Arg_GetInt32(argc, args, 0);
    int32_t count = 0;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        // Dynamic layers, which the runner makes for instance depths, are left out. With layers at
        // 100, 200 and a dynamic one at 200, asking for 200 gives one reference.
        if (l->depth == depth && l->dynamic == 0) llc::PushLayerRef(result, count++, l->id);
    }
    if (count == 0) llc::PushLayerRef(result, 0, -1);
}

void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    llc::SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_depth() - wrong number of arguments");
        return;
    }
    CLayer* l = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (l == nullptr) {
        // A layer can really stand at depth -1, so the warning is what sets a missing layer apart.
        Error_Warning("layer_get_depth() - layer not found in current room\n");
        return;
    }
    llc::SetReal(result, l->depth);
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerRef_Set(&result, -1);
    if (argc < 1) {
        Error_Raise("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = Arg_GetInt32(argc, args, 0);
    const char* name = argc >= 2 ? Arg_GetString(argc, args, 1) : nullptr;
    CRoom* room = CLayerManager::GetTargetRoom();
    // Inserted as a room layer first: a UI kind set below keeps the place.
    CLayer* l = CLayerManager::AddLayer(room, depth, name, kLayerKindRoom);
    if (name != nullptr) {
        // The longer text is tested first because "gui_gui_layer" also contains "gui_layer"; in
        // the other order a GUI layer would get the view kind.
        if (std::strstr(name, "gui_gui_layer") != nullptr) {
            l->kind = kLayerKindUiGui;
        } else if (std::strstr(name, "gui_layer") != nullptr) {
            l->kind = kLayerKindUiView;
        }
    } else {
        // Sixteen bytes are just enough: "_layer_" takes 7, a 32-bit id at most 8 hex digits and
        // the terminator 1. Id 26 gives "_layer_1a".
        char text[16];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(l->id));
        const size_t n = std::strlen(text) + 1;
        l->name = static_cast<char*>(std::malloc(n));
        // If the allocation fails the layer stays unnamed, which GetLayerFromName and
        // layer_get_name both allow for.
        if (l->name != nullptr) std::memcpy(l->name, text, n);
        l->nameShared = 0;
    }
    LayerRef_Set(&result, l->id);
}

void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    llc::SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_destroy() - wrong number of arguments");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* l = LayerArg_Layer(room, argc, args, 0);
    if (l == nullptr) {
        Error_Warning("layer_destroy() - layer not found in current room\n");
        return;
    }
    // Takes the elements along, and the instances on the layer are destroyed with them.
    CLayerManager::DestroyLayer(room, l->id);
}

void F_LayerExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    llc::SetReal(result, 0);
    if (argc != 1) {
        Error_Raise("layer_exists() - wrong number of arguments");
        return;
    }
    // A missing layer is a normal answer here, so no warning is given.
    if (LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0) != nullptr) llc::SetReal(result, 1);
}

void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The id is stored as given. GetTargetRoom resolves it on each use and falls back to the
    // running room when no such room is found.
    g_LayerTargetRoom = Arg_GetInt32(argc, args, 0);
}

void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    llc::SetReal(result, g_LayerTargetRoom);
}

// -1 makes the layer builtins act on the running room again.
void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int32_t, RValue*) { g_LayerTargetRoom = -1; }

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
    llc::SetReal(result, -1);
    if (argc != 0) {
        Error_Raise("layer_get_all() - doesn't take any arguments");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    llc::NewArray(result);
    int32_t count = 0;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        // Dynamic layers are skipped. A room without other layers gives an empty array, not the -1
        // entry of layer_get_id_at_depth.
        if (l->dynamic == 0) llc::PushLayerRef(result, count++, l->id);
    }
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    llc::SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_name() - takes a layer name or ID");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    CLayer* l = LayerArg_Layer(room, argc, args, 0);
    if (l == nullptr) {
        Error_Warning("layer_get_name() - can't find specified layer\n");
        return;
    }
    // An unnamed layer gives an empty string, so -1 is left to mean that no layer was found.
    RValue_SetString(&result, l->name != nullptr ? l->name : "");
}

void F_LayerDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    llc::SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("layer_depth() - wrong number of parameters");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    CLayer* l = LayerArg_Layer(room, argc, args, 0);
    if (l == nullptr) {
        Error_Warning("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = Arg_GetInt32(argc, args, 1);
    if (l->kind != kLayerKindRoom) {
        Error_Raise("Can't set depth on a UI layer");
        return;
    }
    if (depth == l->depth) return;
    // Merging is off, so the layer record survives the move and the loop below can go on using it.
    CLayerManager::ChangeLayerDepth(room, l, depth, false);
    // The instances follow their layer; the queue finds them already there.
    for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        if (e->Kind() != eLayerElement_Instance) continue;
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (i == nullptr) continue;
        // Without this the instance would keep its old depth, and ChangeInstanceDepth would later
        // see a difference from the layer and move it elsewhere.
        i->depth = static_cast<float>(depth);
        Run_QueueDepthChange(i);
    }
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc != 2) {
        Error_Raise("layer_force_draw_depth() - takes two parameters");
        return;
    }
    g_LayerForceDrawDepth = Arg_GetBool(argc, args, 0) ? 1 : 0;
    // The depth is read as a whole number and then clamped. It is stored whether forcing is turned
    // on or off.
    g_LayerForcedDrawDepth = ClampDepth(static_cast<float>(Arg_GetInt32(argc, args, 1)));
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    llc::SetReal(result, g_LayerForceDrawDepth != 0 ? 1 : 0);
}

// Gives the stored depth even while forcing is off; layer_is_draw_depth_forced tells whether it
// applies.
void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    llc::SetReal(result, g_LayerForcedDrawDepth);
}

void F_LayerGetType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    llc::SetReal(result, -1);
    CLayer* l = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (l != nullptr) llc::SetReal(result, l->kind);
}
