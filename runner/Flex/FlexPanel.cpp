/*
 * Keeps the table that maps node ids to layout nodes, with a context record for each node and a
 * script array that holds measure functions under the same ids. A node enters through
 * FlexPanel_NewNode, which takes the next id, fills the table entry and attaches the context.
 * FlexPanel_FreeNode undoes these steps and leaves a null entry, so the count stays as it was.
 * Lookups by id, name or depth read this shared state without changing it. FlexPanel_Reset frees
 * the nodes before the table, the array and the configuration, because freeing a node still writes
 * to the first two.
 */
#include "runner/Flex/FlexPanel.h"

#include <cstring>
#include <utility>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

YGNodeRef* g_FlexNodes = nullptr;
int32_t g_FlexNodeCount = 0;
int32_t g_FlexNodeCapacity = 0;

namespace flex_panel_cpp {

// Nodes are made with this configuration, so it has to outlive them; FlexPanel_Reset frees it
// last.
YGConfigRef s_config = nullptr;
// The measure functions: element i for node i.
RValue s_measure = {{0.0}, 0, VALUE_UNDEFINED};
// The name slots the module looks members up by; -1 until initialised.
int32_t s_slotName = -1;
int32_t s_slotData = -1;

// Null before FlexPanel_Init and after FlexPanel_Reset, so callers test the result.
RefCountedArray* MeasureArray() {
    return RValue_Kind(&s_measure) == VALUE_ARRAY ? s_measure.pRefArray : nullptr;
}

void SetMeasureUndefined(int32_t id) {
    RefCountedArray* a = MeasureArray();
    if (a == nullptr || id < 0) return;
    RValue undefined;
    RValue_InitUndefined(&undefined);
    array_support::Store(a, id, &undefined);
}

// Makes room for one more entry. From an empty table the capacity goes 10, 15, 22, 33: half is
// added each time, rounded down.
bool GrowTable() {
    if (g_FlexNodeCount < g_FlexNodeCapacity) return true;
    int32_t capacity = g_FlexNodeCapacity + g_FlexNodeCapacity / 2;
    if (capacity < 10) capacity = 10;
    // The result goes to a local first, so a failed call leaves the old table and capacity in use.
    void* grown = VN_REALLOC(g_FlexNodes, sizeof(YGNodeRef) * size_t(capacity), false);
    if (grown == nullptr) return false;
    g_FlexNodes = static_cast<YGNodeRef*>(grown);
    // Only the part past the old capacity is cleared; the entries before it are live.
    for (int32_t k = g_FlexNodeCapacity; k < capacity; ++k) g_FlexNodes[k] = nullptr;
    g_FlexNodeCapacity = capacity;
    return true;
}

}  // namespace flex_panel_cpp

namespace fp = flex_panel_cpp;

// The name slot doubles as the initialised flag; FlexPanel_Reset sets it back to -1 so that the
// module can start again.
bool FlexPanel_Initialised() { return fp::s_slotName >= 0; }

void FlexPanel_Init() {
    if (FlexPanel_Initialised()) return;
    fp::s_slotName = Variable_FindOrAddSlot("name");
    fp::s_slotData = Variable_FindOrAddSlot("data");
    RValue_InitUndefined(&fp::s_measure);
    RefCountedArray* a = array_support::NewResultArray(fp::s_measure);
    if (a != nullptr && a->holder != nullptr) AddGlobalObject(a->holder);
}

YGConfigRef FlexPanel_Config() { return fp::s_config; }

YGConfigRef FlexPanel_EnsureConfig() {
    if (fp::s_config == nullptr) fp::s_config = YGConfigNew();
    return fp::s_config;
}

YGNodeRef FlexPanel_NewNode(FlexNodeOwner* owner) {
    if (!FlexPanel_Initialised()) FlexPanel_Init();
    FlexPanel_InitKeys();
    // Made with the first node of a game; one for every node until the end.
    if (fp::s_config == nullptr) fp::s_config = YGConfigNew();
    YGNodeRef node = YGNodeNewWithConfig(fp::s_config);
    if (node == nullptr) return nullptr;
    // Everything that can fail comes before the id is taken, so a failure uses up no id and leaves
    // no table entry.
    auto* context = static_cast<FlexPanelNodeContext*>(VN_ALLOC(sizeof(FlexPanelNodeContext), true));
    if (context == nullptr || !fp::GrowTable()) {
        VN_FREE(context);
        YGNodeFree(node);
        return nullptr;
    }
    const int32_t id = g_FlexNodeCount++;
    g_FlexNodes[id] = node;
    *context = FlexPanelNodeContext{nullptr, nullptr, 0, id, owner};
    fp::SetMeasureUndefined(id);
    YGNodeSetContext(node, context);
    return node;
}

FlexPanelNodeContext* FlexPanel_Context(YGNodeRef node) {
    return static_cast<FlexPanelNodeContext*>(YGNodeGetContext(node));
}

YGNodeRef FlexPanel_GetNode(int32_t id) { return id >= 0 && id < g_FlexNodeCount ? g_FlexNodes[id] : nullptr; }

// Counts node itself and climbs the parent links, so the cost grows with the depth.
int32_t FlexPanel_Depth(YGNodeRef node) {
    int32_t depth = 0;
    for (; node != nullptr; node = YGNodeGetParent(node)) ++depth;
    return depth;
}

int32_t FlexPanel_Height(YGNodeRef node) {
    if (node == nullptr) return 0;
    // Each entry pairs a node with its level. The order of the visits does not matter, since only
    // the largest level is kept: a root with a child and a grandchild gives 3.
    std::vector<std::pair<YGNodeRef, int32_t>> stack{{node, 1}};
    int32_t height = 0;
    while (!stack.empty()) {
        const auto [n, level] = stack.back();
        stack.pop_back();
        if (level > height) height = level;
        for (size_t k = 0, count = YGNodeGetChildCount(n); k < count; ++k) stack.push_back({YGNodeGetChild(n, k), level + 1});
    }
    return height;
}

void FlexPanel_FreeNode(YGNodeRef node, bool recursive) {
    if (node == nullptr) return;
    if (recursive) {
        // Freeing a child detaches it, so the first child is a new one each time.
        for (size_t n = YGNodeGetChildCount(node); n > 0; --n) FlexPanel_FreeNode(YGNodeGetChild(node, 0), true);
    }
    // Read before YGNodeFree, because the node cannot be asked for its context afterwards.
    FlexPanelNodeContext* context = FlexPanel_Context(node);
    YGNodeFree(node);
    if (context == nullptr) return;
    const int32_t id = context->id;
    // The slot and the table entry are cleared before the owner is destroyed, so a lookup by id
    // from its destructor finds null.
    fp::SetMeasureUndefined(id);
    if (id >= 0 && id < g_FlexNodeCount) g_FlexNodes[id] = nullptr;
    // The context forgets its owner before destroying it: an owner's
    // destructor that reaches for its node finds none, and no owner is
    // destroyed twice.
    FlexNodeOwner* owner = context->owner;
    context->owner = nullptr;
    delete owner;
    if (context->data != nullptr) RemoveGlobalObject(context->data);
    VN_FREE(context->name);
    VN_FREE(context);
}

YGNodeRef FlexPanel_FindNode(YGNodeRef node, const char* name, uint32_t slot) {
    if (node == nullptr) return nullptr;
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    if (c != nullptr) {
        const bool match = name != nullptr ? c->name != nullptr && std::strcmp(c->name, name) == 0 : c->nameSlot == slot;
        if (match) return node;
    }
    const size_t n = YGNodeGetChildCount(node);
    for (size_t k = 0; k < n; ++k) {
        if (YGNodeRef found = FlexPanel_FindNode(YGNodeGetChild(node, k), name, slot)) return found;
    }
    return nullptr;
}

// The pointer leads into the array itself, so FlexPanel_ScriptMeasure copies the value before it
// calls a script.
RValue* FlexPanel_MeasureSlot(int32_t id) {
    RefCountedArray* a = fp::MeasureArray();
    if (a == nullptr || id < 0 || id >= a->length) return nullptr;
    return &a->items[id];
}

void FlexPanel_CopyValueRef(RValue* destination, const RValue* source) {
    // The barrier needs the object that holds the measure array, which is taken from the module's
    // state and not from destination.
    QXObjectBase* container = nullptr;
    if (RefCountedArray* a = fp::MeasureArray()) container = a->holder;
    switch (RValue_Kind(source)) {
        case VALUE_STRING:
            if (source->pRefString != nullptr) ++source->pRefString->refCount;
            break;
        case VALUE_ARRAY:
            if (RefCountedArray* a = source->pRefArray) {
                RValue_ArrayAddRef(a);
                if (g_ArrayCopyOnWrite && a->ownerStamp == 0) a->ownerStamp = g_ArrayOwnerStamp;
                if (container != nullptr && a->holder != nullptr) GC_WriteBarrier(container, a->holder);
            }
            break;
        case VALUE_OBJECT:
            if (container != nullptr && source->pObj != nullptr) GC_WriteBarrier(container, source->pObj);
            break;
        default: break;
    }
    (void)destination;
}

void FlexPanel_FreeConfig() {
    YGConfigFree(fp::s_config);
    fp::s_config = nullptr;
}

void FlexPanel_Reset() {
    for (int32_t id = 0; id < g_FlexNodeCount; ++id) {
        // Whole trees from their roots; what a root's deletion took is null.
        YGNodeRef node = g_FlexNodes[id];
        if (node != nullptr && YGNodeGetParent(node) == nullptr) FlexPanel_FreeNode(node, true);
    }
    // Picks up a node that had a parent when the first pass came to it and that no root's deletion
    // reached.
    for (int32_t id = 0; id < g_FlexNodeCount; ++id)
        if (g_FlexNodes[id] != nullptr) FlexPanel_FreeNode(g_FlexNodes[id], false);
    VN_FREE(g_FlexNodes);
    g_FlexNodes = nullptr;
    g_FlexNodeCount = g_FlexNodeCapacity = 0;
    // The holder leaves the global objects while s_measure still refers to the array; that
    // reference is dropped next.
    if (RefCountedArray* a = fp::MeasureArray()) {
        if (a->holder != nullptr) RemoveGlobalObject(a->holder);
    }
    RValue_FreeIfCounted(&fp::s_measure);
    RValue_InitUndefined(&fp::s_measure);
    fp::s_slotName = fp::s_slotData = -1;
    FlexPanel_ForgetKeys();
    FlexPanel_FreeConfig();
}
