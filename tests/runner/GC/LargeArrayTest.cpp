// A long array's items are queued a slice at a time across steps: the work
// of one step stays bounded, and what the program does to the array between
// slices (storing, moving, deleting, reordering, shrinking, growing) loses
// none of its items.
#include <algorithm>
#include <iterator>
#include <vector>

#include "GCTestSupport.h"
#include "runner/Code/Array.h"
#include "runner/Function/Function_Array.h"

namespace {

constexpr int kItems = 3000;

class GCLargeArrayTest : public GCTest {
protected:
    void SetUp() override {
        GCTest::SetUp();
        // Every reading of the clock is 2 µs on: past the 1 µs budget at
        // marking's first look at the clock.
        g_FakeClockStep = 2;
        Timing_SetClockOverride(&FakeClock);
        g_GCTargetStepTime = 1;
        g_GCUseNotedGeneration = false;
    }

    // global.arr = [struct 0, struct 1, ...]; the structs are held by nothing
    // else.
    void BuildArray(int n) {
        holder = new GCArrayThing();
        RefCountedArray* a = holder->array;
        a->items = static_cast<RValue*>(MemoryManager::AllocArray(size_t(n), sizeof(RValue), __FILE__, __LINE__));
        a->capacity = a->length = n;
        for (int i = 0; i < n; ++i) {
            RValue_FromObject(&a->items[i], Node(i));
            GC_WriteBarrier(holder, a->items[i].pObj);
        }
        HoldArray(global, "arr", holder);
    }

    RValue ArrayValue() const {
        RValue v;
        v.pRefArray = holder->array;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        return v;
    }

    // The ids of the structs the array holds now.
    std::set<int> HeldIds() const {
        std::set<int> ids;
        const RefCountedArray* a = holder->array;
        for (int i = 0; i < a->length; ++i) {
            if (RValue_Kind(&a->items[i]) != VALUE_OBJECT) continue;
            const RValue* id = a->items[i].pObj->FindVariable("id");
            if (id != nullptr) ids.insert(int(id->val));
        }
        return ids;
    }

    // Steps a young collection until the array is part-way with at least
    // `atLeast` items queued.
    void StepIntoTheArray(int atLeast) {
        g_GCNextGeneration = 0;
        for (int i = 0; i < 100000; ++i) {
            GC_Collect(-1);
            ASSERT_FALSE(g_GCStepCompleted) << "the collection should not fit in the steps taken";
            if (GC_ArrayScanPending() && g_GCArrayScan.next >= atLeast) return;
        }
        FAIL() << "the array never became part-way";
    }

    GCArrayThing* holder = nullptr;
};

// Each step queues at most a slice past its look at the clock, where one
// step used to queue every item of the array at once.
TEST_F(GCLargeArrayTest, AStepQueuesABoundedPartOfALongArray) {
    BuildArray(kItems);
    g_GCNextGeneration = 0;
    int steps = 0;
    int partWay = 0;
    int32_t mostQueued = 0;
    int32_t mostWork = 0;
    while (true) {
        const int32_t before = g_GCMarkStack.count;
        GC_Collect(-1);
        ++steps;
        ASSERT_LT(steps, 100000);
        if (g_GCStepCompleted) break;
        mostQueued = std::max(mostQueued, g_GCMarkStack.count - before);
        mostWork = std::max(mostWork, g_GCStepMarkWork);
        partWay += GC_ArrayScanPending() ? 1 : 0;
    }
    // The quota is 0 (no growth of live objects): the clock is read after 32
    // units, and a slice may pass that by kGCArraySlice - 1.
    EXPECT_LE(mostWork, 32 + kGCArraySlice - 1);
    EXPECT_LE(mostQueued, 32 + kGCArraySlice);
    EXPECT_GT(partWay, kItems / (2 * kGCArraySlice)) << "the array should span many steps";
    EXPECT_EQ(LiveIds().size(), size_t(kItems));
}

// A short array is queued whole by its holder's Mark, as before.
TEST_F(GCLargeArrayTest, AShortArrayIsQueuedWhole) {
    BuildArray(kGCArraySlice);
    g_GCNextGeneration = 0;
    GC_Collect(-1);
    EXPECT_FALSE(GC_ArrayScanPending());
    EXPECT_GT(StepsUntilDone(), 0);
    EXPECT_EQ(LiveIds().size(), size_t(kGCArraySlice));
}

enum class Change { StoreFromUnqueued, Delete, DeleteAcrossTheIndex, Shift, ReverseExt, ShuffleExt, Shrink, Grow };

// Between two slices the program changes the array; afterwards every struct
// it still holds is alive once the collection ends.
TEST_F(GCLargeArrayTest, ChangesBetweenSlicesKeepEveryHeldItem) {
    const struct {
        Change change;
        const char* name;
    } cases[] = {
        {Change::StoreFromUnqueued, "item moved from the unqueued part to the queued part"},
        {Change::Delete, "array_delete of the queued part: the rest moves down past the saved index"},
        {Change::DeleteAcrossTheIndex, "array_delete of a range holding the saved index"},
        {Change::Shift, "array_shift"},
        {Change::ReverseExt, "array_reverse_ext"},
        {Change::ShuffleExt, "array_shuffle_ext"},
        {Change::Shrink, "array_resize to fewer items"},
        {Change::Grow, "array_push past the capacity (the storage moves)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildArray(kItems);
        StepIntoTheArray(kItems / 3);
        const int32_t next = g_GCArrayScan.next;
        ASSERT_LT(next, kItems - 100);

        RValue args[4];
        args[0] = ArrayValue();
        RValue result{};
        auto number = [](double d) {
            RValue v;
            v.val = d;
            v.flags = 0;
            v.kind = VALUE_NUMBER;
            return v;
        };
        switch (c.change) {
            case Change::StoreFromUnqueued: {
                // arr[0] = arr[last]; arr[last] = undefined.
                RValue arr = ArrayValue();
                RValue moved = holder->array->items[kItems - 1];
                Array_SetElement(&arr, &moved, nullptr, 0);
                RValue undefined{};
                undefined.kind = VALUE_UNDEFINED;
                Array_SetElement(&arr, &undefined, nullptr, kItems - 1);
                break;
            }
            case Change::Delete:
                args[1] = number(0);
                args[2] = number(next);
                F_ArrayDelete(result, nullptr, nullptr, 3, args);
                break;
            case Change::DeleteAcrossTheIndex:
                args[1] = number(next - 10);
                args[2] = number(50);
                F_ArrayDelete(result, nullptr, nullptr, 3, args);
                break;
            case Change::Shift:
                for (int k = 0; k < 40; ++k) F_ArrayShift(result, nullptr, nullptr, 1, args);
                RValue_FreeIfCounted(&result);
                break;
            case Change::ReverseExt:
                F_ArrayReverseExt(result, nullptr, nullptr, 1, args);
                break;
            case Change::ShuffleExt:
                F_ArrayShuffleExt(result, nullptr, nullptr, 1, args);
                break;
            case Change::Shrink:
                args[1] = number(next + 5);
                F_ArrayResize(result, nullptr, nullptr, 2, args);
                break;
            case Change::Grow:
                for (int k = 0; k < 64; ++k) {
                    RValue fresh;
                    RValue_FromObject(&fresh, Node(kItems + k));
                    args[1] = fresh;
                    F_ArrayPush(result, nullptr, nullptr, 2, args);
                }
                break;
        }
        ASSERT_EQ(g_GCState, GC_STATE_MARKING) << "the change must fall between two steps";
        const std::set<int> held = HeldIds();
        ASSERT_GT(StepsUntilDone(), 0);
        const std::set<int> live = LiveIds();
        std::vector<int> freed;
        std::set_difference(held.begin(), held.end(), live.begin(), live.end(), std::back_inserter(freed));
        EXPECT_TRUE(freed.empty()) << freed.size() << " held items were freed";
        // Leave nothing for the next case.
        Link(global, "arr", nullptr);
        GC_Collect(4);
        EXPECT_EQ(LiveIds().size(), 0u);
    }
}

// A blocking collection started while an array is part-way marks it whole.
TEST_F(GCLargeArrayTest, ABlockingCollectionDropsTheScanUnderWay) {
    BuildArray(kItems);
    StepIntoTheArray(100);
    GC_Collect(0);
    EXPECT_TRUE(g_GCStepCompleted);
    EXPECT_FALSE(GC_ArrayScanPending());
    EXPECT_EQ(LiveIds().size(), size_t(kItems));
}

}  // namespace
