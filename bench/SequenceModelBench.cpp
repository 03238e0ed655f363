// Sequence model hot paths: evaluating smooth animation-curve channels from
// their cache, the keyframe range search over a large store, and track-path
// map lookups at the nesting depth of a typical evaluation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/TrackPath.h"
#include "runner/Variable/ObjectTable.h"

namespace {

void BM_SmoothChannelEvaluate(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    auto* ch = new CAnimCurveChannel();
    ch->type = eAnimCurve_Smooth;
    std::vector<CCurvePoint*> points;
    for (int32_t i = 0; i < n; ++i) {
        auto* p = new CCurvePoint();
        p->posx = float(i) / float(n - 1);
        p->value = float((i * 7) % 5);
        ch->AddPoint(p);
        points.push_back(p);
    }
    ch->Evaluate(0);  // builds the cache
    float u = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ch->Evaluate(u));
        u += 0.0137f;
        if (u > 1) u -= 1;
    }
    for (CCurvePoint* p : points) delete p;
    delete ch;
}
BENCHMARK(BM_SmoothChannelEvaluate)->Arg(3)->Arg(64);

void BM_FindKeyframesInRange(benchmark::State& state) {
    auto* store = new CKeyFrameStore<CMessageEventKey>();
    for (int32_t i = 0; i < 1000; ++i) store->AddKeyframe(float(i), 0, false, false, nullptr);
    float head = 0;
    int32_t first[2], last[2];
    for (auto _ : state) {
        const float next = head + 1.5f;
        benchmark::DoNotOptimize(
            store->FindKeyframesInRange(1, 1, 1000, head, next > 1000 ? next - 1000 : next, 1, first, last, true, false));
        head = next > 1000 ? next - 1000 : next;
    }
    for (auto* k : store->keyframes) delete k;
    store->keyframes.clear();
    delete store;
}
BENCHMARK(BM_FindKeyframesInRange);

void BM_TrackPathMapLookupDepth4(benchmark::State& state) {
    std::vector<int> objects(4 * 64);
    TrackPathMap<int32_t> map;
    std::vector<TrackPath> paths;
    for (int32_t k = 0; k < 64; ++k) {
        TrackPath p;
        for (int32_t d = 0; d < 4; ++d) p.items.push_back(&objects[size_t(k * 4 + d)]);
        map.Insert(p, k);
        paths.push_back(p);
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(paths[i]));
        i = (i + 1) & 63;
    }
}
BENCHMARK(BM_TrackPathMapLookupDepth4);

}  // namespace
