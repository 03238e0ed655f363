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

}  // namespace flex_layout_bench
