// Track paths and their maps: the hash formula on fixed pointers, a path
// whose hash is 0, growth past the threshold, removal shifting a run back,
// and paths copied from the evaluation stack.
#include <gtest/gtest.h>

#include <cstdint>

#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/TrackPath.h"

namespace {

const void* P(uintptr_t v) { return reinterpret_cast<const void*>(v); }

TEST(TrackPathTest, HashFollowsTheFormula) {
    struct Case {
        std::vector<uintptr_t> items;
        uint32_t raw;
    } cases[] = {
        {{}, 0},
        {{0x10}, 0x10000000u},                // s = 7: 0x10 << 24
        {{0x10, 0x200}, 0x10000002u},         // s = 8: 0x200 << 23 leaves 32 bits, 0x200 >> 8 = 2
        {{0x80}, 0x00000001u},                // bit 31 of 0x80 << 24 is cleared
        {{0x12345678}, ((0x12345678u << 24) | (0x12345678u >> 7)) & 0x7FFFFFFFu},
    };
    for (const Case& c : cases) {
        TrackPath p;
        for (uintptr_t v : c.items) p.items.push_back(P(v));
        EXPECT_EQ(TrackPath_RawHash(p), c.raw) << c.items.size();
        EXPECT_EQ(TrackPath_Hash(p), c.raw == 0 ? 1u : c.raw);
    }
    TrackPath a{{P(1), P(2)}}, b{{P(2), P(1)}}, c{{P(1)}};
    EXPECT_TRUE(TrackPath_Equals(a, a));
    EXPECT_FALSE(TrackPath_Equals(a, b)) << "order counts";
    EXPECT_FALSE(TrackPath_Equals(a, c));
}

TEST(TrackPathTest, MapFindsGrowsAndRemoves) {
    TrackPathMap<int32_t> map;
    EXPECT_EQ(map.Capacity(), 8);
    const TrackPath zero{{nullptr, nullptr}};  // hashes to 0 by the formula
    ASSERT_EQ(TrackPath_RawHash(zero), 0u);
    map.Insert(zero, 42);
    ASSERT_NE(map.Find(zero), nullptr) << "a zero hash is not an empty slot";
    EXPECT_EQ(*map.Find(zero), 42);

    // Paths that share a home slot (equal low bits of the hash) form a run.
    std::vector<TrackPath> paths;
    for (uintptr_t i = 1; i <= 20; ++i) paths.push_back(TrackPath{{P(i << 8)}});
    std::vector<int32_t> capacities;
    for (size_t i = 0; i < paths.size(); ++i) {
        map.Insert(paths[i], int32_t(i));
        capacities.push_back(map.Capacity());
    }
    EXPECT_EQ(map.Count(), 21);
    EXPECT_EQ(capacities[3], 8) << "5 entries of 8 stay below 0.6";
    EXPECT_EQ(capacities[4], 16);
    EXPECT_EQ(map.Capacity(), 64);
    map.Insert(paths[3], 300);  // replaces
    EXPECT_EQ(map.Count(), 21);
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_NE(map.Find(paths[i]), nullptr) << i;
        EXPECT_EQ(*map.Find(paths[i]), i == 3 ? 300 : int32_t(i));
    }
    for (size_t i = 0; i < paths.size(); i += 2) map.RemoveAt(map.FindIndex(paths[i]));
    EXPECT_EQ(map.Count(), 11);
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(map.Find(paths[i]) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(*map.Find(zero), 42);
    map.RemoveAt(-1);
    map.RemoveAt(9999);
    EXPECT_EQ(map.Count(), 11);
}

TEST(TrackPathTest, PathsComeFromTheEvalStack) {
    int a = 0, b = 0;
    SequenceEvalStack_Push(reinterpret_cast<QXObjectBase*>(&a));
    SequenceEvalStack_Push(reinterpret_cast<QXObjectBase*>(&b));
    const TrackPath p = TrackPath_FromEvalStack();
    SequenceEvalStack_Pop();
    const TrackPath q = TrackPath_FromEvalStack();
    SequenceEvalStack_Pop();
    SequenceEvalStack_Reset();
    EXPECT_EQ(p.items, (std::vector<const void*>{&a, &b}));
    EXPECT_EQ(q.items, (std::vector<const void*>{&a}));
}

// The map finds the path on the evaluation stack in place, at a depth that
// fits its local copy and past it.
TEST(TrackPathTest, TheEvalStackPathIsFoundWithoutACopy) {
    std::vector<int> objects(40);
    for (size_t depth : {size_t(4), size_t(40)}) {
        SCOPED_TRACE(depth);
        TrackPathMap<int32_t> map;
        for (size_t i = 0; i < depth; ++i) SequenceEvalStack_Push(reinterpret_cast<QXObjectBase*>(&objects[i]));
        map.Insert(TrackPath_FromEvalStack(), 7);
        ASSERT_NE(map.FindEvalStackPath(), nullptr);
        EXPECT_EQ(*map.FindEvalStackPath(), 7);
        SequenceEvalStack_Pop();
        EXPECT_EQ(map.FindEvalStackPath(), nullptr) << "a shorter path is another";
        SequenceEvalStack_Reset();
    }
}

}  // namespace
