// Sequence model hot paths: evaluating smooth animation-curve channels from
// their cache, the keyframe range search over a large store, and track-path
// map lookups at the nesting depth of a typical evaluation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/Room/Layers.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/Tracks.h"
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

// What an instance-track key costs its evaluation: the path on an evaluation
// stack of depth 4 (sequence, track, keyframe, key) looked up in an instance
// map of 64 entries.
void BM_InstanceMapLookupFromEvalStack(benchmark::State& state) {
    std::vector<int> objects(3 + 64);
    CSequenceInstance::InstanceEntry entry;
    TrackPathMap<CSequenceInstance::InstanceEntry> map;
    for (int32_t k = 0; k < 64; ++k) {
        TrackPath p{{&objects[0], &objects[1], &objects[2], &objects[size_t(3 + k)]}};
        entry.id = 100000 + k;
        map.Insert(p, entry);
    }
    SequenceEvalStack_Reset();
    for (int32_t d = 0; d < 3; ++d) SequenceEvalStack_Push(reinterpret_cast<QXObjectBase*>(&objects[size_t(d)]));
    size_t i = 0;
    for (auto _ : state) {
        SequenceEvalStack_Push(reinterpret_cast<QXObjectBase*>(&objects[3 + i]));
        benchmark::DoNotOptimize(map.FindEvalStackPath());
        SequenceEvalStack_Pop();
        i = (i + 1) & 63;
    }
    SequenceEvalStack_Reset();
}
BENCHMARK(BM_InstanceMapLookupFromEvalStack);

}  // namespace

// One step of the sequence update for N sequence elements, each playing a
// sequence of 20 graphic tracks moved by a "position" sub-track: the step's
// advancing update (every node changes) and the room draw's update of a
// changed element, then the delivery of what was collected. N = 0 is the
// empty room.
void BM_SequenceStepAndDrawUpdate(benchmark::State& state) {
    const int32_t elements = int32_t(state.range(0));
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    std::vector<CLayerSequenceElement> placed(static_cast<size_t>(elements));
    for (int32_t e = 0; e < elements; ++e) {
        CSequence* s = CSequenceManager::NewSequence();
        s->length = 120;
        s->playbackMode = kSequencePlayLoop;
        for (int32_t t = 0; t < 20; ++t) {
            CSequenceBaseTrack* graphic = SequenceTrack_Create(1);
            AddGlobalObject(graphic);
            s->trackList.push_back(graphic);
            auto* position = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
            position->subType = 14;
            for (float frame : {0.0f, 60.0f}) {
                auto* map = new ChannelMap<CRealTrackKey>();
                for (int32_t c = 0; c < 2; ++c) {
                    auto* key = new CRealTrackKey();
                    key->value = frame + float(c * t);
                    map->Set(c, key);
                }
                position->Store()->AddKeyframe(frame, 60, false, false, map);
            }
            CSequenceBaseTrack::AddSubTrack(graphic, position, true);
        }
        CSequenceInstance* i = CSequenceManager::NewInstance();
        i->sequenceIndex = s->index;
        placed[size_t(e)].instanceId = i->id;
    }
    for (auto _ : state) {
        SequenceEvents_Clear();
        for (CLayerSequenceElement& e : placed) CSequenceManager::UpdateInstance(&e, false);
        DeliverMessageEvents();
        for (CLayerSequenceElement& e : placed) {
            e.overrideFlags = kSeqChangedPosition;
            CSequenceManager::UpdateInstance(&e, true);
        }
    }
    SequenceEvents_Clear();
    CSequenceManager::Clear();
    SequenceEvalStack_Reset();
}
BENCHMARK(BM_SequenceStepAndDrawUpdate)->Arg(0)->Arg(100);
