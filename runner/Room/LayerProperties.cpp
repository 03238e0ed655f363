// Layer builtins for one layer's properties (visibility, offsets, scroll
// speeds, begin and end scripts, shader), the flex-panel node of a UI layer,
// and element queries and moves by element id. Offsets of a UI layer's room
// layer are the UI layer's own offsets.
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"

namespace layer_properties_cpp {

// Tags handed to LayerResult_Ref with an index, so a script gets a typed reference instead of a
// plain number. The script and shader getters use index -1 with their tag when no layer is found.
constexpr uint32_t kRefTypeScript = 0x01000005;
constexpr uint32_t kRefTypeShader = 0x01000008;
constexpr uint32_t kRefTypeFlexPanel = 0x08000007;
// Instances with this bit are left out of layer_get_all_elements, just like destroyed ones.
constexpr uint32_t kInstanceExcludedFromLookups = 1u << 20;
// The two kind bits mirror the kind of layer an instance sits on: a room layer clears both, a
// kLayerKindUiGui layer sets both, and any other kind sets only the first. F_ElementMove has to
// keep them in step with the layer.
constexpr uint32_t kInstanceLayerKind1 = 0x2000000u;
constexpr uint32_t kInstanceLayerKind2 = 0x4000000u;

// The layer argument 0 in the target room (convention: null when missing).
CLayer* Layer(int32_t argc, RValue* args) {
    // Without a target room this also gives null, so callers test one pointer for both a missing
    // room and a missing layer.
    CRoom* room = CLayerManager::GetTargetRoom();
    return room != nullptr ? LayerArg_Layer(room, argc, args, 0) : nullptr;
}

// The UI layer of a room layer (null without the UI layers' hooks).
void* UiOf(CLayer* l) {
    return g_LayerUiOwnerHooks.findByRoomLayer != nullptr ? g_LayerUiOwnerHooks.findByRoomLayer(l) : nullptr;
}
void* UiNamed(const char* name) {
    return g_LayerUiOwnerHooks.findByName != nullptr ? g_LayerUiOwnerHooks.findByName(name) : nullptr;
}
// Gives a pointer to the offset itself, so F_Offset writes through it and F_GetOffset reads
// through it. Axis 0 is x and axis 1 is y; null means there is no offset to reach.
float* UiOffset(void* u, int32_t axis) {
    return g_LayerUiOwnerHooks.layerOffset != nullptr ? g_LayerUiOwnerHooks.layerOffset(u, axis) : nullptr;
}

void F_SetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The result is set before any check, so every early return leaves a defined value. It stays
    // -1 after a successful change too, so it does not tell success from failure.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_set_visible")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) {
        Error_Warning("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    const bool v = Arg_GetBool(argc, args, 1);
    // Setting the state the layer already has ends here, so the instances are not activated again
    // and the layoutShown hook does not run twice for one showing.
    if ((l->visible != 0) == v) return;
    l->visible = v ? 1 : 0;
    // For a room layer the flag is the whole change. Layers of other kinds also have their
    // instances switched on or off below.
    if (l->kind == kLayerKindRoom) return;
    // Runs only on showing, and before the instances are activated. The UI layer is looked up by
    // the layer's name here, not through UiOf.
    if (v && l->name != nullptr) {
        void* u = UiNamed(l->name);
        if (u != nullptr && g_LayerUiOwnerHooks.layoutShown != nullptr) g_LayerUiOwnerHooks.layoutShown(u, l->kind);
    }
    // The next link is read after Activate or Deactivate returns, so the walk relies on those
    // calls leaving the element in this list.
    for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) {
        if (e->type != eLayerElement_Instance) continue;
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (i == nullptr) continue;
        if (v) i->Activate();
        else i->Deactivate();
    }
}

void F_GetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // A missing layer reads as 0, the same as a hidden one; only the warning tells them apart.
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 1, "layer_get_visible")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) {
        Error_Warning("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    LayerResult_Real(result, l->visible != 0 ? 1 : 0);
}

// layer_x, layer_y, layer_get_x, layer_get_y.
template <int Axis>
void F_Offset(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Serves as a setter only and leaves -1 as the result in every case, including after the
    // offset was stored.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, Axis == 0 ? "layer_x" : "layer_y")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    const float v = Arg_GetFloat(argc, args, 1);
    // A room layer keeps its offsets in its own fields. For other kinds the value goes to the UI
    // layer's storage through the hooks, and if that cannot be reached the call changes nothing,
    // not even the room layer's fields.
    if (l->kind == kLayerKindRoom) {
        (Axis == 0 ? l->xOffset : l->yOffset) = v;
    } else if (float* offset = UiOffset(UiOf(l), Axis)) {
        *offset = v;
    }
}

template <int Axis>
void F_GetOffset(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The 0 stands when the layer is missing and also when a UI layer's offset cannot be reached.
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 1, Axis == 0 ? "layer_get_x" : "layer_get_y")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    if (l->kind == kLayerKindRoom) {
        LayerResult_Real(result, Axis == 0 ? l->xOffset : l->yOffset);
    } else if (const float* offset = UiOffset(UiOf(l), Axis)) {
        LayerResult_Real(result, *offset);
    }
}

template <int Axis>
void F_Speed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Unlike offsets, speeds are held in the CLayer itself for every kind of layer, so no hook is
    // involved. Axis 0 is the horizontal speed and axis 1 the vertical one.
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, Axis == 0 ? "layer_hspeed" : "layer_vspeed")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    (Axis == 0 ? l->hSpeed : l->vSpeed) = Arg_GetFloat(argc, args, 1);
}

template <int Axis>
void F_GetSpeed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, 0);
    if (!LayerArg_Count(argc, 1, Axis == 0 ? "layer_get_hspeed" : "layer_get_vspeed")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    LayerResult_Real(result, Axis == 0 ? l->hSpeed : l->vSpeed);
}

template <bool Begin>
void F_Script(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, Begin ? "layer_script_begin" : "layer_script_end")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    // The argument is passed on as a whole RValue, not converted here, so the setters decide what
    // they accept as a script.
    if (Begin) l->SetBeginScript(&args[1]);
    else l->SetEndScript(&args[1]);
    // Asked after the setter has run, because the new value may leave the layer without a script.
    // Layer_GetScriptInstance is called only if the layer now has one and the peek finds no
    // instance yet.
    const bool has = Begin ? CLayerManager::HasBeginScript(l) : CLayerManager::HasEndScript(l);
    if (has && Layer_PeekScriptInstance() == nullptr) Layer_GetScriptInstance();
}

template <bool Begin>
void F_GetScript(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeScript, -1);
    if (!LayerArg_Count(argc, 1, Begin ? "layer_get_script_begin" : "layer_get_script_end")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    // Replaces the default reference with the value the layer holds, in whatever form the setter
    // stored it.
    RValue_Assign(&result, Begin ? &l->beginScript : &l->endScript);
}

void F_Shader(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (!LayerArg_Count(argc, 2, "layer_shader")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    // Stored as a plain index. After layer_shader(l, 3), layer_get_shader(l) answers with a shader
    // reference of index 3.
    l->shader = Arg_GetInt32(argc, args, 1);
}

void F_GetShader(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Ref(result, kRefTypeShader, -1);
    if (!LayerArg_Count(argc, 1, "layer_get_shader")) return;
    CLayer* l = Layer(argc, args);
    if (l == nullptr) return;
    LayerResult_Ref(result, kRefTypeShader, l->shader);
}

void F_GetFlexpanelNode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The old value is released before being overwritten. Failure here reads as undefined, not as
    // -1 or 0 as in the other getters.
    RValue_FreeIfCounted(&result);
    RValue_InitUndefined(&result);
    if (!LayerArg_Count(argc, 1, "layer_get_flexpanel_node")) return;
    // The argument is taken as a UI layer's name and looked up through the hooks, so neither the
    // target room nor a layer id plays a part.
    const char* name = Arg_GetString(argc, args, 0);
    void* u = UiNamed(name);
    if (u == nullptr || g_LayerUiOwnerHooks.flexRootId == nullptr) return;
    const int32_t id = g_LayerUiOwnerHooks.flexRootId(u);
    // An id of -1 from the hook means no root node, and the result stays undefined.
    if (id != -1) LayerResult_Ref(result, kRefTypeFlexPanel, id);
}

void F_GetAllElements(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_all_elements() - takes one argument");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    CLayer* l = LayerArg_Layer(room, argc, args, 0);
    if (l == nullptr) {
        Error_Warning("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    // From here the result turns from -1 into an array. Its kind must be VALUE_ARRAY before the
    // loop, since Array_SetElement stores into it. A layer without elements gives an empty array.
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    const int32_t n = l->elements.count;
    int32_t written = 0;
    // The layer's element count caps the entries written, in addition to the end of the list.
    for (CLayerElementBase* e = l->elements.head; e != nullptr && written < n; e = e->next) {
        if (e->type == eLayerElement_Instance) {
            const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            // Skipping before written is raised keeps the array free of gaps: of three elements
            // with the middle one destroyed, the first and third land at indices 0 and 1. An
            // element whose instance pointer is null is still listed.
            if (i != nullptr && (i->instanceFlags & (kInstanceDestroyed | kInstanceExcludedFromLookups)) != 0) continue;
        } else if (e->type == eLayerElement_Tilemap) {
            auto* t = static_cast<CLayerTilemapElement*>(e);
            // Nonzero encodedBytes marks tiles that are still run-length encoded; listing the
            // layer decodes them in place. The sizes are tested as signed numbers first, because a
            // negative one would become huge as size_t. A 20 by 15 map needs 300 cells, or 1200
            // bytes.
            if (t->tiles != nullptr && t->encodedBytes != 0 && t->width > 0 && t->height > 0) {
                const size_t cells = size_t(t->width) * size_t(t->height);
                auto* own = static_cast<uint32_t*>(std::calloc(cells, sizeof(uint32_t)));
                // If the allocation fails, the map stays encoded, its id is still listed, and a
                // later call tries again.
                if (own != nullptr) {
                    Tilemap_DecodeRLE(reinterpret_cast<const uint8_t*>(t->tiles), t->encodedBytes, own,
                                      int32_t(cells));
                    // Pointer and byte count must change together: with the old count left in
                    // place, the next call would decode plain cells as run-length data. The new
                    // buffer comes from calloc, so it has to be released with free.
                    t->tiles = own;
                    t->encodedBytes = 0;
                }
            }
        }
        RValue id;
        RValue_FromReal(&id, double(e->id));
        Array_SetElement(&result, &id, nullptr, written++);
    }
}

void F_GetElementLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_element_layer() - takes a single parameter");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) {
        Error_Warning("layer_get_element_layer() - room is invalid\n");
        return;
    }
    CLayer* at = nullptr;
    CLayerElementBase* e = CLayerManager::GetElementFromID(room, Arg_GetInt32(argc, args, 0), &at);
    if (e == nullptr) {
        Error_Warning("layer_get_element_layer() - can't find specified element\n");
        return;
    }
    // An element can be found and still have no layer, which gets its own warning and leaves -1.
    if (e->layer == nullptr) {
        Error_Warning("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    LayerResult_Real(result, e->layer->id);
}

void F_GetElementType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 1) {
        Error_Raise("layer_get_element_type() - takes a single parameter");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) {
        Error_Warning("layer_get_element_type() - room is invalid\n");
        return;
    }
    CLayerElementBase* e = CLayerManager::GetElementFromID(room, Arg_GetInt32(argc, args, 0));
    if (e == nullptr) {
        Error_Warning("layer_get_element_type() - can't find specified element\n");
        return;
    }
    // Scripts see the numeric value of the element type, so renumbering that enum would change
    // what they receive.
    LayerResult_Real(result, double(int32_t(e->type)));
}

void F_ElementMove(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LayerResult_Real(result, -1);
    if (argc != 2) {
        Error_Raise("layer_element_move() - takes two parameters");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) {
        Error_Warning("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElementBase* e = CLayerManager::GetElementFromID(room, Arg_GetInt32(argc, args, 0));
    if (e == nullptr) {
        Error_Warning("layer_element_move() - can't find specified element\n");
        return;
    }
    CLayer* target = LayerArg_Layer(room, argc, args, 1);
    if (target == nullptr) {
        Error_Warning("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the layer it is already on leaves the element's place in the list untouched.
    if (e->layer == target) return;
    // Null for other element types and for an instance element without an instance; the list move
    // then still happens, but the instance steps are skipped.
    CInstance* i = e->type == eLayerElement_Instance ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
    if (i != nullptr) {
        // The instance names its layer by id. Id and flags are updated before the relinking, so
        // the calls below meet an instance that already belongs to the target.
        i->layer = target->id;
        i->instanceFlags |= kInstanceOnLayer;
        if (target->kind == kLayerKindRoom) i->instanceFlags &= ~kInstanceLayerKind1;
        else i->instanceFlags |= kInstanceLayerKind1;
        if (target->kind == kLayerKindUiGui) i->instanceFlags |= kInstanceLayerKind2;
        else i->instanceFlags &= ~kInstanceLayerKind2;
    }
    // Unlinks from the old layer (an emptied dynamic layer stays) and
    // inserts by element order.
    CLayerManager::UnlinkElement(e);
    // Elements are chained through their own next link, so this one must leave the old list before
    // it enters the new one.
    CLayerManager::InsertElement(room, target, e, false);
    // Done last, as it needs the element already linked into the target layer.
    if (i != nullptr) CLayerManager::RepositionInstanceElement(room, i);
}

// A builtin is reachable by LayerProperties_Find only through an entry here. Template arguments 0
// and 1 pick the x and y axis; true and false pick the begin and end script.
const LayerNamedBuiltin kBuiltins[] = {
    {"layer_set_visible", F_SetVisible},
    {"layer_get_visible", F_GetVisible},
    {"layer_x", F_Offset<0>},
    {"layer_y", F_Offset<1>},
    {"layer_get_x", F_GetOffset<0>},
    {"layer_get_y", F_GetOffset<1>},
    {"layer_hspeed", F_Speed<0>},
    {"layer_vspeed", F_Speed<1>},
    {"layer_get_hspeed", F_GetSpeed<0>},
    {"layer_get_vspeed", F_GetSpeed<1>},
    {"layer_get_flexpanel_node", F_GetFlexpanelNode},
    {"layer_script_begin", F_Script<true>},
    {"layer_script_end", F_Script<false>},
    {"layer_shader", F_Shader},
    {"layer_get_script_begin", F_GetScript<true>},
    {"layer_get_script_end", F_GetScript<false>},
    {"layer_get_shader", F_GetShader},
    {"layer_get_all_elements", F_GetAllElements},
    {"layer_get_element_layer", F_GetElementLayer},
    {"layer_get_element_type", F_GetElementType},
    {"layer_element_move", F_ElementMove},
};

}  // namespace layer_properties_cpp

// Exact, case-sensitive match by linear search; name must not be null because it goes straight to
// strcmp. Null means the name is not in this table.
BuiltinScriptFn LayerProperties_Find(const char* name) {
    for (const LayerNamedBuiltin& b : layer_properties_cpp::kBuiltins)
        if (std::strcmp(b.name, name) == 0) return b.function;
    return nullptr;
}
