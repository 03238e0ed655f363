// Incremental marking under a tiny budget with the program changing the
// graph between steps; objects made during a collection; objects freed
// directly while a collection is under way; dispose methods.
#include <algorithm>
#include <random>
#include <string>

#include "GCTestSupport.h"
#include "runner/Variable/VariableNames.h"

namespace {

class GCIncrementalTest : public GCTest {
protected:
    void SetUp() override {
        GCTest::SetUp();
        // Every reading of the clock takes 1 µs and a step may take 1 µs:
        // marking stops at its first look at the clock (every 32 entries).
        g_FakeClockStep = 1;
        Timing_SetClockOverride(&FakeClock);
        g_GCTargetStepTime = 1;
        g_GCUseNotedGeneration = false;
    }

    // A young chain of n structs held by the global object.
    QXObjectBase* Chain(const char* name, int firstId, int n) {
        QXObjectBase* head = Node(firstId);
        Link(global, name, head);
        QXObjectBase* prev = head;
        for (int i = 1; i < n; ++i) {
            QXObjectBase* o = Node(firstId + i);
            Link(prev, "next", o);
            prev = o;
        }
        return head;
    }
};

TEST_F(GCIncrementalTest, AnObjectMadeDuringACollectionSurvivesIt) {
    Chain("chain", 0, 500);
    g_GCNextGeneration = 0;
    GC_Collect(-1);
    ASSERT_EQ(g_GCState, GC_STATE_MARKING) << "the budget should stop the first step";
    QXObjectBase* made = Node(9000);  // referenced by nothing
    ASSERT_GT(StepsUntilDone(), 0);
    EXPECT_TRUE(LiveIds().count(9000));
    EXPECT_EQ(made->generation, 0);

    // The next collection frees it.
    g_GCNextGeneration = 0;
    ASSERT_GT(StepsUntilDone(), 0);
    EXPECT_FALSE(LiveIds().count(9000));
    EXPECT_EQ(LiveIds().size(), 500u);
}

// The lost-object fault: between steps an unmarked object is moved from an
// unmarked holder into one that marking has already passed. Without the
// barrier's queueing it would be freed while still reachable.
TEST_F(GCIncrementalTest, ObjectsMovedBehindTheMarkingSurvive) {
    std::mt19937 random(1234);
    constexpr int kNodes = 600;
    constexpr int kSlots = 4;
    const char* const slotNames[kSlots] = {"e0", "e1", "e2", "e3"};
    std::vector<QXObjectBase*> nodes;
    // A random tree over generations 0 to 2 under a few roots, some of them
    // held by an old (generation 3) struct through the barrier.
    QXObjectBase* old = NodeIn(3, 10000);
    Link(global, "old", old);
    for (int i = 0; i < kNodes; ++i) nodes.push_back(NodeIn(int(random() % 3), i));
    Link(global, "root0", nodes[0]);
    Link(old, "root1", nodes[1]);
    for (int i = 2; i < kNodes; ++i) {
        QXObjectBase* parent = nodes[random() % i];
        for (const char* slot : slotNames) {
            if (Linked(parent, slot) == nullptr) {
                Link(parent, slot, nodes[i]);
                break;
            }
        }
        // A full parent leaves the node unreachable: garbage of this test.
    }

    auto reachable = [&]() {
        std::set<QXObjectBase*> seen;
        std::vector<QXObjectBase*> work = {nodes[0], nodes[1]};
        while (!work.empty()) {
            QXObjectBase* o = work.back();
            work.pop_back();
            if (o == nullptr || !seen.insert(o).second) continue;
            for (const char* slot : slotNames) work.push_back(Linked(o, slot));
        }
        return seen;
    };
    auto marked = [](QXObjectBase* o) { return o->lastMarkStamp == g_GCStamp; };

    g_GCNextGeneration = 2;
    int moves = 0;
    for (int step = 0; step < 10000; ++step) {
        GC_Collect(-1);
        if (g_GCStepCompleted) break;
        const std::set<QXObjectBase*> live = reachable();
        std::vector<QXObjectBase*> black, white;
        for (QXObjectBase* o : live) (marked(o) ? black : white).push_back(o);
        // Move unmarked children of unmarked holders into marked holders.
        for (int m = 0; m < 16 && !black.empty() && !white.empty(); ++m) {
            QXObjectBase* from = white[random() % white.size()];
            QXObjectBase* to = black[random() % black.size()];
            for (const char* slot : slotNames) {
                QXObjectBase* child = Linked(from, slot);
                if (child == nullptr || marked(child)) continue;
                const char* free = nullptr;
                for (const char* s : slotNames) {
                    if (Linked(to, s) == nullptr) free = s;
                }
                if (free == nullptr) break;
                Link(to, free, child);
                Link(from, slot, nullptr);
                ++moves;
                break;
            }
        }
    }
    ASSERT_TRUE(g_GCStepCompleted);
    EXPECT_GT(moves, 20) << "the test should exercise the barrier";

    // Exactly the reachable nodes survive, as after a blocking collection.
    std::set<int> expected;
    // (Read through the test's own table of ids: a node lost by the
    // collector waits on the free list without its members.)
    for (QXObjectBase* o : reachable()) expected.insert(int(std::find(nodes.begin(), nodes.end(), o) - nodes.begin()));
    std::set<int> alive = LiveIds();
    alive.erase(10000);
    EXPECT_EQ(alive, expected);
    GC_Collect(2);
    alive = LiveIds();
    alive.erase(10000);
    EXPECT_EQ(alive, expected) << "a blocking collection frees nothing more";
}

TEST_F(GCIncrementalTest, AnObjectFreedDirectlyIsForgottenByTheCollection) {
    // Young structs held by the global object are remembered roots, all
    // queued when the collection starts.
    char name[16];
    for (int i = 0; i < 200; ++i) {
        std::snprintf(name, sizeof name, "n%d", i);
        Link(global, name, Node(i));
    }
    g_GCNextGeneration = 0;
    GC_Collect(-1);
    ASSERT_EQ(g_GCState, GC_STATE_MARKING);
    int victimId = -1;
    QXObjectBase* victim = nullptr;
    for (int i = 0; i < 200 && victim == nullptr; ++i) {
        std::snprintf(name, sizeof name, "n%d", i);
        QXObjectBase* o = Linked(global, name);
        if ((o->flags & kObjectFlagQueued) != 0) {
            victim = o;
            victimId = i;
        }
    }
    ASSERT_NE(victim, nullptr) << "the budget should leave roots on the mark stack";

    // Released by its owner: it leaves the sets and the mark stack.
    std::snprintf(name, sizeof name, "n%d", victimId);
    Link(global, name, nullptr);
    GC_ForgetObject(victim);
    GC_FreeObject(victim, false);
    for (int j = 0; j < kGCGenerationCount; ++j) EXPECT_FALSE(InSet(j, victim));
    ASSERT_GT(StepsUntilDone(), 0);
    // It waits on the free list, unmarked.
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], victim);
    EXPECT_NE(victim->lastMarkStamp, g_GCStamp);
    EXPECT_EQ(LiveIds().size(), 199u);
}

// The budget: its magnitude when negative, stretched to the time left in
// the frame when frames are paced.
TEST_F(GCIncrementalTest, FrameRelativeBudgetUsesTheTimeLeftInTheFrame) {
    Chain("chain", 0, 2000);
    g_FakeClockStep = 50;  // marking 2,000 entries reads the clock about 63 times
    g_GCFrameTiming = GCFrameTiming{true, 50.0, g_FakeNow.load(), 0};
    g_GCTargetStepTime = -100;
    g_GCFrameReserve = 2000;
    g_GCNextGeneration = 0;
    // 20,000 µs frames, 5,000 gone, 2,000 kept back: about 13,000 µs to spend.
    g_FakeNow += 5000;
    GC_Collect(-1);
    EXPECT_TRUE(g_GCStepCompleted);

    // Past the frame's end only the magnitude is left.
    g_GCFrameTiming.frameStart = g_FakeNow.load() - 30000;
    g_GCNextGeneration = 0;
    GC_Collect(-1);
    EXPECT_EQ(g_GCState, GC_STATE_MARKING);
    EXPECT_GT(StepsUntilDone(), 0);
    EXPECT_EQ(LiveIds().size(), 2000u);
}

// A clock that stands still within a frame (a fixed-step run) never reaches
// the deadline: told so, marking counts its work against the budget and a
// collection spreads over steps as it would on the real clock, freeing the
// same objects.
TEST_F(GCIncrementalTest, AClockStandingStillCountsTheWorkAgainstTheBudget) {
    struct Case {
        bool standsStill;
        bool spread;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.standsStill ? "clock stands still, told" : "clock stands still, not told");
        g_FakeClockStep = 0;
        g_GCTargetStepTime = 100;  // at 32 entries a microsecond: 3,200 entries a step
        g_GCClockStandsStill = c.standsStill;
        Chain("chain", 0, 20000);
        Node(-1);  // garbage
        g_GCNextGeneration = 0;
        const int steps = StepsUntilDone();
        ASSERT_GT(steps, 0);
        if (c.spread) {
            EXPECT_GE(steps, 4);
            EXPECT_LE(steps, 8);
        } else {
            EXPECT_EQ(steps, 1);
        }
        GC_WaitForThread();
        EXPECT_FALSE(LiveIds().count(-1));
        EXPECT_EQ(LiveIds().size(), 20000u);
        Link(global, "chain", nullptr);
        g_GCClockStandsStill = false;
        GC_Collect(4);
        GC_WaitForThread();
        EXPECT_TRUE(LiveIds().empty());
    }
}

// Dispose methods: run once per unreachable object by a collection that then
// frees nothing; the next one frees it unless the method revived it.
class GCDisposeTest : public GCTest {
protected:
    static inline std::vector<QXObjectBase*> s_calls;
    static inline QXObjectBase* s_reviveInto = nullptr;

    static bool Dispose(QXObjectBase* self, RValue* method) {
        EXPECT_EQ(RValue_Kind(method), VALUE_OBJECT);
        EXPECT_EQ(method->pObj->kind, OBJECT_KIND_SCRIPTREF);
        s_calls.push_back(self);
        if (s_reviveInto != nullptr) Link(s_reviveInto, "revived", self);
        return true;
    }

    void SetUp() override {
        GCTest::SetUp();
        s_calls.clear();
        s_reviveInto = nullptr;
        g_GCDisposeCall = &Dispose;
    }

    QXObjectBase* Disposable(int id) {
        QXObjectBase* o = Node(id);
        o->AddObject("@@Dispose@@", new CScriptRef(0, kDefaultMemberKindUnset), 0);
        return o;
    }
};

TEST_F(GCDisposeTest, RunsOnceAndTheCollectionThatRanItFreesNothing) {
    QXObjectBase* d = Disposable(1);
    Node(2);  // plain garbage
    const int32_t steps = g_GCStepCounter;
    GC_Collect(0);
    ASSERT_EQ(s_calls, std::vector<QXObjectBase*>{d});
    EXPECT_EQ(LiveIds(), (std::set<int>{1, 2}));
    EXPECT_FALSE(g_GCStepCompleted);
    EXPECT_EQ(g_GCStepCounter, steps + 1);
    EXPECT_EQ(g_GCState, GC_STATE_IDLE);

    GC_Collect(0);
    EXPECT_EQ(s_calls.size(), 1u) << "not a second time";
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
}

// Generation 1 collections: a young struct once stored into the global
// object stays in generation 0's remembered set, which roots only
// generation 0 collections.
TEST_F(GCDisposeTest, AnObjectItRevivesCanBeDisposedAgainLater) {
    QXObjectBase* d = Disposable(1);
    s_reviveInto = global;
    GC_Collect(1);
    ASSERT_EQ(s_calls.size(), 1u);
    s_reviveInto = nullptr;

    GC_Collect(1);
    EXPECT_EQ(LiveIds(), (std::set<int>{1}));
    EXPECT_EQ(d->flags & kObjectFlagDisposed, 0u) << "marking clears the flag";

    Link(global, "revived", nullptr);
    GC_Collect(1);
    EXPECT_EQ(s_calls.size(), 2u);
    GC_Collect(1);
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
}

// A new name table gives its slots to other names: the slot the collector
// found "@@Dispose@@" at must not be taken for the dispose method afterwards.
TEST_F(GCDisposeTest, ANewNameTableForgetsTheDisposeSlot) {
    Disposable(1);
    GC_Collect(0);
    GC_Collect(0);
    ASSERT_EQ(s_calls.size(), 1u);
    const int32_t oldSlot = g_GCDisposeSlot;
    ASSERT_GE(oldSlot, 0);

    Variable_Init(0, 0);
    std::string name;
    for (int i = 0; i <= oldSlot + 1 && Variable_FindSlot(name.c_str()) != oldSlot; ++i) {
        name = "member" + std::to_string(i);
        Variable_FindOrAddSlot(name.c_str());
    }
    ASSERT_EQ(Variable_FindSlot(name.c_str()), oldSlot);
    Node(2)->AddObject(name.c_str(), new CScriptRef(0, kDefaultMemberKindUnset), 0);
    GC_Collect(0);
    EXPECT_EQ(s_calls.size(), 1u) << "a plain member is no dispose method";
    EXPECT_EQ(LiveIds(), (std::set<int>{})) << "freed in one pass";
}

TEST_F(GCDisposeTest, WithoutACallNothingIsHeldBack) {
    g_GCDisposeCall = [](QXObjectBase*, RValue*) { return false; };  // no game running
    Disposable(1);
    GC_Collect(0);
    EXPECT_TRUE(g_GCStepCompleted);
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
}

}  // namespace
