// The flex-box layout nodes: the engine's own node tree with the operations
// the flex panels call, under the names of the layout library they follow.
// A node has a context pointer, ordered children and a parent; freeing a
// node detaches it from its parent and leaves its children parentless.
// Styles and the layout calculation come with the UI layers, on this node.
#pragma once

#include <cstddef>

struct YGConfig;
struct YGNode;
using YGConfigRef = YGConfig*;
using YGNodeRef = YGNode*;

YGConfigRef YGConfigNew();
void YGConfigFree(YGConfigRef config);

// Null when memory is refused.
YGNodeRef YGNodeNewWithConfig(YGConfigRef config);
// Detaches the node from its parent, leaves its children without a parent
// (they are not freed) and frees it.
void YGNodeFree(YGNodeRef node);
void YGNodeSetContext(YGNodeRef node, void* context);
void* YGNodeGetContext(YGNodeRef node);
// Inserts child at index (clamped to the child count), detaching it from a
// parent it had.
void YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index);
size_t YGNodeGetChildCount(YGNodeRef node);
// Null outside the children.
YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index);
YGNodeRef YGNodeGetParent(YGNodeRef node);
