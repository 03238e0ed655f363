// The flex-panel node registry: node ids to layout nodes and back, the
// context record of every node, deletion of a node or a subtree, search by
// name, the per-node measure-function slots and the shared layout
// configuration, and the struct form of nodes (FlexStruct.cpp). The
// flexpanel_* builtins are in runner/UILayer/FlexPanelBuiltins.h.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/yoga/Yoga.h"

class QXObjectBase;
struct RValue;

// The UI layer element that owns a node; destroyed with its node. Its
// destructor must never delete the node again (the context has forgotten
// the owner by then).
class FlexNodeOwner {
public:
    virtual ~FlexNodeOwner() = default;
};

struct FlexPanelNodeContext {
    char* name;            // owned, null when unnamed
    QXObjectBase* data;    // kept alive in the keep-alive container while attached
    uint32_t nameSlot;     // variable slot of the name, for quick searches
    int32_t id;
    FlexNodeOwner* owner;  // null for nodes scripts create
};

// The node table: ids count up and are never reused; a deleted node leaves
// a null entry. Grows to 1.5 times, and to at least 10.
extern YGNodeRef* g_FlexNodes;
extern int32_t g_FlexNodeCount;
extern int32_t g_FlexNodeCapacity;

// The module's start: the measure-function slot array (kept alive as a
// global object) and the name slots. Runs once; NewNode calls it first.
void FlexPanel_Init();
bool FlexPanel_Initialised();
// A new node with the shared configuration, registered under the next id
// with an empty context and an undefined measure slot; null (nothing
// registered) when the node cannot be made.
YGNodeRef FlexPanel_NewNode(FlexNodeOwner* owner);
// The most levels a tree of nodes may have (a root alone is one). Inserts
// and struct data that would make a deeper tree are refused, so every walk
// over a tree (layout, delete, to-struct) stays within a bounded stack.
constexpr int32_t kFlexPanelMaxDepth = 1024;
// Levels from the tree's root down to node (the root alone: 1; null: 0).
int32_t FlexPanel_Depth(YGNodeRef node);
// Levels of node's subtree (a leaf: 1; null: 0), walked without recursion.
int32_t FlexPanel_Height(YGNodeRef node);

// Deletes node (children first, when recursive; else they stay registered
// and parentless): frees it, clears its measure slot and table entry, then
// destroys the owner, lets the data struct go and frees the context.
void FlexPanel_FreeNode(YGNodeRef node, bool recursive);
// Depth first, the node before its children: the first whose context name
// equals name, or with no name the first whose name slot equals slot.
YGNodeRef FlexPanel_FindNode(YGNodeRef node, const char* name, uint32_t slot);
YGNodeRef FlexPanel_GetNode(int32_t id);
FlexPanelNodeContext* FlexPanel_Context(YGNodeRef node);
// The measure function of node id (undefined when none); null outside the
// array.
RValue* FlexPanel_MeasureSlot(int32_t id);
// Completes a value copy into a measure slot after its kind, flags and
// payload were copied: strings and arrays gain a reference (a copy-on-write
// array takes the owner stamp when it has none), arrays, structs and
// methods are recorded with the write barrier.
void FlexPanel_CopyValueRef(RValue* destination, const RValue* source);
// The shared configuration, made with the first node; FreeConfig frees it
// and forgets it (game end).
YGConfigRef FlexPanel_Config();
// The shared configuration, made now when no node made it yet.
YGConfigRef FlexPanel_EnsureConfig();
void FlexPanel_FreeConfig();
// Deletes every node and forgets the module's state (tests and shut-down).
void FlexPanel_Reset();

// --- the struct form (FlexStruct.cpp) -------------------------------------

// Interns every style key as a variable slot; runs once.
void FlexPanel_InitKeys();
void FlexPanel_ForgetKeys();
// Applies a struct of style keys, in the order of its member map: false
// when a key was not recognised (logged, and kept as the last message);
// the other keys are still applied. "nodes" replaces the children with new
// nodes built from its items; the old children stay registered, as roots.
bool FlexPanel_ApplyStruct(YGNodeRef node, const RValue* value);
// The UI layers' keys of a node's struct form, "layerElements" and
// "clipContent": applied to the node (elements null when absent, clip
// meaningful when hasClip) and written for a node with a UI owner. Installed
// at start-up (Runner_InstallCoreHooks); not installed, the keys are checked
// but neither applied nor written.
struct FlexUiElementHooks {
    void (*apply)(YGNodeRef node, const RValue* elements, bool clip, bool hasClip);
    void (*write)(YGNodeRef node, QXObjectBase* s);
};
void FlexPanel_SetUiElementHooks(const FlexUiElementHooks* hooks);
// "unknown flexpanel style key " and the key of the last unrecognised key.
const char* FlexPanel_LastMessage();
// A new struct describing the node and its subtree; defaults are left out.
void FlexPanel_NodeToStruct(YGNodeRef node, RValue* out);
// The same by node index; undefined for an empty or unknown index.
void FlexPanel_NodeToStructByIndex(int32_t index, RValue* out);
// Points as a real, percent as text ("50%"); auto and undefined not at all.
void FlexPanel_WriteValue(QXObjectBase* out, int32_t slot, YGValue value);
// The node's (or context's) name becomes a copy of text (null: none) and
// its name slot that text's variable slot.
void FlexPanel_SetName(YGNodeRef node, const char* text);
void FlexPanel_SetNameFromText(FlexPanelNodeContext* context, const char* text);
// The old data leaves the keep-alive container, the new one enters it.
void FlexPanel_SetData(FlexPanelNodeContext* context, QXObjectBase* data);
int32_t FlexPanel_GetNodeIndex(YGNodeRef node);
FlexNodeOwner* FlexPanel_GetOwner(YGNodeRef node);
// The layout callback of nodes with a script measure function: calls it
// with width, width mode, height and height mode and takes "width" and
// "height" from a struct result; anything else keeps the size asked.
YGSize FlexPanel_ScriptMeasure(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                               YGMeasureMode heightMode);
bool FlexPanel_HasScriptMeasure(YGNodeConstRef node);
// Marks dirty every leaf with a parent and a script measure function in
// the subtree, so the functions run again.
void FlexPanel_DirtyScriptMeasured(YGNodeRef node);
