// Random mutations of a writer-built object chunk: the reader either loads a
// consistent table or refuses the file with a message, and never reads
// outside the image (the sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <random>

#include "ObjectFileFixture.h"
#include "runner/Object/Instance.h"
#include "tests/support/ByteMutation.h"

using datafile::ObjectRecord;

TEST_F(ObjectLoadTest, RandomMutationsAreLoadedConsistentlyOrRefused) {
    ObjectRecord body = Obj("body", 0, {{3, 0, 4}, {4, 2, 5}});
    body.physics.points = {{0, 0}, {8, 0}, {8, 8}};
    ObjectFile base = BuildObjects({
        Obj("root", -1, {{0, 0, 1}, {3, 1, 2}}),
        body,
        Obj("wall", 0, {{4, 0, 6}}),
        std::nullopt,
        Obj("leaf", 2, {{8, 0, 7}, {8, 64, 8}}),
    });
    const uint32_t from = base.Chunk().bodyOffset;

    const uint64_t rounds = FuzzIterations(4000);
    std::mt19937 rng(uint32_t(FuzzSeed(0x5EED0B7u)));
    uint64_t loaded = 0, refused = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        ObjectFile f = base;
        MutateBytes(f.bytes, from, rng, 0x7FFFFFFFu);
        Object_Free();
        if (!f.Load()) {
            ++refused;
            continue;
        }
        ++loaded;
        ASSERT_EQ(g_ObjectCount, g_InternalObjectIndex + 1);
        Object_Map().ForEach([](int32_t index, CObject* o) {
            ASSERT_EQ(o->objectIndex, index);
            // Every event a type answers was defined by the type itself or
            // by one of its ancestors.
            for (const auto& entry : o->events) {
                const int32_t owner = entry.value->owner;
                ASSERT_TRUE(owner == index || Object_IsAncestor(o, owner)) << index << " owner " << owner;
            }
        });
    }
    // Both outcomes occur, so both paths were exercised.
    EXPECT_GT(loaded, rounds / 20);
    EXPECT_GT(refused, rounds / 20);
}
