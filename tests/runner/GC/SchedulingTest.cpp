// The step's settings (request, automatic collection, headless, noted
// generation, collector off), the scheduler, the collector thread's
// hand-over of strings and arrays, and the whole-heap entry points.
#include <string>
#include <thread>

#include "GCTestSupport.h"

namespace {

// These tests drive the collector through its global settings and check what it leaves in them and
// in the heap. A test makes objects with a number as id, some placed in a given generation, sets
// the globals a step reads, calls GC_Collect, and compares LiveIds with the ids that should
// remain. Passing -1 to GC_Collect runs a step that takes its generation from g_GCNextGeneration,
// while a number names the generation. The scheduler is fed by hand-filled generation records.
// Where the collector thread takes part, it must be started before the step, and
// GC_ProcessDeferred afterwards gives back the string counts on the main thread.
TEST_F(GCTest, ARequestMakesTheNextStepABlockingCollectionOfGeneration3) {
    NodeIn(3, 1);
    NodeIn(2, 2);
    g_GCTargetStepTime = 0;  // a budget that no incremental step could keep
    g_GCCollectRequested = true;
    g_GCNextGeneration = 3;
    GC_Collect(-1);
    EXPECT_TRUE(g_GCStepCompleted);
    EXPECT_FALSE(g_GCCollectRequested);
    EXPECT_EQ(g_GCLastGeneration, 3);
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
}

TEST_F(GCTest, WithAutomaticCollectionOffOnlyCollectAllCollects) {
    Node(1);
    g_GCAutomatic = false;
    // Neither a step nor a collection of a named generation runs, so the step counter stays at 0
    // and the unreachable node stays in the table.
    GC_Collect(-1);
    GC_Collect(0);
    EXPECT_EQ(g_GCStepCounter, 0);
    EXPECT_EQ(LiveIds(), (std::set<int>{1}));

    GC_CollectAll();
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
    EXPECT_FALSE(g_GCAutomatic) << "the setting is restored";

    // The first node is gone by now, so a fresh one is needed to show that the headless setting
    // stops even GC_CollectAll.
    Node(2);
    g_GCHeadless = true;
    GC_CollectAll();
    EXPECT_EQ(LiveIds(), (std::set<int>{2})) << "headless: nothing";
    g_GCHeadless = false;
}

TEST_F(GCTest, ANotedGenerationRaisesTheNextStep) {
    QXObjectBase* two = NodeIn(2, 1);
    // The budget is large so that the collection ends within a single step, which the assertions
    // on g_GCStepCompleted rely on.
    g_GCTargetStepTime = 60000000;
    GC_Collect(-1);
    ASSERT_TRUE(g_GCStepCompleted);
    EXPECT_EQ(g_GCLastGeneration, 0);
    // The node is unreachable but sits in generation 2, and a collection of generation 0 does not
    // look at it.
    EXPECT_EQ(LiveIds(), (std::set<int>{1}));

    GC_NoteGeneration(two);
    EXPECT_EQ(g_GCNotedGeneration, 2);
    GC_Collect(-1);
    ASSERT_TRUE(g_GCStepCompleted);
    // The note of generation 2 led to a collection of generation 3, not 2. The step also uses up
    // the note, which returns to -1.
    EXPECT_EQ(g_GCLastGeneration, 3);
    EXPECT_EQ(g_GCNotedGeneration, -1);
    EXPECT_EQ(LiveIds(), (std::set<int>{}));
}

TEST_F(GCTest, WithTheCollectorOffNothingIsCollectedOrRemembered) {
    Node(1);
    QXObjectBase* old = NodeIn(3, 2);
    QXObjectBase* young = Node(3);
    g_GCActive = false;
    GC_Collect(0);
    GC_CollectAll();
    EXPECT_EQ(LiveIds(), (std::set<int>{1, 2, 3}));
    // With the collector on, a link from a generation 3 object to a young one puts the young one
    // in generation 0's remembered set. Here it must not.
    Link(old, "young", young);
    EXPECT_FALSE(InSet(0, young));
    GC_PushRoot(old);
    EXPECT_EQ(g_GCRootStack.depth, 0);
    g_GCActive = true;
}

// One row gives the record that is written into a generation before GC_ScheduleAfter runs, and the
// next generation and ratio expected after it. An expectedNext of 0 means no promotion.
struct ScheduleCase {
    const char* what;
    int generation;
    int32_t survivors, freed, baselineSurvivors, baselineFreed;
    float ratio;
    int64_t time, youngerTime;
    int expectedNext;
    float expectedRatio;
};

TEST_F(GCTest, TheSchedulerPromotesWhenCollectionsStopPayingOff) {
    const ScheduleCase cases[] = {
        {"small and quick", 2, 200, 0, 1, 0, 0.0f, 500, 0, 0, 0.0f},
        {"survivors grew past twice the baseline", 1, 1000, 0, 400, 0, 1.0f, 600, 0, 2, 1.0f},
        {"promotion stops at 3", 3, 1000, 0, 400, 0, 1.0f, 600, 0, 3, 1.0f},
        {"no ratio yet", 1, 1000, 100, 1000, 0, 0.0f, 600, 0, 2, 0.0f},
        {"freeing little against the ratio", 1, 1000, 100, 1000, 0, 1.0f, 600, 0, 2, 1.1f},
        {"freeing as much as the ratio", 1, 1000, 100, 1000, 0, 0.1f, 600, 0, 0, 0.11f},
        {"slower than the younger generation", 2, 1000, 100, 1000, 0, -1.0f, 3000, 1000, 3, -1.0f},
        {"old and stable", 3, 1000, 100, 1000, 0, 1.0f, 3000, 1000, 0, 1.0f},
    };
    // Zeroes the statistics of all generations, so that a row cannot be decided by times or counts
    // left from the row before.
    auto clearStatistics = []() {
        for (GCGeneration& r : g_GCGenerations) {
            r.survivors = r.freed = r.baselineSurvivors = r.baselineFreed = 0;
            r.ratio = 0.0f;
            r.time = 0;
        }
    };
    for (const ScheduleCase& c : cases) {
        clearStatistics();
        GCGeneration& r = g_GCGenerations[c.generation];
        r.survivors = c.survivors;
        r.freed = c.freed;
        r.baselineSurvivors = c.baselineSurvivors;
        r.baselineFreed = c.baselineFreed;
        r.ratio = c.ratio;
        r.time = c.time;
        // The scheduler compares a generation's time with that of the next younger one. Generation
        // 0 has none, and the guard keeps the index from becoming -1.
        if (c.generation > 0) g_GCGenerations[c.generation - 1].time = c.youngerTime;
        // No row expects -1, so a scheduler that failed to write the next generation would be
        // noticed.
        g_GCNextGeneration = -1;
        GC_ScheduleAfter(c.generation);
        EXPECT_EQ(g_GCNextGeneration, c.expectedNext) << c.what;
        EXPECT_FLOAT_EQ(r.ratio, c.expectedRatio) << c.what;
    }
    // Promotion past 3 stays at 3 and takes its survivors as the new
    // baseline, so that generation 3 does not keep promoting.
    clearStatistics();
    // 5000 survivors are far above 2 * 100 = 200. Once the baseline is 5000, the count would have
    // to pass 10000 to be growth again.
    g_GCGenerations[3].survivors = 5000;
    g_GCGenerations[3].baselineSurvivors = 100;
    g_GCGenerations[3].time = 10000;
    GC_ScheduleAfter(3);
    EXPECT_EQ(g_GCNextGeneration, 3);
    EXPECT_EQ(g_GCGenerations[3].baselineSurvivors, 5000);
}

TEST_F(GCTest, TheFirstCollectionOfAGenerationSetsItsBaseline) {
    for (int i = 0; i < 3; ++i) Node(i);
    // The three nodes before this one have no reference and account for the 3 freed. This one is
    // the survivor.
    Link(global, "kept", Node(10));
    GC_Collect(1);
    const GCGeneration& r = g_GCGenerations[1];
    // The first collection is recorded as number 0, and the step counter stands at 1 after it.
    EXPECT_EQ(r.lastCollection, 0);
    EXPECT_EQ(r.freed, 3);
    EXPECT_EQ(r.baselineFreed, 3);
    EXPECT_EQ(r.baselineSurvivors, r.survivors);
    // Only a lower bound is checked, since other objects than the kept node may be counted as
    // survivors.
    EXPECT_GE(r.survivors, 1);
    EXPECT_EQ(g_GCStepCounter, 1);
}

// Strings and arrays held by objects released on the thread are released
// on the main thread, after the thread has caught up.
TEST_F(GCTest, TheThreadHandsStringsBackToTheMainThread) {
    GC_StartThread();
    RValue text;
    RValue_InitString(&text, "kept");
    RefCountedString* record = text.pRefString;
    QXObjectBase* holder = Node(1);
    holder->Add("s", &text, 0);
    GCArrayThing* array = ArrayOf({});
    array->array->items = static_cast<RValue*>(MemoryManager::AllocArray(2, sizeof(RValue), __FILE__, __LINE__));
    array->array->capacity = array->array->length = 2;
    for (int i = 0; i < 2; ++i) RValue_Assign(&array->array->items[i], &text);
    // One count is held by text itself, one by the holder's member and two by the array's items.
    ASSERT_EQ(record->refCount, 4u);
    // The cell's address is taken now, because the value in it is examined after the holder has
    // been released.
    RValue* textCell = holder->FindVariable("s");
    const RValue* idBefore = holder->FindVariable("id");
    const int32_t cells = ValueCell_GetFreeListCount();

    g_GCNextGeneration = 0;
    // Keeps a noted generation from raising this step above generation 0.
    g_GCUseNotedGeneration = false;
    g_GCTargetStepTime = 60000000;
    ASSERT_GT(StepsUntilDone(), 0);
    EXPECT_EQ(LiveIds(), (std::set<int>{})) << "out of the table at once";
    EXPECT_FALSE(IsLive(array));
    while (!GC_ThreadCaughtUp()) std::this_thread::yield();
    EXPECT_EQ(record->refCount, 4u) << "string counts are the main thread's";
    EXPECT_EQ(RValue_Kind(textCell), uint32_t(VALUE_UNDEFINED)) << "the value moved out of its cell";
    EXPECT_EQ(GC_GetThreadContext()->arraysToDeleteCount, 1);

    // The main thread drops the three counts of the dead member and the two array items, leaving
    // the one text holds.
    GC_ProcessDeferred();
    EXPECT_EQ(record->refCount, 1u);
    EXPECT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], holder) << "the thread's free structs are handed over";
    ASSERT_NE(holder->members, nullptr) << "with their small member map kept";
    EXPECT_EQ(holder->members->count, 0);
    // Its member cells stay in its block (none went to the free list) and
    // are taken again when the object is reused.
    EXPECT_EQ(ValueCell_GetFreeListCount(), cells);
    QXObjectBase* reused = Node(2);
    ASSERT_EQ(reused, holder);
    // The same cell address shows that the member took its old place in the block again.
    EXPECT_EQ(reused->FindVariable("id"), idBefore);
    EXPECT_EQ(ValueCell_GetFreeListCount(), cells);
    GC_StopThread();
    EXPECT_EQ(GC_GetThreadContext()->arraysToDeleteCount, 0) << "the holder went with the thread";
    RValue_FreeIfCounted(&text);
}

// Structs whose member cells sit in their map's block, holding strings,
// arrays and structs, some grown past the block, released round after round
// by the collector thread and by the main thread: every string count comes
// back, and from the second round on nothing is allocated that is not given
// back (the memory totals and the cell free list stay put).
TEST_F(GCTest, BlockCellsOfEveryKindAreReleasedByEitherThreadWithoutLeaking) {
    // The first pass releases on the collector thread, the second on the main thread, with the
    // same objects and checks.
    for (const bool onThread : {true, false}) {
        SCOPED_TRACE(onThread ? "collector thread" : "main thread");
        if (onThread) GC_StartThread();
        RValue text;
        RValue_InitString(&text, "held by the members");
        RefCountedString* record = text.pRefString;
        int64_t usedAfterFirst = 0, freeCellsAfterFirst = 0;
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 24; ++i) {
                QXObjectBase* o = Node(i);
                o->Add("text", &text, 0);
                HoldArray(o, "list", ArrayOf({Node(100 + i)}));
                Link(o, "child", Node(200 + i));
                // Every other one grows past its block (and its first map).
                for (int k = 0; i % 2 == 1 && k < 8; ++k) {
                    o->Add(("more" + std::to_string(k)).c_str(), &text, 0);
                }
            }
            IncrementalCollection(0);
            ASSERT_EQ(LiveIds(), (std::set<int>{}));
            // In each round 24 "text" members and 12 * 8 = 96 extra ones add 120 counts, and all
            // of them must be gone again.
            EXPECT_EQ(record->refCount, 1u) << "round " << round;
            int64_t used = 0, freeBytes = 0, peak = 0;
            MemoryManager::GetTotals(&used, &freeBytes, &peak);
            // The first round may allocate maps, cells and free-list stock that stay for reuse, so
            // its totals are the measure for later rounds.
            if (round == 0) {
                usedAfterFirst = used;
                freeCellsAfterFirst = ValueCell_GetFreeListCount();
            } else {
                EXPECT_EQ(used, usedAfterFirst) << "round " << round;
                EXPECT_EQ(ValueCell_GetFreeListCount(), freeCellsAfterFirst) << "round " << round;
            }
        }
        GC_StopThread();
        RValue_FreeIfCounted(&text);
    }
}

TEST_F(GCTest, AnUnexpectedDeferredValueIsReportedAndReset) {
    RValue* cell = ValueCell_Alloc();
    // A plain number is not a value the deferred list expects to release.
    RValue_FromReal(cell, 1.0);
    GC_DeferredList_Add(GC_GetThreadContext(), cell, 1);
    // Counted after the cell was taken, so that one more at the end means this cell went back to
    // the list.
    const int32_t cells = ValueCell_GetFreeListCount();
    testing::internal::CaptureStdout();
    GC_ProcessDeferred();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid rval found in decref list\n");
    EXPECT_EQ(RValue_Kind(cell), uint32_t(VALUE_UNSET));
    EXPECT_EQ(ValueCell_GetFreeListCount(), cells + 1);
    EXPECT_EQ(GC_GetThreadContext()->deferredCount, 0);
}

TEST_F(GCTest, ResetGenerationsStartsTheRecordsAfresh) {
    QXObjectBase* old = NodeIn(3, 1);
    Link(global, "old", old);
    // Gives generation 0's remembered set an entry, so that the reset has something to clear.
    Link(old, "young", Node(2));
    GC_Collect(0);
    GC_Collect(2);
    ASSERT_GT(g_GCStepCounter, 0);

    // The end of the shut-down sequence.
    GC_DropGlobalRoots();
    // The roots must be dropped first, or this collection would keep what they reach and the reset
    // would run with objects still alive.
    GC_CollectAll();
    GC_ResetGenerations();
    EXPECT_EQ(g_GCStepCounter, 0);
    EXPECT_EQ(g_GCNextGeneration, 0);
    for (const GCGeneration& r : g_GCGenerations) {
        EXPECT_EQ(r.remembered->Count(), 0);
        EXPECT_EQ(r.rootCount, 0);
        // An empty slot range has its lowest end at the largest int32 value and its highest at -1,
        // so the first slot entered sets both ends.
        EXPECT_EQ(r.lowestSlot, 2147483647);
        EXPECT_EQ(r.highestSlot, -1);
        EXPECT_EQ(r.lastCollection, -1);
        EXPECT_EQ(r.survivors, 0);
        EXPECT_FLOAT_EQ(r.ratio, 4096.0f);
    }
}

TEST_F(GCTest, DroppingTheGlobalRootsLetsEverythingGo) {
    QXObjectBase* kept = Node(1);
    Link(global, "kept", kept);
    AddGlobalObject(Node(2));
    new CScriptRef(0, kDefaultMemberKindUnset);  // makes the shared method prototype
    GC_Collect(4);
    EXPECT_EQ(LiveIds(), (std::set<int>{1, 2}));

    GC_DropGlobalRoots();
    EXPECT_EQ(g_GCGlobalObject, nullptr);
    EXPECT_EQ(g_GCObjectContainer, nullptr);
    EXPECT_FALSE(InSet(4, global));
    GC_CollectAll();
    // The table count also covers objects without an id, such as the global object and the method
    // prototype, which LiveIds would not show.
    EXPECT_EQ(g_ObjectTable.count, 0);
}

TEST_F(GCTest, ASparseRememberedSetShrinksBeforeOlderCollections) {
    QXObjectBase* old = NodeIn(3, 0);
    Link(global, "old", old);
    char name[16];
    for (int i = 1; i <= 200; ++i) {
        std::snprintf(name, sizeof name, "y%d", i);
        Link(old, name, Node(i));
    }
    PointerHashMap* set = g_GCGenerations[0].remembered;
    ASSERT_EQ(set->Count(), 200);
    const int32_t grown = set->capacity;
    // 200 entries need a capacity well above the 16 the set shrinks to at the end.
    ASSERT_GT(grown, 16 * 16);
    // Unlinking makes the young nodes garbage, but their entries stay in the set until a
    // collection frees them.
    for (int i = 1; i <= 200; ++i) {
        std::snprintf(name, sizeof name, "y%d", i);
        Link(old, name, nullptr);
    }
    GC_Collect(1);
    EXPECT_EQ(set->Count(), 0) << "freed objects leave the set";
    // The set was still full when this collection began, so it was not shrunk. The next one finds
    // it empty and large.
    EXPECT_EQ(set->capacity, grown);
    GC_Collect(1);
    // Read through the record again instead of through set, so the check holds even if shrinking
    // puts another map in its place.
    EXPECT_EQ(g_GCGenerations[0].remembered->capacity, 16);
}

}  // namespace
