// Which objects a collection frees: cycles, weak references, arrays of
// structs, old holders of young structs; blocking and incremental, with and
// without the collector thread. Also the barrier's remembered sets,
// promotion and compaction.
#include <algorithm>
#include <string>

#include "GCTestSupport.h"

namespace {

struct ReachabilityCase {
    int generation;
    bool incremental;
    bool thread;
};

class GCReachabilityTest : public GCTest, public testing::WithParamInterface<ReachabilityCase> {};

// Ids: 100 + G kept (in a cycle with 110 + G), 200 + G / 210 + G a dead
// cycle, both made in generation G. 300 weakly held only, 301 live with an
// unreferenced weak reference, 400/401 in a live array, 402 in a dead one,
// 500 an old (generation 3) holder of the young 501.
TEST_P(GCReachabilityTest, FreesExactlyTheUnreachableObjectsOfTheCollectedGenerations) {
    const ReachabilityCase c = GetParam();
    if (c.thread) GC_StartThread();
    ASSERT_EQ(GC_ThreadRunning(), c.thread);

    for (int G = 0; G <= 3; ++G) {
        QXObjectBase* k1 = NodeIn(G, 100 + G);
        QXObjectBase* k2 = NodeIn(G, 110 + G);
        Link(k1, "next", k2);
        Link(k2, "next", k1);
        Link(global, G == 0 ? "keep0" : G == 1 ? "keep1" : G == 2 ? "keep2" : "keep3", k1);
        QXObjectBase* d1 = NodeIn(G, 200 + G);
        QXObjectBase* d2 = NodeIn(G, 210 + G);
        Link(d1, "next", d2);
        Link(d2, "next", d1);
    }

    QXObjectBase* weakOnly = Node(300);
    CWeakRef* held = WeakRefTo(weakOnly);
    Link(global, "weak", held);
    QXObjectBase* live = Node(301);
    Link(global, "live", live);
    CWeakRef* unreferenced = WeakRefTo(live);

    HoldArray(global, "array", ArrayOf({Node(400), Node(401)}));
    QXObjectBase* deadOwner = Node(403);
    HoldArray(deadOwner, "array", ArrayOf({Node(402)}));

    QXObjectBase* old = NodeIn(3, 500);
    Link(global, "old", old);
    Link(old, "young", Node(501));

    // A dead method too: methods are released differently.
    new CScriptRef(0, kDefaultMemberKindUnset);

    const int g = c.generation;
    if (c.incremental) {
        IncrementalCollection(g);
    } else {
        GC_Collect(g);
        ASSERT_TRUE(g_GCStepCompleted);
    }
    EXPECT_EQ(g_GCLastGeneration, g);

    std::set<int> expected = {301, 400, 401, 500, 501};
    for (int G = 0; G <= 3; ++G) {
        expected.insert(100 + G);
        expected.insert(110 + G);
        if (G > g) {
            expected.insert(200 + G);
            expected.insert(210 + G);
        }
    }
    EXPECT_EQ(LiveIds(), expected);

    EXPECT_TRUE(IsLive(held));
    EXPECT_EQ(held->target, nullptr) << "the weak reference outlives its target";
    EXPECT_TRUE(IsLive(unreferenced)) << "a weak reference lives as long as its target";
    EXPECT_EQ(unreferenced->target, live);
    ASSERT_EQ(live->weakRefCount, 1u);
    EXPECT_EQ(live->weakRefs[0], unreferenced);

    // The released structs wait for reuse.
    EXPECT_NE(g_ObjectFreeLists[OBJECT_KIND_STRUCT], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, GCReachabilityTest,
    testing::Values(ReachabilityCase{0, false, false}, ReachabilityCase{1, false, false},
                    ReachabilityCase{2, false, false}, ReachabilityCase{4, false, false},
                    ReachabilityCase{0, true, false}, ReachabilityCase{2, true, false},
                    ReachabilityCase{0, true, true}, ReachabilityCase{1, true, true},
                    ReachabilityCase{2, true, true}, ReachabilityCase{4, true, true}),
    [](const testing::TestParamInfo<ReachabilityCase>& info) {
        return std::string("Gen") + std::to_string(info.param.generation) +
               (info.param.incremental ? "Incremental" : "Blocking") + (info.param.thread ? "Thread" : "");
    });

TEST_F(GCTest, StoringAYoungStructIntoAnOldOneRemembersBothSides) {
    QXObjectBase* old = NodeIn(3, 1);
    Link(global, "old", old);
    QXObjectBase* young = Node(2);
    Link(old, "young", young);

    EXPECT_TRUE(InSet(0, young));
    EXPECT_NE(young->flags & kObjectFlagRemembered, 0u);
    EXPECT_EQ(young->flags & kObjectFlagRememberedOlder, 0u);
    EXPECT_FALSE(InSet(0, old));
    EXPECT_TRUE(InSet(1, old));
    EXPECT_TRUE(InSet(2, old));
    EXPECT_TRUE(InSet(3, old)) << "held by the global object";
    EXPECT_NE(old->flags & kObjectFlagRememberedOlder, 0u);

    GC_Collect(1);
    EXPECT_EQ(LiveIds(), (std::set<int>{1, 2}));

    // Once the old struct lets go, the young one is freed and leaves the set.
    Link(old, "young", nullptr);
    GC_Collect(3);
    EXPECT_EQ(LiveIds(), (std::set<int>{1}));
    for (int j = 0; j < kGCGenerationCount; ++j) EXPECT_FALSE(InSet(j, young)) << j;
}

TEST_F(GCTest, SurvivorsBelowTheCollectedGenerationMinusOneMoveUp) {
    QXObjectBase* old = NodeIn(3, 30);
    Link(global, "old", old);
    QXObjectBase* young = Node(0);
    Link(old, "young", young);
    QXObjectBase* one = NodeIn(1, 10);
    Link(global, "one", one);

    GC_Collect(2);
    EXPECT_EQ(young->generation, 1);
    EXPECT_EQ(one->generation, 1);
    EXPECT_EQ(old->generation, 3);
    // The remembered entry moved with it.
    EXPECT_TRUE(InSet(1, young));
    EXPECT_FALSE(InSet(0, young));
    GC_Collect(1);
    EXPECT_EQ(LiveIds(), (std::set<int>{0, 10, 30}));

    GC_Collect(4);
    EXPECT_EQ(young->generation, 2);
    EXPECT_EQ(one->generation, 2);
    EXPECT_EQ(old->generation, 3);
    EXPECT_TRUE(InSet(2, young));
    GC_Collect(2);
    EXPECT_EQ(LiveIds(), (std::set<int>{0, 10, 30}));
}

// Compaction keeps the table, the objects' slots, the generation ranges and
// weak references consistent.
TEST_F(GCTest, CompactionKeepsSlotsRangesAndWeakReferencesRight) {
    std::vector<QXObjectBase*> kept;
    std::vector<CWeakRef*> weak;
    char name[16];
    for (int i = 0; i <= 600; ++i) {
        QXObjectBase* o = NodeIn(i % 2, i);  // generation 1 interleaved with 0
        if (i % 4 != 0) continue;
        std::snprintf(name, sizeof name, "k%d", i);
        Link(global, name, o);
        kept.push_back(o);
        if (i % 8 != 0) continue;
        CWeakRef* w = WeakRefTo(o);
        std::snprintf(name, sizeof name, "w%d", i);
        Link(global, name, w);
        weak.push_back(w);
    }
    Link(global, "last", Node(601));  // the last slot belongs to generation 0
    std::vector<int32_t> occupied;
    for (int32_t s = 0; s < g_ObjectTable.capacity; ++s) {
        if (g_ObjectTable.slots[s] != nullptr) occupied.push_back(s);
    }
    GC_Collect(2);

    ObjectTable& t = g_ObjectTable;
    int32_t objects = 0;
    for (int32_t s = 0; s < t.capacity; ++s) {
        QXObjectBase* o = t.slots[s];
        if (o == nullptr) continue;
        ++objects;
        ASSERT_TRUE(ObjectTable_IsLive(s)) << s;
        ASSERT_EQ(o->slot, s);
        const GCGeneration& r = g_GCGenerations[o->generation];
        EXPECT_LE(r.lowestSlot, s) << "generation " << o->generation;
        EXPECT_GE(r.highestSlot, s) << "generation " << o->generation;
    }
    EXPECT_EQ(objects, t.count);
    std::set<int> expected = {601};
    for (QXObjectBase* o : kept) expected.insert(int(o->FindVariable("id")->val));
    EXPECT_EQ(LiveIds(), expected);
    for (CWeakRef* w : weak) {
        ASSERT_NE(w->target, nullptr);
        EXPECT_EQ(t.slots[w->target->slot], w->target);
        EXPECT_EQ(int(w->target->FindVariable("id")->val) % 8, 0);
        ASSERT_EQ(w->target->weakRefCount, 1u);
        EXPECT_EQ(w->target->weakRefs[0], w);
    }

    // Every survivor was packed down: the live objects fill the table's
    // first slots, and the next allocation takes the first free one.
    const int32_t count = t.count;
    for (int32_t s = 0; s < count; ++s) ASSERT_NE(t.slots[s], nullptr) << s;
    // Slots freed or vacated lose their live bits.
    for (int32_t s : occupied) {
        if (t.slots[s] == nullptr) {
            EXPECT_FALSE(ObjectTable_IsLive(s)) << s;
        }
    }
    EXPECT_EQ(Node(9999)->slot, count);
}

// An array value's release touches its record, which its holder owns: the
// holder must go last even when it comes first in the sweep. Checked under
// the address sanitizer, which sees heap blocks only: the pools are off.
TEST_F(GCTest, DeadStructsReleaseTheirArraysBeforeTheHoldersGo) {
    g_MemoryPoolsEnabled = false;
    g_ArrayCopyOnWrite = true;
    QXObjectBase* owner = Node(1);
    GCArrayThing* inner = ArrayOf({Node(2)});
    GCArrayThing* outer = ArrayOf({});
    HoldArray(owner, "a", inner);
    HoldArray(owner, "b", outer);
    HoldArray(outer, "c", inner);
    ASSERT_GT(inner->slot, owner->slot);
    EXPECT_EQ(inner->array->refCount, 2);
    GC_Collect(0);
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
    g_MemoryPoolsEnabled = true;
}

// A struct the collection frees waits for reuse with its member map emptied
// and kept while it is small (8 buckets), so refilling it allocates no map; a
// grown map is freed.
TEST_F(GCTest, ReleasedStructsAreReusedByTheNextAllocation) {
    struct Case {
        int members;
        bool mapKept;
    } const cases[] = {{1, true}, {5, true}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        GC_Collect(0);  // the last case's struct goes back to the free list
        QXObjectBase* dead = Node(0);
        for (int i = 1; i < c.members; ++i) dead->AddReal(("m" + std::to_string(i)).c_str(), i, 0);
        dead->className = "Point";
        VariableMap* const map = dead->members;
        GC_Collect(0);
        ASSERT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], dead);
        QXObjectBase* again = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        EXPECT_EQ(again, dead);
        EXPECT_EQ(again->className, nullptr);
        if (c.mapKept) {
            ASSERT_EQ(again->members, map);
            EXPECT_EQ(map->count, 0);
            EXPECT_EQ(map->capacity, 8);
            EXPECT_EQ(again->FindVariable("id"), nullptr);
            again->AddReal("id", 7, 0);
            EXPECT_EQ(again->members, map) << "refilled in place";
            EXPECT_EQ(RValue_AsReal(again->FindVariable("id")), 7);
        } else {
            EXPECT_EQ(again->members, nullptr);
        }
    }
}

}  // namespace
