// The flex-box layout library: trees whose boxes are worked out by hand from
// the flex-box rules, one small tree per feature.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/yoga/Yoga.h"

namespace {

// An expected rectangle; left and top are measured from the parent's box, not from the root.
struct Box {
    float left, top, width, height;
};

// Owns the nodes of one test tree.
class Tree {
public:
    Tree() : config_(YGConfigNew()) {}
    ~Tree() {
        // Nodes are freed in creation order, so a parent goes before its children. That works
        // because freeing a node leaves its children parentless rather than freeing them. The
        // config goes last, since the nodes were made with it.
        for (YGNodeRef n : nodes_) YGNodeFree(n);
        YGConfigFree(config_);
    }
    // Makes a node, styles it, then appends it to the parent; a null parent makes a root. The
    // style runs before the insertion and before the node can have children, which matters for a
    // measure function, as a node with children refuses one.
    YGNodeRef Node(YGNodeRef parent, const std::function<void(YGNodeRef)>& style = nullptr) {
        YGNodeRef n = YGNodeNewWithConfig(config_);
        nodes_.push_back(n);
        if (style) style(n);
        if (parent != nullptr) {
            EXPECT_TRUE(YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent)));
        }
        return n;
    }
    // The caller's style runs after the size and direction are set, so it can override them.
    // Capturing by reference is fine here because Node calls the function before it returns.
    YGNodeRef Root(float w, float h, YGFlexDirection fd, const std::function<void(YGNodeRef)>& style = nullptr) {
        return Node(nullptr, [&](YGNodeRef n) {
            YGNodeStyleSetWidth(n, w);
            YGNodeStyleSetHeight(n, h);
            YGNodeStyleSetFlexDirection(n, fd);
            if (style) style(n);
        });
    }
    YGConfigRef config() { return config_; }

private:
    YGConfigRef config_;
    std::vector<YGNodeRef> nodes_;
};

// NAN for a width or height leaves that size unset, so it stays auto and can be stretched,
// measured or derived. Passing a number fixes it.
YGNodeRef Sized(Tree& t, YGNodeRef parent, float w, float h, const std::function<void(YGNodeRef)>& more = nullptr) {
    return t.Node(parent, [&](YGNodeRef n) {
        if (!std::isnan(w)) YGNodeStyleSetWidth(n, w);
        if (!std::isnan(h)) YGNodeStyleSetHeight(n, h);
        if (more) more(n);
    });
}

// The four checks are non-fatal, so one wrong side does not hide the others; the label tells which
// box failed.
void ExpectBox(YGNodeRef n, Box b, const char* what) {
    EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(n), b.left) << what;
    EXPECT_FLOAT_EQ(YGNodeLayoutGetTop(n), b.top) << what;
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(n), b.width) << what;
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(n), b.height) << what;
}

// Undefined owner sizes leave the root to its own style, or to its content where it has none. The
// direction is fixed to left to right, so right-to-left cases call YGNodeCalculateLayout
// themselves.
void Layout(YGNodeRef root) { YGNodeCalculateLayout(root, NAN, NAN, YGDirectionLTR); }

}  // namespace

// The trailing values are distances from the parent's far edge. In the reversed row, a ends at 80
// + 20 = 100 and trails by 0, while b ends at 50 + 30 = 80 and trails by 20.
TEST(YogaLayout, DirectionsPlaceChildrenAlongTheMainAxis) {
    struct Case {
        YGFlexDirection fd;
        Box a, b;
        float aTrail, bTrail;  // right (row) or bottom (column)
    } cases[] = {
        {YGFlexDirectionRow, {0, 0, 20, 50}, {20, 0, 30, 50}, 0, 0},
        {YGFlexDirectionRowReverse, {80, 0, 20, 50}, {50, 0, 30, 50}, 0, 20},
        {YGFlexDirectionColumn, {0, 0, 100, 20}, {0, 20, 100, 30}, 0, 0},
        {YGFlexDirectionColumnReverse, {0, 30, 100, 20}, {0, 0, 100, 30}, 0, 20},
    };
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(100, 50, c.fd);
        const bool row = c.fd == YGFlexDirectionRow || c.fd == YGFlexDirectionRowReverse;
        // Only the main-axis size is given. The cross size stays auto, so the default stretch
        // fills it: 50 high in a row, 100 wide in a column.
        YGNodeRef a = Sized(t, root, row ? 20 : NAN, row ? NAN : 20);
        YGNodeRef b = Sized(t, root, row ? 30 : NAN, row ? NAN : 30);
        Layout(root);
        ExpectBox(a, c.a, "a");
        ExpectBox(b, c.b, "b");
        EXPECT_FLOAT_EQ(row ? YGNodeLayoutGetRight(a) : YGNodeLayoutGetBottom(a), c.aTrail) << int(c.fd);
        EXPECT_FLOAT_EQ(row ? YGNodeLayoutGetRight(b) : YGNodeLayoutGetBottom(b), c.bTrail) << int(c.fd);
        // On the cross axis a stretched child reaches the far edge, so nothing is left there in
        // any of the four directions.
        EXPECT_FLOAT_EQ(row ? YGNodeLayoutGetBottom(b) : YGNodeLayoutGetRight(b), 0.0f);
    }
}

// Two 20-wide children leave 60 of 100 free. Space-around gives 30 per child, half of it on either
// side: a at 15, b at 15 + 20 + 30 = 65. Space-evenly makes three gaps of 20: a at 20, b at 60.
TEST(YogaLayout, JustifyContentSpreadsTheFreeSpace) {
    struct Case {
        YGJustify justify;
        float a, b;
    } cases[] = {
        {YGJustifyFlexStart, 0, 20},     {YGJustifyCenter, 30, 50},       {YGJustifyFlexEnd, 60, 80},
        {YGJustifySpaceBetween, 0, 80},  {YGJustifySpaceAround, 15, 65}, {YGJustifySpaceEvenly, 20, 60},
    };
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(100, 10, YGFlexDirectionRow, [&](YGNodeRef n) { YGNodeStyleSetJustifyContent(n, c.justify); });
        YGNodeRef a = Sized(t, root, 20, 10), b = Sized(t, root, 20, 10);
        Layout(root);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(a), c.a) << int(c.justify);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(b), c.b) << int(c.justify);
    }
}

// A child 10 high in a 50-high row has 40 to spare: centre puts it at 20, flex-end at 40, and
// stretch makes it 50 high. The last two cases show that align-self, when not auto, wins over the
// container's align-items.
TEST(YogaLayout, AlignItemsAndAlignSelfAcross) {
    struct Case {
        YGAlign items, self;
        float top, height;
    } cases[] = {
        {YGAlignFlexStart, YGAlignAuto, 0, 10}, {YGAlignCenter, YGAlignAuto, 20, 10},
        {YGAlignFlexEnd, YGAlignAuto, 40, 10},  {YGAlignStretch, YGAlignAuto, 0, 50},
        {YGAlignStretch, YGAlignFlexEnd, 40, 10}, {YGAlignFlexStart, YGAlignStretch, 0, 50},
    };
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(100, 50, YGFlexDirectionRow, [&](YGNodeRef n) { YGNodeStyleSetAlignItems(n, c.items); });
        // A measured child: 10 high unless stretched.
        YGNodeRef a = Sized(t, root, 20, NAN, [&](YGNodeRef n) {
            YGNodeStyleSetAlignSelf(n, c.self);
            // The height comes from a measure function and not from the style, because a styled
            // height would keep stretch from applying. It hands back the width it was offered and
            // is 10 high.
            YGNodeSetMeasureFunc(n, [](YGNodeConstRef, float w, YGMeasureMode, float, YGMeasureMode) {
                return YGSize{w, 10};
            });
        });
        Layout(root);
        ExpectBox(a, {0, c.top, 20, c.height}, "child");
    }
}

// Flexible lengths are settled in rounds: an item that hits its minimum or maximum is frozen
// there, and the space is shared again among the rest. Sharing once and clamping afterwards would
// leave the line under- or overfilled.
TEST(YogaLayout, GrowAndShrinkReResolveWhenABoundIsHit) {
    {
        // Equal growth would give 50 each; the maximum of a freezes it at 20
        // and b takes the rest.
        Tree t;
        YGNodeRef root = t.Root(100, 10, YGFlexDirectionRow);
        YGNodeRef a = t.Node(root, [](YGNodeRef n) {
            YGNodeStyleSetFlexGrow(n, 1);
            YGNodeStyleSetMaxWidth(n, 20);
        });
        YGNodeRef b = t.Node(root, [](YGNodeRef n) { YGNodeStyleSetFlexGrow(n, 1); });
        Layout(root);
        ExpectBox(a, {0, 0, 20, 10}, "a");
        ExpectBox(b, {20, 0, 80, 10}, "b");
    }
    {
        // 160 into 100, shrinking by size would give 50 each; b's minimum 70
        // holds and a gives up the rest.
        Tree t;
        YGNodeRef root = t.Root(100, 10, YGFlexDirectionRow);
        YGNodeRef a = Sized(t, root, 80, 10, [](YGNodeRef n) { YGNodeStyleSetFlexShrink(n, 1); });
        YGNodeRef b = Sized(t, root, 80, 10, [](YGNodeRef n) {
            YGNodeStyleSetFlexShrink(n, 1);
            YGNodeStyleSetMinWidth(n, 70);
        });
        Layout(root);
        // The excess is 160 - 100 = 60. b can give up only 80 - 70 = 10, so a gives up the other
        // 50 and ends at 80 - 50 = 30.
        EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(a), 30);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(b), 70);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(b), 30);
        // After the second round the widths add up to 30 + 70 = 100, exactly the line, so no
        // overflow is reported.
        EXPECT_FALSE(YGNodeLayoutGetHadOverflow(root));
    }
    {
        // flex 1 means grow 1 from a zero basis; shrink defaults to 0.
        Tree t;
        YGNodeRef root = t.Root(90, 10, YGFlexDirectionRow);
        // The styled width of 60 does not count, as the zero basis replaces it. The full 90 is
        // shared 1 to 2, giving 30 and 60; starting from 60 would have given a 70.
        YGNodeRef a = Sized(t, root, 60, 10, [](YGNodeRef n) { YGNodeStyleSetFlex(n, 1); });
        YGNodeRef b = t.Node(root, [](YGNodeRef n) { YGNodeStyleSetFlex(n, 2); });
        Layout(root);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(a), 30);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(b), 60);
    }
}

// Percentages resolve against the parent's size on the same axis: 50 % of 200 is 100 wide and 25 %
// of 100 is 25 high. The percent height also counts as a set size, so the default stretch leaves
// it alone.
TEST(YogaLayout, PercentSizesAndAutoMargins) {
    Tree t;
    YGNodeRef root = t.Root(200, 100, YGFlexDirectionRow);
    YGNodeRef a = t.Node(root, [](YGNodeRef n) {
        YGNodeStyleSetWidthPercent(n, 50);
        YGNodeStyleSetHeightPercent(n, 25);
    });
    Layout(root);
    ExpectBox(a, {0, 0, 100, 25}, "percent");

    Tree u;
    YGNodeRef box = u.Root(100, 100, YGFlexDirectionRow);
    // Auto margins share the free space on both axes: (100 - 20) / 2 = 40 on each side. On the
    // cross axis they also win over the default stretch.
    YGNodeRef c = Sized(u, box, 20, 20, [](YGNodeRef n) { YGNodeStyleSetMarginAuto(n, YGEdgeAll); });
    Layout(box);
    ExpectBox(c, {40, 40, 20, 20}, "auto margins centre");
    // The layout reports the resolved margin as a number, although the style only says auto.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetMargin(c, YGEdgeLeft), 40);

    // A left auto margin pushes to the end.
    Tree v;
    YGNodeRef bar = v.Root(100, 10, YGFlexDirectionRow);
    // One auto margin takes the whole free space: 100 - 20 = 80.
    YGNodeRef d = Sized(v, bar, 20, 10, [](YGNodeRef n) { YGNodeStyleSetMarginAuto(n, YGEdgeLeft); });
    Layout(bar);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(d), 80);
}

// Under LTR, start is the left edge, so left is 3 and right, with no value of its own, falls to
// horizontal's 7. Under RTL start is the right edge, so right is 3, and left, with no end set,
// takes its own 9.
TEST(YogaLayout, EdgePrecedenceAndDirection) {
    // padding: all 5, horizontal 7, left 9, start 3. Left takes start (or
    // end under RTL) over left over horizontal over all; top falls to all.
    struct Case {
        YGDirection dir;
        float left, right, top;
    } cases[] = {{YGDirectionLTR, 3, 7, 5}, {YGDirectionRTL, 9, 3, 5}};
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow, [](YGNodeRef n) {
            YGNodeStyleSetPadding(n, YGEdgeAll, 5);
            YGNodeStyleSetPadding(n, YGEdgeHorizontal, 7);
            YGNodeStyleSetPadding(n, YGEdgeLeft, 9);
            YGNodeStyleSetPadding(n, YGEdgeStart, 3);
            YGNodeStyleSetBorder(n, YGEdgeAll, 1);
        });
        YGNodeRef a = Sized(t, root, 10, 10);
        // Called directly because Layout always lays out left to right.
        YGNodeCalculateLayout(root, NAN, NAN, c.dir);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetPadding(root, YGEdgeLeft), c.left);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetPadding(root, YGEdgeRight), c.right);
        EXPECT_FLOAT_EQ(YGNodeLayoutGetPadding(root, YGEdgeTop), c.top);
        // Start is a logical edge also when read back: it gives the left padding under LTR and the
        // right one under RTL.
        EXPECT_FLOAT_EQ(YGNodeLayoutGetPadding(root, YGEdgeStart), c.dir == YGDirectionLTR ? c.left : c.right);
        // The child has no direction of its own and takes over the one the root was laid out with.
        EXPECT_EQ(YGNodeLayoutGetDirection(a), c.dir);
        // A row runs from the start side: right to left under RTL.
        const float left = c.dir == YGDirectionLTR ? 1 + c.left : 100 - 1 - c.right - 10;
        // Border and padding add up. Under LTR the child starts at 1 + 3 = 4, under RTL at 100 - 1
        // - 3 - 10 = 86, and its top is 1 + 5 = 6 in both.
        ExpectBox(a, {left, 1 + c.top, 10, 10}, c.dir == YGDirectionLTR ? "ltr" : "rtl");
    }
}

// A hidden child must not count as an item for the gap either. If its width or its gap still
// counted, b would start at 20, 5 or 25 instead of 0.
TEST(YogaLayout, DisplayNoneTakesNoSpace) {
    Tree t;
    YGNodeRef root = t.Root(100, 10, YGFlexDirectionRow, [](YGNodeRef n) { YGNodeStyleSetGap(n, YGGutterAll, 5); });
    YGNodeRef a = Sized(t, root, 20, 10, [](YGNodeRef n) { YGNodeStyleSetDisplay(n, YGDisplayNone); });
    YGNodeRef inner = Sized(t, a, 5, 5);
    YGNodeRef b = Sized(t, root, 30, 10);
    Layout(root);
    ExpectBox(a, {0, 0, 0, 0}, "hidden");
    // Hiding reaches down the tree: the inner node gets an empty box in spite of its own 5 x 5
    // style.
    ExpectBox(inner, {0, 0, 0, 0}, "inside hidden");
    ExpectBox(b, {0, 0, 30, 10}, "after hidden");
}

TEST(YogaLayout, AbsoluteChildren) {
    struct Case {
        std::function<void(YGNodeRef)> style;
        Box box;
    } cases[] = {
        {[](YGNodeRef n) {
             // Left and top insets are taken from the container's edges as they stand, so
             // justify-content and align-items have no say here.
             YGNodeStyleSetPosition(n, YGEdgeLeft, 10);
             YGNodeStyleSetPosition(n, YGEdgeTop, 20);
             YGNodeStyleSetWidth(n, 30);
             YGNodeStyleSetHeight(n, 30);
         },
         {10, 20, 30, 30}},
        {[](YGNodeRef n) {
             // Far-side insets count back from the far edges: left is 100 - 10 - 30 = 60. The
             // bottom inset is 10 % of the height of 100, again 10, so top is 60 as well.
             YGNodeStyleSetPosition(n, YGEdgeRight, 10);
             YGNodeStyleSetPositionPercent(n, YGEdgeBottom, 10);
             YGNodeStyleSetWidth(n, 30);
             YGNodeStyleSetHeight(n, 30);
         },
         {60, 60, 30, 30}},
        {[](YGNodeRef n) {
             // Two opposite insets with no width define the width: 100 - 10 - 20 = 70. Neither top
             // nor bottom is set, so align-items flex-end places the child at 100 - 5 = 95.
             YGNodeStyleSetPosition(n, YGEdgeLeft, 10);
             YGNodeStyleSetPosition(n, YGEdgeRight, 20);
             YGNodeStyleSetHeight(n, 5);
         },
         {10, 95, 70, 5}},
        // No inset: the container's justify-content (centre) and
        // align-items (flex-end) place it.
        {[](YGNodeRef n) {
             // Centred along the row at (100 - 30) / 2 = 35 and put at the end across it at 100 -
             // 30 = 70.
             YGNodeStyleSetWidth(n, 30);
             YGNodeStyleSetHeight(n, 30);
         },
         {35, 70, 30, 30}},
    };
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow, [](YGNodeRef n) {
            YGNodeStyleSetJustifyContent(n, YGJustifyCenter);
            YGNodeStyleSetAlignItems(n, YGAlignFlexEnd);
        });
        // As the only child in the flow it is centred at (100 - 40) / 2 = 30 and sits at 100 - 40
        // = 60, whatever the absolute child does.
        YGNodeRef flow = Sized(t, root, 40, 40);
        YGNodeRef abs = t.Node(root, [&](YGNodeRef n) {
            YGNodeStyleSetPositionType(n, YGPositionTypeAbsolute);
            c.style(n);
        });
        Layout(root);
        ExpectBox(abs, c.box, "absolute");
        // The absolute child takes no room from the flow.
        ExpectBox(flow, {30, 60, 40, 40}, "flow");
    }
}

// A relative inset shifts the box after layout without moving its neighbours: left 5 goes right by
// 5, and bottom 3 goes up by 3, hence the top of -3. The slot at 0 to 10 stays taken.
TEST(YogaLayout, RelativeAndStaticInsets) {
    Tree t;
    YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow);
    YGNodeRef rel = Sized(t, root, 10, 10, [](YGNodeRef n) {
        YGNodeStyleSetPosition(n, YGEdgeLeft, 5);
        YGNodeStyleSetPosition(n, YGEdgeBottom, 3);
    });
    YGNodeRef stat = Sized(t, root, 10, 10, [](YGNodeRef n) {
        YGNodeStyleSetPositionType(n, YGPositionTypeStatic);
        YGNodeStyleSetPosition(n, YGEdgeLeft, 5);
    });
    Layout(root);
    ExpectBox(rel, {5, -3, 10, 10}, "relative");
    // Starts at 10, right after the first child's unshifted slot; its own left inset of 5 would
    // have made it 15.
    ExpectBox(stat, {10, 0, 10, 10}, "static ignores insets");
}

TEST(YogaLayout, WrapWithAlignContentAndGaps) {
    // Three 40 x 20 items in 100 x 100: two lines (40 + 40, then 40).
    struct Case {
        YGWrap wrap;
        YGAlign content;
        float rowGap;
        float line1, line2;  // tops of the lines
    } cases[] = {
        {YGWrapWrap, YGAlignFlexStart, 0, 0, 20},
        {YGWrapWrap, YGAlignSpaceEvenly, 0, 20, 60},
        {YGWrapWrap, YGAlignCenter, 10, 25, 55},
        {YGWrapWrap, YGAlignStretch, 0, 0, 50},
        {YGWrapWrapReverse, YGAlignFlexStart, 0, 80, 60},
    };
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow, [&](YGNodeRef n) {
            YGNodeStyleSetFlexWrap(n, c.wrap);
            YGNodeStyleSetAlignContent(n, c.content);
            YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
            YGNodeStyleSetGap(n, YGGutterRow, c.rowGap);
        });
        // The third child is d because c already names the case, though its failure label below
        // reads "c".
        YGNodeRef a = Sized(t, root, 40, 20), b = Sized(t, root, 40, 20), d = Sized(t, root, 40, 20);
        Layout(root);
        ExpectBox(a, {0, c.line1, 40, 20}, "a");
        ExpectBox(b, {40, c.line1, 40, 20}, "b");
        ExpectBox(d, {0, c.line2, 40, 20}, "c");
    }
    // A column gap of 10 between 40-wide items leaves only two per line of
    // 100 (40 + 10 + 40 + 10 + 40 > 100); the column gutter beats "all".
    Tree t;
    YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow, [](YGNodeRef n) {
        YGNodeStyleSetFlexWrap(n, YGWrapWrap);
        YGNodeStyleSetGap(n, YGGutterAll, 3);
        YGNodeStyleSetGap(n, YGGutterColumn, 10);
    });
    YGNodeRef a = Sized(t, root, 40, 20), b = Sized(t, root, 40, 20), d = Sized(t, root, 40, 20);
    Layout(root);
    // 40 for the first item plus the column gap of 10; with the gap of 3 from "all" it would be
    // 43.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(b), 50);
    // The row gutter has no value of its own and falls back to the 3 from "all": a 20-high line
    // plus 3 puts the second line at 23.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetTop(d), 23);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetLeft(a), 0);
}

// The ratio is width over height, so 40 wide gives 40 / 2 = 20 high, and 10 high gives 10 * 2 = 20
// wide. Align-items is flex-start so that stretch does not supply the missing height.
TEST(YogaLayout, AspectRatio) {
    Tree t;
    YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow, [](YGNodeRef n) { YGNodeStyleSetAlignItems(n, YGAlignFlexStart); });
    YGNodeRef a = Sized(t, root, 40, NAN, [](YGNodeRef n) { YGNodeStyleSetAspectRatio(n, 2); });
    YGNodeRef b = Sized(t, root, NAN, 10, [](YGNodeRef n) { YGNodeStyleSetAspectRatio(n, 2); });
    Layout(root);
    ExpectBox(a, {0, 0, 40, 20}, "width given");
    ExpectBox(b, {40, 0, 20, 10}, "height given");
}

namespace {

// One call of a measure function: each size comes with the mode that tells how to read it. With
// the undefined mode the size carries no limit and is NAN.
struct MeasureCall {
    float w;
    YGMeasureMode wm;
    float h;
    YGMeasureMode hm;
};
// Global because a measure function is a plain function pointer and cannot capture a test's
// locals. The entries pile up over layouts, so a test clears the list before the layout it wants
// to look at.
std::vector<MeasureCall> g_calls;

// Answers with the size the text would like and does not force an exact width on itself: offered
// exactly 100, it still returns 30. The layout keeps the exact size, so that box ends up 100 wide.
YGSize RecordingMeasure(YGNodeConstRef, float w, YGMeasureMode wm, float h, YGMeasureMode hm) {
    g_calls.push_back({w, wm, h, hm});
    // Text-like: 30 x 10 on one line, wrapping to two lines when narrower.
    if (wm != YGMeasureModeUndefined && w < 30) return {w, 20};
    return {30, 10};
}

}  // namespace

// The calls are listed in the order the layout makes them. In the last case the 30-wide text meets
// a limit of 20, so the measure function returns 20 x 20, and that height comes back as the exact
// height of the second call.
TEST(YogaLayout, MeasuredLeafSeesEachMode) {
    struct Case {
        const char* what;
        YGFlexDirection fd;
        YGAlign align;
        float width;  // the root's
        std::vector<MeasureCall> calls;
        Box box;
    } cases[] = {
        // Row: the width is measured unbounded, then the height at that
        // width with the line's height as the bound.
        {"row", YGFlexDirectionRow, YGAlignFlexStart, 100,
         {{NAN, YGMeasureModeUndefined, NAN, YGMeasureModeUndefined}, {30, YGMeasureModeExactly, 50, YGMeasureModeAtMost}},
         {0, 0, 30, 10}},
        // Column and stretch: the width is exact.
        {"column stretch", YGFlexDirectionColumn, YGAlignStretch, 100,
         {{100, YGMeasureModeExactly, NAN, YGMeasureModeUndefined}},
         {0, 0, 100, 10}},
        // Column without stretch: at most the width; 20 wide wraps.
        {"column at most", YGFlexDirectionColumn, YGAlignFlexStart, 20,
         {{20, YGMeasureModeAtMost, NAN, YGMeasureModeUndefined}, {20, YGMeasureModeAtMost, 20, YGMeasureModeExactly}},
         {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        Tree t;
        YGNodeRef root = t.Root(c.width, 50, c.fd, [&](YGNodeRef n) { YGNodeStyleSetAlignItems(n, c.align); });
        YGNodeRef leaf = t.Node(root, [](YGNodeRef n) { EXPECT_TRUE(YGNodeSetMeasureFunc(n, RecordingMeasure)); });
        // Cleared after the tree is built and before the layout, so the list holds this case's
        // calls alone.
        g_calls.clear();
        Layout(root);
        ExpectBox(leaf, c.box, c.what);
        ASSERT_GE(g_calls.size(), 1u) << c.what;
        // Compares the calls that both lists have. Beyond the first, the number of calls is not
        // fixed, since how often a leaf is measured depends on what the layout can reuse.
        const size_t n = std::min(g_calls.size(), c.calls.size());
        for (size_t k = 0; k < n; ++k) {
            const MeasureCall& got = g_calls[k];
            const MeasureCall& want = c.calls[k];
            EXPECT_EQ(got.wm, want.wm) << c.what << " call " << k;
            EXPECT_EQ(got.hm, want.hm) << c.what << " call " << k;
            // An unbounded width arrives as NAN, which equals nothing, itself included, so it
            // needs isnan and not a comparison. For the heights it is the mode that is compared.
            if (want.wm != YGMeasureModeUndefined) {
                EXPECT_FLOAT_EQ(got.w, want.w) << c.what << " call " << k;
            } else {
                EXPECT_TRUE(std::isnan(got.w)) << c.what;
            }
        }
    }
    g_calls.clear();
}

TEST(YogaLayout, MeasuredLeafWithPaddingGetsItsContentBox) {
    Tree t;
    YGNodeRef root = t.Root(100, 50, YGFlexDirectionColumn);
    YGNodeRef leaf = t.Node(root, [](YGNodeRef n) {
        YGNodeSetMeasureFunc(n, RecordingMeasure);
        YGNodeStyleSetPadding(n, YGEdgeAll, 4);
    });
    g_calls.clear();
    Layout(root);
    ASSERT_FALSE(g_calls.empty());
    // The measure function is offered the content width, with the padding already taken off: 100 -
    // 4 - 4 = 92.
    EXPECT_FLOAT_EQ(g_calls[0].w, 92);
    // 92 is wide enough for one line of 10, and the padding is added back: 10 + 4 + 4 = 18.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(leaf), 18);
    g_calls.clear();
}

// Shrink defaults to 0, so the two children keep their width: 2 * 40 = 80 fits into 100, 2 * 80 =
// 160 does not. The limit is therefore w > 50.
TEST(YogaLayout, HadOverflowWhenTheLineDoesNotFit) {
    for (float w : {40.0f, 80.0f}) {
        Tree t;
        YGNodeRef root = t.Root(100, 10, YGFlexDirectionRow);
        // Inner fills the root exactly, so the root's own line never overflows, and its flag can
        // only have come up from inner.
        YGNodeRef inner = Sized(t, root, 100, 10, [](YGNodeRef n) { YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow); });
        Sized(t, inner, w, 10);
        Sized(t, inner, w, 10);
        Layout(root);
        EXPECT_EQ(YGNodeLayoutGetHadOverflow(inner), w > 50) << w;
        EXPECT_EQ(YGNodeLayoutGetHadOverflow(root), w > 50) << "propagates, " << w;
    }
}

// The edges are rounded and the widths are the differences between them, so neighbours neither gap
// nor overlap. At scale 1 the edges 33.33 and 66.67 become 33 and 67, giving 33, 34, 33. Scale 2
// rounds to halves: 33.5 and 66.5. Scale 0 turns rounding off.
TEST(YogaLayout, RoundingToThePixelGrid) {
    struct Case {
        float scale;
        float lefts[3], widths[3];
    } cases[] = {
        {1, {0, 33, 67}, {33, 34, 33}},
        {2, {0, 33.5f, 66.5f}, {33.5f, 33, 33.5f}},
        {0, {0, 100.0f / 3, 200.0f / 3}, {100.0f / 3, 100.0f / 3, 100.0f / 3}},
    };
    for (const Case& c : cases) {
        Tree t;
        YGConfigSetPointScaleFactor(t.config(), c.scale);
        EXPECT_FLOAT_EQ(YGConfigGetPointScaleFactor(t.config()), c.scale);
        YGNodeRef root = t.Root(100, 10, YGFlexDirectionRow);
        YGNodeRef kids[3];
        for (auto& k : kids) k = t.Node(root, [](YGNodeRef n) { YGNodeStyleSetFlexGrow(n, 1); });
        Layout(root);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(YGNodeLayoutGetLeft(kids[k]), c.lefts[k], 1e-4) << c.scale << " " << k;
            EXPECT_NEAR(YGNodeLayoutGetWidth(kids[k]), c.widths[k], 1e-4) << c.scale << " " << k;
        }
    }
    Tree t;
    YGConfigSetPointScaleFactor(t.config(), -1);
    // A negative scale is stored as 0, which means no rounding.
    EXPECT_FLOAT_EQ(YGConfigGetPointScaleFactor(t.config()), 0);
}

TEST(YogaLayout, OwnerSizeAndNestedContentSizes) {
    // The root takes the owner's size less its margins; an auto-sized
    // column inside a row wraps its children, with its padding.
    Tree t;
    YGNodeRef root = t.Node(nullptr, [](YGNodeRef n) {
        YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
        YGNodeStyleSetMargin(n, YGEdgeAll, 10);
        YGNodeStyleSetAlignItems(n, YGAlignFlexStart);
    });
    YGNodeRef col = t.Node(root, [](YGNodeRef n) { YGNodeStyleSetPadding(n, YGEdgeAll, 2); });
    Sized(t, col, 30, 10);
    Sized(t, col, 20, 15);
    // The root fills the owner less its margins: 200 - 20 = 180 by 100 - 20 = 80. The column is as
    // wide as its widest child plus padding, 30 + 4 = 34, and as high as their sum, 10 + 15 + 4 =
    // 29.
    YGNodeCalculateLayout(root, 200, 100, YGDirectionLTR);
    ExpectBox(root, {10, 10, 180, 80}, "root");
    ExpectBox(col, {0, 0, 34, 29}, "content-sized column");
    // Undefined owner and no style size: the root wraps its content.
    YGNodeCalculateLayout(root, NAN, NAN, YGDirectionLTR);
    // The same tree laid out again under other constraints must not reuse the 180 x 80 of the
    // first pass. The margin still shows in left and top.
    ExpectBox(root, {10, 10, 34, 29}, "content-sized root");
}

// Uses bare nodes and not Tree, because the test frees c itself halfway and Tree would free it a
// second time. Refused calls return false and leave the tree as it was, which the later steps
// build on.
TEST(YogaTree, ChildrenParentsAndMeasureRules) {
    YGConfigRef config = YGConfigNew();
    YGNodeRef a = YGNodeNewWithConfig(config), b = YGNodeNewWithConfig(config), c = YGNodeNewWithConfig(config);
    EXPECT_TRUE(YGNodeInsertChild(a, b, 0));
    EXPECT_FALSE(YGNodeInsertChild(c, b, 0)) << "b has a parent";
    EXPECT_FALSE(YGNodeInsertChild(b, a, 0)) << "a cycle";
    EXPECT_FALSE(YGNodeSetMeasureFunc(a, RecordingMeasure)) << "a has children";
    EXPECT_TRUE(YGNodeSetMeasureFunc(c, RecordingMeasure));
    // The child fetched here is b, which still belongs to a; c also has a measure function by now,
    // and a node that measures itself takes no children.
    EXPECT_FALSE(YGNodeInsertChild(c, YGNodeGetChild(a, 0), 0));
    YGNodeRef d = YGNodeNewWithConfig(config);
    EXPECT_FALSE(YGNodeInsertChild(c, d, 0)) << "c measures itself";
    // A null function takes the measuring away, and from then on c may have children.
    EXPECT_TRUE(YGNodeSetMeasureFunc(c, nullptr));
    // An index past the end is accepted: c has no children yet, and d still becomes one.
    EXPECT_TRUE(YGNodeInsertChild(c, d, 5));
    // Inserting at 0 moves b from index 0 to 1, and reading past the last child gives null.
    EXPECT_TRUE(YGNodeInsertChild(a, c, 0));
    EXPECT_EQ(YGNodeGetChild(a, 0), c);
    EXPECT_EQ(YGNodeGetChild(a, 1), b);
    EXPECT_EQ(YGNodeGetChild(a, 2), nullptr);
    YGNodeRemoveChild(b, c);  // not b's child: nothing happens
    EXPECT_EQ(YGNodeGetParent(c), a);
    YGNodeRemoveChild(a, b);
    EXPECT_EQ(YGNodeGetParent(b), nullptr);
    EXPECT_EQ(YGNodeGetChildCount(a), 1u);
    // Freeing c detaches it and leaves d parentless.
    YGNodeFree(c);
    EXPECT_EQ(YGNodeGetChildCount(a), 0u);
    EXPECT_EQ(YGNodeGetParent(d), nullptr);
    // b and d can be inserted again because they were detached first; a node that still has a
    // parent would be refused.
    EXPECT_TRUE(YGNodeInsertChild(a, b, 0));
    EXPECT_TRUE(YGNodeInsertChild(a, d, 0));
    YGNodeRemoveAllChildren(a);
    EXPECT_EQ(YGNodeGetParent(b), nullptr);
    EXPECT_EQ(YGNodeGetChildCount(a), 0u);
    int ctx = 0;
    YGNodeSetContext(a, &ctx);
    EXPECT_EQ(YGNodeGetContext(a), &ctx);
    // Never laid out: the width is undefined.
    EXPECT_TRUE(std::isnan(YGNodeLayoutGetWidth(a)));
    // c is missing from the list as it is already freed. The config goes after the nodes made with
    // it.
    for (YGNodeRef n : {a, b, d}) YGNodeFree(n);
    YGConfigFree(config);
}

// A null config is accepted and gives the same defaults. Sizes start as auto, while limits,
// margins, borders and gaps start as undefined, so that a layout can tell "not set" from 0.
TEST(YogaStyle, DefaultsAndValueForms) {
    YGNodeRef n = YGNodeNewWithConfig(nullptr);
    EXPECT_EQ(YGNodeStyleGetFlexDirection(n), YGFlexDirectionColumn);
    EXPECT_EQ(YGNodeStyleGetAlignItems(n), YGAlignStretch);
    EXPECT_EQ(YGNodeStyleGetAlignContent(n), YGAlignFlexStart);
    EXPECT_EQ(YGNodeStyleGetAlignSelf(n), YGAlignAuto);
    EXPECT_EQ(YGNodeStyleGetPositionType(n), YGPositionTypeRelative);
    EXPECT_EQ(YGNodeStyleGetDisplay(n), YGDisplayFlex);
    EXPECT_FLOAT_EQ(YGNodeStyleGetFlexShrink(n), 0);
    EXPECT_FLOAT_EQ(YGNodeStyleGetFlexGrow(n), 0);
    EXPECT_TRUE(std::isnan(YGNodeStyleGetFlex(n)));
    EXPECT_TRUE(std::isnan(YGNodeStyleGetAspectRatio(n)));
    EXPECT_TRUE(std::isnan(YGNodeStyleGetBorder(n, YGEdgeTop)));
    EXPECT_TRUE(std::isnan(YGNodeStyleGetGap(n, YGGutterRow)));
    // Undefined and auto values carry NAN, which never compares equal, so an expected NAN is
    // checked with isnan.
    auto check = [](const char* what, YGValue got, YGUnit unit, float value) {
        EXPECT_EQ(got.unit, unit) << what;
        if (std::isnan(value)) {
            EXPECT_TRUE(std::isnan(got.value)) << what;
        } else {
            EXPECT_FLOAT_EQ(got.value, value) << what;
        }
    };
    check("width", YGNodeStyleGetWidth(n), YGUnitAuto, NAN);
    check("basis", YGNodeStyleGetFlexBasis(n), YGUnitAuto, NAN);
    check("min", YGNodeStyleGetMinWidth(n), YGUnitUndefined, NAN);
    check("margin", YGNodeStyleGetMargin(n, YGEdgeLeft), YGUnitUndefined, NAN);
    // 9 lies past YGEdgeAll, the last edge; reading it gives undefined instead of reaching outside
    // the stored edges.
    check("edge 9", YGNodeStyleGetMargin(n, YGEdge(9)), YGUnitUndefined, NAN);
    YGNodeStyleSetWidthPercent(n, 50);
    YGNodeStyleSetHeight(n, 12);
    // Setting NAN is how a limit is removed: the unit becomes undefined.
    YGNodeStyleSetMaxHeight(n, NAN);
    YGNodeStyleSetMarginAuto(n, YGEdgeTop);
    YGNodeStyleSetPaddingPercent(n, YGEdgeVertical, 5);
    YGNodeStyleSetPosition(n, YGEdgeEnd, 3);
    YGNodeStyleSetFlexBasisPercent(n, 20);
    YGNodeStyleSetMargin(n, YGEdge(12), 4);  // ignored
    YGNodeStyleSetBorder(n, YGEdgeAll, 2);
    YGNodeStyleSetGap(n, YGGutterColumn, 6);
    // The getters return the style as it was set, unit included, and not a computed size; no
    // layout has run on this node.
    check("width %", YGNodeStyleGetWidth(n), YGUnitPercent, 50);
    check("height", YGNodeStyleGetHeight(n), YGUnitPoint, 12);
    check("max NaN", YGNodeStyleGetMaxHeight(n), YGUnitUndefined, NAN);
    check("margin auto", YGNodeStyleGetMargin(n, YGEdgeTop), YGUnitAuto, NAN);
    check("padding %", YGNodeStyleGetPadding(n, YGEdgeVertical), YGUnitPercent, 5);
    check("position end", YGNodeStyleGetPosition(n, YGEdgeEnd), YGUnitPoint, 3);
    check("basis %", YGNodeStyleGetFlexBasis(n), YGUnitPercent, 20);
    EXPECT_FLOAT_EQ(YGNodeStyleGetBorder(n, YGEdgeAll), 2);
    EXPECT_FLOAT_EQ(YGNodeStyleGetGap(n, YGGutterColumn), 6);
    YGNodeStyleSetWidthAuto(n);
    // Auto replaces the 50 % set before, and the old number does not linger.
    check("width auto", YGNodeStyleGetWidth(n), YGUnitAuto, NAN);
    YGNodeFree(n);
}

TEST(YogaTree, DirtyFlagsFollowChangesAndClearOnLayout) {
    Tree t;
    YGNodeRef root = t.Root(100, 100, YGFlexDirectionRow);
    YGNodeRef leaf = t.Node(root, [](YGNodeRef n) { YGNodeSetMeasureFunc(n, RecordingMeasure); });
    Layout(root);
    EXPECT_FALSE(YGNodeIsDirty(root));
    EXPECT_FALSE(YGNodeIsDirty(leaf));
    // Marking a leaf also marks its ancestors, up to the root, since their sizes may depend on it.
    // Without that, the next layout from the root could skip the changed leaf.
    YGNodeMarkDirty(leaf);
    EXPECT_TRUE(YGNodeIsDirty(leaf));
    EXPECT_TRUE(YGNodeIsDirty(root));
    // Drops the calls of the first layout, so that what is found below comes from the second one.
    g_calls.clear();
    Layout(root);
    EXPECT_FALSE(g_calls.empty()) << "a dirty measured leaf is measured again";
    EXPECT_FALSE(YGNodeIsDirty(root));
    g_calls.clear();
}

TEST(YogaLayout, DeepChainsAreMeasuredOncePerConstraint) {
    // 60 nested containers round a 10 x 10 leaf, none sized: measuring each
    // level again for every measurement above it would never finish.
    Tree t;
    YGNodeRef root = t.Node(nullptr, [](YGNodeRef n) { YGNodeStyleSetPadding(n, YGEdgeAll, 1); });
    YGNodeRef at = root;
    // The root is the first of the 60 containers, so the loop adds 59. Rows and columns alternate,
    // so the main axis of one level is the cross axis of the next. Just two measurements per
    // level, each repeated below, would come to 2^60 calls.
    for (int k = 1; k < 60; ++k) {
        at = t.Node(at, [k](YGNodeRef n) {
            YGNodeStyleSetPadding(n, YGEdgeAll, 1);
            YGNodeStyleSetFlexDirection(n, k % 2 ? YGFlexDirectionRow : YGFlexDirectionColumn);
            YGNodeStyleSetAlignItems(n, YGAlignCenter);
        });
    }
    YGNodeRef leaf = Sized(t, at, 10, 10);
    Layout(root);
    // Each container adds a padding of 1 on both sides: 10 + 60 * 2 = 130.
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(root), 130);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(root), 130);
    ExpectBox(leaf, {1, 1, 10, 10}, "leaf");
}

// Rows that shrink, with a maximum of 90 % of their owner, round a text
// wider than the room that wraps: each level hands its child constraints of
// its own, so without the performed layouts kept per pass the calls grew
// about 1.5 times a level (3.1 million at 40 levels). Every depth stays
// within a few calls a level, and each level is 90 % of the one above.
static size_t g_wideCalls = 0;
// Models a text of a fixed length, 1000 wide on one line of 10, that gets higher as it gets
// narrower: at 500 it needs 2 lines and is 20 high. Widths below 1 count as 1, which keeps the
// division away from zero and from negative widths.
static YGSize WideText(YGNodeConstRef, float w, YGMeasureMode wm, float, YGMeasureMode) {
    ++g_wideCalls;
    if (wm == YGMeasureModeUndefined || w >= 1000) return {1000, 10};
    const float width = w > 1 ? w : 1;
    return {width, 10 * std::ceil(1000 / width)};
}

TEST(YogaLayout, ShrinkingChainsWithPercentMaximaStayLinear) {
    // At 1.5 times a level, 24 levels would already take over 16000 calls, where the limit below
    // is 16 * 24 = 384. The depths go up so that growth shows as a failure and not as a slow test.
    for (int depth : {8, 24, 40, 64}) {
        Tree t;
        YGNodeRef root = t.Root(500, 500, YGFlexDirectionRow);
        YGNodeRef at = root;
        std::vector<YGNodeRef> levels;
        for (int k = 0; k < depth; ++k) {
            at = t.Node(at, [](YGNodeRef n) {
                YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
                YGNodeStyleSetFlexShrink(n, 1);
                YGNodeStyleSetMaxWidthPercent(n, 90);
            });
            // Kept from the outermost inwards, so index k matches the k-th multiplication by 0.9
            // below.
            levels.push_back(at);
        }
        YGNodeRef leaf = t.Node(at, [](YGNodeRef n) {
            YGNodeSetMeasureFunc(n, WideText);
            YGNodeStyleSetFlexShrink(n, 1);
        });
        // Reset for each depth, because the limit applies to a single layout.
        g_wideCalls = 0;
        YGNodeCalculateLayout(root, 500, 500, YGDirectionLTR);
        EXPECT_LE(g_wideCalls, size_t(16 * depth)) << depth << " levels";
        float expected = 500;
        for (size_t k = 0; k < levels.size(); ++k) {
            // The widths go 450, 405, 364.5 and so on. The tolerance of 1 leaves room for rounding
            // to the pixel grid.
            expected *= 0.9f;
            EXPECT_NEAR(YGNodeLayoutGetWidth(levels[k]), expected, 1.0f) << depth << " levels, level " << k;
        }
        // The text would like 1000, so it shrinks until it fills the innermost level.
        EXPECT_NEAR(YGNodeLayoutGetWidth(leaf), YGNodeLayoutGetWidth(levels.back()), 1.0f) << depth;
    }
}
