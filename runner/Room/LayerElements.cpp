// What the element builtins (sprites, texts, tiles, tilemaps) share: create,
// exists and find by name, results, the count check and the UI owner hooks.
#include <strings.h>

#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"

// Gives the element builtins their common steps: writing results, checking argument counts, making
// elements and finding them on a layer. A new element is taken from the pool, numbered, put on its
// layer and, in the running room, set up at once. The hooks held here let an element on a UI layer
// reach the UI object that places it, and null hooks are skipped.
LayerUiOwnerHooks g_LayerUiOwnerHooks = {};

void LayerResult_Real(RValue& result, double d) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, d);
}

// The type fills the high 32 bits and the index the low 32. The index is made unsigned first;
// otherwise -1 would sign-extend over the type.
void LayerResult_Ref(RValue& result, uint32_t type, int32_t index) {
    RValue_FreeIfCounted(&result);
    result.v64 = static_cast<int64_t>((static_cast<uint64_t>(type) << 32) | static_cast<uint32_t>(index));
    result.flags = 0;
    result.kind = VALUE_REF;
}

bool LayerArg_Count(int32_t argc, int32_t count, const char* name) {
    if (argc == count) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

CLayerElementBase* LayerElement_Create(CRoom* room, CLayer* layer, int32_t kind) {
    CLayerElementBase* e = LayerPool_TakeElement(kind);
    if (e == nullptr) return nullptr;
    // The id comes before the insertion, because InsertElement files the element under it.
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
    if (room == g_RunRoom) CLayerManager::SetUpElement(room, layer, e);
    return e;
}

int32_t LayerElement_Exists(const CLayer* layer, int32_t id, int32_t kind) {
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        // The first element with the id settles the answer, so an id of another kind gives 0.
        if (e->id == id) return e->type == kind ? 1 : 0;
    }
    return 0;
}

int32_t LayerElement_IdByName(const CLayer* layer, const char* name, int32_t kind) {
    for (const CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        if (e->name == nullptr || strcasecmp(e->name, name) != 0) continue;
        // The first name match, ignoring case, settles it: if that element is of another kind the
        // result is -1.
        return e->type == kind ? e->id : -1;
    }
    return -1;
}

bool LayerElement_IsUiOwned(const CLayerElementBase* element) {
    return element->owner != nullptr && element->layer != nullptr && element->layer->kind != kLayerKindRoom;
}

void LayerElement_MoveOwner(CLayerElementBase* element, float* offset, const float* current, float coordinate) {
    const LayerUiOwnerHooks& h = g_LayerUiOwnerHooks;
    void* ui = h.findByRoomLayer != nullptr ? h.findByRoomLayer(element->layer) : nullptr;
    if (ui != nullptr && h.relayout != nullptr) h.relayout(ui);
    // With offset 10, current 50 and coordinate 65 the offset becomes 25. The relayout runs before
    // current is read.
    if (offset != nullptr) *offset += coordinate - *current;
}
