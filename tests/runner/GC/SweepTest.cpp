// The release of a collection's dead objects: the order in which their slots
// and the structs waiting for reuse come back, with survivors, array holders
// and methods among the dead; weak references released in the same batch as
// their target; and a blocking collection while the collector thread still
// has a batch to release.
#include <algorithm>
#include <string>
#include <vector>

#include "GCTestSupport.h"
#include "runner/Variable/MemberBlock.h"

namespace {

// An incremental collection of generation 0 that fits in one step; the
// collector thread's releases are not waited for.
void IncrementalStep() {
    g_GCUseNotedGeneration = false;
    g_GCNextGeneration = 0;
    const int64_t target = g_GCTargetStepTime;
    g_GCTargetStepTime = 60000000;
    do GC_Collect(-1);
    while (!g_GCStepCompleted);
    g_GCTargetStepTime = target;
}

// The structs waiting for reuse, head first (at most limit of them).
std::vector<QXObjectBase*> WaitingStructs(size_t limit) {
    std::vector<QXObjectBase*> list;
    for (QXObjectBase* o = g_ObjectFreeLists[OBJECT_KIND_STRUCT]; o != nullptr && list.size() < limit; o = o->freeNext)
        list.push_back(o);
    return list;
}

struct OrderCase {
    const char* objects;  // in the order made: L live struct, D dead struct, A dead array holder, M dead method
    bool thread;          // released by the collector thread
};

class GCSweepOrderTest : public GCTest, public testing::WithParamInterface<OrderCase> {};

// Freed slots are handed out again lowest first; on the main thread the
// holders' slots come first (holders go last, after what their arrays may be
// released by). The structs wait for reuse lowest slot first. Survivors keep
// their slots and members: at least half of the objects live, so the table
// is not compacted.
TEST_P(GCSweepOrderTest, SlotsAndStructsComeBackLowestFirst) {
    const OrderCase c = GetParam();
    if (c.thread) GC_StartThread();
    std::vector<QXObjectBase*> live, deadStructs;
    std::vector<int32_t> liveSlots, holderSlots, otherSlots;
    std::set<int> liveIds;
    const std::string objects = c.objects;
    for (size_t i = 0; i < objects.size(); ++i) {
        const int id = int(i);
        QXObjectBase* o = nullptr;
        switch (objects[i]) {
            case 'L':
                o = Node(id);
                Link(global, ("keep" + std::to_string(i)).c_str(), o);
                live.push_back(o);
                liveSlots.push_back(o->slot);
                liveIds.insert(id);
                break;
            case 'D':
                o = Node(id);
                deadStructs.push_back(o);
                otherSlots.push_back(o->slot);
                break;
            case 'A':
                o = ArrayOf({});
                holderSlots.push_back(o->slot);
                break;
            case 'M':
                o = new CScriptRef(0, kDefaultMemberKindUnset);
                otherSlots.push_back(o->slot);
                break;
        }
    }
    if (!c.thread) {
        GC_Collect(0);
    } else {
        IncrementalStep();
        GC_WaitForThread();
    }

    EXPECT_EQ(LiveIds(), liveIds);
    for (size_t i = 0; i < live.size(); ++i) EXPECT_EQ(live[i]->slot, liveSlots[i]) << "survivor " << i;

    // The dead structs were made in slot order.
    EXPECT_EQ(WaitingStructs(deadStructs.size()), deadStructs);

    std::vector<int32_t> expectedSlots;
    if (c.thread) {
        expectedSlots = otherSlots;
        expectedSlots.insert(expectedSlots.end(), holderSlots.begin(), holderSlots.end());
        std::sort(expectedSlots.begin(), expectedSlots.end());
    } else {
        expectedSlots = holderSlots;
        expectedSlots.insert(expectedSlots.end(), otherSlots.begin(), otherSlots.end());
    }
    std::vector<int32_t> reused;
    for (size_t i = 0; i < expectedSlots.size(); ++i) reused.push_back(Node(1000 + int(i))->slot);
    EXPECT_EQ(reused, expectedSlots);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, GCSweepOrderTest,
    testing::Values(OrderCase{"LDLDLD", false}, OrderCase{"LDLDLD", true}, OrderCase{"LADLMLAL", false},
                    OrderCase{"LADLMLAL", true}, OrderCase{"DDLLLLAM", false}, OrderCase{"DDLLLLAM", true}),
    [](const testing::TestParamInfo<OrderCase>& info) {
        return std::string(info.param.objects) + (info.param.thread ? "Thread" : "Main");
    });

// The main thread's sweep releases its commonest dead structs (numbers and
// links only, no weak reference, a small map) together; every other release
// and every survivor among them breaks the run. Layout, in slot order: d such
// a struct, s one holding a string, a one holding an array that lives on, w
// one a live weak reference points at, g one with a grown map, m a method,
// L a struct the global object keeps, R a young struct only an old one
// keeps. Whatever the run puts off (the table's free ranges and count, the
// free list, the released counts) comes out as releasing one at a time
// would leave it.
TEST_F(GCTest, RunsOfDeadStructsAmongOtherReleasesAndSurvivors) {
    for (const char* layout : {"dddsdddadddwdddgdddmddd", "dLdRdsLadwLgdmRdd", "dmsawgdd", "dddd"}) {
        SCOPED_TRACE(layout);
        const int32_t baseline = g_ObjectTable.count;
        g_ArrayCopyOnWrite = true;
        RValue text;
        RValue_InitString(&text, "held by the dead");
        GCArrayThing* shared = ArrayOf({});
        HoldArray(global, "shared", shared);
        QXObjectBase* old = NodeIn(3, 900);
        Link(global, "old", old);
        std::vector<QXObjectBase*> deadStructs;
        std::vector<int32_t> deadSlots;
        std::set<int> liveIds{900};
        CWeakRef* weak = nullptr;
        const std::string objects = layout;
        for (size_t i = 0; i < objects.size(); ++i) {
            const int id = int(i);
            const std::string name = "keep" + std::to_string(i);
            QXObjectBase* o = objects[i] == 'm' ? new CScriptRef(0, kDefaultMemberKindUnset) : Node(id);
            switch (objects[i]) {
                case 's': o->Add("text", &text, 0); break;
                case 'a': HoldArray(o, "array", shared); break;
                case 'w':
                    weak = WeakRefTo(o);
                    Link(global, "weak", weak);
                    break;
                case 'g':
                    for (int m = 0; m < 8; ++m) o->AddReal(("m" + std::to_string(m)).c_str(), m, 0);
                    break;
                case 'L': Link(global, name.c_str(), o); break;
                case 'R': Link(old, name.c_str(), o); break;
                default: break;
            }
            if (objects[i] == 'L' || objects[i] == 'R') {
                liveIds.insert(id);
                continue;
            }
            if (objects[i] != 'm') deadStructs.push_back(o);
            deadSlots.push_back(o->slot);
        }
        // As many live structs again after them: the table is not compacted,
        // so the freed slots come back as the sweep recorded them.
        for (size_t i = 0; i < 2 * objects.size(); ++i) {
            Link(global, ("pad" + std::to_string(i)).c_str(), Node(500 + int(i)));
            liveIds.insert(500 + int(i));
        }
        ASSERT_EQ(shared->array->refCount, std::count(objects.begin(), objects.end(), 'a') + 1);
        const int32_t liveBefore = g_ObjectTable.count;

        GC_Collect(0);

        EXPECT_EQ(LiveIds(), liveIds);
        EXPECT_EQ(g_ObjectTable.count, liveBefore - int32_t(deadSlots.size()));
        int32_t entered = 0;
        for (int32_t slot = 0; slot < g_ObjectTable.capacity; ++slot) {
            const bool occupied = g_ObjectTable.slots[slot] != nullptr;
            entered += occupied ? 1 : 0;
            EXPECT_EQ(ObjectTable_IsLive(slot), occupied) << "slot " << slot;
        }
        EXPECT_EQ(entered, g_ObjectTable.count);
        EXPECT_EQ(text.pRefString->refCount, 1u);
        EXPECT_EQ(shared->array->refCount, 1);
        if (weak != nullptr) {
            EXPECT_EQ(weak->target, nullptr);
        }
        // The dead structs wait for reuse lowest slot first, each once, and
        // the freed slots are handed out again lowest first.
        EXPECT_EQ(WaitingStructs(deadStructs.size()), deadStructs);
        std::vector<int32_t> reused;
        for (size_t i = 0; i < deadSlots.size(); ++i) reused.push_back(Node(1000 + int(i))->slot);
        EXPECT_EQ(reused, deadSlots);

        Link(global, "weak", nullptr);
        Link(global, "old", nullptr);
        RValue undefined;
        RValue_InitUndefined(&undefined);
        global->Add("shared", &undefined, 0);
        for (size_t i = 0; i < objects.size(); ++i) Link(global, ("keep" + std::to_string(i)).c_str(), nullptr);
        for (size_t i = 0; i < 2 * objects.size(); ++i) Link(global, ("pad" + std::to_string(i)).c_str(), nullptr);
        GC_CollectAll();
        EXPECT_EQ(g_ObjectTable.count, baseline);
        RValue_FreeIfCounted(&text);
    }
}

// A dead struct whose weak references die with it, one made before it and
// one after (so released before and after it), and one held by a survivor.
TEST_F(GCTest, WeakReferencesReleasedInTheBatchOfTheirTarget) {
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "collector thread" : "main thread");
        if (thread) GC_StartThread();
        auto* before = new CWeakRef();
        QXObjectBase* target = Node(1);
        CWeakRef::SetTarget(before, target);
        QXObjectBase::AddWeakRef(target, before);
        WeakRefTo(target);
        CWeakRef* kept = WeakRefTo(target);
        Link(global, "weak", kept);
        ASSERT_LT(before->slot, target->slot);
        ASSERT_EQ(target->weakRefCount, 3u);

        if (!thread) {
            GC_Collect(0);
        } else {
            IncrementalStep();
            GC_WaitForThread();
        }
        EXPECT_FALSE(IsLive(target));
        EXPECT_FALSE(IsLive(before));
        ASSERT_TRUE(IsLive(kept));
        EXPECT_EQ(kept->target, nullptr);
        Link(global, "weak", nullptr);
        GC_StopThread();
    }
}

// A blocking collection while the collector thread still holds the batch of
// an incremental one: it waits for that batch, and every struct of either
// batch waits for reuse exactly once.
TEST_F(GCTest, ABlockingCollectionWhileTheThreadReleasesABatch) {
    GC_StartThread();
    RValue text;
    RValue_InitString(&text, "held by the dead");
    std::vector<QXObjectBase*> dead;
    for (int i = 0; i < 200; ++i) {
        QXObjectBase* o = Node(i);
        o->Add("text", &text, 0);
        dead.push_back(o);
    }
    QXObjectBase* keep = Node(500);
    Link(global, "keep", keep);
    IncrementalStep();
    for (int i = 200; i < 300; ++i) dead.push_back(Node(i));
    Link(keep, "child", Node(501));
    GC_Collect(0);
    ASSERT_TRUE(g_GCStepCompleted);
    GC_WaitForThread();

    EXPECT_EQ(LiveIds(), (std::set<int>{500, 501}));
    EXPECT_EQ(text.pRefString->refCount, 1u);
    std::vector<QXObjectBase*> waiting = WaitingStructs(dead.size() + 10);
    std::sort(waiting.begin(), waiting.end());
    std::sort(dead.begin(), dead.end());
    // Each dead struct once (a struct put back twice would be handed out twice).
    EXPECT_EQ(std::adjacent_find(waiting.begin(), waiting.end()), waiting.end());
    EXPECT_TRUE(std::includes(waiting.begin(), waiting.end(), dead.begin(), dead.end()));
    RValue_FreeIfCounted(&text);
}

// What a dead struct leaves behind when it waits for reuse, by shape: out of
// the table with no generation, prototype, class name, weak references or
// flags but the extensible one; its string released; a small member map kept
// empty (its cells back in its block), a grown one freed with its cells that
// lie outside the block going on the cell list. The next struct made from it
// has only the members it is given.
TEST_F(GCTest, DeadStructsWaitForReuseEmptied) {
    struct Shape {
        const char* name;
        int members;     // number members besides "id", a string and a link
        int generation;  // the struct's, collected with a collection of it
        bool mapKept;
        int cellsFreed;  // cells that go on the cell list
        bool weak;       // a weak reference to it is held
        bool text;       // it holds a string
    };
    const Shape shapes[] = {
        {"small", 0, 0, true, 0, true, true},
        {"grown", 6, 0, false, 9 - kBlockCells, true, true},  // 9 members in all
        {"older", 0, 1, true, 0, true, true},
        // Neither weak references nor counted values: the sweep's short course.
        {"plain", 1, 0, true, 0, false, false},
        {"plain with a string", 0, 0, true, 0, false, true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        RValue text;
        RValue_InitString(&text, "held by the dead");
        QXObjectBase* child = Node(2);
        QXObjectBase* o = NodeIn(shape.generation, 1);
        if (shape.text) o->Add("text", &text, 0);
        Link(o, "child", child);  // the only reference to another dead struct
        for (int i = 0; i < shape.members; ++i) o->AddReal(("m" + std::to_string(i)).c_str(), i, 0);
        o->prototype = global;
        o->className = "Shape";
        QXObjectBase::SetClassName(o, "Shape");
        o->flags |= kObjectFlagDisposed;
        CWeakRef* weak = shape.weak ? WeakRefTo(o) : nullptr;
        if (weak != nullptr) Link(global, "weak", weak);
        const int32_t slot = o->slot;
        const int32_t cellsBefore = ValueCell_GetFreeListCount();

        GC_Collect(shape.generation);

        EXPECT_EQ(LiveIds(), (std::set<int>{}));
        if (weak != nullptr) {
            EXPECT_EQ(weak->target, nullptr);
        }
        EXPECT_EQ(text.pRefString->refCount, 1u);
        EXPECT_EQ(o->slot, -1);
        EXPECT_EQ(o->generation, 0);
        EXPECT_EQ(o->flags, kObjectFlagExtensible);
        EXPECT_EQ(o->prototype, nullptr);
        EXPECT_EQ(o->className, nullptr);
        EXPECT_EQ(o->weakRefs, nullptr);
        EXPECT_EQ(o->weakRefCount, 0u);
        EXPECT_EQ(ValueCell_GetFreeListCount(), cellsBefore + shape.cellsFreed);
        ASSERT_EQ(o->members != nullptr, shape.mapKept);
        if (shape.mapKept) {
            EXPECT_EQ(o->members->count, 0);
            for (const VariableMapEntry& e : *o->members) ADD_FAILURE() << "entry left for slot " << e.key;
        }
        // Structs come back from the free list lowest slot first: the dead
        // child, then the struct.
        ASSERT_EQ(g_ObjectFreeLists[OBJECT_KIND_STRUCT], child);
        QXObjectBase* first = Node(3);
        QXObjectBase* again = Node(4);
        EXPECT_EQ(first, child);
        EXPECT_EQ(again, o);
        // (A collection of generation 1 also packs the table's free slots.)
        if (shape.generation == 0) {
            EXPECT_EQ(again->slot, slot);
        }
        EXPECT_EQ(again->FindVariable("text"), nullptr);
        EXPECT_EQ(again->FindVariable("child"), nullptr);
        ASSERT_NE(again->FindVariable("id"), nullptr);
        EXPECT_EQ(again->FindVariable("id")->val, 4.0);
        EXPECT_EQ(ValueCell_GetFreeListCount(), cellsBefore + shape.cellsFreed) << "the new members' cells";
        // The child (a number and nothing else) was emptied alike.
        EXPECT_EQ(first->FindVariable("child"), nullptr);
        ASSERT_NE(first->FindVariable("id"), nullptr);
        EXPECT_EQ(first->FindVariable("id")->val, 3.0);
        EXPECT_EQ(first->members->count, 1);
        if (weak != nullptr) Link(global, "weak", nullptr);
        GC_Collect(0);
        RValue_FreeIfCounted(&text);
    }
}

}  // namespace
