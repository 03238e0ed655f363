// The flex-box layout pass on a 1,000-node tree: 40 wrapping rows of 24
// measured leaves each (text-like: 30 x 10, two lines below 30 wide), laid
// out in full every iteration as the room draw does with no dirty tracking.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/yoga/Yoga.h"

namespace flex_layout_bench {

YGSize TextLike(YGNodeConstRef, float w, YGMeasureMode wm, float, YGMeasureMode) {
    if (wm != YGMeasureModeUndefined && w < 30) return {w, 20};
    return {30, 10};
}

void BM_FlexLayout1000Nodes(benchmark::State& state) {
    YGConfigRef config = YGConfigNew();
    std::vector<YGNodeRef> nodes;
    YGNodeRef root = YGNodeNewWithConfig(config);
    nodes.push_back(root);
    YGNodeStyleSetPadding(root, YGEdgeAll, 4);
    for (int r = 0; r < 40; ++r) {
        YGNodeRef row = YGNodeNewWithConfig(config);
        nodes.push_back(row);
        YGNodeStyleSetFlexDirection(row, YGFlexDirectionRow);
        YGNodeStyleSetFlexWrap(row, YGWrapWrap);
        YGNodeStyleSetGap(row, YGGutterAll, 2);
        YGNodeInsertChild(root, row, YGNodeGetChildCount(root));
        for (int k = 0; k < 24; ++k) {
            YGNodeRef leaf = YGNodeNewWithConfig(config);
            nodes.push_back(leaf);
            YGNodeStyleSetMargin(leaf, YGEdgeHorizontal, 1);
            if (k % 3 == 0) YGNodeStyleSetFlexGrow(leaf, 1);
            YGNodeSetMeasureFunc(leaf, TextLike);
            YGNodeInsertChild(row, leaf, YGNodeGetChildCount(row));
        }
    }
    for (auto _ : state) {
        YGNodeCalculateLayout(root, 320, YGUndefined, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetHeight(root));
    }
    state.counters["nodes"] = double(nodes.size());
    for (YGNodeRef n : nodes) YGNodeFree(n);
    YGConfigFree(config);
}
BENCHMARK(BM_FlexLayout1000Nodes);

// A chain of n nodes, each the only child of the one before, as deep as
// scripts may build one (1,024 levels), built leaf by leaf and laid out in
// a 100 x 100 owner.
void BM_FlexLayoutDeepChain(benchmark::State& state) {
    YGConfigRef config = YGConfigNew();
    std::vector<YGNodeRef> nodes;
    for (auto _ : state) {
        YGNodeRef at = nullptr;
        for (int64_t k = 0; k < state.range(0); ++k) {
            YGNodeRef n = YGNodeNewWithConfig(config);
            nodes.push_back(n);
            if (at != nullptr) YGNodeInsertChild(at, n, 0);
            at = n;
        }
        YGNodeCalculateLayout(nodes.front(), 100, 100, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(at));
        state.PauseTiming();
        for (YGNodeRef n : nodes) YGNodeFree(n);
        nodes.clear();
        state.ResumeTiming();
    }
    YGConfigFree(config);
}
BENCHMARK(BM_FlexLayoutDeepChain)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Rows that shrink, each at most 90 % of its owner, n deep round a text
// wider than the room that wraps: the shape that once cost about 1.5 times
// more a level (4 s at 40 levels). Laid out in full every iteration.
YGSize WideText(YGNodeConstRef, float w, YGMeasureMode wm, float, YGMeasureMode) {
    if (wm == YGMeasureModeUndefined || w >= 1000) return {1000, 10};
    const float width = w > 1 ? w : 1;
    return {width, 10 * float(int((1000 + width - 1) / width))};
}

void BM_FlexLayoutShrinkingChain(benchmark::State& state) {
    YGConfigRef config = YGConfigNew();
    std::vector<YGNodeRef> nodes;
    YGNodeRef root = YGNodeNewWithConfig(config);
    nodes.push_back(root);
    YGNodeStyleSetWidth(root, 500);
    YGNodeStyleSetHeight(root, 500);
    YGNodeStyleSetFlexDirection(root, YGFlexDirectionRow);
    YGNodeRef at = root;
    for (int64_t k = 0; k < state.range(0); ++k) {
        YGNodeRef n = YGNodeNewWithConfig(config);
        nodes.push_back(n);
        YGNodeStyleSetFlexDirection(n, YGFlexDirectionRow);
        YGNodeStyleSetFlexShrink(n, 1);
        YGNodeStyleSetMaxWidthPercent(n, 90);
        YGNodeInsertChild(at, n, 0);
        at = n;
    }
    YGNodeRef leaf = YGNodeNewWithConfig(config);
    nodes.push_back(leaf);
    YGNodeSetMeasureFunc(leaf, WideText);
    YGNodeStyleSetFlexShrink(leaf, 1);
    YGNodeInsertChild(at, leaf, 0);
    for (auto _ : state) {
        YGNodeCalculateLayout(root, 500, 500, YGDirectionLTR);
        benchmark::DoNotOptimize(YGNodeLayoutGetWidth(leaf));
    }
    for (YGNodeRef n : nodes) YGNodeFree(n);
    YGConfigFree(config);
}
BENCHMARK(BM_FlexLayoutShrinkingChain)->Arg(20)->Arg(40)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace flex_layout_bench

// A UI layer of 200 sprite elements (20 wrapping panels of 10 leaves), laid
// out twice a frame as the room draw does: once for the view, once in the
// GUI pass (the layer has no room layer here, so both passes lay it out).
#include "runner/Sprite/Sprite_Class.h"
#include "runner/UILayer/UILayer.h"

namespace flex_layout_bench {

void BM_UILayer200ElementsTwiceAFrame(benchmark::State& state) {
    CSprite s;
    s.width = 24;
    s.height = 16;
    Sprite_Insert(0, s, nullptr);
    auto* layer = new vn::uilayer::UILayer();
    layer->node = FlexPanel_NewNode(layer);
    layer->name = "bench";
    YGNodeStyleSetFlexDirection(layer->node, YGFlexDirectionRow);
    YGNodeStyleSetFlexWrap(layer->node, YGWrapWrap);
    uiLayers.push_back(layer);
    for (int p = 0; p < 20; ++p) {
        auto* panel = new vn::uilayer::UILayerFlexPanel();
        panel->node = FlexPanel_NewNode(panel);
        YGNodeStyleSetFlexDirection(panel->node, YGFlexDirectionRow);
        YGNodeStyleSetFlexWrap(panel->node, YGWrapWrap);
        YGNodeStyleSetPadding(panel->node, YGEdgeAll, 2);
        YGNodeInsertChild(layer->node, panel->node, YGNodeGetChildCount(layer->node));
        for (int k = 0; k < 10; ++k) {
            auto* leaf = new vn::uilayer::UILayerFlexPanel();
            leaf->node = FlexPanel_NewNode(leaf);
            YGNodeInsertChild(panel->node, leaf->node, YGNodeGetChildCount(panel->node));
            auto e = std::make_unique<vn::uilayer::UILayerSpriteGraphic>();
            e->spriteIndex = 0;
            e->flex.flexStretchWidth = (k % 2) == 0;
            e->flex.flexStretchKeepAspect = (k % 4) == 0;
            leaf->elements.push_back(std::move(e));
        }
    }
    const vn::uilayer::Rect view{0, 0, 640, 360};
    for (auto _ : state) {
        layer->Layout(view, 2);
        layer->Layout(view, 4);
        benchmark::DoNotOptimize(YGNodeLayoutGetHeight(layer->node));
    }
    state.counters["elements"] = 200;
    UILayer_DestroyAll();
    Sprite_ResetTable();
}
BENCHMARK(BM_UILayer200ElementsTwiceAFrame);

}  // namespace flex_layout_bench
