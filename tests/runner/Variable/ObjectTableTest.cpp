#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/runner/Variable/ObjectTestSupport.h"

namespace {

using ObjectTableTest = ObjectTest;

// Table entries made directly, without the object machinery.
std::vector<QXObjectBase*> MakeObjects(size_t n) {
    std::vector<QXObjectBase*> v;
    for (size_t i = 0; i < n; ++i) v.push_back(new QXObjectBase(0, kDefaultMemberKindUnset));
    return v;
}

void DeleteObjects(std::vector<QXObjectBase*>& v) {
    for (QXObjectBase* o : v) {
        ObjectTable_Remove(o);
        delete o;
    }
    v.clear();
}

TEST_F(ObjectTableTest, FreshTableHandsOutSlotsInOrderAndReusesTheLastFreedFirst) {
    std::vector<QXObjectBase*> objects = MakeObjects(12);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(ObjectTable_Add(objects[i]), int32_t(i));
    EXPECT_EQ(objects[3]->slot, 3);

    ObjectTable_Remove(objects[5]);
    ObjectTable_Remove(objects[9]);
    EXPECT_EQ(objects[5]->slot, -1);
    EXPECT_EQ(g_ObjectTable.slots[5], nullptr);
    EXPECT_FALSE(ObjectTable_IsLive(5));
    EXPECT_EQ(g_ObjectTable.hint, 5);
    EXPECT_EQ(g_ObjectTable.count, 8);

    EXPECT_EQ(ObjectTable_Add(objects[10]), 9);
    EXPECT_EQ(ObjectTable_Add(objects[11]), 5);
    EXPECT_EQ(ObjectTable_Add(objects[5]), 10);  // back to the start-up range
    EXPECT_EQ(g_ObjectTable.count, 11);

    // Removing an object that is not entered changes nothing.
    QXObjectBase stray(0, kDefaultMemberKindUnset);
    ObjectTable_Remove(&stray);
    EXPECT_EQ(g_ObjectTable.count, 11);
    DeleteObjects(objects);
}

// Entering an object off the main thread is reported with the warning text
// (byte 7 included) and still done; on the main thread nothing is said.
TEST_F(ObjectTableTest, AnEntryOffTheMainThreadIsReportedAndStillMade) {
    QXObjectBase off(0, kDefaultMemberKindUnset);
    QXObjectBase on(0, kDefaultMemberKindUnset);
    int32_t slot = -1;
    testing::internal::CaptureStdout();
    std::thread([&] { slot = ObjectTable_Add(&off); }).join();
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report, std::string("THREAD SAFETY ERROR, this code can only be executed on the main thread:\n"
                                  "You are allocating a struct/array on a thread - this can also be caused by "
                                  "putting an object\x07rray into a data structure (i.e. a ds_map) on a thread\n"));
    ASSERT_GE(slot, 0);
    EXPECT_EQ(g_ObjectTable.slots[slot], &off);

    testing::internal::CaptureStdout();
    ObjectTable_Add(&on);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ObjectTable_Remove(&off);
    ObjectTable_Remove(&on);
}

TEST_F(ObjectTableTest, GrowsByHalfEachTimeItIsFull) {
    std::vector<QXObjectBase*> objects = MakeObjects(440);
    const int32_t expected[] = {128, 193, 291, 438, 658};
    size_t step = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const int32_t slot = ObjectTable_Add(objects[i]);
        EXPECT_EQ(slot, int32_t(i));  // every growth step hands out its new range in order
        while (step < 5 && int32_t(i) >= expected[step]) ++step;
        ASSERT_EQ(g_ObjectTable.capacity, expected[step]) << "after " << i + 1 << " objects";
    }
    EXPECT_EQ(g_ObjectTable.count, 440);
    for (int32_t s = 0; s < 440; ++s) EXPECT_TRUE(ObjectTable_IsLive(s));
    EXPECT_FALSE(ObjectTable_IsLive(440));
    DeleteObjects(objects);
}

// Past many pages of each array: every growth keeps all entries, live bits
// and the free range still to be used, and the entries it adds start empty;
// so does a table made again over a large full one.
TEST_F(ObjectTableTest, GrowthKeepsEveryEntryAndStartsTheNewOnesEmpty) {
    std::vector<QXObjectBase*> objects = MakeObjects(30000);
    auto expectTable = [](const std::vector<QXObjectBase*>& objects, size_t entered) {
        const ObjectTable& t = g_ObjectTable;
        for (int32_t s = 0; s < t.capacity; ++s) {
            const bool in = size_t(s) < entered;
            ASSERT_EQ(t.slots[s], in ? objects[size_t(s)] : nullptr) << "slot " << s << " of " << t.capacity;
            ASSERT_EQ(ObjectTable_IsLive(s), in) << "slot " << s;
        }
        // The last word's bits past the capacity are clear too.
        if (t.capacity % 32 != 0) {
            ASSERT_EQ(t.liveBits[t.capacity / 32] >> (t.capacity % 32), 0u);
        }
    };
    int32_t capacity = g_ObjectTable.capacity;
    int growths = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        ASSERT_EQ(ObjectTable_Add(objects[i]), int32_t(i));
        if (g_ObjectTable.capacity != capacity) {
            capacity = g_ObjectTable.capacity;
            ++growths;
            // The new range is the one free range, taken from its start.
            ASSERT_EQ(g_ObjectTable.freeRangeCount, 1);
            expectTable(objects, i + 1);
        }
    }
    EXPECT_GE(growths, 12);
    expectTable(objects, objects.size());
    // Made again while every entry is still in: the new table starts empty.
    ObjectTable_Init();
    std::vector<QXObjectBase*> later = MakeObjects(3);
    for (QXObjectBase* o : later) ObjectTable_Add(o);
    expectTable(later, 3);
    DeleteObjects(later);
    for (QXObjectBase* o : objects) delete o;
}

TEST_F(ObjectTableTest, RandomAddAndRemoveKeepLiveBitsAndCountAgainstAnOracle) {
    std::mt19937 rng(1234);
    std::vector<QXObjectBase*> pool = MakeObjects(600);
    std::vector<QXObjectBase*> inTable;
    std::vector<QXObjectBase*> outOfTable = pool;
    std::set<int32_t> oracle;
    for (int round = 0; round < 20000; ++round) {
        const bool add = !outOfTable.empty() && (inTable.empty() || rng() % 100 < 55);
        if (add) {
            const size_t k = rng() % outOfTable.size();
            QXObjectBase* o = outOfTable[k];
            outOfTable[k] = outOfTable.back();
            outOfTable.pop_back();
            const int32_t slot = ObjectTable_Add(o);
            ASSERT_TRUE(oracle.insert(slot).second) << "slot " << slot << " handed out twice";
            ASSERT_EQ(o->slot, slot);
            inTable.push_back(o);
        } else {
            const size_t k = rng() % inTable.size();
            QXObjectBase* o = inTable[k];
            inTable[k] = inTable.back();
            inTable.pop_back();
            oracle.erase(o->slot);
            ObjectTable_Remove(o);
            outOfTable.push_back(o);
        }
        ASSERT_EQ(g_ObjectTable.count, int32_t(oracle.size()));
    }
    for (int32_t s = 0; s < g_ObjectTable.capacity; ++s) {
        EXPECT_EQ(ObjectTable_IsLive(s), oracle.count(s) == 1) << "slot " << s;
        EXPECT_EQ(g_ObjectTable.slots[s] != nullptr, oracle.count(s) == 1) << "slot " << s;
    }
    for (QXObjectBase* o : inTable) EXPECT_EQ(g_ObjectTable.slots[o->slot], o);
    DeleteObjects(pool);
}

// The table hands out slots in the order of the plain model of its free
// slots, a stack holding one range per slot freed: runs of slots freed from
// the highest down (as a sweep frees them), from the lowest up, singly and
// interleaved with additions, and freed slots next to the growth range.
TEST_F(ObjectTableTest, FreedSlotsComeBackInTheOrderOfOneRangePerSlot) {
    std::mt19937 rng(99);
    std::vector<QXObjectBase*> pool = MakeObjects(700);
    std::vector<QXObjectBase*> in, out = pool;
    // The model: the stack, the occupied slots, the hint, the capacity.
    std::vector<ObjectTableRange> stack{{0, 127}};
    std::vector<bool> taken(128, false);
    int32_t hint = 0;
    auto modelAdd = [&]() {
        const int32_t count = int32_t(std::count(taken.begin(), taken.end(), true));
        if (count == int32_t(taken.size())) {
            const uint32_t old = uint32_t(taken.size());
            taken.resize(((old + 1) * 3) / 2, false);
            stack.push_back({old, uint32_t(taken.size() - 1)});
        }
        int32_t slot = -1;
        while (!stack.empty() && slot < 0) {
            ObjectTableRange& top = stack.back();
            if (top.start < taken.size() && !taken[top.start]) slot = int32_t(top.start);
            if (++top.start > top.end) stack.pop_back();
        }
        for (int32_t i = hint, n = 0; slot < 0 && n < int32_t(taken.size()); ++n, i = (i + 1) % int32_t(taken.size())) {
            if (!taken[size_t(i)]) slot = i;
        }
        taken[size_t(slot)] = true;
        hint = slot;
        return slot;
    };
    auto remove = [&](QXObjectBase* o) {
        const int32_t slot = o->slot;
        stack.push_back({uint32_t(slot), uint32_t(slot)});
        taken[size_t(slot)] = false;
        hint = std::min(hint, slot);
        ObjectTable_Remove(o);
        out.push_back(o);
    };
    auto add = [&]() {
        const size_t k = rng() % out.size();
        QXObjectBase* o = out[k];
        out[k] = out.back();
        out.pop_back();
        const int32_t expected = modelAdd();
        const int32_t quick = rng() % 2 == 0 ? ObjectTable_TakeTopSlot(o) : -1;
        o->slot = quick >= 0 ? quick : ObjectTable_Add(o);
        in.push_back(o);
        ASSERT_EQ(o->slot, expected);
    };
    for (int round = 0; round < 400; ++round) {
        const int adds = 1 + int(rng() % 12);
        for (int i = 0; i < adds && !out.empty(); ++i) add();
        // Freed in slot order, highest or lowest first, or in no order.
        std::vector<QXObjectBase*> freed;
        const size_t n = std::min(in.size(), size_t(rng() % 10));
        std::sort(in.begin(), in.end(), [](QXObjectBase* a, QXObjectBase* b) { return a->slot < b->slot; });
        const size_t from = in.size() > n ? rng() % (in.size() - n + 1) : 0;
        freed.assign(in.begin() + long(from), in.begin() + long(from + n));
        in.erase(in.begin() + long(from), in.begin() + long(from + n));
        switch (round % 3) {
            case 0: std::reverse(freed.begin(), freed.end()); break;
            case 1: break;
            default: std::shuffle(freed.begin(), freed.end(), rng); break;
        }
        for (QXObjectBase* o : freed) remove(o);
        if (HasFatalFailure()) break;
    }
    EXPECT_EQ(g_ObjectTable.count, int32_t(in.size()));
    EXPECT_EQ(g_ObjectTable.hint, hint);
    DeleteObjects(pool);
}

// The whole table, to compare two courses from one state.
struct TableState {
    std::vector<QXObjectBase*> slots;
    std::vector<ObjectTableRange> ranges;
    std::vector<uint32_t> live;
    int32_t capacity, count, hint, rangeCount;

    static TableState Take() {
        const ObjectTable& t = g_ObjectTable;
        TableState s{{t.slots, t.slots + t.capacity},
                     {t.freeRanges, t.freeRanges + t.freeRangeCount},
                     {t.liveBits, t.liveBits + (t.capacity + 31) / 32},
                     t.capacity, t.count, t.hint, t.freeRangeCount};
        return s;
    }
    // Back into the table's own storage (same capacity).
    void Restore() const {
        ObjectTable& t = g_ObjectTable;
        ASSERT_EQ(t.capacity, capacity);
        std::copy(slots.begin(), slots.end(), t.slots);
        std::copy(ranges.begin(), ranges.end(), t.freeRanges);
        std::copy(live.begin(), live.end(), t.liveBits);
        t.count = count;
        t.hint = hint;
        t.freeRangeCount = rangeCount;
    }
    bool operator==(const TableState& o) const {
        auto sameRanges = [](const std::vector<ObjectTableRange>& a, const std::vector<ObjectTableRange>& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i) {
                if (a[i].start != b[i].start || a[i].end != b[i].end) return false;
            }
            return true;
        };
        return slots == o.slots && sameRanges(ranges, o.ranges) && live == o.live && capacity == o.capacity &&
               count == o.count && hint == o.hint && rangeCount == o.rangeCount;
    }
};

// The allocation's short course (the top range's first slot) takes the slot
// ObjectTable_Add takes and leaves the same table, or declines and changes
// nothing: from a fresh table, after frees (many one-slot ranges), with stale
// ranges whose first slot is taken, with no range left and with a full
// table.
TEST_F(ObjectTableTest, TheTopSlotCourseMatchesTheFullAdd) {
    std::mt19937 rng(77);
    std::vector<QXObjectBase*> pool = MakeObjects(400);
    std::vector<QXObjectBase*> in, out = pool;
    int taken = 0, declined = 0;
    for (int round = 0; round < 6000; ++round) {
        ObjectTable& t = g_ObjectTable;
        if (round % 500 == 250) t.freeRangeCount = 0;  // as after a compaction: the scan takes over
        if (round % 50 == 20 && !in.empty() && t.freeRangeCount < t.capacity) {
            // A range whose first slot is taken again, which the add skips.
            const uint32_t taken = uint32_t(in[round % in.size()]->slot);
            t.freeRanges[t.freeRangeCount++] = ObjectTableRange{taken, taken + (round % 3 == 0 ? 1u : 0u)};
        }
        const bool add = !out.empty() && (in.empty() || rng() % 100 < 52);
        if (!add) {
            const size_t k = rng() % in.size();
            ObjectTable_Remove(in[k]);
            out.push_back(in[k]);
            in[k] = in.back();
            in.pop_back();
            continue;
        }
        const size_t k = rng() % out.size();
        QXObjectBase* o = out[k];
        out[k] = out.back();
        out.pop_back();
        const TableState before = TableState::Take();
        const int32_t quick = ObjectTable_TakeTopSlot(o);
        const TableState afterQuick = TableState::Take();
        if (quick < 0) {
            ++declined;
            ASSERT_TRUE(afterQuick == before) << "round " << round << ": a declined course changed the table";
        } else {
            ++taken;
            before.Restore();
        }
        const int32_t full = ObjectTable_Add(o);
        if (quick >= 0) {
            ASSERT_EQ(quick, full) << "round " << round;
            ASSERT_TRUE(TableState::Take() == afterQuick) << "round " << round;
        }
        in.push_back(o);
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(declined, 0);  // the stale ranges, the scans and the growths were met
    DeleteObjects(pool);
}

TEST_F(ObjectTableTest, ScansFromTheHintWhenNoFreeRangeIsLeft) {
    std::vector<QXObjectBase*> objects = MakeObjects(129);
    for (int i = 0; i < 128; ++i) ObjectTable_Add(objects[i]);
    // Leave a stale range behind: the stack is empty once every slot is used.
    ASSERT_EQ(g_ObjectTable.freeRangeCount, 0);
    ObjectTable_Remove(objects[40]);
    g_ObjectTable.freeRangeCount = 0;  // as after a compaction that kept no range
    EXPECT_EQ(ObjectTable_Add(objects[128]), 40);
    DeleteObjects(objects);
}

TEST_F(ObjectTableTest, ObjectsEnterTheTableAndTheirGenerationsSlotRange) {
    g_GCCurrentGeneration = 2;
    QXObjectBase* a = NewStruct();
    QXObjectBase* b = NewStruct();
    EXPECT_EQ(a->generation, 2);
    EXPECT_EQ(g_ObjectTable.slots[a->slot], a);
    EXPECT_EQ(g_GCGenerations[2].lowestSlot, a->slot);
    EXPECT_EQ(g_GCGenerations[2].highestSlot, b->slot);
    EXPECT_EQ(g_GCGenerations[0].highestSlot, -1);
    g_GCCurrentGeneration = 0;

    g_GCActive = false;
    QXObjectBase* c = NewStruct();
    EXPECT_GE(c->slot, 0);  // still entered, but no generation range is kept
    EXPECT_EQ(g_GCGenerations[0].highestSlot, -1);
}

}  // namespace
