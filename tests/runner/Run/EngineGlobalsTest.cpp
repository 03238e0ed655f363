/*
 * Checks the lookup of instances by id and of objects by index, then the array templates that grow
 * and shrink. The map tests insert made-up addresses and only compare them, so no real instance or
 * object is needed. Both maps are global, so whatever a test inserts has to be cleared again: the
 * fixture does it for instances, the object test on its last line. The array tests count live
 * elements to show when slots are released.
 */
#include <gtest/gtest.h>

#include "runner/Object/EngineGlobals.h"
#include "runner/Platform/cArray.h"

namespace {

// Instances are only looked up by address here; the type stays opaque.
CInstance* FakeInstance(uintptr_t n) { return reinterpret_cast<CInstance*>(n * 16); }

class InstanceIdMapTest : public testing::Test {
protected:
    // Runs after a failed assertion too, so no made-up pointer stays in the global map.
    void TearDown() override { Instance_IdMap().Clear(); }
};

TEST_F(InstanceIdMapTest, StartsWithTheDefaultBucketsAndEmpty) {
    // The mask is the bucket count minus one: 512 buckets give 511.
    EXPECT_EQ(Instance_IdMap().Mask(), 511);
    EXPECT_EQ(Instance_IdMap().Count(), 0);
}

TEST_F(InstanceIdMapTest, NegativeAndUnknownIdsGiveNullAndChangeNothing) {
    Instance_IdMap().Insert(100001, FakeInstance(1));
    EXPECT_EQ(Instance_FindById(-1), nullptr);
    EXPECT_EQ(Instance_FindById(100002), nullptr);
    EXPECT_EQ(Instance_IdMap().Count(), 1);
}

TEST_F(InstanceIdMapTest, IdsSharingABucketAreAllFound) {
    // 100000, 100512 and 101024 fall in one bucket of the 512-bucket map.
    const int32_t ids[] = {100000, 100512, 101024};
    // The numbers start at 1, because FakeInstance(0) would be null and look like a failed lookup.
    for (int i = 0; i < 3; ++i) Instance_IdMap().Insert(ids[i], FakeInstance(i + 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Instance_FindById(ids[i]), FakeInstance(i + 1));

    // Taking out the middle of the chain keeps both ends reachable.
    EXPECT_TRUE(Instance_IdMap().Delete(100512));
    EXPECT_EQ(Instance_FindById(100512), nullptr);
    EXPECT_EQ(Instance_FindById(100000), FakeInstance(1));
    EXPECT_EQ(Instance_FindById(101024), FakeInstance(3));
    // A second delete of the same id finds nothing and reports false.
    EXPECT_FALSE(Instance_IdMap().Delete(100512));
}

TEST(ObjectMapTest, FindsByIndex) {
    Object_Map().Insert(3, reinterpret_cast<CObject*>(0x30));
    // 515 is 512 + 3, so in a map of 512 buckets it falls in the same bucket as 3.
    Object_Map().Insert(515, reinterpret_cast<CObject*>(0x40));
    EXPECT_EQ(Object_FindByIndex(3), reinterpret_cast<CObject*>(0x30));
    EXPECT_EQ(Object_FindByIndex(515), reinterpret_cast<CObject*>(0x40));
    EXPECT_EQ(Object_FindByIndex(4), nullptr);
    EXPECT_EQ(Object_FindByIndex(-1), nullptr);
    Object_Map().Clear();
}

// Counts constructed minus destroyed objects, so a leak or an early delete shows in live.
struct Counted {
    static int live;
    Counted() { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(cArrayTest, OwningArrayDeletesDroppedSlots) {
    {
        // The inner block ends the array's life before the last check on live.
        cOwningArrayDelete<Counted> rooms;
        rooms.SetLength(3);
        for (int i = 0; i < 3; ++i) rooms[i] = new Counted;
        EXPECT_EQ(Counted::live, 3);
        rooms.SetLength(1);  // shrinking releases slots 1 and 2
        EXPECT_EQ(Counted::live, 1);
        rooms.SetLength(4);  // growing adds empty slots
        EXPECT_EQ(rooms[3], nullptr);
        EXPECT_EQ(rooms.Length(), 4);
    }
    EXPECT_EQ(Counted::live, 0);  // destruction releases the rest
}

TEST(cArrayTest, AddGrowsAndKeepsOrder) {
    cArray<int> a;
    for (int i = 0; i < 100; ++i) a.Add(i * 3);
    ASSERT_EQ(a.Length(), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a[i], i * 3);
}

}  // namespace
