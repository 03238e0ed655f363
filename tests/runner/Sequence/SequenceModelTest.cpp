// The sequence object model: change stamps, the evaluation stack, animation
// curves and their caches, the curve table, keyframe stores and their range
// search, the track keys' defaults and marking, and the play head's wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runner/GC/GCTestSupport.h"
#include "runner/Run/Asset.h"
#include "runner/Sequence/AssetArgs.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/TrackKeys.h"

namespace {

// The curve table and the evaluation stack are shared by the whole process, so the fixture empties
// both after each test. Tests here count on that: the curve table test expects a starting capacity
// of 0, and the stack test expects its first push to give a capacity of 1.
class SequenceModel : public GCTest {
protected:
    void SetUp() override {
        // Shared prototypes made by earlier suites belong to an object table
        // that is gone: they are made again in this one.
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
    }
    void TearDown() override {
        CAnimCurveManager::Clear();
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }

    // Builds a channel from (position, value) pairs. Points are added in the order given, and two
    // may share a position, which is how the tests make a step. The channel and its points are
    // plain allocations that no test deletes; they are left to the collector.
    static CAnimCurveChannel* Channel(int32_t type, std::initializer_list<std::pair<float, float>> pts,
                                      int32_t iterations = 16) {
        auto* ch = new CAnimCurveChannel();
        ch->type = type;
        ch->iterations = iterations;
        for (const auto& p : pts) {
            auto* point = new CCurvePoint();
            point->posx = p.first;
            point->value = p.second;
            ch->AddPoint(point);
        }
        return ch;
    }
};

// --- stamps and the evaluation stack -------------------------------------------

struct CountingObject : CSequenceBaseClass {
    // Kind 0 until set, as every family class sets its own (kind 0 objects
    // are reused by the collector, not deleted).
    CountingObject() : kindAtConstruction(kind) { SetKind(OBJECT_KIND_TRACK_KEY); }
    // Initialised before the constructor body runs, so it records the kind the base class left,
    // ahead of the SetKind call.
    int32_t kindAtConstruction;
    int updates = 0;
    // Counts the refreshes and leaves the stamp alone, so the stamp a test reads comes from
    // construction or from MarkChanged.
    void UpdateChangeStamp() override { ++updates; }
};

// With a counter of N, construction stamps the object N and moves the counter to N + 1.
// HasChangedSince is a strict comparison: a stamp of N has not changed since N or N + 5, but has
// since N - 1.
TEST_F(SequenceModel, StampsAskTheChildrenOncePerCounterValue) {
    const int32_t before = int32_t(SequenceChangeCounter_Get());
    auto* o = new CountingObject();
    EXPECT_EQ(o->changeStamp, before);
    EXPECT_EQ(int32_t(SequenceChangeCounter_Get()), before + 1) << "construction advances the counter";
    EXPECT_FALSE(o->HasChangedSince(before));
    EXPECT_FALSE(o->HasChangedSince(before + 5));
    EXPECT_TRUE(o->HasChangedSince(before - 1));
    EXPECT_EQ(o->updates, 1) << "three questions at one counter value refresh once";
    // Moves the counter on, so the next question refreshes again. Without this step the object
    // would answer from its last refresh and the count would stay at 1.
    SequenceChangeCounter_Take();
    EXPECT_FALSE(o->HasChangedSince(before));
    EXPECT_EQ(o->updates, 2);
    o->MarkChanged();
    EXPECT_TRUE(o->HasChangedSince(o->changeStamp - 1));
    EXPECT_FALSE(o->HasChangedSince(o->changeStamp));
    EXPECT_EQ(o->kindAtConstruction, 0);
}

TEST_F(SequenceModel, EvalStackDoublesAndNeverPopsBelowZero) {
    SequenceEvalStackData& s = SequenceEvalStack();
    std::vector<int32_t> capacities;
    // Serves as an identity and nothing more: it is the address of a vector, not of an object, so
    // the stack may compare it but must not follow it.
    QXObjectBase* marker = reinterpret_cast<QXObjectBase*>(&capacities);
    for (int i = 0; i < 5; ++i) {
        SequenceEvalStack_Push(marker);
        // Read through the reference after each push. The capacity doubles when the stack is full:
        // the third push raises it from 2 to 4, the fourth fits, and the fifth raises it to 8.
        capacities.push_back(s.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    EXPECT_TRUE(SequenceEvalStack_Contains(marker));
    // Seven pops against five pushes: the two spare ones must leave the count at 0, not at -2.
    for (int i = 0; i < 7; ++i) SequenceEvalStack_Pop();
    EXPECT_EQ(s.count, 0);
    EXPECT_FALSE(SequenceEvalStack_Contains(marker));
}

// --- curves ------------------------------------------------------------------------

TEST_F(SequenceModel, LinearEvaluateInterpolatesClampsAndTakesTheRightSegmentOnATie) {
    CAnimCurveChannel* ch = Channel(eAnimCurve_Linear, {{0, 0}, {1, 10}});
    struct Case {
        float at, expected;
    } cases[] = {{0.25f, 2.5f}, {-1.0f, 0.0f}, {2.0f, 10.0f}, {1.0f, 10.0f}, {NAN, 0.0f}};
    // On the line from (0, 0) to (1, 10), 0.25 gives 2.5. Positions before the first point or
    // after the last take that point's value, and a NaN position gives the first value, 0.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ch->Evaluate(c.at), c.expected) << "at " << c.at;
    // A step at 0.5: the position on the step reads the segment after it.
    CAnimCurveChannel* step = Channel(eAnimCurve_Linear, {{0, 0}, {0.5f, 5}, {0.5f, 7}, {1, 7}});
    // Two points share 0.5, with the values 5 and 7. The tie goes to the later one, while 0.25
    // lies halfway along the first segment and gives 2.5.
    EXPECT_FLOAT_EQ(step->Evaluate(0.5f), 7.0f);
    EXPECT_FLOAT_EQ(step->Evaluate(0.25f), 2.5f);
    // Any unknown type reads as linear.
    CAnimCurveChannel* seven = Channel(7, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(seven->Evaluate(0.5f), 5.0f);
    // A linear cache has one entry per point, whatever the iteration count, and an unknown type
    // builds the same cache.
    EXPECT_EQ(seven->cache.size(), 2u);
}

// With no points the result is 0. With one point a linear curve gives that point's value at any
// position, but a smooth curve has no segment to sample and gives 0.
TEST_F(SequenceModel, EvaluateWithFewCacheEntriesReadsNothingOutside) {
    CAnimCurveChannel* none = Channel(eAnimCurve_Linear, {});
    EXPECT_EQ(none->Evaluate(0.5f), 0.0f);
    CAnimCurveChannel* one = Channel(eAnimCurve_Linear, {{0.3f, 4}});
    EXPECT_EQ(one->Evaluate(0.9f), 4.0f);
    CAnimCurveChannel* smoothOne = Channel(eAnimCurve_Smooth, {{0.3f, 4}});
    EXPECT_EQ(smoothOne->Evaluate(0.9f), 0.0f) << "a smooth curve needs two points";
}

TEST_F(SequenceModel, SmoothAndBezierCachesHaveTheirSampleCounts) {
    CAnimCurveChannel* smooth = Channel(eAnimCurve_Smooth, {{0, 0}, {0.5f, 1}, {1, 0}}, 16);
    smooth->Rebuild();
    // Two segments of 16 samples each, plus the closing point: 2 * 16 + 1 = 33. The second segment
    // therefore starts at index 16, where the middle point (0.5, 1) must come back.
    ASSERT_EQ(smooth->cache.size(), 33u);
    for (size_t i = 1; i < smooth->cache.size(); ++i) EXPECT_GE(smooth->cache[i].x, smooth->cache[i - 1].x) << i;
    EXPECT_NEAR(smooth->cache[16].x, 0.5f, 1e-6f);
    EXPECT_NEAR(smooth->cache[16].y, 1.0f, 1e-5f) << "a segment starts on its point";
    EXPECT_NEAR(smooth->Evaluate(0.5f), 1.0f, 1e-5f);
    // The value between two points depends on the curve's tangents, so it is only bounded here:
    // clearly above the start value, with a little room for overshoot above 1.
    const float mid = smooth->Evaluate(0.25f);
    EXPECT_GT(mid, 0.3f);
    EXPECT_LT(mid, 1.1f);

    CAnimCurveChannel* bezier = Channel(eAnimCurve_Bezier, {{0, 0}, {0.5f, 1}, {1, 0}}, 16);
    bezier->Rebuild();
    // A bezier segment takes two samples per iteration, so the same points give 2 * 32 + 1 = 65
    // entries, with the middle point at index 32 and the last at 64.
    ASSERT_EQ(bezier->cache.size(), 65u);
    EXPECT_FLOAT_EQ(bezier->cache[32].y, 1.0f);
    EXPECT_FLOAT_EQ(bezier->cache[64].x, 1.0f);
    // Zero handles: the segment from (0, 0) to (0.5, 1) is straight.
    EXPECT_NEAR(bezier->Evaluate(0.25f), 0.5f, 1e-4f);
}

TEST_F(SequenceModel, SmoothPassesThroughItsPointsForEverySpanAndSign) {
    // The normalisation scale is the value range above 1, else 1: the samples
    // at segment starts come back to the points' values in every case.
    const std::vector<std::vector<std::pair<float, float>>> sets = {
        {{0, 0}, {0.5f, 0.5f}, {1, 0.25f}},
        {{0, 0}, {0.5f, 10}, {1, 2}},
        {{0, -3}, {0.5f, -8}, {1, -5}},
    };
    // The value ranges are 0.5, 10 and 5, so the scale is 1, 10 and 5 in turn, and the last set is
    // wholly negative. With 4 iterations a channel has 2 * 4 + 1 = 9 samples, and point k sits at
    // index k * 4.
    for (const auto& pts : sets) {
        auto* ch = new CAnimCurveChannel();
        ch->type = eAnimCurve_Smooth;
        ch->iterations = 4;
        for (const auto& p : pts) {
            auto* point = new CCurvePoint();
            point->posx = p.first;
            point->value = p.second;
            ch->AddPoint(point);
        }
        ch->Rebuild();
        ASSERT_EQ(ch->cache.size(), 9u);
        for (size_t k = 0; k < pts.size(); ++k) {
            EXPECT_NEAR(ch->cache[k * 4].x, pts[k].first, 1e-5f);
            EXPECT_NEAR(ch->cache[k * 4].y, pts[k].second, 1e-4f) << "point " << k << " of a set from " << pts[0].second;
        }
    }
    // Two equal points: the knot step is 0.1 and nothing turns NaN.
    CAnimCurveChannel* flat = Channel(eAnimCurve_Smooth, {{0.5f, 2}, {0.5f, 2}}, 8);
    // Positions and values both coincide here, so the segment has no width and the value range is
    // 0. The cache still gets its full 8 + 1 samples, each with the value 2.
    flat->Rebuild();
    ASSERT_EQ(flat->cache.size(), 9u);
    for (const CurveCachePoint& p : flat->cache) {
        EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
        EXPECT_FLOAT_EQ(p.y, 2.0f);
    }
}

// Writing a field does not announce a change; MarkChanged does. Code that edits a point has to
// mark it, or Evaluate goes on reading the old cache.
TEST_F(SequenceModel, TheCacheIsRebuiltOnlyWhenAPointChanged) {
    CAnimCurveChannel* ch = Channel(eAnimCurve_Linear, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(ch->Evaluate(0.5f), 5.0f);
    CCurvePoint* end = ch->points[1];
    end->value = 20;  // not marked: the cache stands
    // Forces a fresh look at the points. The unmarked edit must stay unseen because no stamp
    // moved, not because the question was already answered at this counter value.
    SequenceChangeCounter_Take();
    EXPECT_FALSE(ch->NeedsRebuild());
    EXPECT_FLOAT_EQ(ch->Evaluate(0.5f), 5.0f);
    end->MarkChanged();
    // Marking the point is enough for the next Evaluate to rebuild: halfway between 0 and 20 is
    // now 10.
    EXPECT_FLOAT_EQ(ch->Evaluate(0.5f), 10.0f);
    // The curve learns of its channel's change.
    auto* curve = new CAnimCurve();
    curve->AddChannel(ch);
    const int32_t s = curve->changeStamp;
    SequenceChangeCounter_Take();
    EXPECT_FALSE(curve->HasChangedSince(s));
    // The mark is made on a point two levels down. The curve finds it by asking its channel, which
    // asks its points.
    end->MarkChanged();
    EXPECT_TRUE(curve->HasChangedSince(s));
}

TEST_F(SequenceModel, CurveTableGrowsReusesSlotsAndAnswersTheAssetHooks) {
    // The first entry is the capacity before any curve exists. The table then doubles when full,
    // so the third curve gives 4 and the fifth gives 8.
    std::vector<int32_t> capacities{CAnimCurveManager::GetCapacity()};
    std::vector<CAnimCurve*> curves;
    for (int i = 0; i < 5; ++i) {
        curves.push_back(CAnimCurveManager::NewCurve());
        capacities.push_back(CAnimCurveManager::GetCapacity());
        EXPECT_EQ(curves.back()->index, i);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{0, 1, 2, 4, 4, 8}));
    // Two curves share a name on purpose: the search goes up from index 0 and answers 1 while that
    // curve is listed, then 3. It also tells upper from lower case.
    curves[1]->SetName("ease");
    curves[3]->SetName("ease");
    EXPECT_EQ(AnimCurve_Find("ease"), 1);
    EXPECT_EQ(AnimCurve_Find("Ease"), -1);
    CAnimCurveManager::DestroyCurve(curves[1]);
    // The pointer may be passed again because destroying a curve only takes it out of the table;
    // its memory stays until a collection. The count must drop once, from 5 to 4.
    CAnimCurveManager::DestroyCurve(curves[1]);  // unlisted now: ignored
    EXPECT_EQ(CAnimCurveManager::GetCount(), 4);
    EXPECT_EQ(AnimCurve_Find("ease"), 3);
    EXPECT_FALSE(AnimCurve_Exists(1));
    EXPECT_EQ(AnimCurve_GetName(3), std::string("ease"));
    // With a capacity of 8, index 7 is a free slot inside the table and index 8 is the first one
    // past it. Both answer null.
    EXPECT_EQ(AnimCurve_GetName(7), nullptr);
    EXPECT_EQ(AnimCurve_GetName(8), nullptr);
    EXPECT_EQ(CAnimCurveManager::GetCurve(-1), nullptr);
    // Starts with an entry of its own to show that the ids are appended to the list, not written
    // over it. The free slot 1 is left out.
    std::vector<int32_t> ids{99};
    AnimCurve_GetIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{99, 0, 2, 3, 4}));
    // The asset lookups answer curves through the table.
    EXPECT_STREQ(Asset_GetName(3, ASSET_ANIMATION_CURVE), "ease");
    EXPECT_EQ(Asset_GetName(1, ASSET_ANIMATION_CURVE), nullptr);
    EXPECT_EQ(Asset_Find(ASSET_ANIMATION_CURVE, "ease"), 3);
    RValue index{};
    RValue_SetReal(&index, 2);
    // A script argument may name a curve by its index or hold the curve itself as a struct; both
    // forms lead to the same object.
    EXPECT_EQ(Arg_GetAnimCurve(1, &index, 0), curves[2]);
    RValue asStruct{};
    RValue_FromObject(&asStruct, curves[4]);
    EXPECT_EQ(Arg_GetAnimCurve(1, &asStruct, 0), curves[4]);
    CAnimCurve* again = CAnimCurveManager::NewCurve();
    EXPECT_EQ(again->index, 1) << "the lowest free slot";
    EXPECT_EQ(CAnimCurveManager::GetCapacity(), 8);
    // A destroyed curve goes with the next collection.
    CAnimCurve* dropped = curves[4];
    CAnimCurveManager::DestroyCurve(dropped);
    GC_CollectAll();
    EXPECT_FALSE(IsLive(dropped));
    EXPECT_TRUE(IsLive(curves[3]));
}

// --- keyframe stores ----------------------------------------------------------------

TEST_F(SequenceModel, AddKeyframeKeepsOrderDoublesAndRefusesADuplicateStart) {
    auto* store = new CKeyFrameStore<CGraphicTrackKey>();
    EXPECT_EQ(store->kind, OBJECT_KIND_KEYFRAME_STORE);
    EXPECT_STREQ(store->className, "Object") << "a plain struct";
    ASSERT_NE(store->prototype, nullptr);
    EXPECT_STREQ(store->prototype->className, "___struct___");
    EXPECT_NE(store->FindVariable("keyframes"), nullptr);
    std::vector<int32_t> capacities;
    // Added out of order so that sorting shows: the list ends as 5, 7, 10. Capacity grows 1, 2, 4
    // as each new keyframe finds the store full.
    for (float f : {10.0f, 5.0f, 7.0f}) {
        EXPECT_TRUE(store->AddKeyframe(f, 1, false, false, nullptr));
        capacities.push_back(store->GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4}));
    auto* channels = new ChannelMap<CGraphicTrackKey>();
    // A keyframe already starts at 7, so the call is refused. The store takes over a channel map
    // only when it returns true; after false the caller has to delete it.
    EXPECT_FALSE(store->AddKeyframe(7, 3, false, false, channels));
    delete channels;  // refused: still the caller's
    ASSERT_EQ(store->GetKeyframeCount(), 3);
    EXPECT_EQ(store->keyframes[0]->frame, 5.0f);
    EXPECT_EQ(store->keyframes[1]->frame, 7.0f);
    EXPECT_EQ(store->keyframes[2]->frame, 10.0f);
    EXPECT_EQ(store->keyframes[1]->length, 1.0f) << "the refused keyframe changed nothing";
    EXPECT_EQ(store->keyframes[0]->kind, OBJECT_KIND_KEYFRAME);
    // The store reports the change of a key below it.
    auto* key = new CGraphicTrackKey();
    // This keyframe was added with a null channel map, yet it has a map of its own to put keys in.
    store->keyframes[0]->channels->Set(0, key);
    // The key was made after the store, so its stamp is newer. The store must take that in before
    // s is read, or the next question would report the key's creation as a change.
    SequenceChangeCounter_Take();
    store->HasChangedSince(0);  // takes in the new key
    const int32_t s = store->changeStamp;
    SequenceChangeCounter_Take();
    EXPECT_FALSE(store->HasChangedSince(s));
    key->MarkChanged();
    SequenceChangeCounter_Take();
    EXPECT_TRUE(store->HasChangedSince(s));
}

TEST_F(SequenceModel, FindKeyframesInRangeCases) {
    // One row is a store's keyframes, one step of the play head and the index ranges expected
    // back. A forward step takes in its start but not its end, so neighbouring steps never fire
    // the same event twice; a backward step from 5 to 4 likewise finds the key at 5 and leaves the
    // one at 4.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> keys;  // frame, length
        int32_t mode;
        float stepsPerFrame, length, from, to, direction;
        // inclusive lets a step that lands on either end of the sequence take in the key there, as
        // no later step would start from it. wrapped tells the search that the head turned or
        // looped even where from and to do not show it: a loop from 4 to 6 then passes the key at
        // 5 in both ranges.
        bool inclusive, wrapped;
        bool found;
        // First and last index of up to two ranges, in playing order, with -1 for an empty range.
        // Going backward the first index is the higher: 6 to 2 over keys at 3, 4 and 5 gives 2 and
        // 0. A loop from 9 to 1 uses the first range up to the end and the second from 0. The
        // first can be empty while the second is not.
        int32_t f0, l0, f1, l1;
    };
    // From 0.3 to 0.4 the head moved only 0.1 where 0.7 was due, so it must have turned at 0: 0.3
    // down and 0.4 up make 0.7. The way down passes the key at 0.2, index 1; the way up passes 0,
    // 0.2 and 0.35, indices 0 to 2.
    const float pp = 1.0f / 0.7f;  // an expected advance of 0.7
    const Case cases[] = {
        {"empty store", {}, 0, 1, 10, 0, 1, 1, false, false, false, -1, -1, -1, -1},
        {"event at the start of the step", {{0, 0}}, 0, 1, 10, 0, 1, 1, false, false, true, 0, 0, -1, -1},
        {"event at the end of the step", {{1, 0}}, 0, 1, 10, 0, 1, 1, false, false, false, -1, -1, -1, -1},
        {"... found in the next step", {{1, 0}}, 0, 1, 10, 1, 2, 1, false, false, true, 0, 0, -1, -1},
        {"event at the end, ends not inclusive", {{10, 0}}, 0, 1, 10, 9, 10, 1, false, false, false, -1, -1, -1, -1},
        {"event at the end, ends inclusive", {{10, 0}}, 0, 1, 10, 9, 10, 1, true, false, true, 0, 0, -1, -1},
        {"backward 5 -> 4", {{4, 0}, {5, 0}}, 0, 1, 10, 5, 4, -1, false, false, true, 1, 1, -1, -1},
        {"backward onto 0", {{0, 0}}, 0, 1, 10, 1, 0, -1, false, false, false, -1, -1, -1, -1},
        {"backward onto 0, inclusive", {{0, 0}}, 0, 1, 10, 1, 0, -1, true, false, true, 0, 0, -1, -1},
        {"backward over 3..5", {{3, 0}, {4, 0}, {5, 0}}, 0, 1, 10, 6, 2, -1, false, false, true, 2, 0, -1, -1},
        {"loop wraps forward", {{0.5f, 0}, {9.5f, 0}}, 1, 1, 10, 9, 1, 1, false, false, true, 1, 1, 0, 0},
        {"loop from exactly the end, inclusive", {{0.5f, 0}, {9.5f, 0}}, 1, 1, 10, 10, 1, 1, true, false, true, -1,
         -1, 0, 0},
        {"loop wraps backward", {{0.5f, 0}, {9.5f, 0}}, 1, 1, 10, 1, 9, -1, false, false, true, 0, 0, 1, 1},
        {"loop told it wrapped", {{5, 0}}, 1, 1, 10, 4, 6, 1, false, true, true, 0, 0, 0, 0},
        {"ping-pong short step turns at 0", {{0, 0}, {0.2f, 0}, {0.35f, 0}}, 2, pp, 10, 0.3f, 0.4f, 1, false, false,
         true, 1, 1, 0, 2},
        {"ping-pong full step", {{1.5f, 0}}, 2, 1, 10, 1, 2, 1, false, false, true, 0, 0, -1, -1},
        {"ping-pong turns at the end", {{9.5f, 0}}, 2, 1, 10, 9, 9.2f, -1, false, true, true, 0, 0, 0, 0},
        {"a key with a length ends before the step", {{0, 5}, {10, 0}}, 0, 1, 20, 6, 8, 1, false, false, false, -1,
         -1, -1, -1},
        {"a key with a length overlaps the step", {{0, 5}, {10, 0}}, 0, 1, 20, 4, 8, 1, false, false, true, 0, 0, -1,
         -1},
        {"only the last key at the lower edge counts", {{0, 100}, {10, 5}}, 0, 1, 200, 50, 60, 1, false, false, false,
         -1, -1, -1, -1},
        {"mode 3", {{0, 0}}, 3, 1, 10, 0, 1, 1, false, false, false, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        auto* store = new CKeyFrameStore<CMessageEventKey>();
        // A key with a length covers the frames from its start to its start plus length: one at 0
        // with length 5 meets the step 4 to 8 but not 6 to 8. Before the step only the nearest key
        // is considered, so at 50 the key at 10, which ended at 15, hides the one at 0 that runs
        // to 100.
        for (const auto& k : c.keys) ASSERT_TRUE(store->AddKeyframe(k.first, k.second, false, false, nullptr));
        // Filled with 7, a value no row expects, so the checks also show that all four results are
        // written when nothing is found.
        int32_t first[2] = {7, 7}, last[2] = {7, 7};
        const bool found = store->FindKeyframesInRange(c.mode, c.stepsPerFrame, c.length, c.from, c.to, c.direction,
                                                       first, last, c.inclusive, c.wrapped);
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(first[0], c.f0) << c.what;
        EXPECT_EQ(last[0], c.l0) << c.what;
        EXPECT_EQ(first[1], c.f1) << c.what;
        EXPECT_EQ(last[1], c.l1) << c.what;
    }
}

// --- track keys ---------------------------------------------------------------------

TEST_F(SequenceModel, KeyDefaultsAndScriptClasses) {
    // Each row joins a factory to a check of the fields that type starts with. The check uses an
    // unchecked static_cast, so both halves of a row must name the same class.
    struct Row {
        const char* className;
        std::function<CTrackKeyBase*()> make;
        std::function<bool(CTrackKeyBase*)> defaults;
    };
    const Row rows[] = {
        {"SequenceGraphicKeyframeData", [] { return new CGraphicTrackKey(); },
         [](CTrackKeyBase* k) { return static_cast<CGraphicTrackKey*>(k)->spriteIndex == -1; }},
        {"SequenceInstanceKeyframeData", [] { return new CInstanceTrackKey(); },
         [](CTrackKeyBase* k) { return static_cast<CInstanceTrackKey*>(k)->objectIndex == -1; }},
        {"SequenceParticleKeyframeData", [] { return new CParticleTrackKey(); },
         [](CTrackKeyBase* k) { return static_cast<CParticleTrackKey*>(k)->particleSystemIndex == -1; }},
        {"SequenceTextKeyframeData", [] { return new CTextTrackKey(); },
         [](CTrackKeyBase* k) {
             auto* t = static_cast<CTextTrackKey*>(k);
             return t->text == nullptr && !t->wrap && t->wrapMode == 0 && t->alignment == 0 && t->origin == 0 &&
                    t->fontIndex == -1;
         }},
        {"SequenceSequenceKeyframeData", [] { return new CSequenceTrackKey(); },
         [](CTrackKeyBase* k) { return static_cast<CSequenceTrackKey*>(k)->sequence == -1; }},
        {"SequenceAudioKeyframeData", [] { return new CAudioTrackKey(); },
         [](CTrackKeyBase* k) {
             auto* a = static_cast<CAudioTrackKey*>(k);
             return a->soundIndex == -1 && a->emitterIndex == -1 && a->playbackMode == 0;
         }},
        {"SequenceSpriteFramesKeyframeData", [] { return new CSpriteFramesTrackKey(); },
         [](CTrackKeyBase* k) { return static_cast<CSpriteFramesTrackKey*>(k)->imageIndex == 0; }},
        {"SequenceBoolKeyframeData", [] { return new CBoolTrackKey(); },
         [](CTrackKeyBase* k) { return !static_cast<CBoolTrackKey*>(k)->value; }},
        {"SequenceStringKeyframeData", [] { return new CStringTrackKey(); },
         [](CTrackKeyBase* k) { return static_cast<CStringTrackKey*>(k)->value == nullptr; }},
        {"SequenceColourKeyframeData", [] { return new CColorTrackKey(); },
         [](CTrackKeyBase* k) {
             auto* c = static_cast<CColorTrackKey*>(k);
             // White with every bit set, and no curve by either route: the index is -1 and the
             // embedded pointer is null.
             return c->colour == 0xFFFFFFFFu && c->curve.curveEmbedded == 0 && c->curve.curve == -1 &&
                    c->curve.embeddedCurve == nullptr;
         }},
        {"SequenceRealKeyframeData", [] { return new CRealTrackKey(); },
         [](CTrackKeyBase* k) {
             auto* r = static_cast<CRealTrackKey*>(k);
             return r->value == 0 && r->curve.curve == -1 && r->curve.embeddedCurve == nullptr;
         }},
        {"SequenceAudioEffectKeyframeData", [] { return new CAudioEffectTrackKey(); },
         [](CTrackKeyBase* k) {
             auto* r = static_cast<CAudioEffectTrackKey*>(k);
             return r->value == 0 && r->curve.curve == -1 && r->curve.embeddedCurve == nullptr;
         }},
        {"SequenceMessageEventKeyframeData", [] { return new CMessageEventKey(); },
         [](CTrackKeyBase* k) {
             auto* m = static_cast<CMessageEventKey*>(k);
             return m->count == 0 && m->messages == nullptr;
         }},
        {"SequenceKeyframeData", [] { return new CMomentEventKey(); },
         [](CTrackKeyBase* k) {
             // The event is kept as a script variable, so it is looked up by name. The order of
             // the tests matters: the pointer is checked first, then the kind, and only then is
             // the number read.
             const RValue* e = k->FindVariable("event");
             return e != nullptr && RValue_Kind(e) == VALUE_NUMBER && e->val == -1.0 &&
                    static_cast<CMomentEventKey*>(k)->name == nullptr;
         }},
    };
    for (const Row& r : rows) {
        CTrackKeyBase* k = r.make();
        EXPECT_STREQ(k->className, r.className);
        EXPECT_EQ(k->kind, OBJECT_KIND_TRACK_KEY) << r.className;
        EXPECT_EQ(k->channel, -1) << r.className;
        EXPECT_TRUE(r.defaults(k)) << r.className;
        ASSERT_NE(k->prototype, nullptr) << r.className;
    }
}

TEST_F(SequenceModel, AStoreKeepsItsKeyframesKeysAndEmbeddedCurvesAlive) {
    auto* store = new CKeyFrameStore<CRealTrackKey>();
    // The store is the one root. All that must survive hangs from it in a chain: keyframe, channel
    // map, key, embedded curve, channel, point. A break at any link would lose what lies below it.
    AddGlobalObject(store);
    auto* key = new CRealTrackKey();
    key->curve.curve = 3;  // names nothing: the table is empty
    auto* embedded = new CAnimCurve();
    CAnimCurveChannel* ch = Channel(eAnimCurve_Linear, {{0, 1}, {1, 2}});
    embedded->AddChannel(ch);
    key->curve.embeddedCurve = embedded;
    key->curve.curveEmbedded = 1;
    // The curve was stored by plain field assignment, so the collector has to be told of the new
    // link from key to curve by hand.
    GC_WriteBarrier(key, embedded);
    auto* channels = new ChannelMap<CRealTrackKey>();
    channels->Set(0, key);
    ASSERT_TRUE(store->AddKeyframe(0, 10, false, false, channels));
    Keyframe<CRealTrackKey>* kf = store->keyframes[0];
    // Nothing refers to this key. Its loss shows that the collections really ran, so the survival
    // of the others means something.
    auto* loose = new CRealTrackKey();
    for (int i = 0; i < 2; ++i) GC_CollectAll();
    EXPECT_TRUE(IsLive(store));
    EXPECT_TRUE(IsLive(kf));
    EXPECT_TRUE(IsLive(key));
    EXPECT_TRUE(IsLive(embedded));
    EXPECT_TRUE(IsLive(ch));
    EXPECT_TRUE(IsLive(ch->points[1]));
    EXPECT_FALSE(IsLive(loose));
    // A real keyframe asks its key and the curve the key names.
    CAnimCurve* named = CAnimCurveManager::NewCurve();  // index 0
    key->curve.curve = named->index;
    // The new curve's stamp is younger than the store's. Taking it in before s is read keeps the
    // curve's creation from counting as a later change.
    SequenceChangeCounter_Take();
    store->HasChangedSince(0);  // takes in the curve's stamp
    int32_t s = store->changeStamp;
    SequenceChangeCounter_Take();
    EXPECT_FALSE(store->HasChangedSince(s)) << "nothing moved";
    key->MarkChanged();
    SequenceChangeCounter_Take();
    EXPECT_TRUE(store->HasChangedSince(s)) << "a script's edit of the key";
    // Read again so that the key's edit lies behind it. With the old value the last check would
    // pass on the key alone and say nothing about the curve.
    s = store->changeStamp;
    // The key holds only the index 0, so the store can learn of this change only by looking the
    // curve up in the table.
    named->MarkChanged();
    SequenceChangeCounter_Take();
    EXPECT_TRUE(store->HasChangedSince(s)) << "and of its curve";
    // Ends the root made above, so the store does not stay alive past this test.
    RemoveGlobalObject(store);
}

TEST_F(SequenceModel, KeysOwnTheirTexts) {
    auto* m = new CMessageEventKey();
    std::string a = "first";
    m->AddMessage(a.c_str());
    m->AddMessage(nullptr);
    // Changes the caller's buffer after the call: the message must still read "first", which shows
    // it was copied. The null message counts too and is kept as an empty text, so messages[1] can
    // be read as a string.
    a[0] = 'X';
    ASSERT_EQ(m->count, 2);
    EXPECT_STREQ(m->messages[0], "first");
    EXPECT_STREQ(m->messages[1], "");
    auto* s = new CStringTrackKey();
    s->SetValue(a.c_str());
    // Replaces a value already held, so the earlier copy has to be released by the key itself.
    s->SetValue("second");
    EXPECT_STREQ(s->value, "second");
    for (int i = 0; i < 2; ++i) GC_CollectAll();  // freed with their keys (the sanitizer sees leaks)
    EXPECT_FALSE(IsLive(m));
}

// --- the play head -----------------------------------------------------------------

TEST_F(SequenceModel, WrapHeadPositionCases) {
    // The second head and direction are the expected results. Play once clamps to an end but
    // finishes only when moving towards it. A loop keeps the remainder, so 23 of 10 gives 3.
    // Ping-pong folds the position back: 12 gives 8 going down, 25 gives 5 going up, and the
    // direction comes out as 1 or -1 even from 0.5. A length of 0 or less puts the head at 0 and
    // keeps the direction.
    struct Case {
        int32_t mode;
        float length, head, direction;
        float head2, direction2;
        bool finished, wrapped;
    } cases[] = {
        {kSequencePlayOnce, 10, 10.4f, 1, 10, 1, true, true},
        {kSequencePlayOnce, 10, -0.2f, 1, 0, 1, false, false},
        {kSequencePlayOnce, 10, -0.2f, -1, 0, -1, true, true},
        {kSequencePlayOnce, 10, 10, -1, 10, -1, false, false},
        {kSequencePlayOnce, 10, 5, 1, 5, 1, false, false},
        {kSequencePlayLoop, 10, 10, 1, 0, 1, false, true},
        {kSequencePlayLoop, 10, -0.5f, -1, 9.5f, -1, false, true},
        {kSequencePlayLoop, 10, 23, 1, 3, 1, false, true},
        {kSequencePlayLoop, 10, 9.5f, 1, 9.5f, 1, false, false},
        {kSequencePlayPingPong, 10, 12, 1, 8, -1, false, true},
        {kSequencePlayPingPong, 10, 25, -1, 5, 1, false, true},
        {kSequencePlayPingPong, 10, -3, -1, 3, 1, false, true},
        {kSequencePlayPingPong, 10, 12, 0.5f, 8, -1, false, true},
        {kSequencePlayOnce, 0, 3, 1, 0, 1, true, true},
        {kSequencePlayLoop, 0, 3, 1, 0, 1, false, true},
        {kSequencePlayPingPong, 0, 3, 1, 0, 1, false, true},
        {kSequencePlayLoop, -4, 3, 1, 0, 1, false, true},
        {7, 10, 30, 1, 30, 1, false, false},
    };
    for (const Case& c : cases) {
        CSequence seq;
        seq.playbackMode = c.mode;
        seq.length = c.length;
        float head = c.head, dir = c.direction;
        // Starts with finished true, so that a row expecting false shows the function clearing it,
        // even for the unknown mode 7, which leaves the head alone.
        bool finished = true, wrapped = false;
        WrapHeadPosition(&seq, head, dir, finished, wrapped);
        const std::string what = "mode " + std::to_string(c.mode) + " length " + std::to_string(c.length) +
                                 " head " + std::to_string(c.head);
        EXPECT_FLOAT_EQ(head, c.head2) << what;
        EXPECT_EQ(dir, c.direction2) << what;
        EXPECT_EQ(finished, c.finished) << what;
        EXPECT_EQ(wrapped, c.wrapped) << what;
    }
    float head = 4, dir = 1;
    bool finished = true, wrapped = false;
    // With no sequence the call returns before it resets finished, so the true set above is still
    // there.
    WrapHeadPosition(nullptr, head, dir, finished, wrapped);
    EXPECT_EQ(head, 4);
    EXPECT_TRUE(finished) << "a null sequence changes nothing";
}

}  // namespace

namespace {

// Runs without the fixture, so it clears the shared sequence tables itself, first to drop what
// earlier tests left and again at the end.
TEST(SequenceTables, IdsAreLowestFreeSlotsAndLookupsStopAtTheCapacity) {
    CSequenceManager::Clear();
    std::vector<std::pair<int32_t, int32_t>> made;  // capacity, id
    CSequenceInstance* first = CSequenceManager::NewInstance();
    made.push_back({CSequenceManager::GetInstanceCapacity(), first->id});
    CSequenceInstance* second = CSequenceManager::NewInstance();
    made.push_back({CSequenceManager::GetInstanceCapacity(), second->id});
    // Frees id 0 while id 1 stays in use. The next instance takes id 0 again and the capacity
    // stays at 2.
    CSequenceManager::DestroyInstance(first);
    CSequenceManager::DestroyInstance(nullptr);
    CSequenceInstance* third = CSequenceManager::NewInstance();
    made.push_back({CSequenceManager::GetInstanceCapacity(), third->id});
    EXPECT_EQ(made, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 1}, {2, 0}}));
    EXPECT_EQ(CSequenceManager::GetInstanceCount(), 2);
    EXPECT_EQ(CSequenceManager::GetInstance(1), second);

    CSequence* a = CSequenceManager::NewSequence();
    CSequence* b = CSequenceManager::NewSequence();
    CSequence* c = CSequenceManager::NewSequence();
    ASSERT_EQ(CSequenceManager::GetSequenceCapacity(), 4);
    EXPECT_EQ(CSequenceManager::GetSequence(3), nullptr) << "a free trailing slot";
    EXPECT_EQ(CSequenceManager::GetSequence(4), nullptr) << "the capacity";
    EXPECT_EQ(CSequenceManager::GetSequence(-1), nullptr);
    // The first and third sequences share a name and the second has none. The search answers the
    // lowest index, and an empty name finds nothing, not even the unnamed one.
    a->name = "intro";
    c->name = "intro";
    EXPECT_EQ(CSequenceManager::FindSequenceByName("intro"), a);
    EXPECT_EQ(CSequenceManager::FindSequenceByName("Intro"), nullptr);
    EXPECT_EQ(CSequenceManager::FindSequenceByName(""), nullptr) << "unnamed sequences are skipped";
    EXPECT_STREQ(Asset_GetName(2, ASSET_SEQUENCE), "intro");
    EXPECT_EQ(Asset_GetName(1, ASSET_SEQUENCE), nullptr);
    EXPECT_EQ(Asset_Find(ASSET_SEQUENCE, "intro"), 0);
    // Deleting leaves a gap and moves nothing: the second sequence keeps index 1, and the name now
    // leads to the one at index 2.
    CSequenceManager::DeleteSequence(a);
    EXPECT_EQ(CSequenceManager::FindSequenceByName("intro"), c);
    EXPECT_EQ(CSequenceManager::GetSequence(1), b);
    EXPECT_EQ(CSequenceManager::GetSequenceCount(), 2);

    // A record made elsewhere sits in the slot of its own index.
    CSequence outside;
    outside.index = 9;
    // Index 9 lies beyond the capacity of 4, which doubles until it fits: 8, then 16. The record
    // is a local variable, so the table has to forget it before the test returns; the closing
    // Clear does that.
    CSequenceManager::AddSequence(&outside);
    EXPECT_EQ(CSequenceManager::GetSequence(9), &outside);
    EXPECT_EQ(CSequenceManager::GetSequenceCapacity(), 16);
    CSequence clash;
    clash.index = 1;
    CSequenceManager::AddSequence(&clash);
    EXPECT_EQ(CSequenceManager::GetSequence(1), b) << "a used slot is refused";
    // Takes slot 0, left free by the deletion above, rather than a slot after the record at 9.
    CSequence* d = CSequenceManager::NewSequence();
    EXPECT_EQ(d->index, 0);
    CSequenceManager::Clear();
    // Clear also gives up the slots themselves, so index 1, in use a moment ago, is now past the
    // capacity and answers null.
    EXPECT_EQ(CSequenceManager::GetSequenceCapacity(), 0);
    EXPECT_EQ(CSequenceManager::GetSequence(1), nullptr);
    EXPECT_EQ(CSequenceManager::GetInstanceCount(), 0);
}

}  // namespace
