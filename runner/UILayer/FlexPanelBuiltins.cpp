// The flexpanel_* builtins: thin layers over the layout library with the
// argument checks, and the UI-layer bookkeeping of the structure builtins.
#include "runner/UILayer/FlexPanelBuiltins.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Function/JsonHooks.h"
#include "runner/RoomDraw/RoomDrawState.h"
#include "runner/Room/Layers.h"
#include "runner/UILayer/UILayer.h"
#include "runner/UILayer/UILayerStruct.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"

namespace flex_panel_builtins_cpp {

using namespace vn::uilayer;

// The type half of a flexpanel reference: NodeResult puts it in the upper 32 bits, and the
// argument readers are told to expect it.
constexpr uint32_t kRefFlexPanel = 0x08000007;

// Roots of the trees being laid out at the moment, pushed and removed by FlexPanelLayoutScope. A
// root appears once for each open scope on its tree.
std::vector<YGNodeRef> s_layoutRoots;

// Follows the parents as they are at the time of the call, so the answer changes when a tree is
// inserted elsewhere. Null gives null.
YGNodeRef RootOf(YGNodeRef n) {
    while (n != nullptr && YGNodeGetParent(n) != nullptr) n = YGNodeGetParent(n);
    return n;
}

// The argument readers report a bad argument by raising an error, not through their return value.
// Comparing the raise count with the one at construction shows whether one was raised in between,
// so a watch must be created before the reads it covers.
struct ErrorWatch {
    int start = g_ErrorRaiseCount;
    bool Raised() const { return g_ErrorRaiseCount != start; }
};

// The old value is released before it is overwritten; the other way round its reference would be
// lost. The builtins call this first, so each early return leaves an undefined result.
void Undef(RValue& r) {
    RValue_FreeIfCounted(&r);
    RValue_InitUndefined(&r);
}
void Real(RValue& r, double v) {
    RValue_FreeIfCounted(&r);
    RValue_FromReal(&r, v);
}
// A null node, or one without an index, leaves the result undefined. Callers can therefore pass on
// the outcome of a lookup without testing it.
void NodeResult(RValue& r, YGNodeRef n) {
    Undef(r);
    const int32_t id = FlexPanel_GetNodeIndex(n);
    if (n == nullptr || id < 0) return;
    // The type goes in the upper half and the node index in the lower: index 5 gives
    // 0x0800000700000005. The unsigned casts keep the shift and the join free of sign extension.
    r.v64 = int64_t((uint64_t(kRefFlexPanel) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// The node of argument i, checked against the node table; null after the
// reader's error.
YGNodeRef NodeArg(int32_t argc, RValue* args, int32_t i) {
    const ErrorWatch watch;
    const int32_t id = Arg_GetRef(argc, args, i, kRefFlexPanel, g_FlexNodeCount,
                                  reinterpret_cast<const void* const*>(g_FlexNodes), false, false);
    // After a raised error the returned id means nothing, so it is not looked up; it might
    // otherwise hit an existing node.
    YGNodeRef n = watch.Raised() ? nullptr : FlexPanel_GetNode(id);
    // While errors are suppressed, this console line names the argument that gave no node.
    if (n == nullptr && g_ErrorsSuppressed != 0) g_DebugConsole->Output("invalid flexpanel node at argument %d\n", int(i));
    return n;
}

// Gives null both for a node without an owner and for an owner of another type, so callers need a
// single test.
UILayerContainer* OwnerOf(YGNodeRef n) { return dynamic_cast<UILayerContainer*>(FlexPanel_GetOwner(n)); }

// The UI layer whose tree holds n (a layer root among n and its ancestors).
UILayer* LayerOf(YGNodeRef n) {
    // The search starts at n itself, so a layer's root finds its own layer; a tree outside the UI
    // layers ends in null.
    for (; n != nullptr; n = YGNodeGetParent(n))
        if (auto* l = dynamic_cast<UILayer*>(FlexPanel_GetOwner(n))) return l;
    return nullptr;
}

// Refuses (with the builtin's error) a change to a tree being laid out.
bool Busy(YGNodeRef n, const char* name) {
    // The test goes by the tree's root, so one running layout blocks changes to every node of that
    // tree. A measure function can run script in the middle of a layout, and changing the child
    // lists then would pull them from under Yoga.
    if (!FlexPanel_InLayout(n)) return false;
    Error_Raise("%s() - cannot change a flexpanel tree while it is being laid out", name);
    return true;
}

bool IsAncestorOrSelf(YGNodeRef maybeAncestor, YGNodeRef n) {
    // A node without children is no one's ancestor: building a chain by
    // adding leaves at its end costs no walk up it.
    if (maybeAncestor != n && YGNodeGetChildCount(maybeAncestor) == 0) return false;
    // Walking up from n costs at most its depth, whereas a search down from the other node could
    // visit its whole subtree.
    for (; n != nullptr; n = YGNodeGetParent(n))
        if (n == maybeAncestor) return true;
    return false;
}

// Lays a UI layer out with the rectangle and kind it is drawn with.
void LayoutUiLayer(UILayer* l) {
    // The rectangle is fetched anew on each call, so a changed GUI area or room size counts from
    // the next layout. A layer of another kind is left without a layout.
    if (l->kind == 1) {
        float g[4];
        GUI_GetVisibleRect(g);
        l->Layout(Rect{g[0], g[1], g[2], g[3]}, kLayerKindUiGui);
    } else if (l->kind == 2) {
        l->Layout(UILayer_GetRoomRect(), kLayerKindUiView);
    }
}

// Largest element order in the subtree's owners; INT_MIN when none.
int32_t MaxElementOrderOf(YGNodeRef n) {
    // INT_MIN is the neutral start for a maximum: an empty branch returns it and cannot win
    // against a real order. Orders 3 and 7 in one branch and none in another give 7.
    int32_t best = INT_MIN;
    if (UILayerContainer* c = OwnerOf(n))
        for (const auto& e : c->elements) best = std::max(best, e->elementOrder);
    const size_t count = YGNodeGetChildCount(n);
    for (size_t k = 0; k < count; ++k) best = std::max(best, MaxElementOrderOf(YGNodeGetChild(n, k)));
    return best;
}

// The same delta is added throughout the subtree, so its elements keep their order among
// themselves and move only against the rest of the layer.
void ShiftOrders(YGNodeRef n, int32_t delta) {
    if (UILayerContainer* c = OwnerOf(n))
        for (auto& e : c->elements) e->elementOrder += delta;
    const size_t count = YGNodeGetChildCount(n);
    for (size_t k = 0; k < count; ++k) ShiftOrders(YGNodeGetChild(n, k), delta);
}

// Every node of the subtree without an owner gets a UI flex panel.
void EnsurePanelsOf(YGNodeRef n) {
    FlexPanelNodeContext* c = FlexPanel_Context(n);
    // Nodes that already have an owner are passed over, so a second run adds nothing and a layer
    // root or existing panel is not replaced.
    if (c != nullptr && c->owner == nullptr) {
        auto* p = new UILayerFlexPanel();
        // Panel and node refer to each other: the node finds the panel through its context, the
        // panel finds the node here.
        p->node = n;
        c->owner = p;
    }
    const size_t count = YGNodeGetChildCount(n);
    for (size_t k = 0; k < count; ++k) EnsurePanelsOf(YGNodeGetChild(n, k));
}

// --- structure and layout ---------------------------------------------------------------------

void F_CreateNode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef n = FlexPanel_NewNode(nullptr);
    if (n == nullptr) return;
    // The reference is stored before the description is read, so result already names the new node
    // if parsing or applying the description then raises an error.
    NodeResult(result, n);
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) return;
    RValue parsed;
    // This must be a valid value even when the argument is a struct, because it is released below
    // on both paths.
    RValue_InitUndefined(&parsed);
    const RValue* source = &args[0];
    const bool isStruct = RValue_Kind(&args[0]) == VALUE_OBJECT && args[0].pObj != nullptr &&
                          args[0].pObj->kind == OBJECT_KIND_STRUCT;
    // Anything but a struct is read as JSON text and turned into a value first, so
    // FlexPanel_ApplyStruct has one kind of input to deal with.
    if (!isStruct) {
        const char* text = Arg_GetString(argc, args, 0);
        json_tokener_error err = json_tokener_success;
        json_object* tree = json_tokener_parse_verbose(text != nullptr ? text : "", &err);
        if (err != json_tokener_success) {
            if (tree != nullptr) json_object_put(tree);
            Error_Raise("json parsing error - %s", json_tokener_error_desc(err));
            return;
        }
        // The conversion comes before json_object_put, which drops this function's reference to
        // the tree and may free it.
        JsonHook_TreeToValue(&parsed, nullptr, tree);
        json_object_put(tree);
        source = &parsed;
    }
    // source may point at parsed, so parsed can be released only after this call.
    const bool ok = FlexPanel_ApplyStruct(n, source);
    RValue_FreeIfCounted(&parsed);
    // The message goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    if (!ok) Error_Raise("%s", FlexPanel_LastMessage());
}

void F_DeleteNode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    // No node table is passed here, unlike in NodeArg; the lookup on the next line decides whether
    // the node still exists, and a deleted one gets its own message.
    const int32_t id = Arg_GetRef(argc, args, 0, kRefFlexPanel, 0, nullptr, true, false);
    YGNodeRef n = FlexPanel_GetNode(id);
    if (n == nullptr) {
        Error_Raise("Flexpanel node has already been deleted");
        return;
    }
    // The layer owns this root and lays its tree out from it, so script may delete nodes below the
    // root but not the root itself.
    if (dynamic_cast<UILayer*>(FlexPanel_GetOwner(n)) != nullptr) {
        Error_Raise("The root node of a UI layer cannot be deleted");
        return;
    }
    if (Busy(n, "flexpanel_delete_node")) return;
    // Without a second argument the deletion is not recursive.
    const bool recursive = argc > 1 && Arg_GetBool(argc, args, 1);
    FlexPanel_FreeNode(n, recursive);
}

// All refusals come before the first change, so a rejected insertion leaves both trees, the
// measure function and the element orders as they were. After the insertion the UI layer is
// brought up to date in steps that depend on each other.
void F_InsertChild(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    YGNodeRef child = NodeArg(argc, args, 1);
    if (child == nullptr) return;
    const ErrorWatch watch;
    const int32_t index = Arg_GetInt32(argc, args, 2);
    if (watch.Raised()) return;
    // A Yoga node has one parent. Script has to remove the child from its old parent before
    // inserting it again, even under the same node.
    if (YGNodeGetParent(child) != nullptr) {
        Error_Raise("cannot insert child that is already added to another flexpanel node");
        return;
    }
    // Such an insertion would close a loop of parents, and walks such as RootOf would never reach
    // an end.
    if (IsAncestorOrSelf(child, node)) {
        Error_Raise("cannot insert a flexpanel node into itself or one of its own descendants");
        return;
    }
    // A UI layer's root stays the root of its layer: under a script's node a
    // recursive delete would reach it (and the layer with it).
    if (dynamic_cast<UILayer*>(FlexPanel_GetOwner(child)) != nullptr) {
        Error_Raise("cannot insert the root node of a UI layer into another flexpanel node");
        return;
    }
    // The node's depth and the child's height add up to the depth of the joined tree; exactly the
    // limit is still allowed. The subtree walks here call themselves once per level, so the limit
    // also bounds their stack use.
    if (FlexPanel_Depth(node) + FlexPanel_Height(child) > kFlexPanelMaxDepth) {
        Error_Raise("cannot insert child, the tree would be deeper than %d levels", kFlexPanelMaxDepth);
        return;
    }
    // Until they are joined the two nodes belong to separate trees, and either could be in the
    // middle of a layout.
    if (Busy(node, "flexpanel_node_insert_child") || Busy(child, "flexpanel_node_insert_child")) return;
    const int32_t count = int32_t(YGNodeGetChildCount(node));
    // An index equal to the count appends: with 2 children 0, 1 and 2 are valid. The check also
    // keeps a negative index from becoming a huge size_t below.
    if (index < 0 || index > count) {
        Error_Raise("cannot insert child at index %d, only %d children in this node", index, count);
        return;
    }
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    // The message appears only when a script function was really set; the Yoga callback is cleared
    // in either case.
    if (const RValue* slot = c != nullptr ? FlexPanel_MeasureSlot(c->id) : nullptr; slot != nullptr && RValue_IsCallable(slot))
        g_DebugConsole->Output("flexpanel_node_insert_child :: removing measure function from node %s\n",
                               c->name != nullptr ? c->name : "");
    // Yoga does not allow children on a node with a measure function, so the callback has to go
    // before the child is inserted.
    YGNodeSetMeasureFunc(node, nullptr);
    YGNodeInsertChild(node, child, size_t(index));

    // UI layers: orders below the nearest ordered ancestor, panels for the
    // subtree, its room elements in the layer's room layer, a new layout.
    if (FlexPanel_MaxElementOrder(child) != INT_MIN) {
        // The walk starts at node and stops at the first ancestor whose own container has
        // elements; containers further up are not considered.
        for (YGNodeRef a = node; a != nullptr; a = YGNodeGetParent(a)) {
            UILayerContainer* o = OwnerOf(a);
            if (o == nullptr || o->elements.empty()) continue;
            const int32_t below = o->GetMaxElementOrder();
            const int32_t top = FlexPanel_MaxElementOrder(child);
            // Moves the child's highest order to just below the ancestor's highest: with 10 above
            // and 14 in the child the shift is 10 - 1 - 14 = -5, and 14 becomes 9. The INT_MIN
            // test keeps this subtraction from overflowing.
            if (top != INT_MIN) ShiftOrders(child, below - 1 - top);
            break;
        }
    }
    if (UILayer* layer = LayerOf(node)) {
        // Nodes made by script have no owner yet. The panels must exist before OwnerOf(child) is
        // asked below, or there would be no container to create the room elements.
        FlexPanel_EnsurePanels(child);
        if (CLayer* roomLayer = layer->GetRoomLayer())
            if (UILayerContainer* o = OwnerOf(child)) o->CreateElementsInRoom(roomLayer, true);
        // A layer that has been laid out before is laid out again; one that has not gets its first
        // layout with the rectangle for its kind.
        if (layer->laidOut != 0) UILayer_Relayout(layer);
        else LayoutUiLayer(layer);
    }
}

void F_RemoveChild(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    YGNodeRef child = NodeArg(argc, args, 1);
    if (child == nullptr) return;
    // A child without a parent fails this test too, as does a grandchild.
    if (YGNodeGetParent(child) != node) {
        Error_Raise("flexpanel_node_remove_child() called with child which is not a direct child of root");
        return;
    }
    if (Busy(node, "flexpanel_node_remove_child")) return;
    // Yoga only detaches the child. It stays allocated, its references remain valid, and it can be
    // inserted again or deleted separately.
    YGNodeRemoveChild(node, child);
}

void F_RemoveAllChildren(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr || Busy(node, "flexpanel_node_remove_all_children")) return;
    // The children are detached, not freed, so references that script holds to them can still be
    // used.
    YGNodeRemoveAllChildren(node);
}

void F_GetNumChildren(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    if (YGNodeRef node = NodeArg(argc, args, 0)) Real(result, double(YGNodeGetChildCount(node)));
}

bool IsString(const RValue* v) { return RValue_Kind(v) == VALUE_STRING; }

// The node itself is tested before its children, so asking a node for its own name gives that node
// back. Among the children the first subtree with a match wins, in index order.
YGNodeRef FindByName(YGNodeRef node, const char* text) {
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    if (c != nullptr && c->name != nullptr && std::strcmp(c->name, text) == 0) return node;
    const size_t n = YGNodeGetChildCount(node);
    for (size_t k = 0; k < n; ++k)
        if (YGNodeRef f = FlexPanel_FindNode(YGNodeGetChild(node, k), text, 0)) return f;
    return nullptr;
}

YGNodeRef FindByHash(YGNodeRef node, uint32_t hash) {
    const FlexPanelNodeContext* c = FlexPanel_Context(node);
    // The name test comes first so that an unnamed node cannot match through whatever its nameSlot
    // holds.
    if (c != nullptr && c->name != nullptr && c->nameSlot == hash) return node;
    const size_t n = YGNodeGetChildCount(node);
    for (size_t k = 0; k < n; ++k)
        if (YGNodeRef f = FindByHash(YGNodeGetChild(node, k), hash)) return f;
    return nullptr;
}

void F_GetChild(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    // The type of the argument picks the search: a string goes by name through the subtree,
    // anything else is an index among the direct children.
    if (argc > 1 && IsString(&args[1])) {
        NodeResult(result, FindByName(node, Arg_GetString(argc, args, 1)));
        return;
    }
    const int32_t index = Arg_GetInt32(argc, args, 1);
    // Past the last child Yoga gives null, which NodeResult turns into undefined; a negative index
    // gives undefined as well, without an error.
    if (index >= 0) NodeResult(result, YGNodeGetChild(node, size_t(index)));
}

void F_GetChildHash(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    // A string is still accepted and searched by its text, so both child builtins treat names
    // alike.
    if (argc > 1 && IsString(&args[1])) {
        NodeResult(result, FindByName(node, Arg_GetString(argc, args, 1)));
        return;
    }
    // The signed argument is taken over bit for bit, so -1 looks for slot 0xFFFFFFFF.
    NodeResult(result, FindByHash(node, uint32_t(Arg_GetInt32(argc, args, 1))));
}

void F_GetParent(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    // The root of a tree has no parent, and the null becomes undefined.
    if (YGNodeRef node = NodeArg(argc, args, 0)) NodeResult(result, YGNodeGetParent(node));
}

void F_GetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    const FlexPanelNodeContext* c = node != nullptr ? FlexPanel_Context(node) : nullptr;
    // A node without a name gives undefined, not an empty string.
    if (c != nullptr && c->name != nullptr) RValue_InitString(&result, c->name);
}

void F_SetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const char* text = Arg_GetString(argc, args, 1);
    if (!watch.Raised()) FlexPanel_SetName(node, text);
}

void F_GetData(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    FlexPanelNodeContext* c = node != nullptr ? FlexPanel_Context(node) : nullptr;
    if (c == nullptr) return;
    // The struct is made on the first request and stored in the node. Later calls give the same
    // one, so fields that script adds to it are found again.
    if (c->data == nullptr) {
        RValue s;
        RValue_NewStruct(&s);
        FlexPanel_SetData(c, s.pObj);
        RValue_FreeIfCounted(&s);
    }
    if (c->data != nullptr) RValue_FromObject(&result, c->data);
}

void F_SetData(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr || argc < 2) return;
    // Anything but a struct is ignored without an error, and the node keeps the data it had.
    if (RValue_Kind(&args[1]) == VALUE_OBJECT && args[1].pObj != nullptr && args[1].pObj->kind == OBJECT_KIND_STRUCT)
        FlexPanel_SetData(FlexPanel_Context(node), args[1].pObj);
}

void F_GetStruct(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    if (YGNodeRef node = NodeArg(argc, args, 0)) FlexPanel_NodeToStruct(node, &result);
}

void F_GetMeasureFunction(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const RValue* slot = FlexPanel_MeasureSlot(FlexPanel_GetNodeIndex(node));
    // The result is a copy, so script can hold the function after the node's slot has changed.
    // Result is undefined at this point, so there is nothing to release first.
    if (slot != nullptr && !RValue_IsUnset(slot)) RValue_CopyInit(&result, slot);
}

void F_SetMeasureFunction(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const RValue* fn = argc > 1 ? &args[1] : nullptr;
    // A missing argument and an undefined one both mean that the measure function is to be
    // removed.
    const bool undefined = fn == nullptr || RValue_Kind(fn) == VALUE_UNDEFINED;
    // Yoga takes a measure function only on a node without children. The child test stands apart
    // from the value test, so even removing a function is refused while there are children.
    if (YGNodeGetChildCount(node) != 0 || (!undefined && !RValue_IsCallable(fn))) {
        Error_Raise("Unable to set measure function on flexpanel node");
        return;
    }
    if (Busy(node, "flexpanel_node_set_measure_function")) return;
    RValue* slot = FlexPanel_MeasureSlot(FlexPanel_GetNodeIndex(node));
    if (slot == nullptr) return;
    // The old function is released after all checks have passed, so a refused call keeps it.
    RValue_FreeIfCounted(slot);
    if (undefined) {
        RValue_InitUndefined(slot);
        // The slot and the Yoga callback are cleared together; with the callback left in place,
        // Yoga would go on measuring through an empty slot.
        YGNodeSetMeasureFunc(node, nullptr);
        return;
    }
    slot->kind = fn->kind;
    slot->flags = fn->flags;
    slot->v64 = fn->v64;
    // The fields above are copied raw; this call settles the reference behind them for the slot,
    // which outlives the arguments.
    FlexPanel_CopyValueRef(slot, fn);
    // The slot is filled before the callback is installed, so a measurement finds its function
    // there.
    YGNodeSetMeasureFunc(node, FlexPanel_ScriptMeasure);
    // Yoga accepts this only on a childless node with a measure function, so it has to follow the
    // line above. Without it, a cached size from the old function could be used again.
    YGNodeMarkDirty(node);
}

void F_CalculateLayout(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    if (argc < 1) {
        Error_Raise("flexpanel_calculate_layout:: Insufficient arguments, requires at least a node to be passed in \n");
        return;
    }
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr || Busy(node, "flexpanel_calculate_layout")) return;
    // NaN is Yoga's undefined size: a width or height that is left out does not limit the layout.
    const float width = argc > 1 && RValue_Kind(&args[1]) != VALUE_UNDEFINED ? Arg_GetFloat(argc, args, 1) : NAN;
    const float height = argc > 2 && RValue_Kind(&args[2]) != VALUE_UNDEFINED ? Arg_GetFloat(argc, args, 2) : NAN;
    // Direction 0 is Yoga's inherit, the default when the argument is left out.
    const int32_t direction = argc > 3 ? Arg_GetInt32(argc, args, 3) : 0;
    // Yoga caches measured sizes and cannot know when a script function would answer differently,
    // so the script-measured nodes are marked dirty first. A fifth argument of false skips this
    // and lets cached sizes stand.
    if (!(argc > 4 && !Arg_GetBool(argc, args, 4))) FlexPanel_DirtyScriptMeasured(node);
    // Registers the tree until the function returns, so a measure function that tries to change it
    // is refused by Busy. It must be declared before the calculation starts.
    const FlexPanelLayoutScope scope(node);
    YGNodeCalculateLayout(node, width, height, YGDirection(direction));
}

void F_LayoutGetPosition(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    // A NaN width means the node has had no layout yet. For a node in a UI layer the layout is
    // made now, but not while one is running, as that would start a second layout inside the
    // first. A node outside the layers keeps its NaN values.
    if (std::isnan(YGNodeLayoutGetWidth(node)) && !FlexPanel_InLayout(node)) {
        if (UILayer* l = LayerOf(node)) LayoutUiLayer(l);
    }
    // Positions are relative to the parent unless the second argument is false.
    const bool relative = argc < 2 || RValue_Kind(&args[1]) == VALUE_UNDEFINED || Arg_GetBool(argc, args, 1);
    double sumLeft = 0, sumTop = 0;
    if (!relative) {
        // Yoga stores each position relative to the parent, so the offsets of all ancestors, the
        // root included, are added up. Left values of 3 for the node, 10 for its parent and 5 for
        // the root give 18.
        for (YGNodeRef a = YGNodeGetParent(node); a != nullptr; a = YGNodeGetParent(a)) {
            sumLeft += YGNodeLayoutGetLeft(a);
            sumTop += YGNodeLayoutGetTop(a);
        }
    }
    RValue_NewStruct(&result);
    QXObjectBase* s = result.pObj;
    auto put = [s](const char* key, double v) { s->AddRealBySlot(Variable_FindOrAddSlot(key), v, 0); };
    put("left", YGNodeLayoutGetLeft(node) + sumLeft);
    put("top", YGNodeLayoutGetTop(node) + sumTop);
    put("width", YGNodeLayoutGetWidth(node));
    put("height", YGNodeLayoutGetHeight(node));
    put("bottom", YGNodeLayoutGetBottom(node) + sumTop);
    put("right", YGNodeLayoutGetRight(node) + sumLeft);
    s->AddBoolBySlot(Variable_FindOrAddSlot("hadOverflow"), YGNodeLayoutGetHadOverflow(node), 0);
    put("direction", double(YGNodeLayoutGetDirection(node)));
    put("paddingLeft", YGNodeLayoutGetPadding(node, YGEdgeLeft));
    put("paddingRight", YGNodeLayoutGetPadding(node, YGEdgeRight));
    put("paddingTop", YGNodeLayoutGetPadding(node, YGEdgeTop));
    put("paddingBottom", YGNodeLayoutGetPadding(node, YGEdgeBottom));
    put("marginLeft", YGNodeLayoutGetMargin(node, YGEdgeLeft));
    put("marginRight", YGNodeLayoutGetMargin(node, YGEdgeRight));
    put("marginTop", YGNodeLayoutGetMargin(node, YGEdgeTop));
    put("marginBottom", YGNodeLayoutGetMargin(node, YGEdgeBottom));
}

void F_SetRoundingScale(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    const ErrorWatch watch;
    const float scale = Arg_GetFloat(argc, args, 0);
    if (watch.Raised()) return;
    // The negated comparison catches NaN, which fails every ordering test; infinity passes it and
    // is caught by isfinite.
    if (!(scale >= 0) || !std::isfinite(scale)) {
        Error_Raise("rounding scale factor must be a finite non-negative number");
        return;
    }
    // The scale belongs to the shared config, not to one node. With 2, Yoga rounds positions and
    // sizes to steps of 0.5; with 0 it does not round.
    YGConfigSetPointScaleFactor(FlexPanel_EnsureConfig(), scale);
}

void F_GetRoundingScale(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    Real(result, YGConfigGetPointScaleFactor(FlexPanel_EnsureConfig()));
}

// --- style getters ----------------------------------------------------------------------------

template <typename E, E (*Get)(YGNodeConstRef)>
void F_GetEnum(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The Yoga getter is a template argument, so each row of the table gets a plain function with
    // the builtin signature from this one body. A bad node leaves the result undefined.
    Undef(result);
    if (YGNodeRef node = NodeArg(argc, args, 0)) Real(result, double(Get(node)));
}

template <float (*Get)(YGNodeConstRef)>
void F_GetFloat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    if (YGNodeRef node = NodeArg(argc, args, 0)) Real(result, Get(node));
}

// A Yoga length makes sense only with its unit, so script gets both in a struct. For the units
// undefined and auto Yoga's value is NaN. Result must hold nothing that needs releasing; the
// callers clear it first.
void ValueStruct(RValue& result, YGValue v) {
    RValue_NewStruct(&result);
    result.pObj->AddRealBySlot(Variable_FindOrAddSlot("value"), v.value, 0);
    result.pObj->AddRealBySlot(Variable_FindOrAddSlot("unit"), double(v.unit), 0);
}

template <YGValue (*Get)(YGNodeConstRef)>
void F_GetValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    if (YGNodeRef node = NodeArg(argc, args, 0)) ValueStruct(result, Get(node));
}

template <YGValue (*Get)(YGNodeConstRef, YGEdge)>
void F_GetEdgeValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node != nullptr) ValueStruct(result, Get(node, YGEdge(Arg_GetInt32(argc, args, 1))));
}

void F_GetBorder(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    // Yoga borders have no unit, so this is a plain number and not a value and unit struct as for
    // margin and padding.
    if (node != nullptr) Real(result, YGNodeStyleGetBorder(node, YGEdge(Arg_GetInt32(argc, args, 1))));
}

void F_GetGap(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node != nullptr) Real(result, YGNodeStyleGetGap(node, YGGutter(Arg_GetInt32(argc, args, 1))));
}

// --- style setters ----------------------------------------------------------------------------

template <typename E, void (*Set)(YGNodeRef, E)>
void F_SetEnum(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const int32_t v = Arg_GetInt32(argc, args, 1);
    // A failed read leaves the style as it was; the value it returned is not used.
    if (!watch.Raised()) Set(node, E(v));
}

void F_SetDisplay(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const int32_t v = Arg_GetInt32(argc, args, 1);
    if (watch.Raised()) return;
    YGNodeStyleSetDisplay(node, YGDisplay(v));
    // 1 is Yoga's display none. Yoga only drops the node from the layout, so the elements of the
    // node's container have to be hidden or shown separately.
    if (UILayerContainer* o = OwnerOf(node)) o->SetElementsVisible(v != 1);
}

template <void (*Set)(YGNodeRef, float)>
void F_SetFloat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const float v = Arg_GetFloat(argc, args, 1);
    if (!watch.Raised()) Set(node, v);
}

void F_SetBorder(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const int32_t edge = Arg_GetInt32(argc, args, 1);
    const float v = Arg_GetFloat(argc, args, 2);
    // Both numbers are read before the test, so an error in either one leaves the border
    // unchanged.
    if (!watch.Raised()) YGNodeStyleSetBorder(node, YGEdge(edge), v);
}

void F_SetGap(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const int32_t gutter = Arg_GetInt32(argc, args, 1);
    const float v = Arg_GetFloat(argc, args, 2);
    if (!watch.Raised()) YGNodeStyleSetGap(node, YGGutter(gutter), v);
}

void F_SetFlexBasis(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const float v = Arg_GetFloat(argc, args, 1);
    const int32_t unit = Arg_GetInt32(argc, args, 2);
    if (watch.Raised()) return;
    // The unit picks the Yoga setter. For auto the number is read but not used, and any other unit
    // changes nothing, with no error.
    if (unit == YGUnitPoint) YGNodeStyleSetFlexBasis(node, v);
    else if (unit == YGUnitPercent) YGNodeStyleSetFlexBasisPercent(node, v);
    else if (unit == YGUnitAuto) YGNodeStyleSetFlexBasisAuto(node);
}

// Width and height: points, percent, anything else auto.
template <void (*Point)(YGNodeRef, float), void (*Percent)(YGNodeRef, float), void (*Auto)(YGNodeRef)>
void F_SetSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const float v = float(Arg_GetReal(argc, args, 1));
    const int32_t unit = Arg_GetInt32(argc, args, 2);
    if (watch.Raised()) return;
    if (unit == YGUnitPoint) Point(node, v);
    else if (unit == YGUnitPercent) Percent(node, v);
    else Auto(node);
}

// Minimum and maximum sizes: an undefined unit or unit 0 makes the value
// undefined (the minimum width too, like its sisters), 1 points, 2 percent,
// anything else changes nothing.
template <void (*Point)(YGNodeRef, float), void (*Percent)(YGNodeRef, float)>
void F_SetLimit(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const float v = float(Arg_GetReal(argc, args, 1));
    const bool noUnit = argc < 3 || RValue_Kind(&args[2]) == VALUE_UNDEFINED;
    const int32_t unit = noUnit ? 0 : Arg_GetInt32(argc, args, 2);
    if (watch.Raised()) return;
    // The limits have no auto form, so they are cleared by setting NaN, Yoga's undefined value.
    if (unit == YGUnitUndefined) Point(node, NAN);
    else if (unit == YGUnitPoint) Point(node, v);
    else if (unit == YGUnitPercent) Percent(node, v);
}

template <bool Margin>
void F_SetMarginPadding(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    // The flag is fixed at compile time and picks both the name used in errors and the Yoga
    // setters, so the two builtins share their checks.
    const char* name = Margin ? "flexpanel_node_style_set_margin" : "flexpanel_node_style_set_padding";
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const int32_t edge = Arg_GetInt32(argc, args, 1);
    const float v = Arg_GetFloat(argc, args, 2);
    // Without a unit argument the value counts as points.
    const int32_t unit = argc > 3 ? Arg_GetInt32(argc, args, 3) : 1;
    if (watch.Raised()) return;
    // Yoga's edges run from 0, left, to 8, all edges. Checking here gives script an error naming
    // the builtin before the number is used as an edge.
    if (edge > 8 || edge < 0) {
        Error_Raise("%s() - invalid edge parameter value", name);
        return;
    }
    const YGEdge e = YGEdge(edge);
    // Auto exists for margins only: for padding the third branch is never taken, and auto ends in
    // the unit error.
    if (unit == YGUnitPoint) Margin ? YGNodeStyleSetMargin(node, e, v) : YGNodeStyleSetPadding(node, e, v);
    else if (unit == YGUnitPercent) Margin ? YGNodeStyleSetMarginPercent(node, e, v) : YGNodeStyleSetPaddingPercent(node, e, v);
    else if (Margin && unit == YGUnitAuto) YGNodeStyleSetMarginAuto(node, e);
    else Error_Raise("%s() - invalid unit parameter value", name);
}

void F_SetPosition(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Undef(result);
    YGNodeRef node = NodeArg(argc, args, 0);
    if (node == nullptr) return;
    const ErrorWatch watch;
    const int32_t edge = Arg_GetInt32(argc, args, 1);
    const float v = Arg_GetFloat(argc, args, 2);
    const bool noUnit = argc < 4 || RValue_Kind(&args[3]) == VALUE_UNDEFINED;
    const int32_t unit = noUnit ? 0 : Arg_GetInt32(argc, args, 3);
    if (watch.Raised()) return;
    // Clears the offset on this edge, since NaN is Yoga's undefined; the value argument is read
    // but not used. Units beyond percent change nothing.
    if (unit == YGUnitUndefined) YGNodeStyleSetPosition(node, YGEdge(edge), NAN);
    else if (unit == YGUnitPoint) YGNodeStyleSetPosition(node, YGEdge(edge), v);
    else if (unit == YGUnitPercent) YGNodeStyleSetPositionPercent(node, YGEdge(edge), v);
}

// One builtin to register: the name script calls, its function and its argument count. The count
// is -1 where the function tests argc itself because arguments may be left out.
struct Row {
    const char* name;
    BuiltinScriptFn fn;
    int32_t count;
};

// A template instance in a row ties the name to one Yoga function, so name and instance must be
// kept matching by hand; the compiler cannot tell a width setter from a height setter.
const Row kRows[] = {
    {"flexpanel_create_node", F_CreateNode, -1},
    {"flexpanel_delete_node", F_DeleteNode, -1},
    {"flexpanel_node_insert_child", F_InsertChild, 3},
    {"flexpanel_node_remove_child", F_RemoveChild, 2},
    {"flexpanel_node_remove_all_children", F_RemoveAllChildren, 1},
    {"flexpanel_node_get_num_children", F_GetNumChildren, 1},
    {"flexpanel_node_get_child", F_GetChild, 2},
    {"flexpanel_node_get_child_hash", F_GetChildHash, 2},
    {"flexpanel_node_get_parent", F_GetParent, 1},
    {"flexpanel_node_get_name", F_GetName, 1},
    {"flexpanel_node_set_name", F_SetName, 2},
    {"flexpanel_node_get_data", F_GetData, 1},
    {"flexpanel_node_set_data", F_SetData, 2},
    {"flexpanel_node_get_struct", F_GetStruct, 1},
    {"flexpanel_node_get_measure_function", F_GetMeasureFunction, 1},
    {"flexpanel_node_set_measure_function", F_SetMeasureFunction, 2},
    {"flexpanel_calculate_layout", F_CalculateLayout, 4},
    {"flexpanel_node_layout_get_position", F_LayoutGetPosition, -1},
    {"flexpanel_set_rounding_scale", F_SetRoundingScale, 1},
    {"flexpanel_get_rounding_scale", F_GetRoundingScale, 0},

    {"flexpanel_node_style_get_align_content", F_GetEnum<YGAlign, YGNodeStyleGetAlignContent>, 1},
    {"flexpanel_node_style_get_align_items", F_GetEnum<YGAlign, YGNodeStyleGetAlignItems>, 1},
    {"flexpanel_node_style_get_align_self", F_GetEnum<YGAlign, YGNodeStyleGetAlignSelf>, 1},
    {"flexpanel_node_style_get_direction", F_GetEnum<YGDirection, YGNodeStyleGetDirection>, 1},
    {"flexpanel_node_style_get_display", F_GetEnum<YGDisplay, YGNodeStyleGetDisplay>, 1},
    {"flexpanel_node_style_get_flex_direction", F_GetEnum<YGFlexDirection, YGNodeStyleGetFlexDirection>, 1},
    {"flexpanel_node_style_get_flex_wrap", F_GetEnum<YGWrap, YGNodeStyleGetFlexWrap>, 1},
    {"flexpanel_node_style_get_justify_content", F_GetEnum<YGJustify, YGNodeStyleGetJustifyContent>, 1},
    {"flexpanel_node_style_get_position_type", F_GetEnum<YGPositionType, YGNodeStyleGetPositionType>, 1},
    {"flexpanel_node_style_get_aspect_ratio", F_GetFloat<YGNodeStyleGetAspectRatio>, 1},
    {"flexpanel_node_style_get_flex", F_GetFloat<YGNodeStyleGetFlex>, 1},
    {"flexpanel_node_style_get_flex_grow", F_GetFloat<YGNodeStyleGetFlexGrow>, 1},
    {"flexpanel_node_style_get_flex_shrink", F_GetFloat<YGNodeStyleGetFlexShrink>, 1},
    {"flexpanel_node_style_get_border", F_GetBorder, 2},
    {"flexpanel_node_style_get_gap", F_GetGap, 2},
    {"flexpanel_node_style_get_flex_basis", F_GetValue<YGNodeStyleGetFlexBasis>, 1},
    {"flexpanel_node_style_get_width", F_GetValue<YGNodeStyleGetWidth>, 1},
    {"flexpanel_node_style_get_height", F_GetValue<YGNodeStyleGetHeight>, 1},
    {"flexpanel_node_style_get_min_width", F_GetValue<YGNodeStyleGetMinWidth>, 1},
    {"flexpanel_node_style_get_max_width", F_GetValue<YGNodeStyleGetMaxWidth>, 1},
    {"flexpanel_node_style_get_min_height", F_GetValue<YGNodeStyleGetMinHeight>, 1},
    {"flexpanel_node_style_get_max_height", F_GetValue<YGNodeStyleGetMaxHeight>, 1},
    {"flexpanel_node_style_get_margin", F_GetEdgeValue<YGNodeStyleGetMargin>, 2},
    {"flexpanel_node_style_get_padding", F_GetEdgeValue<YGNodeStyleGetPadding>, 2},
    {"flexpanel_node_style_get_position", F_GetEdgeValue<YGNodeStyleGetPosition>, 2},

    {"flexpanel_node_style_set_align_content", F_SetEnum<YGAlign, YGNodeStyleSetAlignContent>, 2},
    {"flexpanel_node_style_set_align_items", F_SetEnum<YGAlign, YGNodeStyleSetAlignItems>, 2},
    {"flexpanel_node_style_set_align_self", F_SetEnum<YGAlign, YGNodeStyleSetAlignSelf>, 2},
    {"flexpanel_node_style_set_direction", F_SetEnum<YGDirection, YGNodeStyleSetDirection>, 2},
    {"flexpanel_node_style_set_display", F_SetDisplay, 2},
    {"flexpanel_node_style_set_flex_direction", F_SetEnum<YGFlexDirection, YGNodeStyleSetFlexDirection>, 2},
    {"flexpanel_node_style_set_flex_wrap", F_SetEnum<YGWrap, YGNodeStyleSetFlexWrap>, 2},
    {"flexpanel_node_style_set_justify_content", F_SetEnum<YGJustify, YGNodeStyleSetJustifyContent>, 2},
    {"flexpanel_node_style_set_position_type", F_SetEnum<YGPositionType, YGNodeStyleSetPositionType>, 2},
    {"flexpanel_node_style_set_aspect_ratio", F_SetFloat<YGNodeStyleSetAspectRatio>, 2},
    {"flexpanel_node_style_set_flex", F_SetFloat<YGNodeStyleSetFlex>, 2},
    {"flexpanel_node_style_set_flex_grow", F_SetFloat<YGNodeStyleSetFlexGrow>, 2},
    {"flexpanel_node_style_set_flex_shrink", F_SetFloat<YGNodeStyleSetFlexShrink>, 2},
    {"flexpanel_node_style_set_border", F_SetBorder, 3},
    {"flexpanel_node_style_set_gap", F_SetGap, 3},
    {"flexpanel_node_style_set_flex_basis", F_SetFlexBasis, 3},
    {"flexpanel_node_style_set_width", F_SetSize<YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent, YGNodeStyleSetWidthAuto>, 3},
    {"flexpanel_node_style_set_height", F_SetSize<YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent, YGNodeStyleSetHeightAuto>, 3},
    {"flexpanel_node_style_set_min_width", F_SetLimit<YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent>, 3},
    {"flexpanel_node_style_set_max_width", F_SetLimit<YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent>, 3},
    {"flexpanel_node_style_set_min_height", F_SetLimit<YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent>, 3},
    {"flexpanel_node_style_set_max_height", F_SetLimit<YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent>, 3},
    {"flexpanel_node_style_set_margin", F_SetMarginPadding<true>, 3},
    {"flexpanel_node_style_set_padding", F_SetMarginPadding<false>, 3},
    {"flexpanel_node_style_set_position", F_SetPosition, 4},
};
// Stops the build when a row is lost or added by accident; a deliberate change of the table has to
// change this number as well.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 70, "the flexpanel group registers 70 names");

}  // namespace flex_panel_builtins_cpp

namespace fpb = flex_panel_builtins_cpp;

// The root is found once and kept, so the destructor removes the same entry even if the node has a
// different root by then.
FlexPanelLayoutScope::FlexPanelLayoutScope(YGNodeRef node) : m_root(fpb::RootOf(node)) {
    fpb::s_layoutRoots.push_back(m_root);
}

FlexPanelLayoutScope::~FlexPanelLayoutScope() {
    // Searches from the back, so with scopes nested on the same root each one removes a single
    // entry and the tree stays marked until the outermost scope ends.
    auto it = std::find(fpb::s_layoutRoots.rbegin(), fpb::s_layoutRoots.rend(), m_root);
    // erase needs a forward iterator, and base() of a reverse iterator points one element further
    // on, hence the step. For the last of three entries this gives begin() + 2.
    if (it != fpb::s_layoutRoots.rend()) fpb::s_layoutRoots.erase(std::next(it).base());
}

bool FlexPanel_InLayout(YGNodeRef node) {
    // The list is empty outside layouts, so the usual call ends here without walking up the tree.
    if (fpb::s_layoutRoots.empty() || node == nullptr) return false;
    const YGNodeRef root = fpb::RootOf(node);
    return std::find(fpb::s_layoutRoots.begin(), fpb::s_layoutRoots.end(), root) != fpb::s_layoutRoots.end();
}

// INT_MIN stands for a null node as well as for a subtree without elements. Callers must test for
// it before calculating with the result.
int32_t FlexPanel_MaxElementOrder(YGNodeRef node) { return node != nullptr ? fpb::MaxElementOrderOf(node) : INT_MIN; }

void FlexPanel_EnsurePanels(YGNodeRef node) {
    if (node != nullptr) fpb::EnsurePanelsOf(node);
}

void Builtins_RegisterFlexPanel() {
    // The table has static storage, so the name pointers handed over stay valid for the whole run.
    for (const fpb::Row& row : fpb::kRows) Function_Add(row.name, row.fn, row.count, 1);
}
