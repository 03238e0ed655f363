// Byte-level checks of the written file. Offsets are written out by hand from
// the file format's tables; sub-records are found by following the offsets
// the way the loader does.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/tools/datafile/FileBytes.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using namespace datafile;
using datafile_test::FileBytes;

// The container is an 8-byte header followed by chunks of 8 + body bytes: 8 + (8 + 3) + (8 + 8) =
// 35. The size field counts what follows the header, here 27. GLOB's body is a count and one
// 32-bit word per code index.
TEST(DataFileWriter, ContainerHasFormSizeAndChunksBackToBack) {
    DataFileWriter w;
    w.AddRaw(MakeTag('A', 'B', 'C', 'D'), {1, 2, 3});
    w.AddGlobalInit({7});
    auto f = w.Finish();
    FileBytes b{f};
    ASSERT_EQ(f.size(), 35u);
    EXPECT_EQ(b.tag(0), "FORM");
    EXPECT_EQ(b.u32(4), f.size() - 8);
    EXPECT_EQ(b.tag(8), "ABCD");
    EXPECT_EQ(b.u32(12), 3u);
    EXPECT_EQ(f[16], 1);
    EXPECT_EQ(f[18], 3);
    // No padding after an odd-sized body.
    EXPECT_EQ(b.tag(19), "GLOB");
    EXPECT_EQ(b.u32(23), 8u);
    EXPECT_EQ(b.u32(27), 1u);
    EXPECT_EQ(b.u32(31), 7u);
}

// SetDeclaredSize changes just the number in the chunk header and SetFormSize just the one at
// offset 4; neither moves a byte. The layout is therefore that of an unaltered file: 8 + (8 + 3) +
// (8 + 12) = 39.
TEST(DataFileWriter, MalformedSizesAndTagsAreWrittenAsAsked) {
    DataFileWriter w;
    // AddRaw returns the handle that SetDeclaredSize takes. The tag's first byte is a negative
    // char where char is signed; widened with its sign it would fill the higher tag bytes with
    // ones, which the zero expected at offset 9 rules out.
    size_t raw = w.AddRaw(MakeTag('\xFF', '\0', 'G', '8'), {1, 2, 3});
    w.AddGameEnd({4, 5});
    w.SetDeclaredSize(raw, 1000);
    w.SetFormSize(5);
    auto f = w.Finish();
    FileBytes b{f};
    ASSERT_EQ(f.size(), 39u);
    EXPECT_EQ(b.u32(4), 5u);
    EXPECT_EQ(f[8], 0xFF);
    EXPECT_EQ(f[9], 0);
    EXPECT_EQ(b.tag(8).substr(2), "G8");
    EXPECT_EQ(b.u32(12), 1000u);
    // The body and the next chunk stay where the real size puts them.
    EXPECT_EQ(b.tag(19), "VNEN");
    EXPECT_EQ(b.u32(23), 12u);
    EXPECT_EQ(b.u32(27), 2u);
    EXPECT_EQ(b.u32(31), 4u);
    EXPECT_EQ(b.u32(35), 5u);
}

// STRG is a count, a table of entry offsets, then entries of length word, text and NUL. Entry 0
// takes 4 + 5 + 1 = 10 bytes from 56, so entry 1 starts at 66 without alignment. The body is 4 + 8
// + 10 + 9 = 31 bytes before padding.
TEST(DataFileWriter, StringTableHoldsEachTextOnceAndReferencesPointAtTheBytes) {
    DataFileWriter w;
    w.AddFeatures({std::string("alpha"), std::string("beta"), std::string("alpha"), std::nullopt});
    w.AddStrings();
    // Asking for a text already held returns its existing index, so these two calls add nothing
    // and the count stays 2.
    EXPECT_EQ(w.AddString("alpha"), 0u);
    EXPECT_EQ(w.AddString("beta"), 1u);
    EXPECT_EQ(w.StringCount(), 2u);
    FileLayout layout;
    auto f = w.Finish(&layout);
    FileBytes b{f};
    // FEAT at 8 (body 16, 20 bytes); STRG at 36, body 44, padded to 32 bytes.
    ASSERT_EQ(f.size(), 76u);
    EXPECT_EQ(b.u32(16), 4u);
    EXPECT_EQ(b.tag(36), "STRG");
    EXPECT_EQ(b.u32(40), 32u);
    EXPECT_EQ(b.u32(44), 2u);
    EXPECT_EQ(b.u32(48), 56u);  // entry 0
    EXPECT_EQ(b.u32(52), 66u);  // entry 1
    EXPECT_EQ(b.u32(56), 5u);
    EXPECT_EQ(b.text(60), "alpha");
    EXPECT_EQ(f[65], 0);
    EXPECT_EQ(b.u32(66), 4u);
    EXPECT_EQ(b.text(70), "beta");
    EXPECT_EQ(f[74], 0);
    EXPECT_EQ(f[75], 0);
    // References name the first text byte, not the entry: 60 is entry 0 at 56 plus its 4-byte
    // length. The repeated alpha shares that offset. An absent text is 0, which no text can have
    // because the file header lies there.
    EXPECT_EQ(b.u32(20), 60u);
    EXPECT_EQ(b.u32(24), 70u);
    EXPECT_EQ(b.u32(28), 60u);
    EXPECT_EQ(b.u32(32), 0u);
    EXPECT_EQ(layout.textOffsets, (std::vector<uint32_t>{60, 70}));
}

// AddStrings fixes the chunk's place, but its content is gathered up to Finish, so a text added
// afterwards is still in it. The body is 4 + 4 + 4 + 1 + 1 = 14 bytes: count, one offset, length,
// x and NUL.
TEST(DataFileWriter, StringTableMayComeBeforeTheChunksThatUseIt) {
    DataFileWriter w;
    w.AddStrings();
    w.AddFeatures({std::string("x")});
    auto f = w.Finish();
    FileBytes b{f};
    // STRG's 14 bytes padded to 16, so FEAT starts 4-aligned.
    ASSERT_EQ(f.size(), 48u);
    EXPECT_EQ(b.u32(12), 16u);
    EXPECT_EQ(b.u32(16), 1u);
    EXPECT_EQ(b.u32(20), 24u);
    EXPECT_EQ(b.text(28), "x");
    EXPECT_EQ(b.tag(32), "FEAT");
    EXPECT_EQ(b.u32(44), 28u);
}

// The check sits in Finish because a string table may still be added after the chunks that use it.
// A list of absent texts writes only zero references and so needs no table.
TEST(DataFileWriter, TextsWithoutAStringTableAreRefused) {
    DataFileWriter w;
    w.AddFeatures({std::string("x")});
    EXPECT_THROW(w.Finish(), std::logic_error);
    DataFileWriter none;
    none.AddFeatures({std::nullopt});
    EXPECT_NO_THROW(none.Finish());
}

// Offsets are relative to the chunk body. The room order is a count and two indices, 12 bytes, so
// bodySize is roomOrderAt + 12 up to version 13. From version 14 on, 40 zero bytes and a float
// follow it: 128 + 12 + 44 = 184.
struct GeneralCase {
    uint8_t version;
    uint32_t roomOrderAt;
    uint32_t bodySize;
};

TEST(DataFileWriter, GeneralHeaderFieldsFollowTheBytecodeVersion) {
    const GeneralCase cases[] = {
        {7, 44, 56},   {8, 100, 112},  {9, 100, 112},  {10, 104, 116}, {11, 112, 124},
        {12, 120, 132}, {13, 124, 136}, {14, 128, 184}, {15, 128, 184},
    };
    for (const GeneralCase& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.version));
        DataFileWriter w(c.version);
        GeneralChunk g;
        g.notificationSwitch = 1;
        g.fileName = "file";
        g.configName = "cfg";
        g.lastInstanceId = 100007;
        g.lastTileId = 10000003;
        g.gameId = 42;
        g.gameName = "Game";
        g.windowWidth = 1280;
        g.windowHeight = 720;
        g.infoFlags = 0x1001;
        g.displayName = "Display";
        // Bits are set in both halves of the word, so a field cut to 32 bits would lose one of
        // them.
        g.builtinBits = 0x0200000000000004ull;
        g.roomOrder = {3, 5};
        g.gameSpeed = 60.0f;
        w.AddGeneral(g);
        w.AddStrings();
        auto f = w.Finish();
        FileBytes b{f};
        // GEN8 is the first chunk, so its body starts after the 8-byte file header and its own
        // 8-byte header.
        const size_t h = 16;
        ASSERT_EQ(b.tag(8), "GEN8");
        // This is an ASSERT because with another body size the fixed offsets below would read
        // other fields or run past the chunk.
        ASSERT_EQ(b.u32(12), c.bodySize);
        EXPECT_EQ(b.u8(h + 0), 1);
        EXPECT_EQ(b.u8(h + 1), c.version);
        EXPECT_EQ(b.text(b.u32(h + 4)), "file");
        EXPECT_EQ(b.text(b.u32(h + 8)), "cfg");
        EXPECT_EQ(b.u32(h + 12), 100007u);
        EXPECT_EQ(b.u32(h + 16), 10000003u);
        EXPECT_EQ(b.u32(h + 20), 42u);
        EXPECT_TRUE(b.zeros(h + 24, 16));
        EXPECT_EQ(b.text(b.u32(h + 40)), "Game");
        // The room order moves back as versions insert fields ahead of it, while the fields
        // checked above keep their offsets in every version listed.
        EXPECT_EQ(b.u32(h + c.roomOrderAt), 2u);
        EXPECT_EQ(b.u32(h + c.roomOrderAt + 4), 3u);
        EXPECT_EQ(b.u32(h + c.roomOrderAt + 8), 5u);
        if (c.version >= 8) {
            EXPECT_EQ(b.u32(h + 60), 1280u);
            EXPECT_EQ(b.u32(h + 64), 720u);
            EXPECT_EQ(b.u32(h + 68), 0x1001u);
        }
        if (c.version >= 10) {
            EXPECT_EQ(b.text(b.u32(h + 100)), "Display");
        }
        if (c.version >= 12) {
            EXPECT_EQ(b.u64(h + 112), 0x0200000000000004ull);
        }
        if (c.version >= 14) {
            // The two-entry room order ends at 128 + 4 + 2 * 4 = 140. Both offsets in this block
            // depend on that: another number of rooms in g.roomOrder would shift the zeros and the
            // speed.
            EXPECT_TRUE(b.zeros(h + 140, 40));
            EXPECT_EQ(b.f32(h + 180), 60.0f);
        }
    }
}

TEST(DataFileWriter, OptionsChunkFields) {
    DataFileWriter w;
    OptionsChunk o;
    // Bit 34 lies in the upper half of the 64-bit field, so the shift needs 1ull, and the check
    // below fails if only 32 bits are written.
    o.bits = (1ull << 34) | (1ull << 4);
    o.windowColour = 0x123456;
    o.constants = {{std::string("@@SleepMargin"), std::string("2")},
                   {std::string("@@DrawColour"), std::nullopt}};
    w.AddOptions(o);
    w.AddStrings();
    auto f = w.Finish();
    FileBytes b{f};
    const size_t h = 16;
    // The body has 64 bytes up to and including the constant count, then two constants of two text
    // references each: 64 + 2 * 8 = 80.
    ASSERT_EQ(b.u32(12), 80u);
    // These two leading words come from the writer; nothing set on the OptionsChunk above supplies
    // them.
    EXPECT_EQ(b.i32(h + 0), -1);
    EXPECT_EQ(b.i32(h + 4), 2);
    EXPECT_EQ(b.u64(h + 8), (1ull << 34) | (1ull << 4));
    EXPECT_TRUE(b.zeros(h + 16, 4));
    EXPECT_EQ(b.u32(h + 20), 0x123456u);
    EXPECT_TRUE(b.zeros(h + 24, 36));
    EXPECT_EQ(b.u32(h + 60), 2u);
    EXPECT_EQ(b.text(b.u32(h + 64)), "@@SleepMargin");
    EXPECT_EQ(b.text(b.u32(h + 68)), "2");
    EXPECT_EQ(b.text(b.u32(h + 72)), "@@DrawColour");
    // A constant without a value keeps its place in the pair, with reference 0.
    EXPECT_EQ(b.u32(h + 76), 0u);
}

TEST(DataFileWriter, TexturePageEntriesAndTextureRecords) {
    DataFileWriter w;
    // The first ten values rise with their position, so two swapped fields would fail the loop
    // below. The eleventh is the page, which is signed.
    TexturePageEntry e0{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1};
    TexturePageEntry e1;
    e1.page = -1;
    w.AddTexturePages({e0, e1});
    TextureRecord t0;
    t0.flags = 1;
    t0.levelCount = 3;
    t0.width = 2048;
    t0.height = 1024;
    t0.groupIndex = 4;
    t0.data = {9, 8, 7};
    TextureRecord t1;
    t1.width = 16;
    w.AddTextures({t0, t1});
    FileLayout layout;
    auto f = w.Finish(&layout);
    FileBytes b{f};

    ASSERT_EQ(b.u32(12), 56u);  // count, 2 offsets, 2 entries of 22 bytes
    ASSERT_EQ(b.u32(16), 2u);
    // TPAG's body starts at 16 and its count and two offsets take 12 bytes, so the entries lie at
    // 28 and 50 and the chunk ends at 72.
    const size_t p0 = b.u32(20), p1 = b.u32(24);
    EXPECT_EQ(p1 - p0, 22u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.u16(p0 + 2 * i), i + 1) << i;
    EXPECT_EQ(b.i16(p0 + 20), 1);
    EXPECT_EQ(b.i16(p1 + 20), -1);
    // FileLayout's records are absolute file offsets, the same numbers that stand in the chunk's
    // own table.
    EXPECT_EQ(layout.Find(TAG_TPAG)->records, (std::vector<uint32_t>{uint32_t(p0), uint32_t(p1)}));

    // TXTR right after TPAG: at 72, body 80; its 3 data bytes padded to 4.
    ASSERT_EQ(b.tag(72), "TXTR");
    EXPECT_EQ(b.u32(76), 12u + 2 * 28 + 4);
    EXPECT_EQ(b.u32(80), 2u);
    // The 28-byte records start at 80 + 12 = 92 and at 120, which leaves 148 as the first offset
    // for texture data.
    const size_t r0 = b.u32(84), r1 = b.u32(88);
    EXPECT_EQ(b.u32(r0 + 0), 1u);
    EXPECT_EQ(b.u32(r0 + 4), 3u);
    // The record holds the real data size, 3; the padding byte counts only towards the chunk size.
    EXPECT_EQ(b.u32(r0 + 8), 3u);
    EXPECT_EQ(b.u32(r0 + 12), 2048u);
    EXPECT_EQ(b.u32(r0 + 16), 1024u);
    EXPECT_EQ(b.u32(r0 + 20), 4u);
    const size_t data = b.u32(r0 + 24);
    EXPECT_EQ(f.at(data), 9);
    EXPECT_EQ(f.at(data + 2), 7);
    // A texture without data keeps its full record, with 0 for both the data size and the data
    // offset.
    EXPECT_EQ(b.u32(r1 + 8), 0u);
    EXPECT_EQ(b.u32(r1 + 12), 16u);
    EXPECT_EQ(b.u32(r1 + 24), 0u);
}

// A constructor is marked by bit 31 of the code index, so 4 becomes 0x80000004. An absent script
// keeps a 0 in the offset table, so later indices do not shift, and takes no record: 4 + 3 * 4 + 2
// * 8 = 32.
TEST(DataFileWriter, ScriptRecordsCarryTheConstructorBit) {
    DataFileWriter w;
    w.AddScripts({ScriptRecord{std::string("vnl_Script_a"), 3, false}, std::nullopt,
                  ScriptRecord{std::string("Vec2"), 4, true}});
    w.AddStrings();
    auto f = w.Finish();
    FileBytes b{f};
    ASSERT_EQ(b.u32(12), 4u + 12 + 16);
    EXPECT_EQ(b.u32(16), 3u);
    EXPECT_EQ(b.u32(24), 0u);
    const size_t s0 = b.u32(20), s2 = b.u32(28);
    EXPECT_EQ(b.text(b.u32(s0)), "vnl_Script_a");
    EXPECT_EQ(b.u32(s0 + 4), 3u);
    EXPECT_EQ(b.text(b.u32(s2)), "Vec2");
    EXPECT_EQ(b.u32(s2 + 4), 0x80000004u);
}

// Bytecode 15 puts three counts ahead of the variables and a record count ahead of the functions.
// Version 14 has neither, so the number of records has to follow from the chunk size: 24 / 12 = 2
// variables.
TEST(DataFileWriter, VariableAndFunctionChunksInBothLayouts) {
    for (uint8_t version : {uint8_t(15), uint8_t(14)}) {
        SCOPED_TRACE(int(version));
        const bool newer = version >= 15;
        DataFileWriter w(version);
        VariableChunk v;
        // The three counts are written as given. They add up to 6 while two variables follow, so
        // the writer does not derive them from the list.
        v.globalCount = 1;
        v.instanceCount = 2;
        v.localCount = 3;
        v.variables = {{std::string("score"), 11, 12, 13, 14}, {std::string("hp"), 0, 0, 0, 0}};
        w.AddVariables(v);
        w.AddFunctions({{std::string("abs"), 5, 6}});
        w.AddStrings();
        auto f = w.Finish();
        FileBytes b{f};
        if (newer) {
            ASSERT_EQ(b.u32(12), 12u + 2 * 20);
            EXPECT_EQ(b.u32(16), 1u);
            EXPECT_EQ(b.u32(20), 2u);
            EXPECT_EQ(b.u32(24), 3u);
            EXPECT_EQ(b.text(b.u32(28)), "score");
            EXPECT_EQ(b.u32(32), 11u);
            EXPECT_EQ(b.u32(36), 12u);
            EXPECT_EQ(b.u32(40), 13u);
            EXPECT_EQ(b.u32(44), 14u);
            EXPECT_EQ(b.text(b.u32(48)), "hp");
            // FUNC at 68: count, then one 12-byte record.
            ASSERT_EQ(b.tag(68), "FUNC");
            EXPECT_EQ(b.u32(72), 16u);
            EXPECT_EQ(b.u32(76), 1u);
            EXPECT_EQ(b.text(b.u32(80)), "abs");
            EXPECT_EQ(b.u32(84), 5u);
            EXPECT_EQ(b.u32(88), 6u);
        } else {
            ASSERT_EQ(b.u32(12), 2u * 12);
            EXPECT_EQ(b.text(b.u32(16)), "score");
            // The words 11 and 12 have no place in the 12-byte record, so 13 comes right after the
            // name.
            EXPECT_EQ(b.u32(20), 13u);
            EXPECT_EQ(b.u32(24), 14u);
            EXPECT_EQ(b.text(b.u32(28)), "hp");
            ASSERT_EQ(b.tag(40), "FUNC");
            EXPECT_EQ(b.u32(44), 12u);
            EXPECT_EQ(b.text(b.u32(48)), "abs");
            EXPECT_EQ(b.u32(52), 5u);
            EXPECT_EQ(b.u32(56), 6u);
        }
    }
}

// The code index of event (type, sub-type) of the object entry at entry,
// found the way the loader walks the lists; -2 when there is no such event.
int32_t EventCode(const FileBytes& b, size_t listsAt, uint32_t type, uint32_t sub) {
    if (type >= b.u32(listsAt)) return -2;
    const size_t list = b.u32(listsAt + 4 + 4 * type);
    for (uint32_t i = 0; i < b.u32(list); ++i) {
        const size_t e = b.u32(list + 4 + 4 * i);
        if (b.u32(e) != sub) continue;
        EXPECT_EQ(b.u32(e + 4), 1u);
        return b.i32(b.u32(e + 8) + 32);
    }
    return -2;
}

TEST(DataFileWriter, ObjectEntryFieldsPhysicsAndEvents) {
    DataFileWriter w;
    ObjectRecord o;
    o.name = "obj_a";
    // Bit 31 has to survive the trip through the signed field, so the written word is compared as
    // unsigned.
    o.sprite = int32_t(0x80000005u);
    o.visible = false;
    o.managed = true;
    o.solid = true;
    o.depth = -7;
    o.persistent = true;
    o.parent = 2;
    o.mask = 3;
    o.physics.usesPhysics = true;
    o.physics.sensor = true;
    o.physics.shape = 2;
    o.physics.density = 1.5f;
    o.physics.restitution = 0.25f;
    o.physics.group = -3;
    o.physics.linearDamping = 0.5f;
    o.physics.angularDamping = 0.75f;
    o.physics.friction = 0.125f;
    o.physics.awake = false;
    o.physics.kinematic = true;
    o.physics.points = {{1, 2}, {3, 4}};
    o.events = {{0, 0, 5}, {2, 1, 7}, {2, 3, -1}};
    w.AddObjects({o, std::nullopt});
    w.AddStrings();
    auto f = w.Finish();
    FileBytes b{f};
    ASSERT_EQ(b.u32(16), 2u);
    EXPECT_EQ(b.u32(24), 0u);
    const size_t e = b.u32(20);
    EXPECT_EQ(b.text(b.u32(e + 0)), "obj_a");
    EXPECT_EQ(b.u32(e + 4), 0x80000005u);
    EXPECT_EQ(b.u32(e + 8), 0u);
    EXPECT_EQ(b.u32(e + 12), 1u);
    EXPECT_EQ(b.u32(e + 16), 1u);
    EXPECT_EQ(b.i32(e + 20), -7);
    EXPECT_EQ(b.u32(e + 24), 1u);
    EXPECT_EQ(b.i32(e + 28), 2);
    EXPECT_EQ(b.i32(e + 32), 3);
    EXPECT_EQ(b.u32(e + 36), 1u);
    EXPECT_EQ(b.u32(e + 40), 1u);
    EXPECT_EQ(b.i32(e + 44), 2);
    EXPECT_EQ(b.f32(e + 48), 1.5f);
    EXPECT_EQ(b.f32(e + 52), 0.25f);
    EXPECT_EQ(b.i32(e + 56), -3);
    EXPECT_EQ(b.f32(e + 60), 0.5f);
    EXPECT_EQ(b.f32(e + 64), 0.75f);
    // The point count stands inside the block, ahead of friction, awake and kinematic; the points
    // themselves follow those at 84.
    EXPECT_EQ(b.i32(e + 68), 2);
    EXPECT_EQ(b.f32(e + 72), 0.125f);
    EXPECT_EQ(b.u32(e + 76), 0u);
    EXPECT_EQ(b.u32(e + 80), 1u);
    EXPECT_EQ(b.f32(e + 84), 1.0f);
    EXPECT_EQ(b.f32(e + 88), 2.0f);
    EXPECT_EQ(b.f32(e + 92), 3.0f);
    EXPECT_EQ(b.f32(e + 96), 4.0f);
    // Two points of 8 bytes each follow offset 84, so the event lists start at 84 + 16 = 100.
    // Changing the number of points moves this offset.
    const size_t lists = e + 100;
    // The outer table runs up to the highest type used: events of types 0 and 2 give three lists,
    // with type 1 present but empty.
    EXPECT_EQ(b.u32(lists), 3u);
    EXPECT_EQ(EventCode(b, lists, 0, 0), 5);
    EXPECT_EQ(b.u32(b.u32(lists + 8)), 0u);  // type 1: empty list
    EXPECT_EQ(EventCode(b, lists, 2, 1), 7);
    EXPECT_EQ(EventCode(b, lists, 2, 3), -1);
}

// Version 5 has nine words and no physics: 9 * 4 = 36. Version 8 adds nine words before the
// points, giving 72, and version 9 three more, giving 84. The one point takes 8 bytes, which puts
// the lists at 80 and 92.
TEST(DataFileWriter, ObjectPhysicsBlockByVersion) {
    struct Case {
        uint8_t version;
        size_t pointsAt;  // 0: no physics block
        size_t listsAt;
    };
    for (const Case& c : {Case{5, 0, 36}, Case{8, 72, 80}, Case{9, 84, 92}}) {
        SCOPED_TRACE(int(c.version));
        DataFileWriter w(c.version);
        ObjectRecord o;
        o.physics.friction = 0.5f;
        o.physics.points = {{3, 4}};
        o.events = {{1, 0, 9}};
        w.AddObjects({o});
        auto f = w.Finish();
        FileBytes b{f};
        const size_t e = b.u32(20);
        if (c.pointsAt) {
            EXPECT_EQ(b.i32(e + 68), 1);
            EXPECT_EQ(b.f32(e + c.pointsAt), 3.0f);
            EXPECT_EQ(b.f32(e + c.pointsAt + 4), 4.0f);
        }
        EXPECT_EQ(EventCode(b, e + c.listsAt, 1, 0), 9);
    }
}

TEST(DataFileWriter, RoomRecordViewsInstancesAndLists) {
    DataFileWriter w;
    RoomRecord r;
    r.name = "rm_a";
    r.caption = "Caption";
    r.width = 1280;
    r.height = 720;
    r.speed = 60;
    r.persistent = true;
    r.creationCode = 12;
    r.flags = 0x5;
    r.recordVersion = 4;
    // After the visible flag, each value equals its word index in the view record, which lets one
    // loop check them all.
    r.views[0] = {true, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    RoomInstance a;
    a.x = -5;
    a.y = 6;
    a.object = 2;
    a.id = 100001;
    a.creationCode = 3;
    a.scaleX = 2;
    a.scaleY = 0.5f;
    a.imageSpeed = 0.25f;
    a.imageIndex = 4;
    a.colour = 0x80FF0000;
    a.angle = 90;
    a.preCreationCode = 8;
    RoomInstance c;
    c.id = 100002;
    r.instances = {a, c};
    r.creationOrder = std::vector<uint32_t>{100002, 100001};
    r.physicsEnabled = true;
    r.gravityX = 1.5f;
    r.gravityY = 9.8f;
    r.pixelsToMetres = 0.125f;
    RoomRecord plain;
    plain.recordVersion = 3;
    plain.instances = {a, c};
    w.AddRooms({r, std::nullopt, plain});
    w.AddStrings();
    auto f = w.Finish();
    FileBytes b{f};
    ASSERT_EQ(b.u32(16), 3u);
    EXPECT_EQ(b.u32(24), 0u);
    const size_t m = b.u32(20);
    EXPECT_EQ(b.text(b.u32(m + 0)), "rm_a");
    EXPECT_EQ(b.text(b.u32(m + 4)), "Caption");
    EXPECT_EQ(b.i32(m + 8), 1280);
    EXPECT_EQ(b.i32(m + 12), 720);
    EXPECT_EQ(b.i32(m + 16), 60);
    EXPECT_EQ(b.u32(m + 20), 1u);
    EXPECT_EQ(b.i32(m + 32), 12);
    EXPECT_EQ(b.u16(m + 36), 0x5);
    EXPECT_EQ(b.i16(m + 38), 4);
    // An empty list is still written: the record holds the offset of a zero count, not a zero
    // offset.
    EXPECT_EQ(b.u32(b.u32(m + 40)), 0u);  // backgrounds
    EXPECT_EQ(b.u32(b.u32(m + 52)), 0u);  // tiles
    EXPECT_EQ(b.u32(m + 60), 1u);
    EXPECT_EQ(b.f32(m + 80), 1.5f);
    EXPECT_EQ(b.f32(m + 84), 9.8f);
    EXPECT_EQ(b.f32(m + 88), 0.125f);
    EXPECT_EQ(b.u32(b.u32(m + 92)), 0u);  // layers
    EXPECT_EQ(b.u32(b.u32(m + 96)), 0u);  // sequences

    const size_t views = b.u32(m + 44);
    // Eight views are written although only one was set. Table entry i lies at views + 4 + 4 * i,
    // so view 7 is found through views + 32.
    ASSERT_EQ(b.u32(views), 8u);
    const size_t v0 = b.u32(views + 4), v7 = b.u32(views + 32);
    EXPECT_EQ(b.u32(v0), 1u);
    for (int i = 1; i < 14; ++i) EXPECT_EQ(b.i32(v0 + 4 * i), i) << i;
    const int32_t defaults[14] = {0, 0, 0, 640, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(b.i32(v7 + 4 * i), defaults[i]) << i;

    const size_t instances = b.u32(m + 48);
    ASSERT_EQ(b.u32(instances), 2u);
    const size_t i0 = b.u32(instances + 4);
    EXPECT_EQ(b.i32(i0 + 0), -5);
    EXPECT_EQ(b.i32(i0 + 4), 6);
    EXPECT_EQ(b.i32(i0 + 8), 2);
    EXPECT_EQ(b.u32(i0 + 12), 100001u);
    EXPECT_EQ(b.i32(i0 + 16), 3);
    EXPECT_EQ(b.f32(i0 + 20), 2.0f);
    EXPECT_EQ(b.f32(i0 + 24), 0.5f);
    EXPECT_EQ(b.f32(i0 + 28), 0.25f);
    EXPECT_EQ(b.i32(i0 + 32), 4);
    EXPECT_EQ(b.u32(i0 + 36), 0x80FF0000u);
    EXPECT_EQ(b.f32(i0 + 40), 90.0f);
    EXPECT_EQ(b.i32(i0 + 44), 8);
    const size_t i1 = b.u32(instances + 8);
    // This instance set nothing but its id, so the remaining checks show the defaults.
    EXPECT_EQ(b.u32(i1 + 12), 100002u);
    EXPECT_EQ(b.f32(i1 + 20), 1.0f);
    EXPECT_EQ(b.u32(i1 + 36), 0xFFFFFFFFu);
    EXPECT_EQ(b.i32(i1 + 44), -1);

    const size_t order = b.u32(m + 56);
    ASSERT_EQ(b.u32(order), 2u);
    // The order given is the reverse of the instance list, which proves it is taken from
    // creationOrder.
    EXPECT_EQ(b.u32(order + 4), 100002u);
    EXPECT_EQ(b.u32(order + 8), 100001u);

    // Record version 3: sequences but no creation order list.
    const size_t p = b.u32(28);
    EXPECT_EQ(b.i16(p + 38), 3);
    // The fields keep their positions in the older record, but the creation order gets offset 0
    // instead of a list, although this room has two instances.
    EXPECT_EQ(b.u32(p + 56), 0u);
    EXPECT_EQ(b.u32(b.u32(p + 96)), 0u);
}

// With creationOrder left unset, the ids are taken from the instances in list order; 7 before 3
// shows they are not sorted. The room has no name or caption, so Finish needs no string table.
TEST(DataFileWriter, CreationOrderDefaultsToTheInstanceOrder) {
    DataFileWriter w;
    RoomRecord r;
    RoomInstance a, c;
    a.id = 7;
    c.id = 3;
    r.instances = {a, c};
    w.AddRooms({r});
    auto f = w.Finish();
    FileBytes b{f};
    const size_t order = b.u32(b.u32(20) + 56);
    ASSERT_EQ(b.u32(order), 2u);
    EXPECT_EQ(b.u32(order + 4), 7u);
    EXPECT_EQ(b.u32(order + 8), 3u);
}

}  // namespace

namespace {

TEST(DataFileWriter, EmbeddedImagesNameTexturePageEntries) {
    DataFileWriter w;
    w.AddTexturePages({TexturePageEntry{}, TexturePageEntry{}});
    w.AddEmbeddedImages({{std::string("fallbacktexture"), 1}, {std::nullopt, std::nullopt}});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    FileBytes b{f};
    const ChunkLayout* embi = layout.Find(TAG_EMBI);
    ASSERT_NE(embi, nullptr);
    const size_t body = embi->bodyOffset;
    // Two leading words, 1 and the image count, are followed by a name reference and an entry
    // reference per image: 8 + 2 * 8 = 24.
    EXPECT_EQ(embi->bodySize, 8u + 2 * 8);
    EXPECT_EQ(b.u32(body), 1u);
    EXPECT_EQ(b.u32(body + 4), 2u);
    EXPECT_EQ(b.text(b.u32(body + 8)), "fallbacktexture");
    // The caller names the entry by index 1, but the file holds that entry's offset. This ties the
    // image to the TPAG layout, and a missing entry surfaces in Finish.
    EXPECT_EQ(b.u32(body + 12), layout.Find(TAG_TPAG)->records[1]);
    EXPECT_EQ(b.u32(body + 16), 0u);
    EXPECT_EQ(b.u32(body + 20), 0u);

    // An entry index the TPAG chunk does not have, or no TPAG chunk at all.
    DataFileWriter bad;
    bad.AddTexturePages({TexturePageEntry{}});
    bad.AddEmbeddedImages({{std::nullopt, 3}});
    EXPECT_THROW(bad.Finish(), std::logic_error);
    DataFileWriter none;
    none.AddEmbeddedImages({{std::nullopt, 0}});
    EXPECT_THROW(none.Finish(), std::logic_error);
}

}  // namespace

namespace {

// The runner reads chunk records in place, so every chunk the writer lays out
// itself starts 4-aligned whatever the sizes of the texts, texture data and
// sound entries before it; bodies given whole stay exactly as given.
TEST(DataFileWriter, ChunksAndSoundEntriesStartFourAligned) {
    DataFileWriter w;
    w.AddStrings();
    w.AddString("odd");
    w.AddAudioData({std::vector<uint8_t>{1, 2, 3}, std::nullopt, std::vector<uint8_t>{4, 5, 6, 7, 8}});
    TextureRecord t;
    t.width = 1;
    t.data = {9};
    w.AddTextures({t});
    w.AddGlobalInit({7});
    FileLayout layout;
    auto f = w.Finish(&layout);
    FileBytes b{f};
    ASSERT_EQ(layout.chunks.size(), 4u);
    // A chunk header has 8 bytes, so a body is 4-aligned exactly when its chunk is. The message
    // names the chunk that fails.
    for (const ChunkLayout& c : layout.chunks) EXPECT_EQ(c.bodyOffset % 4, 0u) << b.tag(c.offset);

    const ChunkLayout* audo = layout.Find(TAG_AUDO);
    ASSERT_NE(audo, nullptr);
    ASSERT_EQ(audo->records.size(), 3u);
    EXPECT_EQ(audo->records[1], 0u);
    // An entry is a length word and its bytes. The first takes 4 + 3 = 7, so it needs a padding
    // byte before the next can start aligned.
    for (uint32_t r : {audo->records[0], audo->records[2]}) EXPECT_EQ(r % 4, 0u);
    // The length word holds the real size, so padding is not taken for sound data. The last data
    // byte is then at 4 + 3 - 1 = 6.
    EXPECT_EQ(b.u32(audo->records[0]), 3u);
    EXPECT_EQ(f[audo->records[0] + 6], 3);
    EXPECT_EQ(b.u32(audo->records[2]), 5u);
    EXPECT_EQ(f[audo->records[2] + 8], 8);
    // The offset table follows the count with one slot per entry. The absent entry keeps its slot
    // at + 8, so the third entry's offset is at + 12.
    EXPECT_EQ(b.u32(audo->bodyOffset + 4), audo->records[0]);
    EXPECT_EQ(b.u32(audo->bodyOffset + 12), audo->records[2]);

    // The audio group file pads its entries the same way.
    std::vector<uint8_t> group = AudioGroupFileBytes({std::vector<uint8_t>{1}, std::vector<uint8_t>{2, 3}});
    FileBytes g{group};
    // The group file's chunk body starts at 16, with the count there and the two offsets at 20 and
    // 24. The first entry takes 4 + 1 = 5 bytes, so without padding the second would start off a
    // 4-byte boundary.
    EXPECT_EQ(g.u32(20) % 4, 0u);
    EXPECT_EQ(g.u32(24) % 4, 0u);
    EXPECT_EQ(g.u32(g.u32(24)), 2u);
    EXPECT_EQ(group.size() % 4, 0u);
}

}  // namespace
