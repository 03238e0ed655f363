// The sprite table and the SPRT reader, on chunks built by the data-file
// writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/spine/Spine.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/support/ObjectReset.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/runner/Sprite/VectorPayload.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/Tracks.h"
#include "tools/datafile/DataFileWriter.h"
#include "tools/datafile/SequenceChunkWriter.h"

using namespace datafile;
using wad_test::ConsoleCapture;

namespace {

// The point test of a sprite drawn unscaled at the origin.
bool PointHit(const CSprite* s, int32_t frame, float px, float py) {
    // Just the sprite and the frame are set; whatever else SpriteCollider holds keeps its default,
    // so "unscaled at the origin" rests on those defaults.
    SpriteCollider c;
    c.sprite = s;
    c.frame = frame;
    return CSprite::CollidePoint(c, px, py);
}

// A built file and where its SPRT body lies.
struct Built {
    // Loaded sprites point into this buffer, since page entries are used in place, so a Built has
    // to stay alive and unmoved while its sprites are being examined.
    std::vector<uint8_t> image;
    // Offset in the image of the first byte after the SPRT chunk header; it stays 0 if the walk in
    // Build meets no such chunk.
    size_t body = 0;
    uint32_t size = 0;
};

// The default of three pages matches Bitmap, which hands out entry numbers 0 to 2; with fewer
// pages its frames would name entries that are not there.
Built Build(const std::vector<std::optional<SpriteRecord>>& sprites, size_t pageCount = 3) {
    DataFileWriter w;
    w.AddTexturePages(std::vector<TexturePageEntry>(pageCount));
    w.AddSprites(sprites);
    w.AddStrings();
    Built b;
    b.image = w.Finish();
    // Chunks lie back to back after the FORM header. A chunk's size leaves out its own header, so
    // header plus size is the step to the next tag, and the loop ends once no full header fits.
    for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= b.image.size();) {
        uint32_t tag, size;
        // Copying the two words with memcpy avoids any demand on the alignment of the byte buffer.
        std::memcpy(&tag, b.image.data() + at, 4);
        std::memcpy(&size, b.image.data() + at + 4, 4);
        if (tag == TAG_SPRT) {
            b.body = at + CHUNK_HEADER_SIZE;
            b.size = size;
        }
        at += CHUNK_HEADER_SIZE + size;
    }
    return b;
}

// The reader needs the whole image besides the chunk body because the offsets in the slot list and
// in the records count from the start of the file, not from the chunk.
bool Load(Built& b) { return Sprite_Load(b.image.data() + b.body, b.size, b.image.data(), b.image.size()); }

SpriteRecord Bitmap(const char* name, int32_t w, int32_t h, size_t frames) {
    SpriteRecord r;
    r.name = std::string(name);
    r.width = w;
    r.height = h;
    // The box edges are inclusive: a bitmap 10 wide gets the edges 0 and 9.
    r.bboxRight = w - 1;
    r.bboxBottom = h - 1;
    // Frames cycle through the three page entries, so five frames use 0, 1, 2, 0, 1, and frame 0
    // is entry 0 for each sprite built here.
    for (size_t i = 0; i < frames; ++i) r.frames.push_back(uint32_t(i % 3));
    return r;
}

// The sprite table and the last skeleton error are global state. Both are cleared after each test,
// so slot numbers start from 0 again and no old error text is embedded in a new one.
class SpriteTableTest : public ::testing::Test {
protected:
    void SetUp() override { Sprite_ClearSkeletonError(); }
    void TearDown() override {
        Sprite_ResetTable();
        Sprite_ClearSkeletonError();
        // Nine-slice objects and their proxies wait for a collector that
        // these tests do not run.
        Test_DeleteEveryObject();
    }
};

TEST_F(SpriteTableTest, ASpriteSequenceRecordGivesTheSpriteItsOrigin) {
    auto sequence = std::make_shared<SequenceRecord>();
    sequence->xOrigin = 7;
    sequence->yOrigin = -3;
    sequence->length = 2;
    SeqTrackRecord frames;
    frames.model = "VNSpriteFramesTrack";
    SeqKeyframeRecord key;
    SeqKeyRecord image;
    image.index = 1;
    // The key shows image 1, which is valid because the sprite below has two frames.
    key.keys = {image};
    frames.keyframes = {key};
    sequence->tracks = {frames};
    SpriteRecord s = Bitmap("spr_seq", 8, 8, 2);
    s.version = 2;
    // Different from the sequence's 7, so the check on xOrigin tells which of the two origins won.
    s.xOrigin = 1;
    s.sequence = true;
    s.sequenceRecord = sequence;
    Built b = Build({s});
    ConsoleCapture capture;
    ASSERT_TRUE(Load(b)) << capture.Errors();
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->sequence, nullptr);
    EXPECT_EQ(sprite->xOrigin, 7) << "the sequence's origin replaces the record's";
    EXPECT_EQ(sprite->yOrigin, -3);
    EXPECT_EQ(sprite->sequence->index, -1) << "not listed in the sequence table";
    ASSERT_EQ(sprite->sequence->trackList.size(), 1u);
    EXPECT_EQ(sprite->sequence->trackList[0]->type, 13);

    // A record the sequence reader refuses fails the sprite load.
    Sprite_ResetTable();
    // A copy, so that changing the track's model leaves the record used by the first load alone.
    auto bad = std::make_shared<SequenceRecord>(*sequence);
    bad->tracks[0].model = "VNNoSuchTrack";
    s.sequenceRecord = bad;
    Built refused = Build({s});
    EXPECT_FALSE(Load(refused));
    // The message is built in layers: the chunk, the slot, the part of the record, then the
    // sequence reader's own reason. The first load was fine, so the text can come only from the
    // second.
    EXPECT_NE(capture.Errors().find("SPRT: sprite 0: sequence record: unknown track model name"), std::string::npos)
        << capture.Errors();
}

// Loads six slots in one chunk, a different record form in each and one left empty, and compares
// what all five sprites have in common before looking at what is special to one form.
TEST_F(SpriteTableTest, EachRecordFormLoads) {
    SpriteRecord plain = Bitmap("spr_plain", 10, 10, 2);
    plain.xOrigin = 3;
    SpriteRecord counted = Bitmap("spr_counted", 4, 4, 3);
    counted.countInPayload = true;
    SpriteRecord v1 = Bitmap("spr_v1", 8, 8, 1);
    v1.version = 1;
    v1.speed = 12.5f;
    v1.speedType = 1;
    SpriteRecord v2 = Bitmap("spr_v2", 8, 8, 2);
    v2.version = 2;
    v2.sequence = true;
    SpriteRecord v3 = Bitmap("spr_v3", 8, 8, 4);
    v3.version = 3;
    // Ten words: the four edges from left to bottom, the enabled flag, then five tile modes. The 7
    // shows that the flag is not limited to 1, and tileMode[4] reads the last word.
    v3.nineSlice = std::vector<int32_t>{1, 2, 3, 4, 7, 0, 1, 2, 3, 4};
    // The frame is written as offset 0 but still counts, so the sprite keeps four frames and has a
    // null entry at index 1.
    v3.frames[1] = std::nullopt;
    Built b = Build({plain, counted, std::nullopt, v1, v2, v3});
    ConsoleCapture capture;
    ASSERT_TRUE(Load(b)) << capture.Errors();

    // The slot count includes the empty slot 2, while the sprite count does not.
    EXPECT_EQ(Sprite_SlotCount(), 6);
    EXPECT_EQ(Sprite_Count(), 5);
    EXPECT_FALSE(Sprite_Exists(2)) << "offset 0 leaves the slot empty";
    EXPECT_STREQ(Sprite_GetName(2), "<undefined>");
    // Only spr_v1 sets a speed of its own; the others, with or without speed fields in their form,
    // are expected at 30 with type 0.
    struct Case {
        int32_t index;
        const char* name;
        int32_t frames;
        float speed;
        int32_t speedType;
    } cases[] = {{0, "spr_plain", 2, 30, 0}, {1, "spr_counted", 3, 30, 0}, {3, "spr_v1", 1, 12.5f, 1},
                 {4, "spr_v2", 2, 30, 0},    {5, "spr_v3", 4, 30, 0}};
    // Taken from the first sprite and compared with the rest: each one's frame 0 uses the same
    // record, so the pointers must be equal, not just the contents.
    const TPageEntry* firstEntry = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSprite* s = Sprite_Data(c.index);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, c.name);
        EXPECT_EQ(Sprite_Find(c.name), c.index);
        EXPECT_EQ(s->index, c.index);
        EXPECT_EQ(s->frameCount, c.frames);
        EXPECT_EQ(s->playbackSpeed, c.speed);
        EXPECT_EQ(s->playbackSpeedType, c.speedType);
        EXPECT_EQ(s->fromGameFile, 1);
        ASSERT_NE(s->pageEntries, nullptr);
        if (firstEntry == nullptr) firstEntry = s->pageEntries[0];
        EXPECT_EQ(s->pageEntries[0], firstEntry) << "frame 0 names TPAG record 0 in place";
    }
    EXPECT_EQ(Sprite_Data(0)->xOrigin, 3);
    EXPECT_EQ(Sprite_Data(5)->pageEntries[1], nullptr) << "offset 0: no entry";
    // The entry's address lies within the image, which shows that it was not copied and that the
    // image must outlive the sprites.
    EXPECT_GE(reinterpret_cast<const uint8_t*>(firstEntry), b.image.data());
    EXPECT_LT(reinterpret_cast<const uint8_t*>(firstEntry), b.image.data() + b.image.size());
    const CNineSliceData* nine = Sprite_Data(5)->nineSlice;
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->left, 1);
    EXPECT_EQ(nine->bottom, 4);
    EXPECT_TRUE(nine->enabled) << "nonzero is enabled";
    EXPECT_EQ(nine->tileMode[4], 4);
    ASSERT_NE(Sprite_Data(4)->sequence, nullptr) << "the version-2 record carries an empty sequence";
    EXPECT_TRUE(Sprite_Data(4)->sequence->trackList.empty());
    EXPECT_EQ(Sprite_Find("spr_none"), -1);
}

TEST_F(SpriteTableTest, MasksAndBoundingRadius) {
    // One 10 x 10 mask for five frames, rows of two bytes.
    SpriteRecord one = Bitmap("spr_one", 10, 10, 5);
    // A row takes (10 + 7) / 8 = 2 bytes, and ten rows make 20.
    std::vector<uint8_t> mask(20, 0);
    mask[0] = 0x80;  // (0, 0)
    // Row 9 starts at byte 18. Column 9 is in the row's second byte, one bit below the top: 0x80
    // >> 1 = 0x40.
    mask[2 * 9 + 1] = 0x40;  // (9, 9)
    one.masks = {mask};
    // Two frames with a mask each over a box of 3 x 2 at (1, 1).
    SpriteRecord each = Bitmap("spr_each", 8, 8, 2);
    // The edges are inclusive, so the box covers columns 1 to 3 and rows 1 to 2, and a mask is one
    // byte for each of the two rows. Bits count from the box's left edge: 0x80 in the first byte
    // is (1, 1), and 0x20 in the second byte is (3, 2).
    each.bboxLeft = 1, each.bboxTop = 1, each.bboxRight = 3, each.bboxBottom = 2;
    each.masks = {{0x80, 0x00}, {0x00, 0x20}};
    Built b = Build({one, each});
    ASSERT_TRUE(Load(b));
    const CSprite* s = Sprite_Data(0);
    // One mask in the file serves all five frames, which is why every frame below gives the same
    // answers.
    EXPECT_EQ(s->fileMaskCount, 1);
    EXPECT_EQ(s->separateMasks, 0);
    EXPECT_EQ(s->boundingRadius, 15) << "sqrt 200 rounded up";
    for (int32_t frame = 0; frame < 5; ++frame) {
        EXPECT_TRUE(PointHit(s, frame, 0.5f, 0.5f)) << frame;
        EXPECT_TRUE(PointHit(s, frame, 9.5f, 9.5f)) << frame;
        EXPECT_FALSE(PointHit(s, frame, 5.5f, 5.5f)) << frame;
    }
    const CSprite* e = Sprite_Data(1);
    EXPECT_EQ(e->separateMasks, 1);
    EXPECT_TRUE(PointHit(e, 0, 1.5f, 1.5f));
    EXPECT_FALSE(PointHit(e, 1, 1.5f, 1.5f));
    EXPECT_TRUE(PointHit(e, 1, 3.5f, 2.5f));
    EXPECT_FALSE(PointHit(e, 1, 4.5f, 2.5f)) << "outside the box";

    // The radius reaches from the origin to the farthest corner, rounded up. For 4 x 3 with the
    // origin at -1 that corner is (5, 3) away: sqrt 34 is about 5.83, so 6. Results too large for
    // 32 bits stop at 0x7FFFFFFF, and INT32_MIN is there because its negation does not fit in 32
    // bits.
    struct Radius {
        int32_t w, h, ox, oy, r;
    } radii[] = {{10, 10, 0, 0, 15}, {10, 10, 5, 5, 8}, {1, 1, 0, 0, 2}, {0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0x7FFFFFFF},
                 {4, 3, -1, 0, 6}, {0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN, 0x7FFFFFFF},
                 {1, 1, INT32_MIN, 0, 0x7FFFFFFF}};
    for (const Radius& c : radii)
        EXPECT_EQ(Sprite_BoundingRadius(c.w, c.h, c.ox, c.oy), c.r) << c.w << "x" << c.h << " at " << c.ox;
}

TEST_F(SpriteTableTest, AddEmptyDeleteAndLookups) {
    // Slots 1 to 10 stay empty, so the loaded count of 12 counts slots and not sprites.
    std::vector<std::optional<SpriteRecord>> slots(12);
    slots[0] = Bitmap("spr_a", 2, 2, 1);
    slots[11] = Bitmap("spr_b", 2, 2, 1);
    Built b = Build(slots);
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(Sprite_LoadedCount(), 12);
    // A null name makes the table invent one from the new slot's index, and that name can be
    // looked up like any other.
    EXPECT_EQ(Sprite_AddEmpty(nullptr), 12);
    EXPECT_STREQ(Sprite_GetName(12), "__newsprite12");
    EXPECT_EQ(Sprite_Find("__newsprite12"), 12);
    EXPECT_EQ(Sprite_AddEmpty("spr_made"), 13);
    const CSprite* made = Sprite_Data(13);
    EXPECT_EQ(made->width, 1);
    EXPECT_EQ(made->collisionKind, kSpriteCollisionPrecise);
    std::vector<int32_t> ids;
    // The ids come in ascending order with the empty slots left out.
    Sprite_CollectIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 11, 12, 13}));

    // Deleting empties the slot and forgets its name but does not shorten the table. Empty, too
    // large and negative indices are refused with false.
    EXPECT_TRUE(Sprite_Delete(11));
    EXPECT_FALSE(Sprite_Delete(11)) << "an empty slot";
    EXPECT_FALSE(Sprite_Delete(99));
    EXPECT_FALSE(Sprite_Delete(-1));
    EXPECT_EQ(Sprite_Find("spr_b"), -1);
    EXPECT_STREQ(Sprite_GetName(11), "<undefined>");
    EXPECT_EQ(Sprite_AddEmpty(nullptr), 14) << "slots are never reused";
    EXPECT_EQ(Sprite_Data(-1), nullptr);
    EXPECT_EQ(Sprite_Data(1 << 30), nullptr);
}

// Freeing every sprite forgets the names too: a lookup afterwards finds
// nothing and reads no freed name (short names live in the pools).
TEST_F(SpriteTableTest, FreeAllForgetsTheNames) {
    // Three lengths, so that the names need storage of clearly different sizes.
    const std::string names[] = {"spr_s", "spr_with_a_longer_name", std::string(600, 'n')};
    for (const std::string& n : names) Sprite_AddEmpty(n.c_str());
    Sprite_FreeAll();
    EXPECT_EQ(Sprite_Count(), 0);
    for (const std::string& n : names) EXPECT_EQ(Sprite_Find(n.c_str()), -1) << n.size();
    // Unlike Sprite_Delete, freeing everything starts the numbering again. This name had slot 1
    // before, so finding it at 0 shows that no old mapping is left.
    EXPECT_EQ(Sprite_AddEmpty(names[1].c_str()), 0);
    EXPECT_EQ(Sprite_Find(names[1].c_str()), 0);
    EXPECT_EQ(Sprite_Find(names[0].c_str()), -1);
}

TEST_F(SpriteTableTest, NamesSharingAHashDoNotAlias) {
    // Two texts with the same 31-bit hash, found by search over short names.
    std::string first, second;
    std::unordered_map<uint32_t, std::string> seen;
    // With an even spread over 2^31 hashes, a first pair is likely after some 60,000 names, so the
    // bound of 400,000 leaves ample room.
    for (uint32_t i = 0; second.empty() && i < 400000; ++i) {
        std::string n = "s" + std::to_string(i);
        // emplace keeps the older name when the hash is already present, so a failed insert yields
        // both names of the pair.
        auto [it, added] = seen.emplace(HashMap_StoredHash(HashMap_HashString(n.c_str())), n);
        if (!added) first = it->second, second = n;
    }
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(Sprite_AddEmpty(first.c_str()), 0);
    // Only the first name is in the table here; a lookup that compared hashes without comparing
    // texts would return 0.
    EXPECT_EQ(Sprite_Find(second.c_str()), -1);
    EXPECT_EQ(Sprite_AddEmpty(second.c_str()), 1);
    EXPECT_EQ(Sprite_Find(first.c_str()), 0);
    EXPECT_EQ(Sprite_Find(second.c_str()), 1);
}

TEST_F(SpriteTableTest, SkeletonSpritesLoadWithoutTheirDataAndVectorSpritesWithTheirPages) {
    SpriteRecord swf;
    swf.name = std::string("spr_swf");
    swf.version = 1;
    swf.kind = sprt::KIND_SWF;
    swf.formatVersion = 8;
    swf.frames = {0, 1};
    swf.payload = vector_payload::OneSquareSWF(8, 0xFF0000FFu, 0, 0, 20, 20).bytes();
    SpriteRecord oldSwf = swf;
    oldSwf.name = std::string("spr_oldswf");
    oldSwf.formatVersion = 7;
    oldSwf.payload = vector_payload::OneSquareSWF(7, 0xFF0000FFu, 0, 0, 20, 20).bytes();
    // The copy keeps the SWF payload under the skeleton kind. The load still succeeds, with a null
    // skeleton and the error reported on the console.
    SpriteRecord spine = swf;
    spine.name = std::string("spr_spine");
    spine.kind = sprt::KIND_SKELETON;
    // The skeleton record appears twice so that the second failure has an earlier message to
    // embed.
    Built b = Build({swf, oldSwf, spine, spine});
    ConsoleCapture capture;
    ASSERT_TRUE(Load(b)) << capture.Errors();
    EXPECT_EQ(Sprite_Data(0)->kind, kSpriteKindSWF);
    EXPECT_NE(Sprite_Data(0)->pageEntries, nullptr);
    EXPECT_EQ(Sprite_Data(1)->pageEntries, nullptr) << "SWF format 7 has no pages";
    // The count is a fixed constant for skeletons, not the length of the record's frame list.
    EXPECT_EQ(Sprite_Data(2)->frameCount, kSpriteSkeletonFrameCount);
    EXPECT_EQ(Sprite_Data(2)->skeleton, nullptr);
    const std::string bar(77, '!');
    const std::string debug = capture.Debug();
    EXPECT_NE(debug.find(bar + "\n" + bar + "\nSpine Error Detected: spr_spine - \n" + bar), std::string::npos);
    EXPECT_NE(debug.find("Spine Error Detected: spr_spine - Spine Error Detected: spr_spine - \n"), std::string::npos)
        << "each failure embeds the last";
    // The record stays within its 1024 bytes however often it nests.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(Load(b));
    // Two failures a load make the text grow until the buffer is full: 1023 characters and the
    // terminator.
    EXPECT_EQ(std::strlen(Sprite_LastSkeletonError()), 1023u);
}

// Every violation fails the load naming SPRT and the slot, and leaves an
// empty table.
TEST_F(SpriteTableTest, HostileRecordsFailTheLoad) {
    SpriteRecord good = Bitmap("spr_good", 4, 4, 1);
    SpriteRecord masked = Bitmap("spr_mask", 4, 4, 1);
    masked.masks = {std::vector<uint8_t>(4, 0xFF)};
    Built base = Build({good, masked});
    // The untouched file must load, so that each failure below is due to its one changed word. It
    // also leaves two sprites in the table, which the first failing load has to clear.
    ASSERT_TRUE(Load(base));
    // The body starts with the slot count, followed by one offset a slot, so slot 1's offset is at
    // byte 8. Its value is already an image offset, and the record's first word is the name
    // offset.
    const size_t rec = wad_test::GetU32(base.image, base.body + 8);  // slot 1's record
    // Each case overwrites one 32-bit word. A frame count of 0x40000000 at four bytes an offset
    // makes 2^32, which would wrap to 0 in 32 bits. The offset four bytes before the end starts
    // inside the file, but the entry runs past it.
    struct Case {
        const char* label;
        size_t at;  // image offset poked
        uint32_t value;
        const char* message;
    } cases[] = {
        {"slot count past the chunk", base.body, 1000, "SPRT: 1000 slots do not fit"},
        {"record outside the file", base.body + 8, 0xFFFFFF00u, "SPRT: sprite 1: record at offset"},
        {"name outside the file", rec, 0xFFFFFFF0u, "SPRT: sprite 1: name at offset"},
        {"huge frame count", rec + 0x38, 0x40000000u, "SPRT: sprite 1: page entry offsets"},
        {"entry outside the file", rec + 0x3C, uint32_t(base.image.size() - 4), "SPRT: sprite 1: page entry 0"},
        {"negative box with masks", rec + 0x10, uint32_t(-50), "SPRT: sprite 1: masks given for an empty"},
        {"huge box", rec + 0x14, 0x10000000u, "SPRT: sprite 1: mask block"},
        {"many masks", rec + 0x40, 0x10000000u, "SPRT: sprite 1: mask block"},
        {"extended form over a plain record", rec + 0x38, 0xFFFFFFFFu, "SPRT: sprite 1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Built b = base;
        wad_test::SetU32(b.image, c.at, c.value);
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // search.
        ConsoleCapture capture;
        EXPECT_FALSE(Load(b));
        EXPECT_NE(capture.Errors().find(c.message), std::string::npos) << capture.Errors();
        EXPECT_EQ(Sprite_SlotCount(), 0);
        EXPECT_EQ(Sprite_Find("spr_good"), -1);
    }
}

// Mutated chunks never crash the reader, read outside the image or leave a
// half-built table.
TEST_F(SpriteTableTest, MutatedChunksAreSafe) {
    SpriteRecord a = Bitmap("spr_a", 10, 10, 3);
    a.masks = {std::vector<uint8_t>(20, 0xAA)};
    SpriteRecord v3 = a;
    v3.version = 3;
    v3.nineSlice = std::vector<int32_t>(10, 1);
    SpriteRecord spine;
    spine.version = 2;
    spine.kind = sprt::KIND_SKELETON;
    spine.frames = {0};
    Built base = Build({a, std::nullopt, v3, spine});
    // The fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    ConsoleCapture capture;
    for (int round = 0; round < 3000; ++round) {
        Built b = base;
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            // Positions stay within the SPRT body; the chunk headers and the other chunks are left
            // as built.
            const size_t at = b.body + rng() % b.size;
            // About a third of the writes are 0xFF, which favours huge or negative words over
            // evenly random bytes.
            b.image[at] = rng() % 3 == 0 ? uint8_t(0xFF) : uint8_t(rng());
        }
        // Either outcome is accepted. A loaded table is used as a game would use it; a refused one
        // must be empty, including the sprites of the round before.
        if (Load(b)) {
            for (int32_t i = 0; i < Sprite_SlotCount(); ++i) {
                const CSprite* s = Sprite_Data(i);
                if (s == nullptr) continue;
                // The mask itself is not checked, as the call is the test. Four frames at most,
                // because a mutated count may be large, and only for kind 0.
                for (int32_t f = 0; s->kind == 0 && f < s->frameCount && f < 4; ++f) s->GetFrameMask(f);
                PointHit(s, 0, 1.5f, 1.5f);
            }
        } else {
            EXPECT_EQ(Sprite_SlotCount(), 0);
        }
    }
}

TEST_F(SpriteTableTest, TheSkeletonRuntimeAllocatesThroughTheMemoryManager) {
    // Sizes above the pool cells: the manager's heap blocks are the ones it
    // can recognise.
    constexpr size_t kSize = size_t{1} << 16;
    // Null hooks bring back the default allocation, which gives the test a known state to start
    // from.
    spine::SetAllocators(nullptr, nullptr, nullptr);
    void* before = spine::Alloc(kSize);
    EXPECT_FALSE(MemoryManager::IsAllocated(before)) << "no hooks: the C library's blocks";
    // Freed before the hooks change, since a block has to go back to the allocator it came from.
    spine::Free(before);
    // Resetting the table is what installs the memory manager's hooks in the skeleton runtime; the
    // blocks allocated from here on show it.
    Sprite_ResetTable();
    void* block = spine::Alloc(kSize);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryManager::IsAllocated(block));
    // Growing to 128 KiB covers the reallocation hook as well, and the new block must again belong
    // to the manager.
    block = spine::Realloc(block, 2 * kSize);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(MemoryManager::IsAllocated(block));
    spine::Free(block);
}

}  // namespace
