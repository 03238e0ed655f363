// Random mutations of a writer-built room chunk: the reader either loads the
// rooms or refuses the file with a message, and never reads or writes outside
// the image (the sanitizer build checks the accesses).
#include <gtest/gtest.h>

#include <random>

#include "RoomFileFixture.h"
#include "tests/support/ByteMutation.h"

using datafile::RoomRecord;

TEST_F(RoomLoadTest, RandomMutationsAreLoadedOrRefused) {
    RoomRecord first = NamedRoom("rm_first");
    first.caption = "First";
    first.instances.resize(3);
    first.instances[1].creationCode = 4;
    first.views[2].visible = true;
    RoomRecord old = NamedRoom("rm_old");
    old.recordVersion = 1;
    old.instances.resize(1);
    RoomFile base = BuildRooms({first, std::nullopt, old});
    const uint32_t from = base.Chunk().bodyOffset;

    const uint64_t rounds = FuzzIterations(4000);
    std::mt19937 rng(uint32_t(FuzzSeed(0x900Du)));
    uint64_t loaded = 0, refused = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
        RoomFile f = base;
        MutateBytes(f.bytes, from, rng, 9);
        Wad_BeginImage(f.bytes.data());
        Room_Init();
        const bool ok = f.Load();
        ok ? ++loaded : ++refused;
        if (ok) {
            for (int32_t i = 0; i < Room_Number(); ++i) {
                const CRoom* room = Room_Data(i);
                if (room == nullptr || room->instanceTable == nullptr) continue;
                for (uint64_t k = 0; k < room->instanceTable->count; ++k) {
                    const uint8_t* entry = room->instanceTable->Entries()[k];
                    ASSERT_GE(entry, f.bytes.data());
                    ASSERT_LE(entry + 48, f.bytes.data() + f.bytes.size());
                }
            }
        }
        Room_FreeAll();
    }
    EXPECT_GT(loaded, rounds / 20);
    EXPECT_GT(refused, rounds / 20);
}
