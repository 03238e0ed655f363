// The flex-box layout library: our own node tree and layout pass behind the
// C interface the flex panels and UI layers call. One configuration carries
// the point scale factor the computed boxes are rounded to (0: no rounding).
// Sizes are floats; NaN (YGUndefined) is "undefined" everywhere.
//
// A node has a context pointer, ordered children, a parent, a style and the
// layout computed for it by the last YGNodeCalculateLayout over its tree.
// Not supported: baseline alignment, node cloning, dirtied callbacks and
// compatibility switches.
#pragma once

#include <cmath>
#include <cstddef>

struct YGConfig;
struct YGNode;
using YGConfigRef = YGConfig*;
using YGNodeRef = YGNode*;
using YGNodeConstRef = const YGNode*;

#define YGUndefined NAN

enum YGAlign {
    YGAlignAuto = 0,
    YGAlignFlexStart = 1,
    YGAlignCenter = 2,
    YGAlignFlexEnd = 3,
    YGAlignStretch = 4,
    YGAlignBaseline = 5,
    YGAlignSpaceBetween = 6,
    YGAlignSpaceAround = 7,
    YGAlignSpaceEvenly = 8,
};
enum YGJustify {
    YGJustifyFlexStart = 0,
    YGJustifyCenter = 1,
    YGJustifyFlexEnd = 2,
    YGJustifySpaceBetween = 3,
    YGJustifySpaceAround = 4,
    YGJustifySpaceEvenly = 5,
};
enum YGFlexDirection {
    YGFlexDirectionColumn = 0,
    YGFlexDirectionColumnReverse = 1,
    YGFlexDirectionRow = 2,
    YGFlexDirectionRowReverse = 3,
};
enum YGWrap { YGWrapNoWrap = 0, YGWrapWrap = 1, YGWrapWrapReverse = 2 };
enum YGDisplay { YGDisplayFlex = 0, YGDisplayNone = 1 };
enum YGDirection { YGDirectionInherit = 0, YGDirectionLTR = 1, YGDirectionRTL = 2 };
enum YGPositionType { YGPositionTypeStatic = 0, YGPositionTypeRelative = 1, YGPositionTypeAbsolute = 2 };
enum YGOverflow { YGOverflowVisible = 0, YGOverflowHidden = 1, YGOverflowScroll = 2 };
enum YGEdge {
    YGEdgeLeft = 0,
    YGEdgeTop = 1,
    YGEdgeRight = 2,
    YGEdgeBottom = 3,
    YGEdgeStart = 4,
    YGEdgeEnd = 5,
    YGEdgeHorizontal = 6,
    YGEdgeVertical = 7,
    YGEdgeAll = 8,
};
enum YGGutter { YGGutterColumn = 0, YGGutterRow = 1, YGGutterAll = 2 };
enum YGUnit { YGUnitUndefined = 0, YGUnitPoint = 1, YGUnitPercent = 2, YGUnitAuto = 3 };
enum YGMeasureMode { YGMeasureModeUndefined = 0, YGMeasureModeExactly = 1, YGMeasureModeAtMost = 2 };

struct YGValue {
    float value;
    YGUnit unit;
};

struct YGSize {
    float width;
    float height;
};

// Sizes the content of a leaf: width and height are the inner space offered
// (NaN with the undefined mode). The result is the content box.
using YGMeasureFunc = YGSize (*)(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                                 YGMeasureMode heightMode);

// Configuration. Null when memory is refused.
YGConfigRef YGConfigNew();
void YGConfigFree(YGConfigRef config);
// A scale below 0 or not finite is taken as 0 (no rounding).
void YGConfigSetPointScaleFactor(YGConfigRef config, float scale);
float YGConfigGetPointScaleFactor(YGConfigRef config);

// Nodes. Null when memory is refused; a null configuration gives the
// defaults.
YGNodeRef YGNodeNewWithConfig(YGConfigRef config);
// Detaches the node from its parent, leaves its children without a parent
// (they are not freed) and frees it.
void YGNodeFree(YGNodeRef node);
void YGNodeSetContext(YGNodeRef node, void* context);
void* YGNodeGetContext(YGNodeConstRef node);
YGConfigRef YGNodeGetConfig(YGNodeRef node);
// Inserts child at index (clamped to the child count). Refused (false,
// nothing changes) when the child has a parent, is the node itself or one
// of its ancestors, or when the node has a measure function.
bool YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index);
// Detaches child when it is a child of node.
void YGNodeRemoveChild(YGNodeRef node, YGNodeRef child);
void YGNodeRemoveAllChildren(YGNodeRef node);
size_t YGNodeGetChildCount(YGNodeConstRef node);
// Null outside the children.
YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index);
YGNodeRef YGNodeGetParent(YGNodeRef node);
// Null clears. Refused (false) on a node with children.
bool YGNodeSetMeasureFunc(YGNodeRef node, YGMeasureFunc measure);
bool YGNodeHasMeasureFunc(YGNodeConstRef node);
// Marks the node and its ancestors for layout. Every layout pass computes
// the whole tree again; the flag is reported and cleared by the pass.
void YGNodeMarkDirty(YGNodeRef node);
bool YGNodeIsDirty(YGNodeConstRef node);

// Lays out the tree of node in an owner of the given size (NaN: undefined),
// rounding to the configuration's pixel grid.
void YGNodeCalculateLayout(YGNodeRef node, float ownerWidth, float ownerHeight, YGDirection ownerDirection);

// Computed layout: left and top from the parent's border box; right and
// bottom are the distance from the parent's trailing edge on a reversed
// main axis, 0 otherwise.
float YGNodeLayoutGetLeft(YGNodeConstRef node);
float YGNodeLayoutGetTop(YGNodeConstRef node);
float YGNodeLayoutGetRight(YGNodeConstRef node);
float YGNodeLayoutGetBottom(YGNodeConstRef node);
float YGNodeLayoutGetWidth(YGNodeConstRef node);
float YGNodeLayoutGetHeight(YGNodeConstRef node);
bool YGNodeLayoutGetHadOverflow(YGNodeConstRef node);
YGDirection YGNodeLayoutGetDirection(YGNodeConstRef node);
// Left, top, right, bottom, start and end (by the layout direction); 0 for
// the other edges.
float YGNodeLayoutGetMargin(YGNodeConstRef node, YGEdge edge);
float YGNodeLayoutGetPadding(YGNodeConstRef node, YGEdge edge);
float YGNodeLayoutGetBorder(YGNodeConstRef node, YGEdge edge);

// Style. Enumeration values are stored as given; edges above 8 and gutters
// above 2 are ignored by setters and read as undefined.
void YGNodeStyleSetDirection(YGNodeRef node, YGDirection value);
YGDirection YGNodeStyleGetDirection(YGNodeConstRef node);
void YGNodeStyleSetFlexDirection(YGNodeRef node, YGFlexDirection value);
YGFlexDirection YGNodeStyleGetFlexDirection(YGNodeConstRef node);
void YGNodeStyleSetJustifyContent(YGNodeRef node, YGJustify value);
YGJustify YGNodeStyleGetJustifyContent(YGNodeConstRef node);
void YGNodeStyleSetAlignContent(YGNodeRef node, YGAlign value);
YGAlign YGNodeStyleGetAlignContent(YGNodeConstRef node);
void YGNodeStyleSetAlignItems(YGNodeRef node, YGAlign value);
YGAlign YGNodeStyleGetAlignItems(YGNodeConstRef node);
void YGNodeStyleSetAlignSelf(YGNodeRef node, YGAlign value);
YGAlign YGNodeStyleGetAlignSelf(YGNodeConstRef node);
void YGNodeStyleSetPositionType(YGNodeRef node, YGPositionType value);
YGPositionType YGNodeStyleGetPositionType(YGNodeConstRef node);
void YGNodeStyleSetFlexWrap(YGNodeRef node, YGWrap value);
YGWrap YGNodeStyleGetFlexWrap(YGNodeConstRef node);
void YGNodeStyleSetOverflow(YGNodeRef node, YGOverflow value);
YGOverflow YGNodeStyleGetOverflow(YGNodeConstRef node);
void YGNodeStyleSetDisplay(YGNodeRef node, YGDisplay value);
YGDisplay YGNodeStyleGetDisplay(YGNodeConstRef node);

void YGNodeStyleSetFlex(YGNodeRef node, float value);
float YGNodeStyleGetFlex(YGNodeConstRef node);  // NaN when not set
void YGNodeStyleSetFlexGrow(YGNodeRef node, float value);
float YGNodeStyleGetFlexGrow(YGNodeConstRef node);  // 0 when not set
void YGNodeStyleSetFlexShrink(YGNodeRef node, float value);
float YGNodeStyleGetFlexShrink(YGNodeConstRef node);  // 0 when not set
void YGNodeStyleSetAspectRatio(YGNodeRef node, float value);
float YGNodeStyleGetAspectRatio(YGNodeConstRef node);  // NaN when not set

void YGNodeStyleSetFlexBasis(YGNodeRef node, float value);
void YGNodeStyleSetFlexBasisPercent(YGNodeRef node, float value);
void YGNodeStyleSetFlexBasisAuto(YGNodeRef node);
YGValue YGNodeStyleGetFlexBasis(YGNodeConstRef node);

void YGNodeStyleSetWidth(YGNodeRef node, float value);
void YGNodeStyleSetWidthPercent(YGNodeRef node, float value);
void YGNodeStyleSetWidthAuto(YGNodeRef node);
YGValue YGNodeStyleGetWidth(YGNodeConstRef node);
void YGNodeStyleSetHeight(YGNodeRef node, float value);
void YGNodeStyleSetHeightPercent(YGNodeRef node, float value);
void YGNodeStyleSetHeightAuto(YGNodeRef node);
YGValue YGNodeStyleGetHeight(YGNodeConstRef node);
void YGNodeStyleSetMinWidth(YGNodeRef node, float value);
void YGNodeStyleSetMinWidthPercent(YGNodeRef node, float value);
YGValue YGNodeStyleGetMinWidth(YGNodeConstRef node);
void YGNodeStyleSetMinHeight(YGNodeRef node, float value);
void YGNodeStyleSetMinHeightPercent(YGNodeRef node, float value);
YGValue YGNodeStyleGetMinHeight(YGNodeConstRef node);
void YGNodeStyleSetMaxWidth(YGNodeRef node, float value);
void YGNodeStyleSetMaxWidthPercent(YGNodeRef node, float value);
YGValue YGNodeStyleGetMaxWidth(YGNodeConstRef node);
void YGNodeStyleSetMaxHeight(YGNodeRef node, float value);
void YGNodeStyleSetMaxHeightPercent(YGNodeRef node, float value);
YGValue YGNodeStyleGetMaxHeight(YGNodeConstRef node);

void YGNodeStyleSetMargin(YGNodeRef node, YGEdge edge, float value);
void YGNodeStyleSetMarginPercent(YGNodeRef node, YGEdge edge, float value);
void YGNodeStyleSetMarginAuto(YGNodeRef node, YGEdge edge);
YGValue YGNodeStyleGetMargin(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetPadding(YGNodeRef node, YGEdge edge, float value);
void YGNodeStyleSetPaddingPercent(YGNodeRef node, YGEdge edge, float value);
YGValue YGNodeStyleGetPadding(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetPosition(YGNodeRef node, YGEdge edge, float value);
void YGNodeStyleSetPositionPercent(YGNodeRef node, YGEdge edge, float value);
YGValue YGNodeStyleGetPosition(YGNodeConstRef node, YGEdge edge);
void YGNodeStyleSetBorder(YGNodeRef node, YGEdge edge, float value);
float YGNodeStyleGetBorder(YGNodeConstRef node, YGEdge edge);  // NaN when not set
void YGNodeStyleSetGap(YGNodeRef node, YGGutter gutter, float value);
float YGNodeStyleGetGap(YGNodeConstRef node, YGGutter gutter);  // NaN when not set
