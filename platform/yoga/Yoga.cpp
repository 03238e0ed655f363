/*
 * Lays out a tree of boxes by the flex-box rules, behind Yoga's C interface. Setters write a
 * node's style and mark it and its ancestors dirty; YGNodeCalculateLayout then settles the root's
 * size and calls Compute, which recurses through the tree. A container first measures its
 * children, which leaves their layouts untouched, and then performs their layout at their final
 * sizes, writing positions as it goes. At the end RoundTree snaps the finished boxes to the pixel
 * grid, and the getters read them. A global pass counter tells each node's measure cache when its
 * entries are stale, so two layouts must not run at the same time.
 */
#include "platform/yoga/Yoga.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Both hold NaN as their value, so it is the unit that tells an unset property from an automatic
// one.
constexpr YGValue kUndefined{NAN, YGUnitUndefined};
constexpr YGValue kAuto{NAN, YGUnitAuto};

// NaN stands for "not set" or "not known" throughout. Comparisons with it come out false, so sizes
// are tested here before they are compared.
bool Defined(float v) { return !std::isnan(v); }

// NaN and infinity give the undefined value, so passing either to a setter clears the property.
YGValue Point(float v) { return Defined(v) && std::isfinite(v) ? YGValue{v, YGUnitPoint} : kUndefined; }
YGValue Percent(float v) { return Defined(v) && std::isfinite(v) ? YGValue{v, YGUnitPercent} : kUndefined; }

}  // namespace

// The node's records live in a named namespace: the node type is global.
namespace yoga_cpp {

// Enum properties are stored as plain ints, just as the setters received them and without a range
// check; the default branches of the switches and ResolveFlexDirection deal with strange values.
struct Style {
    int direction = YGDirectionInherit;
    int flexDirection = YGFlexDirectionColumn;
    int justify = YGJustifyFlexStart;
    int alignContent = YGAlignFlexStart;
    int alignItems = YGAlignStretch;
    int alignSelf = YGAlignAuto;
    int positionType = YGPositionTypeRelative;
    int wrap = YGWrapNoWrap;
    int overflow = YGOverflowVisible;
    int display = YGDisplayFlex;
    // NaN means unset, which differs from 0: an explicit flexGrow of 0 hides what flex would give,
    // an unset one does not.
    float flex = NAN, flexGrow = NAN, flexShrink = NAN, aspectRatio = NAN;
    YGValue flexBasis = kAuto;
    // Index 0 is the width and 1 the height. The layout code numbers its axes the same way, so an
    // axis number serves directly as an index here.
    YGValue dim[2] = {kAuto, kAuto};
    YGValue minDim[2] = {kUndefined, kUndefined};
    YGValue maxDim[2] = {kUndefined, kUndefined};
    // Indexed by YGEdge: the four physical edges come first, then start, end, horizontal, vertical
    // and all.
    YGValue margin[9], padding[9], position[9], border[9];
    YGValue gap[3];
    // Each edge must start as undefined, because EdgeValue steps from a specific edge to a broader
    // one by testing the unit.
    Style() {
        for (auto* e : {margin, padding, position, border})
            for (int k = 0; k < 9; ++k) e[k] = kUndefined;
        for (auto& g : gap) g = kUndefined;
    }
};

// Physical edges of the computed boxes: left, top, right, bottom.
struct Layout {
    // The last two are no general distances to the parent's far edges: layout sets them to zero
    // except along a reversed main axis.
    float pos[4] = {0, 0, 0, 0};
    // NaN until the first layout, which lets a caller tell "not laid out" from an empty box.
    float dim[2] = {NAN, NAN};
    float margin[4] = {0, 0, 0, 0};
    float padding[4] = {0, 0, 0, 0};
    float border[4] = {0, 0, 0, 0};
    int direction = YGDirectionInherit;
    bool hadOverflow = false;
};

// Sizes measured during one layout pass, by their constraints: without it a
// chain of nested containers would be measured again for every measurement
// above it, about 2^depth times in all. Percentages and shrinking hand each
// level constraints of its own, so a node of a deep chain meets a number of
// them that grows with the depth: the cache holds them all (up to kMax, then
// the oldest give way), not a fixed few.
struct MeasureCache {
    // The arguments of one Compute call and the border box it gave. The direction is the parent's,
    // as passed in, not the node's resolved one.
    struct Entry {
        float availW, availH, ownerW, ownerH;
        int wm, hm, dir;
        float w, h;
    };
    static constexpr size_t kMax = 4096;
    std::vector<Entry> entries;
    size_t next = 0;  // where the next entry goes once kMax are held
    // The constraints of the node's last performed layout in this pass: the
    // node's and its subtree's layouts are still the ones they gave, so
    // performing again with the same ones changes nothing.
    Entry performed;
    // Guards performed, which holds no meaningful values until a layout has been performed in the
    // current pass.
    bool hasPerformed = false;
    // Starts at 0, while the counter is at least 1 during the first layout, so a new node's first
    // Compute resets its cache.
    uint32_t pass = 0;
};

}  // namespace yoga_cpp

using yoga_cpp::Layout;
using yoga_cpp::Style;

// Scale is the number of grid steps per layout unit; 0 turns rounding off.
struct YGConfig {
    float pointScale = 1.0f;
};

// The links between nodes are plain pointers without ownership: each node is freed by its own
// YGNodeFree. Two rules hold across the tree functions: a node listed in children names this node
// as its parent, and a node has children or a measure function but not both.
struct YGNode {
    YGConfigRef config = nullptr;
    void* context = nullptr;
    YGNode* parent = nullptr;
    std::vector<YGNode*> children;
    YGMeasureFunc measure = nullptr;
    // A dirty node's ancestors are dirty too, which lets YGNodeMarkDirty stop early. Performing a
    // layout clears the flag.
    bool dirty = true;
    Style style;
    Layout layout;
    yoga_cpp::MeasureCache cache;
};

namespace {

// ---- style resolution -------------------------------------------------------

bool IsRow(int fd) { return fd == YGFlexDirectionRow || fd == YGFlexDirectionRowReverse; }
bool IsReverse(int fd) { return fd == YGFlexDirectionRowReverse || fd == YGFlexDirectionColumnReverse; }

// Start and end name the left or right side by the direction; on the row
// axis they come before left and right, then horizontal, then all; on the
// column axis top and bottom, then vertical, then all.
YGValue EdgeValue(const YGValue* e, int physical, int dir) {
    // Picks the style value that governs one physical edge; the broadest, "all", is returned even
    // when it is unset itself.
    const bool rtl = dir == YGDirectionRTL;
    auto set = [](const YGValue& v) { return v.unit != YGUnitUndefined; };
    switch (physical) {
        case 0:
        case 2: {
            // Left is the start edge in left-to-right and the end edge in right-to-left; right is
            // the reverse. With start set to 10 and left to 5, the left edge is 10 in
            // left-to-right but 5 in right-to-left, if end is unset.
            const int logical = (physical == 0) != rtl ? YGEdgeStart : YGEdgeEnd;
            if (set(e[logical])) return e[logical];
            if (set(e[physical])) return e[physical];
            if (set(e[YGEdgeHorizontal])) return e[YGEdgeHorizontal];
            return e[YGEdgeAll];
        }
        default:
            if (set(e[physical])) return e[physical];
            if (set(e[YGEdgeVertical])) return e[YGEdgeVertical];
            return e[YGEdgeAll];
    }
}

// Auto, undefined and a percentage of an unknown base all give NaN, so callers treat them alike
// and move on to their next source. 50 percent of 200 gives 100.
float Resolve(const YGValue& v, float base) {
    if (v.unit == YGUnitPoint) return v.value;
    if (v.unit == YGUnitPercent) return Defined(base) ? v.value * base / 100.0f : NAN;
    return NAN;
}

float ResolveOr0(const YGValue& v, float base) {
    const float r = Resolve(v, base);
    return Defined(r) ? r : 0.0f;
}

// An explicit flexGrow wins, even 0; otherwise a positive flex serves as the factor, so flex 2
// grows like flexGrow 2.
float FlexGrow(const YGNode* n) {
    if (Defined(n->style.flexGrow)) return n->style.flexGrow;
    if (Defined(n->style.flex) && n->style.flex > 0) return n->style.flex;
    return 0.0f;
}

// A negative flex is the shrink factor with its sign turned: flex -1 shrinks by 1. A positive flex
// gives no shrink, so by default items keep their size and may overflow.
float FlexShrink(const YGNode* n) {
    if (Defined(n->style.flexShrink)) return n->style.flexShrink;
    if (Defined(n->style.flex) && n->style.flex < 0) return -n->style.flex;
    return 0.0f;
}

// Anything but an explicit direction inherits, and a root without one from its owner ends up
// left-to-right.
int ResolveDirection(const YGNode* n, int parentDir) {
    if (n->style.direction == YGDirectionLTR || n->style.direction == YGDirectionRTL) return n->style.direction;
    return parentDir == YGDirectionRTL ? YGDirectionRTL : YGDirectionLTR;
}

// Row directions are mirrored right to left.
int ResolveFlexDirection(int fd, int dir) {
    // Values outside the enumeration lay out as a column.
    if (fd < 0 || fd > 3) fd = YGFlexDirectionColumn;
    if (dir == YGDirectionRTL) {
        if (fd == YGFlexDirectionRow) return YGFlexDirectionRowReverse;
        if (fd == YGFlexDirectionRowReverse) return YGFlexDirectionRow;
    }
    return fd;
}

// Indexed left, top, right, bottom, so axis + 2 is the far side of an axis. An auto edge keeps a
// value of 0 and therefore takes no room until free space is shared out.
struct Edges {
    float v[4] = {0, 0, 0, 0};
    bool autoEdge[4] = {false, false, false, false};
    float Axis(int axis) const { return axis == 0 ? v[0] + v[2] : v[1] + v[3]; }
};

// Margins, paddings and borders resolve percentages against the owner's
// width, on every edge.
Edges ResolveEdges(const YGValue* e, int dir, float ownerWidth, bool allowAuto) {
    Edges r;
    for (int k = 0; k < 4; ++k) {
        const YGValue v = EdgeValue(e, k, dir);
        if (allowAuto && v.unit == YGUnitAuto) {
            r.autoEdge[k] = true;
            continue;
        }
        // Callers allow auto for margins alone, and the same flag lets margins be negative.
        // Padding and border are floored at 0, and an auto value there counts as 0.
        r.v[k] = std::max(allowAuto ? -INFINITY : 0.0f, ResolveOr0(v, ownerWidth));
    }
    return r;
}

Edges PaddingBorder(const YGNode* n, int dir, float ownerWidth) {
    Edges p = ResolveEdges(n->style.padding, dir, ownerWidth, false);
    const Edges b = ResolveEdges(n->style.border, dir, ownerWidth, false);
    for (int k = 0; k < 4; ++k) p.v[k] += b.v[k];
    return p;
}

// The style size on an axis (NaN for auto or an unresolvable percentage).
float StyleDim(const YGNode* n, int axis, float ownerSize) { return Resolve(n->style.dim[axis], ownerSize); }

// Bounds a border-box size by the minimum and maximum (the minimum wins) and
// by the padding and border.
float Bound(const YGNode* n, int axis, float value, float ownerSize, float pbAxis) {
    // An unknown size stays unknown; the comparisons below could not bound it.
    if (!Defined(value)) return value;
    const float mx = Resolve(n->style.maxDim[axis], ownerSize);
    const float mn = Resolve(n->style.minDim[axis], ownerSize);
    // The maximum goes first so that the minimum can override it: 100 with a maximum of 50 and a
    // minimum of 80 becomes 50, then 80. Negative limits are ignored.
    if (Defined(mx) && mx >= 0 && value > mx) value = mx;
    if (Defined(mn) && mn >= 0 && value < mn) value = mn;
    // A border box cannot be smaller than its own padding and border: a width of 10 with 8 of
    // padding on both sides becomes 16.
    return std::max(value, pbAxis);
}

float Gap(const YGNode* n, int gutter) {
    // The specific gutter wins over the common one. There is no base for percentages, so they
    // count as no gap, as negative gaps do.
    const YGValue& g = n->style.gap[gutter];
    const float v = g.unit != YGUnitUndefined ? Resolve(g, NAN) : Resolve(n->style.gap[YGGutterAll], NAN);
    return Defined(v) && v > 0 ? v : 0.0f;
}

int AlignOf(const YGNode* parent, const YGNode* child) {
    return child->style.alignSelf == YGAlignAuto ? parent->style.alignItems : child->style.alignSelf;
}

void ZeroLayout(YGNode* n) {
    // A hidden subtree gets sizes of 0 rather than NaN. It is also marked clean all the way down;
    // otherwise its dirty flags would outlive the layout, and a later change inside it would stop
    // there without reaching the root.
    n->layout = Layout{};
    n->layout.dim[0] = n->layout.dim[1] = 0;
    n->dirty = false;
    for (YGNode* c : n->children) ZeroLayout(c);
}

// ---- the layout pass --------------------------------------------------------

uint32_t s_pass = 0;  // counts layout passes; a cache of another pass is stale

// Unknown sizes are NaN, which does not equal itself; with a plain comparison, calls with an open
// axis would never find their cache entry.
bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct Sized {
    float w, h;
};

Sized Compute(YGNode* n, float availW, YGMeasureMode wm, float availH, YGMeasureMode hm, int parentDir, float ownerW,
              float ownerH, bool perform);

// One child in flow during its container's layout. Sizes are border boxes; the margin is kept
// apart and added wherever outer sizes are needed.
struct Item {
    YGNode* node;
    Edges margin;
    // The basis is the size before flexing, hyp the basis within minimum and maximum, main the
    // size after flexing. While lengths are flexed, cross serves as scratch space for the amount
    // by which a limit moved the item.
    float basis = 0, hyp = 0, main = 0, cross = 0;
    bool frozen = false;
    bool crossFixed = false;  // the cross size comes from the style or the aspect ratio
};

// A run of items from begin up to but not including end. The main size used includes margins and
// gaps, the cross size the margins.
struct Line {
    size_t begin, end;
    float crossSize = 0, usedMain = 0;
};

float MarginMain(const Item& it, int main) { return it.margin.Axis(main); }

// The flex-box container algorithm. Sizes passed in are border boxes of n
// (margins already taken off); the result is n's border box.
Sized ComputeUncached(YGNode* n, float availW, YGMeasureMode wm, float availH, YGMeasureMode hm, int parentDir,
                      float ownerW, float ownerH, bool perform);

Sized Compute(YGNode* n, float availW, YGMeasureMode wm, float availH, YGMeasureMode hm, int parentDir, float ownerW,
              float ownerH, bool perform) {
    yoga_cpp::MeasureCache& c = n->cache;
    // Comparing pass numbers spares a walk over the tree to empty the caches. Entries must not
    // outlive their pass, as styles may change between layouts.
    if (c.pass != s_pass) {
        c.pass = s_pass;
        c.entries.clear();
        c.next = 0;
        c.hasPerformed = false;
    }
    auto matches = [&](const yoga_cpp::MeasureCache::Entry& e) {
        return e.wm == wm && e.hm == hm && e.dir == parentDir && Same(e.availW, availW) && Same(e.availH, availH) &&
               Same(e.ownerW, ownerW) && Same(e.ownerH, ownerH);
    };
    // A performed result also answers a measurement, since both give the same size for the same
    // constraints.
    if (c.hasPerformed && matches(c.performed)) return Sized{c.performed.w, c.performed.h};
    // Measured entries cannot serve a perform call: measuring gives a size but leaves the
    // positions in the subtree unwritten.
    if (!perform) {
        for (const auto& e : c.entries) {
            if (matches(e)) return Sized{e.w, e.h};
        }
    }
    const Sized r = ComputeUncached(n, availW, wm, availH, hm, parentDir, ownerW, ownerH, perform);
    if (perform) {
        c.performed = {availW, availH, ownerW, ownerH, int(wm), int(hm), parentDir, r.w, r.h};
        c.hasPerformed = true;
    }
    // Performed sizes are stored here as well, so they still answer measurements after another
    // perform has replaced the one above.
    const yoga_cpp::MeasureCache::Entry e{availW, availH, ownerW, ownerH, int(wm), int(hm), parentDir, r.w, r.h};
    if (c.entries.size() < yoga_cpp::MeasureCache::kMax) {
        c.entries.push_back(e);
    } else {
        // Once full, the vector works as a ring: next starts at slot 0, the oldest entry, and
        // moves on by one with every overwrite.
        c.entries[c.next] = e;
        c.next = (c.next + 1) % yoga_cpp::MeasureCache::kMax;
    }
    return r;
}

// Works in stages: a leaf with a measure function is answered at once; otherwise each child gets a
// basis, the children are broken into lines, flexed along the main axis and sized across, and the
// node's own size follows. A measuring call returns there; a performing one goes on to place the
// children. The owner's sizes are the base for the node's own percentages, its inner sizes the
// base for its children's.
Sized ComputeUncached(YGNode* n, float availW, YGMeasureMode wm, float availH, YGMeasureMode hm, int parentDir,
                      float ownerW, float ownerH, bool perform) {
    const int dir = ResolveDirection(n, parentDir);
    const int fd = ResolveFlexDirection(n->style.flexDirection, dir);
    // Axis 0 is horizontal and 1 vertical; nearly all steps below are written once in terms of
    // main and cross.
    const int main = IsRow(fd) ? 0 : 1, cross = 1 - main;
    const bool reversed = IsReverse(fd);
    const Edges pb = PaddingBorder(n, dir, ownerW);
    const float pbAxis[2] = {pb.Axis(0), pb.Axis(1)};
    const float owner[2] = {ownerW, ownerH};
    float avail[2] = {wm == YGMeasureModeUndefined ? NAN : availW, hm == YGMeasureModeUndefined ? NAN : availH};
    YGMeasureMode mode[2] = {wm, hm};
    // After this loop a size is NaN exactly when its mode is undefined, so later code may test
    // either one.
    for (int a = 0; a < 2; ++a) {
        if (mode[a] != YGMeasureModeUndefined && !Defined(avail[a])) mode[a] = YGMeasureModeUndefined;
    }

    // Writes to the layout depend on perform. A measurement that touched it would spoil results a
    // parent may already have placed.
    if (perform) {
        n->layout.direction = dir;
        // Resolved again one by one, because the getters report padding and border separately
        // while pb holds their sum.
        const Edges p = ResolveEdges(n->style.padding, dir, ownerW, false);
        const Edges b = ResolveEdges(n->style.border, dir, ownerW, false);
        for (int k = 0; k < 4; ++k) {
            n->layout.padding[k] = p.v[k];
            n->layout.border[k] = b.v[k];
        }
        n->layout.hadOverflow = false;
        n->dirty = false;
    }

    auto finish = [&](float w, float h) {
        if (perform) {
            n->layout.dim[0] = w;
            n->layout.dim[1] = h;
        }
        return Sized{w, h};
    };

    // A measured leaf.
    if (n->measure != nullptr && n->children.empty()) {
        float out[2];
        // With both sizes fixed the content has no say, and the callback, often costly text
        // measuring, is skipped.
        if (mode[0] == YGMeasureModeExactly && mode[1] == YGMeasureModeExactly) {
            out[0] = avail[0];
            out[1] = avail[1];
        } else {
            // The callback sees the content box: padding and border come off here and go back on
            // below. An open axis stays NaN.
            const float iw = Defined(avail[0]) ? std::max(0.0f, avail[0] - pbAxis[0]) : NAN;
            const float ih = Defined(avail[1]) ? std::max(0.0f, avail[1] - pbAxis[1]) : NAN;
            YGSize s = n->measure(n, iw, mode[0], ih, mode[1]);
            const float got[2] = {s.width, s.height};
            for (int a = 0; a < 2; ++a) {
                // A negative, NaN or infinite answer counts as 0 so that it cannot spread through
                // the tree.
                const float g = Defined(got[a]) && std::isfinite(got[a]) ? std::max(0.0f, got[a]) : 0.0f;
                // Content of 50 with 5 of padding on both sides gives 60, then the limits apply.
                // An at-most size is passed to the callback as a hint and is not enforced here.
                out[a] = mode[a] == YGMeasureModeExactly ? avail[a] : Bound(n, a, g + pbAxis[a], owner[a], pbAxis[a]);
            }
        }
        return finish(out[0], out[1]);
    }

    // Inner space and its bounds.
    float inner[2], minInner[2], maxInner[2];
    // Brings the available space and the node's limits to content-box terms, since the lines below
    // are compared with all three.
    for (int a = 0; a < 2; ++a) {
        inner[a] = Defined(avail[a]) ? std::max(0.0f, avail[a] - pbAxis[a]) : NAN;
        const float mn = Resolve(n->style.minDim[a], owner[a]);
        const float mx = Resolve(n->style.maxDim[a], owner[a]);
        minInner[a] = Defined(mn) ? std::max(0.0f, mn - pbAxis[a]) : NAN;
        maxInner[a] = Defined(mx) ? std::max(0.0f, mx - pbAxis[a]) : NAN;
        // A maximum tighter than the space on offer narrows it before the children see it.
        if (mode[a] == YGMeasureModeAtMost && Defined(maxInner[a])) inner[a] = std::min(inner[a], maxInner[a]);
    }

    // Children in flow, absolute children and hidden ones.
    std::vector<Item> items;
    // Absolute children take no part in lines or in the node's size; they wait until that size is
    // known.
    std::vector<YGNode*> absolutes;
    for (YGNode* c : n->children) {
        if (c->style.display == YGDisplayNone) {
            // Done on performing only, as it overwrites layouts.
            if (perform) ZeroLayout(c);
            continue;
        }
        if (c->style.positionType == YGPositionTypeAbsolute) {
            absolutes.push_back(c);
            continue;
        }
        Item it;
        it.node = c;
        // Percentages refer to the container's inner width on all four edges. Start and end follow
        // the child's own direction.
        it.margin = ResolveEdges(c->style.margin, ResolveDirection(c, dir), inner[0], true);
        items.push_back(it);
    }

    // Flex basis and hypothetical main size of every item.
    for (Item& it : items) {
        YGNode* c = it.node;
        const int cdir = ResolveDirection(c, dir);
        const Edges cpb = PaddingBorder(c, cdir, inner[0]);
        const float cpbMain = cpb.Axis(main);
        // Sources are tried in turn until one gives a number: flex basis, positive flex, style
        // size, aspect ratio, content.
        float basis = NAN;
        const YGValue& fb = c->style.flexBasis;
        if (fb.unit == YGUnitPoint || fb.unit == YGUnitPercent) {
            // A percentage of an unknown inner size gives NaN, and the search goes on with the
            // style size.
            basis = Resolve(fb, inner[main]);
        } else if (Defined(c->style.flex) && c->style.flex > 0 && fb.unit != YGUnitPoint) {
            // Starting from nothing makes the factors divide the whole line, not just what the
            // content leaves: flex 1 and flex 2 in 300 get 100 and 200.
            basis = 0;
        }
        if (!Defined(basis)) basis = StyleDim(c, main, inner[main]);
        const float ratio = c->style.aspectRatio;
        const bool hasRatio = Defined(ratio) && ratio > 0 && std::isfinite(ratio);
        if (!Defined(basis) && hasRatio) {
            const float cc = StyleDim(c, cross, inner[cross]);
            // The ratio is width over height. In a row, a height of 50 with ratio 2 gives a width
            // of 100; in a column, a width of 100 gives a height of 50.
            if (Defined(cc)) basis = main == 0 ? cc * ratio : cc / ratio;
        }
        if (!Defined(basis)) {
            // Measure the content: the main axis unbounded, the cross axis
            // fixed by the style, stretched or bounded by the inner width.
            float cs[2] = {NAN, NAN};
            YGMeasureMode cm[2] = {YGMeasureModeUndefined, YGMeasureModeUndefined};
            const float crossStyle = StyleDim(c, cross, inner[cross]);
            if (Defined(crossStyle)) {
                cs[cross] = Bound(c, cross, crossStyle, inner[cross], cpb.Axis(cross));
                cm[cross] = YGMeasureModeExactly;
            } else if (Defined(inner[cross]) && cross == 0) {
                // Applies to columns alone: the inner width limits a child's width, while in a row
                // the inner height is not passed on for this measurement.
                cs[cross] = std::max(0.0f, inner[cross] - it.margin.Axis(cross));
                // A child that will be stretched to an exact width is measured at that width, so
                // that text wraps as it finally will. Auto margins cancel stretching, so such a
                // child is measured with the width as an upper limit.
                const bool stretch = AlignOf(n, c) == YGAlignStretch && mode[cross] == YGMeasureModeExactly &&
                                     !it.margin.autoEdge[0] && !it.margin.autoEdge[2];
                cm[cross] = stretch ? YGMeasureModeExactly : YGMeasureModeAtMost;
            }
            const Sized s = Compute(c, cs[0], cm[0], cs[1], cm[1], dir, inner[0], inner[1], false);
            basis = main == 0 ? s.w : s.h;
        }
        // The basis is kept without its minimum and maximum because flexing starts from it; hyp
        // has them applied and decides line breaks and whether the line grows or shrinks. A basis
        // of 100 with a maximum of 80 keeps 100 and has a hyp of 80.
        it.basis = std::max(basis, cpbMain);
        it.hyp = Bound(c, main, it.basis, inner[main], cpbMain);
    }

    // Lines.
    const float gapMain = Gap(n, main == 0 ? YGGutterColumn : YGGutterRow);
    // Gutters are named after the tracks they separate: items in a row are parted by the column
    // gutter, and its wrapped lines by the row gutter. In a column it is the other way round.
    const float gapCross = Gap(n, main == 0 ? YGGutterRow : YGGutterColumn);
    const bool wrap = n->style.wrap == YGWrapWrap || n->style.wrap == YGWrapWrapReverse;
    std::vector<Line> lines;
    {
        size_t k = 0;
        // A container without children still gets one empty line, so the code below can count on
        // there being at least one.
        while (k < items.size() || (lines.empty() && items.empty())) {
            Line line{k, k};
            float used = 0;
            while (k < items.size()) {
                const float outer = items[k].hyp + MarginMain(items[k], main);
                const float next = used + (k > line.begin ? gapMain : 0) + outer;
                // The first item of a line is taken whatever its size; otherwise an item wider
                // than the container would loop forever. The small tolerance keeps rounding errors
                // from breaking a line that fits. In 100 with a gap of 10, items of 40 reach 40,
                // 90 and 140, so the third starts a new line.
                if (wrap && k > line.begin && Defined(inner[main]) && next > inner[main] + 0.0001f) break;
                used = next;
                ++k;
            }
            line.end = k;
            line.usedMain = used;
            lines.push_back(line);
            if (items.empty()) break;
        }
    }

    // Flexible lengths, line by line.
    bool overflow = false;
    float maxLineMain = 0;
    for (Line& line : lines) {
        const size_t count = line.end - line.begin;
        const float gaps = count > 1 ? gapMain * float(count - 1) : 0.0f;
        float lineAvail = inner[main];
        if (mode[main] != YGMeasureModeExactly) {
            // Without an exact size the line keeps its content's size: it
            // grows only to the minimum and shrinks only into the bound.
            float cap = lineAvail;
            // The cap is the tighter of the space on offer and the node's maximum, or whichever of
            // them is known.
            if (Defined(maxInner[main])) cap = Defined(cap) ? std::min(cap, maxInner[main]) : maxInner[main];
            // With a minimum of 100, content of 60 leaves 40 to grow into; with a cap of 120,
            // content of 150 has to shrink by 30. In between there is nothing to distribute.
            if (Defined(minInner[main]) && line.usedMain < minInner[main]) lineAvail = minInner[main];
            else if (Defined(cap) && line.usedMain > cap) lineAvail = cap;
            else lineAvail = line.usedMain;
        }
        if (Defined(lineAvail)) {
            // The bounded sizes decide once whether the whole line grows or shrinks; the two are
            // not mixed within a line.
            float hypSum = gaps;
            for (size_t k = line.begin; k < line.end; ++k) hypSum += items[k].hyp + MarginMain(items[k], main);
            const bool grow = hypSum < lineAvail;
            for (size_t k = line.begin; k < line.end; ++k) {
                Item& it = items[k];
                const float f = grow ? FlexGrow(it.node) : FlexShrink(it.node);
                it.main = it.hyp;
                // Some items are settled from the start at their bounded size: those without a
                // factor, those whose maximum already cut them when the line grows, and those
                // whose minimum already raised them when it shrinks.
                it.frozen = f <= 0 || (grow && it.basis > it.hyp) || (!grow && it.basis < it.hyp);
            }
            // Each round shares out the space and freezes the items whose limits got in the way.
            // With finite sizes at least one item freezes per round; the guard ends the loop in
            // any other case.
            for (int guard = 0; guard < 64; ++guard) {
                float space = lineAvail - gaps;
                float factors = 0;
                bool any = false;
                for (size_t k = line.begin; k < line.end; ++k) {
                    const Item& it = items[k];
                    // Frozen items take their final size out of the space; the others count from
                    // their basis, since each round computes their size afresh.
                    space -= (it.frozen ? it.main : it.basis) + MarginMain(it, main);
                    if (!it.frozen) {
                        any = true;
                        // Shrinking is weighted by the basis so that big items give up more. Items
                        // of 200 and 100 with factor 1 in a line of 240 are 60 over: they lose 40
                        // and 20 and end at 160 and 80.
                        factors += grow ? FlexGrow(it.node) : FlexShrink(it.node) * it.basis;
                    }
                }
                if (!any) break;
                float violation = 0;
                for (size_t k = line.begin; k < line.end; ++k) {
                    Item& it = items[k];
                    if (it.frozen) continue;
                    float target = it.basis;
                    if (grow) {
                        // Factors that add up to less than 1 leave part of the space unused: a
                        // single item with factor 0.5 and 100 of space takes 50.
                        target += space * FlexGrow(it.node) / std::max(factors, 1.0f);
                    } else if (factors > 0) {
                        // Skipped when the weights add up to 0, as with items that all have a
                        // basis of 0, which would divide by zero.
                        target += space * FlexShrink(it.node) * it.basis / factors;
                    }
                    const int cdir = ResolveDirection(it.node, dir);
                    const float clamped =
                        Bound(it.node, main, target, inner[main], PaddingBorder(it.node, cdir, inner[0]).Axis(main));
                    // The sum tells which limits dominate: positive when minimums added more than
                    // maximums took away, negative the other way round.
                    violation += clamped - target;
                    it.main = clamped;
                    it.cross = clamped - target;  // the violation, kept for the freeze below
                }
                for (size_t k = line.begin; k < line.end; ++k) {
                    Item& it = items[k];
                    if (it.frozen) continue;
                    const float v = it.cross;
                    // Only the dominant side freezes, since the space it changes may free the
                    // other side from its limits. Three items with grow 1 share 300, the first
                    // with a maximum of 50: all aim for 100, the sum is -50, the first freezes at
                    // 50, and the next round gives the others 125 each.
                    if (std::fabs(violation) < 0.0001f || (violation > 0 && v > 0) || (violation < 0 && v < 0))
                        it.frozen = true;
                }
            }
        } else {
            for (size_t k = line.begin; k < line.end; ++k) items[k].main = items[k].hyp;
        }
        float used = gaps;
        for (size_t k = line.begin; k < line.end; ++k) used += items[k].main + MarginMain(items[k], main);
        // The earlier sum was made with the sizes before flexing; alignment needs the final one.
        line.usedMain = used;
        // Tested against the inner size only when it is known; the tolerance keeps rounding errors
        // from being reported as overflow.
        if (Defined(inner[main]) && used > inner[main] + 0.0001f) overflow = true;
        maxLineMain = std::max(maxLineMain, used);
    }

    // Cross sizes of the items, from the style, the aspect ratio, a stretch
    // into a definite single line or their content.
    const bool singleDefinite = !wrap && mode[cross] == YGMeasureModeExactly;
    for (Item& it : items) {
        YGNode* c = it.node;
        const int cdir = ResolveDirection(c, dir);
        const float cpbCross = PaddingBorder(c, cdir, inner[0]).Axis(cross);
        const float crossStyle = StyleDim(c, cross, inner[cross]);
        const float ratio = c->style.aspectRatio;
        // Each branch below sets cross anew, which also discards the scratch value left from
        // flexing.
        it.crossFixed = false;
        if (Defined(crossStyle)) {
            it.cross = Bound(c, cross, crossStyle, inner[cross], cpbCross);
            // A fixed item is not stretched to its line later on.
            it.crossFixed = true;
        } else if (Defined(ratio) && ratio > 0 && std::isfinite(ratio)) {
            // The ratio is applied to the flexed main size, not the styled one: an item flexed to
            // a width of 100 with ratio 2 becomes 50 high.
            it.cross = Bound(c, cross, main == 0 ? it.main / ratio : it.main * ratio, inner[cross], cpbCross);
            it.crossFixed = true;
        } else if (singleDefinite && AlignOf(n, c) == YGAlignStretch && !it.margin.autoEdge[cross] &&
                   !it.margin.autoEdge[cross + 2]) {
            // Not marked as fixed: the placement step stretches it again to the line's final size.
            it.cross = Bound(c, cross, std::max(0.0f, inner[cross] - it.margin.Axis(cross)), inner[cross], cpbCross);
        } else {
            float cs[2];
            YGMeasureMode cm[2];
            // The main size is exact by now, so this is where a text of known width gets its
            // height. The inner cross size, where known, is only an upper limit.
            cs[main] = it.main;
            cm[main] = YGMeasureModeExactly;
            if (Defined(inner[cross])) {
                cs[cross] = std::max(0.0f, inner[cross] - it.margin.Axis(cross));
                cm[cross] = YGMeasureModeAtMost;
            } else {
                cs[cross] = NAN;
                cm[cross] = YGMeasureModeUndefined;
            }
            const Sized s = Compute(c, cs[0], cm[0], cs[1], cm[1], dir, inner[0], inner[1], false);
            it.cross = cross == 0 ? s.w : s.h;
        }
    }
    float linesCross = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        Line& line = lines[l];
        line.crossSize = 0;
        for (size_t k = line.begin; k < line.end; ++k)
            line.crossSize = std::max(line.crossSize, items[k].cross + items[k].margin.Axis(cross));
        // Without wrapping, an exact container is the line, however small its items are, so that
        // they align against the container's edges.
        if (singleDefinite) line.crossSize = inner[cross];
        linesCross += line.crossSize + (l > 0 ? gapCross : 0);
    }

    // The node's own size.
    float size[2];
    {
        // Turns main and cross totals back into width and height. The longest line sets the main
        // size.
        const float content[2] = {main == 0 ? maxLineMain : linesCross, main == 0 ? linesCross : maxLineMain};
        for (int a = 0; a < 2; ++a) {
            if (mode[a] == YGMeasureModeExactly) {
                size[a] = avail[a];
            } else {
                float s = Bound(n, a, content[a] + pbAxis[a], owner[a], pbAxis[a]);
                // The space on offer limits the box, but not below its padding and border: with 10
                // available and 16 of padding the result is 16.
                if (mode[a] == YGMeasureModeAtMost) s = std::max(std::min(s, avail[a]), pbAxis[a]);
                size[a] = s;
            }
        }
    }
    // Measuring needs the size alone; what follows writes the children's layouts.
    if (!perform) return Sized{size[0], size[1]};

    // Known on both axes from here on, even where the constraints left one open, so alignment can
    // work out the free space.
    const float innerFinal[2] = {std::max(0.0f, size[0] - pbAxis[0]), std::max(0.0f, size[1] - pbAxis[1])};
    // A single line fills the container across.
    if (!wrap && lines.size() == 1) lines[0].crossSize = innerFinal[cross];
    // The edge the flow starts from: left or top, and right or bottom when reversed. Across,
    // positions count from the left or top, and a reversed wrap is mirrored further below.
    const int leadMainEdge = main == 0 ? (reversed ? 2 : 0) : (reversed ? 3 : 1);
    const int leadCrossEdge = cross == 0 ? 0 : 1;

    // Lines across: align-content on several lines.
    float crossLead = 0, crossBetween = 0;
    if (lines.size() > 1) {
        // May be negative when the lines do not fit. End and centre then push them out past the
        // leading edge, while stretching and the spacing modes do nothing.
        const float free = innerFinal[cross] - linesCross;
        const float nl = float(lines.size());
        // With 60 free and three lines, space-between puts 30 between them; space-around puts 20
        // between and 10 at the ends; space-evenly puts 15 everywhere.
        switch (n->style.alignContent) {
            case YGAlignFlexEnd: crossLead = free; break;
            case YGAlignCenter: crossLead = free / 2; break;
            case YGAlignStretch:
                // Makes the lines themselves bigger, and the items that stretch follow when they
                // are placed.
                if (free > 0)
                    for (Line& line : lines) line.crossSize += free / nl;
                break;
            case YGAlignSpaceBetween:
                if (free > 0) crossBetween = free / (nl - 1);
                break;
            case YGAlignSpaceAround:
                if (free > 0) {
                    crossBetween = free / nl;
                    crossLead = crossBetween / 2;
                }
                break;
            case YGAlignSpaceEvenly:
                if (free > 0) {
                    crossBetween = free / (nl + 1);
                    crossLead = crossBetween;
                }
                break;
            default: break;
        }
    }

    float lineCrossPos = pb.v[leadCrossEdge] + crossLead;
    for (Line& line : lines) {
        const size_t count = line.end - line.begin;
        // Main axis: auto margins take the free space, else justify-content.
        float free = innerFinal[main] - line.usedMain;
        int autoMargins = 0;
        for (size_t k = line.begin; k < line.end; ++k) {
            autoMargins += items[k].margin.autoEdge[main] ? 1 : 0;
            autoMargins += items[k].margin.autoEdge[main + 2] ? 1 : 0;
        }
        float lead = 0, between = 0, autoShare = 0;
        // A single auto margin on the line switches justify-content off. With 90 free and three
        // auto margins each gets 30; when the line overflows they get 0.
        if (autoMargins > 0) {
            autoShare = free > 0 ? free / float(autoMargins) : 0;
        } else {
            // Centre and end also apply to a negative free space, letting the items overflow the
            // leading side. The spacing modes need room to share, else the items start at the
            // leading edge.
            switch (n->style.justify) {
                case YGJustifyCenter: lead = free / 2; break;
                case YGJustifyFlexEnd: lead = free; break;
                case YGJustifySpaceBetween:
                    if (count > 1 && free > 0) between = free / float(count - 1);
                    break;
                case YGJustifySpaceAround:
                    if (count > 0 && free > 0) {
                        between = free / float(count);
                        lead = between / 2;
                    }
                    break;
                case YGJustifySpaceEvenly:
                    if (free > 0) {
                        between = free / float(count + 1);
                        lead = between;
                    }
                    break;
                default: break;
            }
        }
        // Counted in flow direction from the leading edge, so in a reversed row it is a distance
        // from the right.
        float pos = pb.v[leadMainEdge] + lead;
        for (size_t k = line.begin; k < line.end; ++k) {
            Item& it = items[k];
            YGNode* c = it.node;
            // Flow order runs from the leading edge; a reversed axis counts
            // its margins from the other side.
            const int mLead = reversed ? main + 2 : main, mTrail = reversed ? main : main + 2;
            float marginLead = it.margin.autoEdge[mLead] ? autoShare : it.margin.v[mLead];
            float marginTrail = it.margin.autoEdge[mTrail] ? autoShare : it.margin.v[mTrail];
            pos += marginLead;
            const float flowPos = pos;
            // No gap follows the last item, in line with how the used size was summed.
            pos += it.main + marginTrail + (k + 1 < line.end ? gapMain + between : 0);

            // Cross axis.
            const int align = AlignOf(n, c);
            const float mcL = it.margin.v[cross], mcT = it.margin.v[cross + 2];
            const bool autoL = it.margin.autoEdge[cross], autoT = it.margin.autoEdge[cross + 2];
            float crossSize = it.cross;
            float offset = 0;
            // Auto margins have a value of 0 here, so their share is still part of the room. It is
            // negative when the item is bigger than its line.
            const float room = line.crossSize - crossSize - mcL - mcT;
            // Auto margins take precedence over the alignment. With 40 of room, two of them centre
            // the item at 20, a leading one pushes it by 40, and a trailing one leaves it in
            // place.
            if (autoL || autoT) {
                const float share = std::max(0.0f, room);
                offset = autoL && autoT ? share / 2 : (autoL ? share : 0);
            } else if (align == YGAlignStretch && !it.crossFixed) {
                const int cdir = ResolveDirection(c, dir);
                // Uses the line's final size, which the tallest item or align-content may have
                // made larger than the size measured for this one.
                crossSize = Bound(c, cross, std::max(0.0f, line.crossSize - mcL - mcT), inner[cross],
                                  PaddingBorder(c, cdir, inner[0]).Axis(cross));
            } else if (align == YGAlignCenter) {
                offset = room / 2;
            } else if (align == YGAlignFlexEnd) {
                offset = room;
            }
            float crossPos = lineCrossPos + mcL + offset;
            // Mirrors the position within the border box, which reverses the order of lines and
            // the alignment at once: in 100, an item of 20 at 10 moves to 70.
            if (n->style.wrap == YGWrapWrapReverse) crossPos = size[cross] - crossPos - crossSize;

            float childSize[2];
            childSize[main] = it.main;
            childSize[cross] = crossSize;
            // Lays out the child's subtree at its final size. A repeated call is answered from the
            // cache without writing anything, which is harmless because position and margin are
            // written here by the parent each time.
            Compute(c, childSize[0], YGMeasureModeExactly, childSize[1], YGMeasureModeExactly, dir, innerFinal[0],
                    innerFinal[1], true);
            // Turns the flow position into a distance from the left or top: in a reversed row 200
            // wide, an item of 50 at flow position 0 lands at 150.
            const float mainPhys = reversed ? size[main] - flowPos - it.main : flowPos;
            c->layout.pos[main] = mainPhys;
            c->layout.pos[cross] = crossPos;
            // On a reversed axis this comes out as the flow position, the distance from the right
            // or bottom.
            c->layout.pos[main + 2] = reversed ? size[main] - it.main - mainPhys : 0;
            c->layout.pos[cross + 2] = 0;
            for (int e = 0; e < 4; ++e) c->layout.margin[e] = it.margin.autoEdge[e] ? 0 : it.margin.v[e];
            // Auto margins along the main axis report the share they received; those across stay
            // at 0.
            if (autoMargins > 0) {
                if (it.margin.autoEdge[main]) c->layout.margin[main] = autoShare;
                if (it.margin.autoEdge[main + 2]) c->layout.margin[main + 2] = autoShare;
            }
            // Relative offsets; the static type ignores its insets.
            if (c->style.positionType == YGPositionTypeRelative) {
                const int cdir = ResolveDirection(c, dir);
                for (int a = 0; a < 2; ++a) {
                    // A left or top inset wins over its opposite, which shifts the other way:
                    // right 10 alone moves the child by -10. Percentages refer to the inner size
                    // on the same axis.
                    const float l = Resolve(EdgeValue(c->style.position, a, cdir), innerFinal[a]);
                    const float t = Resolve(EdgeValue(c->style.position, a + 2, cdir), innerFinal[a]);
                    const float d = Defined(l) ? l : (Defined(t) ? -t : 0.0f);
                    // Shifts this child alone: pos has already moved on, so its siblings keep
                    // their places.
                    c->layout.pos[a] += d;
                    if (reversed && a == main) c->layout.pos[a + 2] -= d;
                }
            }
            // Overflow is passed upwards, so a container also reports it for descendants in its
            // flow.
            if (c->layout.hadOverflow) overflow = true;
        }
        lineCrossPos += line.crossSize + gapCross + crossBetween;
    }

    // Absolute children: sized by the style or both insets, else by their
    // content; placed by an inset or, without one, by the alignment.
    for (YGNode* c : absolutes) {
        const int cdir = ResolveDirection(c, dir);
        // The size of an absolute child refers to the container's border box, whose width is now
        // final.
        const Edges m = ResolveEdges(c->style.margin, cdir, size[0], true);
        const Edges cpb = PaddingBorder(c, cdir, size[0]);
        float ins[4];
        // The remainder picks the axis: left and right resolve against the width, top and bottom
        // against the height.
        for (int e = 0; e < 4; ++e) ins[e] = Resolve(EdgeValue(c->style.position, e, cdir), size[e % 2]);
        float cs[2];
        YGMeasureMode cm[2];
        for (int a = 0; a < 2; ++a) {
            float s = StyleDim(c, a, size[a]);
            // Two opposite insets fix a size the style leaves open: in 200 without borders and
            // margins, left 10 and right 20 give 170.
            if (!Defined(s) && Defined(ins[a]) && Defined(ins[a + 2]))
                s = size[a] - n->layout.border[a] - n->layout.border[a + 2] - ins[a] - ins[a + 2] - m.Axis(a);
            cs[a] = Defined(s) ? Bound(c, a, s, size[a], cpb.Axis(a)) : NAN;
            cm[a] = Defined(s) ? YGMeasureModeExactly : YGMeasureModeUndefined;
        }
        const float ratio = c->style.aspectRatio;
        // The ratio steps in when exactly one size is known; with none the content decides, with
        // both it is ignored.
        if (Defined(ratio) && ratio > 0 && std::isfinite(ratio)) {
            if (Defined(cs[0]) && !Defined(cs[1])) {
                cs[1] = cs[0] / ratio;
                cm[1] = YGMeasureModeExactly;
            } else if (Defined(cs[1]) && !Defined(cs[0])) {
                cs[0] = cs[1] * ratio;
                cm[0] = YGMeasureModeExactly;
            }
        }
        // Measures once for whatever is still open. A known axis goes in as an exact constraint,
        // so text is measured at its real width.
        if (cm[0] != YGMeasureModeExactly || cm[1] != YGMeasureModeExactly) {
            const Sized s = Compute(c, cs[0], cm[0], cs[1], cm[1], dir, size[0], size[1], false);
            if (cm[0] != YGMeasureModeExactly) cs[0] = s.w;
            if (cm[1] != YGMeasureModeExactly) cs[1] = s.h;
        }
        Compute(c, cs[0], YGMeasureModeExactly, cs[1], YGMeasureModeExactly, dir, size[0], size[1], true);
        for (int a = 0; a < 2; ++a) {
            // Insets count from the inner side of the border and ignore the padding. The border
            // was written at the start of this same performing call.
            const float borderL = n->layout.border[a], borderT = n->layout.border[a + 2];
            float p;
            if (Defined(ins[a])) {
                p = borderL + ins[a] + m.v[a];
            } else if (Defined(ins[a + 2])) {
                // Placed from the far edge: in 200 without border or margin, right 10 and a width
                // of 50 give 140. With both insets set, the near one decides.
                p = size[a] - borderT - ins[a + 2] - m.v[a + 2] - cs[a];
            } else {
                // No inset: the container's alignment on this axis.
                int where = 0;  // 0 start, 1 centre, 2 end of the flow
                // Justify works in flow order, while the position is physical, so a reversed axis
                // swaps start and end. The spacing modes count as start.
                if (a == main) {
                    where = n->style.justify == YGJustifyCenter ? 1 : (n->style.justify == YGJustifyFlexEnd ? 2 : 0);
                    if (reversed && where != 1) where = 2 - where;
                } else {
                    const int al = AlignOf(n, c);
                    where = al == YGAlignCenter ? 1 : (al == YGAlignFlexEnd ? 2 : 0);
                    // A reversed wrap swaps start and end across, just as it mirrors the children
                    // in flow.
                    if (n->style.wrap == YGWrapWrapReverse && where != 1) where = 2 - where;
                }
                // Unlike insets, alignment respects the padding: it centres within the content
                // box, so a child of 50 in 200 without padding sits at 75.
                if (where == 1) p = pb.v[a] + m.v[a] + (size[a] - pb.Axis(a) - cs[a] - m.Axis(a)) / 2;
                else if (where == 2) p = size[a] - pb.v[a + 2] - m.v[a + 2] - cs[a];
                else p = pb.v[a] + m.v[a];
            }
            c->layout.pos[a] = p;
            c->layout.pos[a + 2] = (a == main && reversed) ? size[a] - cs[a] - p : 0;
        }
        for (int e = 0; e < 4; ++e) c->layout.margin[e] = m.autoEdge[e] ? 0 : m.v[e];
    }

    // Set after all children are done, because their own overflow counts here as well.
    n->layout.hadOverflow = overflow;
    return finish(size[0], size[1]);
}

// Rounds halves up to the nearest multiple of 1/scale; the tiny addition lifts values that fell
// just short of a half by rounding error. With scale 2, 10.3 becomes 10.5.
double RoundToGrid(double v, double scale) { return std::floor(v * scale + 0.5 + 1e-7) / scale; }

// Sizes come from the rounded absolute edges, not from rounding the size, so that neighbours meet
// without gaps. Three boxes of 33.33 in 100 have edges at 0, 33, 67 and 100 and become 33, 34 and
// 33 wide.
void RoundTree(YGNode* n, double scale, double absLeft, double absTop) {
    const double left = n->layout.pos[0], top = n->layout.pos[1];
    const double w = n->layout.dim[0], h = n->layout.dim[1];
    // The unrounded positions are added up and passed down; rounded ones would pile up errors with
    // the depth.
    const double absL = absLeft + left, absT = absTop + top;
    n->layout.pos[0] = float(RoundToGrid(left, scale));
    n->layout.pos[1] = float(RoundToGrid(top, scale));
    n->layout.dim[0] = float(RoundToGrid(absL + w, scale) - RoundToGrid(absL, scale));
    n->layout.dim[1] = float(RoundToGrid(absT + h, scale) - RoundToGrid(absT, scale));
    for (YGNode* c : n->children) RoundTree(c, scale, absL, absT);
}

// Gives the value as it was set on that very edge, without the fallback to broader edges that
// layout applies.
YGValue EdgeGet(const YGValue* e, int edge) { return edge >= 0 && edge <= 8 ? e[edge] : kUndefined; }

// Start and end are mapped by the direction of the last layout. Horizontal, vertical and all name
// no single edge and give -1, which the getters turn into 0.
int PhysicalEdge(const YGNode* n, int edge) {
    if (edge >= 0 && edge <= 3) return edge;
    const bool rtl = n->layout.direction == YGDirectionRTL;
    if (edge == YGEdgeStart) return rtl ? 2 : 0;
    if (edge == YGEdgeEnd) return rtl ? 0 : 2;
    return -1;
}

}  // namespace

// ---- configuration and tree --------------------------------------------------

YGConfigRef YGConfigNew() { return new (std::nothrow) YGConfig(); }
// Nodes keep a plain pointer to their configuration, so it must outlive any further layout of a
// tree whose root uses it.
void YGConfigFree(YGConfigRef config) { delete config; }
void YGConfigSetPointScaleFactor(YGConfigRef config, float scale) {
    // Zero, negative and non-finite factors are stored as 0, which switches rounding off.
    if (config != nullptr) config->pointScale = std::isfinite(scale) && scale > 0 ? scale : 0.0f;
}
float YGConfigGetPointScaleFactor(YGConfigRef config) { return config != nullptr ? config->pointScale : 1.0f; }

// A null config is allowed and means a scale of 1. The result is null when memory runs out.
YGNodeRef YGNodeNewWithConfig(YGConfigRef config) {
    YGNode* node = new (std::nothrow) YGNode();
    if (node != nullptr) node->config = config;
    return node;
}

void YGNodeFree(YGNodeRef node) {
    if (node == nullptr) return;
    // Takes the node out of its parent first, so that no dangling pointer stays behind; a root,
    // with a null parent, passes through unharmed.
    YGNodeRemoveChild(node->parent, node);
    // The children are not freed: they become roots of their own, still to be freed by the caller.
    for (YGNode* child : node->children) child->parent = nullptr;
    delete node;
}

void YGNodeSetContext(YGNodeRef node, void* context) {
    if (node != nullptr) node->context = context;
}
void* YGNodeGetContext(YGNodeConstRef node) { return node != nullptr ? node->context : nullptr; }
YGConfigRef YGNodeGetConfig(YGNodeRef node) { return node != nullptr ? node->config : nullptr; }

bool YGNodeInsertChild(YGNodeRef node, YGNodeRef child, size_t index) {
    // A child must be removed from its old parent first, and a node with a measure function stays
    // a leaf.
    if (node == nullptr || child == nullptr || child->parent != nullptr || node->measure != nullptr) return false;
    // Only a child with children of its own can hold node: adding leaves at
    // the end of a chain walks nothing.
    if (node == child) return false;
    if (!child->children.empty())
        for (const YGNode* a = node; a != nullptr; a = a->parent)
            if (a == child) return false;
    // An index past the end appends.
    index = std::min(index, node->children.size());
    node->children.insert(node->children.begin() + std::ptrdiff_t(index), child);
    child->parent = node;
    YGNodeMarkDirty(node);
    return true;
}

void YGNodeRemoveChild(YGNodeRef node, YGNodeRef child) {
    // Asking for a node that is not a child here does nothing and leaves the tree clean.
    if (node == nullptr || child == nullptr || child->parent != node) return;
    auto& c = node->children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
    child->parent = nullptr;
    YGNodeMarkDirty(node);
}

void YGNodeRemoveAllChildren(YGNodeRef node) {
    if (node == nullptr) return;
    // The children live on as separate roots, with their last layout still in place.
    for (YGNode* c : node->children) c->parent = nullptr;
    node->children.clear();
    YGNodeMarkDirty(node);
}

size_t YGNodeGetChildCount(YGNodeConstRef node) { return node != nullptr ? node->children.size() : 0; }
YGNodeRef YGNodeGetChild(YGNodeRef node, size_t index) {
    return node != nullptr && index < node->children.size() ? node->children[index] : nullptr;
}
YGNodeRef YGNodeGetParent(YGNodeRef node) { return node != nullptr ? node->parent : nullptr; }

bool YGNodeSetMeasureFunc(YGNodeRef node, YGMeasureFunc measure) {
    if (node == nullptr) return false;
    // Together with the test in YGNodeInsertChild this keeps measure functions on leaves. Clearing
    // the function is accepted at any time.
    if (measure != nullptr && !node->children.empty()) return false;
    node->measure = measure;
    YGNodeMarkDirty(node);
    return true;
}
bool YGNodeHasMeasureFunc(YGNodeConstRef node) { return node != nullptr && node->measure != nullptr; }

void YGNodeMarkDirty(YGNodeRef node) {
    // Stops at the first dirty node, since everything above it is dirty already; many changes in a
    // row then cost one walk.
    for (YGNode* n = node; n != nullptr && !n->dirty; n = n->parent) n->dirty = true;
}
bool YGNodeIsDirty(YGNodeConstRef node) { return node != nullptr && node->dirty; }

// Runs in full whether or not the tree is dirty; a caller who wants to skip needless layouts has
// to ask YGNodeIsDirty first.
void YGNodeCalculateLayout(YGNodeRef node, float ownerWidth, float ownerHeight, YGDirection ownerDirection) {
    if (node == nullptr) return;
    // Makes all caches stale at once. Their performed entries describe unrounded layouts, and
    // rounding has changed those since.
    ++s_pass;
    const int dir = ResolveDirection(node, ownerDirection);
    if (node->style.display == YGDisplayNone) {
        ZeroLayout(node);
        node->layout.direction = dir;
        return;
    }
    const Edges m = ResolveEdges(node->style.margin, dir, ownerWidth, true);
    const Edges pb = PaddingBorder(node, dir, ownerWidth);
    const float owner[2] = {ownerWidth, ownerHeight};
    float size[2];
    YGMeasureMode mode[2];
    // Per axis the root's size comes from its style, else its maximum as an upper limit, else the
    // owner's size less the margins, else the content. An owner 320 wide with margins of 10 on
    // both sides gives an exact 300.
    for (int a = 0; a < 2; ++a) {
        const float s = StyleDim(node, a, owner[a]);
        const float mx = Resolve(node->style.maxDim[a], owner[a]);
        if (Defined(s)) {
            size[a] = Bound(node, a, s, owner[a], pb.Axis(a));
            mode[a] = YGMeasureModeExactly;
        } else if (Defined(mx) && mx >= 0) {
            size[a] = mx;
            mode[a] = YGMeasureModeAtMost;
        } else if (Defined(owner[a])) {
            size[a] = Bound(node, a, std::max(0.0f, owner[a] - m.Axis(a)), owner[a], pb.Axis(a));
            mode[a] = YGMeasureModeExactly;
        } else {
            size[a] = NAN;
            mode[a] = YGMeasureModeUndefined;
        }
    }
    const float ratio = node->style.aspectRatio;
    if (Defined(ratio) && ratio > 0 && std::isfinite(ratio)) {
        // Applies when the style sets exactly one size, and then replaces what the loop took from
        // the owner or the maximum.
        if (Defined(StyleDim(node, 0, owner[0])) && !Defined(StyleDim(node, 1, owner[1]))) {
            size[1] = size[0] / ratio;
            mode[1] = YGMeasureModeExactly;
        } else if (Defined(StyleDim(node, 1, owner[1])) && !Defined(StyleDim(node, 0, owner[0]))) {
            size[0] = size[1] * ratio;
            mode[0] = YGMeasureModeExactly;
        }
    }
    Compute(node, size[0], mode[0], size[1], mode[1], dir, ownerWidth, ownerHeight, true);
    // The root has no container to share out free space, so its auto margins count as 0.
    for (int e = 0; e < 4; ++e) node->layout.margin[e] = m.autoEdge[e] ? 0 : m.v[e];
    for (int a = 0; a < 2; ++a) {
        float p = node->layout.margin[a];
        // With no parent to place it, the root sits at its margin plus its insets, unless its
        // position type is static.
        if (node->style.positionType != YGPositionTypeStatic) {
            const float l = Resolve(EdgeValue(node->style.position, a, dir), owner[a]);
            const float t = Resolve(EdgeValue(node->style.position, a + 2, dir), owner[a]);
            p += Defined(l) ? l : (Defined(t) ? -t : 0.0f);
        }
        node->layout.pos[a] = p;
        node->layout.pos[a + 2] = 0;
    }
    // The root's configuration sets the grid for the whole tree; those of its descendants are not
    // consulted.
    const float scale = node->config != nullptr ? node->config->pointScale : 1.0f;
    if (scale > 0) RoundTree(node, scale, 0, 0);
}

// ---- layout getters ----------------------------------------------------------

float YGNodeLayoutGetLeft(YGNodeConstRef node) { return node != nullptr ? node->layout.pos[0] : NAN; }
float YGNodeLayoutGetTop(YGNodeConstRef node) { return node != nullptr ? node->layout.pos[1] : NAN; }
// Nonzero after a layout only along a reversed main axis; see Layout::pos.
float YGNodeLayoutGetRight(YGNodeConstRef node) { return node != nullptr ? node->layout.pos[2] : NAN; }
float YGNodeLayoutGetBottom(YGNodeConstRef node) { return node != nullptr ? node->layout.pos[3] : NAN; }
// NaN for a null node and also for one that has not been laid out yet.
float YGNodeLayoutGetWidth(YGNodeConstRef node) { return node != nullptr ? node->layout.dim[0] : NAN; }
float YGNodeLayoutGetHeight(YGNodeConstRef node) { return node != nullptr ? node->layout.dim[1] : NAN; }
bool YGNodeLayoutGetHadOverflow(YGNodeConstRef node) { return node != nullptr && node->layout.hadOverflow; }
YGDirection YGNodeLayoutGetDirection(YGNodeConstRef node) {
    return node != nullptr ? YGDirection(node->layout.direction) : YGDirectionInherit;
}
// Start and end can be asked for as well as the physical edges; combined edges give 0.
float YGNodeLayoutGetMargin(YGNodeConstRef node, YGEdge edge) {
    const int e = node != nullptr ? PhysicalEdge(node, edge) : -1;
    return e >= 0 ? node->layout.margin[e] : 0.0f;
}
float YGNodeLayoutGetPadding(YGNodeConstRef node, YGEdge edge) {
    const int e = node != nullptr ? PhysicalEdge(node, edge) : -1;
    return e >= 0 ? node->layout.padding[e] : 0.0f;
}
float YGNodeLayoutGetBorder(YGNodeConstRef node, YGEdge edge) {
    const int e = node != nullptr ? PhysicalEdge(node, edge) : -1;
    return e >= 0 ? node->layout.border[e] : 0.0f;
}

// ---- style -------------------------------------------------------------------

#define VN_YG_ENUM(Name, Type, field)                                  \
    void YGNodeStyleSet##Name(YGNodeRef node, Type value) {            \
        if (node == nullptr || node->style.field == int(value)) return; \
        node->style.field = int(value);                                \
        YGNodeMarkDirty(node);                                         \
    }                                                                  \
    Type YGNodeStyleGet##Name(YGNodeConstRef node) { return node != nullptr ? Type(node->style.field) : Type(0); }

// Setting the value a property already has leaves the tree clean. The other setters mark it dirty
// even then.
VN_YG_ENUM(Direction, YGDirection, direction)
VN_YG_ENUM(FlexDirection, YGFlexDirection, flexDirection)
VN_YG_ENUM(JustifyContent, YGJustify, justify)
VN_YG_ENUM(AlignContent, YGAlign, alignContent)
VN_YG_ENUM(AlignItems, YGAlign, alignItems)
VN_YG_ENUM(AlignSelf, YGAlign, alignSelf)
VN_YG_ENUM(PositionType, YGPositionType, positionType)
VN_YG_ENUM(FlexWrap, YGWrap, wrap)
VN_YG_ENUM(Overflow, YGOverflow, overflow)
VN_YG_ENUM(Display, YGDisplay, display)
#undef VN_YG_ENUM

namespace {

// Non-finite input clears the property back to unset.
void SetFloat(YGNodeRef node, float Style::*field, float value) {
    if (node == nullptr) return;
    node->style.*field = std::isfinite(value) ? value : NAN;
    YGNodeMarkDirty(node);
}

// The field is a reference into the node, so callers must test the node for null before they can
// form it; the test here comes too late for that.
void SetValue(YGNodeRef node, YGValue& field, YGValue value) {
    if (node == nullptr) return;
    field = value;
    YGNodeMarkDirty(node);
}

}  // namespace

// The getters report the property itself: with flex 2 and no flexGrow, the flexGrow getter gives 0
// although layout grows the node by 2.
#define VN_YG_FLOAT(Name, field, fallback)                                                            \
    void YGNodeStyleSet##Name(YGNodeRef node, float value) { SetFloat(node, &Style::field, value); } \
    float YGNodeStyleGet##Name(YGNodeConstRef node) {                                                 \
        if (node == nullptr) return NAN;                                                              \
        const float v = node->style.field;                                                            \
        return Defined(v) ? v : (fallback);                                                           \
    }

// Unset flex and aspect ratio read as NaN, because 0 would look like a value that was set.
VN_YG_FLOAT(Flex, flex, NAN)
VN_YG_FLOAT(FlexGrow, flexGrow, 0.0f)
VN_YG_FLOAT(FlexShrink, flexShrink, 0.0f)
VN_YG_FLOAT(AspectRatio, aspectRatio, NAN)
#undef VN_YG_FLOAT

void YGNodeStyleSetFlexBasis(YGNodeRef node, float value) {
    // NaN makes the basis undefined, which layout treats like auto: the next source decides.
    if (node != nullptr) SetValue(node, node->style.flexBasis, Point(value));
}
void YGNodeStyleSetFlexBasisPercent(YGNodeRef node, float value) {
    if (node != nullptr) SetValue(node, node->style.flexBasis, Percent(value));
}
void YGNodeStyleSetFlexBasisAuto(YGNodeRef node) {
    if (node != nullptr) SetValue(node, node->style.flexBasis, kAuto);
}
YGValue YGNodeStyleGetFlexBasis(YGNodeConstRef node) { return node != nullptr ? node->style.flexBasis : kUndefined; }

// One macro use makes the point setter, the percentage setter and the getter, which returns the
// value with its unit.
#define VN_YG_SIZE(Name, array, axis)                                                                     \
    void YGNodeStyleSet##Name(YGNodeRef node, float value) {                                              \
        if (node != nullptr) SetValue(node, node->style.array[axis], Point(value));                       \
    }                                                                                                     \
    void YGNodeStyleSet##Name##Percent(YGNodeRef node, float value) {                                     \
        if (node != nullptr) SetValue(node, node->style.array[axis], Percent(value));                     \
    }                                                                                                     \
    YGValue YGNodeStyleGet##Name(YGNodeConstRef node) { return node != nullptr ? node->style.array[axis] : kUndefined; }

VN_YG_SIZE(Width, dim, 0)
VN_YG_SIZE(Height, dim, 1)
VN_YG_SIZE(MinWidth, minDim, 0)
VN_YG_SIZE(MinHeight, minDim, 1)
VN_YG_SIZE(MaxWidth, maxDim, 0)
VN_YG_SIZE(MaxHeight, maxDim, 1)
#undef VN_YG_SIZE

void YGNodeStyleSetWidthAuto(YGNodeRef node) {
    if (node != nullptr) SetValue(node, node->style.dim[0], kAuto);
}
void YGNodeStyleSetHeightAuto(YGNodeRef node) {
    if (node != nullptr) SetValue(node, node->style.dim[1], kAuto);
}

// Edges outside 0..8 are dropped without a word, as they would index past the nine values. Setting
// an edge leaves the broader ones alone, so "all" and "left" can be set in either order.
#define VN_YG_EDGE(Name, array)                                                                        \
    void YGNodeStyleSet##Name(YGNodeRef node, YGEdge edge, float value) {                              \
        if (node != nullptr && edge >= 0 && edge <= 8) SetValue(node, node->style.array[edge], Point(value)); \
    }                                                                                                  \
    void YGNodeStyleSet##Name##Percent(YGNodeRef node, YGEdge edge, float value) {                     \
        if (node != nullptr && edge >= 0 && edge <= 8) SetValue(node, node->style.array[edge], Percent(value)); \
    }                                                                                                  \
    YGValue YGNodeStyleGet##Name(YGNodeConstRef node, YGEdge edge) {                                   \
        return node != nullptr ? EdgeGet(node->style.array, edge) : kUndefined;                        \
    }

VN_YG_EDGE(Margin, margin)
VN_YG_EDGE(Padding, padding)
VN_YG_EDGE(Position, position)
#undef VN_YG_EDGE

void YGNodeStyleSetMarginAuto(YGNodeRef node, YGEdge edge) {
    // Lets the edge take up free space during placement; on any main-axis edge it also overrides
    // the container's justify-content.
    if (node != nullptr && edge >= 0 && edge <= 8) SetValue(node, node->style.margin[edge], kAuto);
}

void YGNodeStyleSetBorder(YGNodeRef node, YGEdge edge, float value) {
    // Borders are set in points alone, hence the getter below can return a bare number, NaN when
    // unset.
    if (node != nullptr && edge >= 0 && edge <= 8) SetValue(node, node->style.border[edge], Point(value));
}
float YGNodeStyleGetBorder(YGNodeConstRef node, YGEdge edge) {
    return node != nullptr ? EdgeGet(node->style.border, edge).value : NAN;
}

void YGNodeStyleSetGap(YGNodeRef node, YGGutter gutter, float value) {
    // Negative gaps are stored as given and count as 0 when Gap reads them.
    if (node != nullptr && gutter >= 0 && gutter <= 2) SetValue(node, node->style.gap[gutter], Point(value));
}
float YGNodeStyleGetGap(YGNodeConstRef node, YGGutter gutter) {
    return node != nullptr && gutter >= 0 && gutter <= 2 ? node->style.gap[gutter].value : NAN;
}
