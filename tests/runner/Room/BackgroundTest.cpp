// The tileset table read from BGND chunks made by the writer: empty slots,
// version-1 and version-2 records, lookups by name and kind 13, restoring
// and deleting slots, the info builtins, and hostile chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Background.h"
#include "runner/Room/TilesetBuiltins.h"
#include "runner/Run/Asset.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/Values.h"
#include "tools/datafile/DataFileWriter.h"

namespace background_test {
namespace {

using datafile::TilesetRecord;
using wad_test::ConsoleCapture;
using wad_test::SetU32;

// A whole data file in memory, with the place of its BGND chunk body and the file offset of its
// first texture page entry. Loaded tilesets point into bytes through pageEntry, so the object has
// to outlive their use.
struct TilesetFile {
    std::vector<uint8_t> bytes;
    uint32_t body = 0, size = 0;
    uint32_t entryOffset = 0;

    bool Load() { return Background_Load(bytes.data() + body, size, bytes.data(), bytes.size()); }
    // The chunk body starts with the slot count, followed by one 32-bit offset per slot. The
    // offset of slot 1 is thus at body + 8. The offsets count from the start of the file, not of
    // the chunk, so a result can index bytes directly.
    uint32_t Slot(uint32_t i) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + body + 4 + 4 * i, 4);
        return v;
    }
};

TilesetFile Write(const std::vector<std::optional<TilesetRecord>>& tilesets) {
    datafile::DataFileWriter w;
    datafile::TexturePageEntry e;
    // The original size, 40 by 20, differs from the 32 by 16 stored on the page, so a test can
    // tell which of the two a tileset reports.
    e.x = 64, e.width = 32, e.height = 16, e.cropWidth = 32, e.cropHeight = 16;
    e.originalWidth = 40, e.originalHeight = 20, e.page = 3;
    w.AddTexturePages({e});
    w.AddTilesets(tilesets);
    w.AddStrings();
    datafile::FileLayout layout;
    TilesetFile f;
    f.bytes = w.Finish(&layout);
    f.body = layout.Find(datafile::TAG_BGND)->bodyOffset;
    f.size = layout.Find(datafile::TAG_BGND)->bodySize;
    // Skips the count at the start of the TPAG body and reads the offset of entry 0, the one entry
    // in the file.
    std::memcpy(&f.entryOffset, f.bytes.data() + layout.Find(datafile::TAG_TPAG)->bodyOffset + 4, 4);
    return f;
}

// A tileset with a full layout and page entry 0. The tests compare against these exact numbers, so
// a change here has to be carried over to them.
TilesetRecord Animated(const char* name) {
    TilesetRecord r;
    r.name = name;
    r.entry = 0;
    r.transparent = true;
    r.preload = true;
    r.tileWidth = 8, r.tileHeight = 4, r.horizontalSeparator = 1, r.verticalSeparator = 2;
    r.borderX = 3, r.borderY = 5, r.columns = 4, r.frames = 3, r.tiles = 7, r.spriteIndex = 12;
    r.frameLengthMicroseconds = 100000;
    // 7 tiles by 3 frames make 21 values; frame f of tile t is at t * 3 + f.
    r.frameTable.assign(21, 0);
    // Tile 5 animates through 5, 6, 7; tile 2 shows itself in every frame;
    // tile 3's row starts with 0; tile 4 shows 1 then stops at a 0.
    for (int f = 0; f < 3; ++f) r.frameTable[5 * 3 + f] = uint32_t(5 + f);
    for (int f = 0; f < 3; ++f) r.frameTable[2 * 3 + f] = 2;
    // Row 3 becomes 0, 9, 0: the 9 comes after a leading 0, so the tile must not count as
    // animated.
    r.frameTable[3 * 3 + 1] = 9;
    r.frameTable[4 * 3 + 0] = 1;
    // Row 4 becomes 1, 0, 6: the 6 lies behind the 0 that ends the animation and must not be
    // reported.
    r.frameTable[4 * 3 + 2] = 6;
    return r;
}

// A tileset with a name and a version but no page entry, everything else being left at the
// record's defaults.
TilesetRecord Plain(const char* name, int32_t version) {
    TilesetRecord r;
    r.name = name;
    r.version = version;
    return r;
}

class BackgroundTest : public ::testing::Test {
protected:
    // The tileset table is shared by the whole process, so it is emptied for the next test. The
    // builtins' results are released here too, which keeps them valid for the whole test body.
    void TearDown() override {
        Background_Clear();
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
    }
    const RValue& Call(void (*f)(RValue&, CInstance*, CInstance*, int32_t, RValue*), double index) {
        RValue arg = Num(index);
        // A builtin that leaves its result alone is recognised by this -7 still being there.
        RValue r = Num(-7);
        f(r, nullptr, nullptr, 1, &arg);
        held.push_back(r);
        return held.back();
    }
    // -999 stands for a member that is missing or not a number. It differs from -1, which is a
    // real value for a texture id.
    static double Member(const RValue& s, const char* key) {
        const RValue* v = s.pObj->FindVariable(key);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -999;
    }
    // The member names, sorted (the member map keeps no order).
    static std::vector<std::string> Keys(const QXObjectBase* s) {
        std::vector<std::string> keys;
        // A null object or one without members gives an empty list, so a comparison fails instead
        // of crashing.
        if (s == nullptr || s->members == nullptr) return keys;
        for (const VariableMapEntry& e : *s->members) keys.push_back(Variable_GetName(e.key));
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // Owns the results of Call. Adding to the end of a deque leaves references to its elements
    // valid, where a vector could move them and break those Call has returned.
    std::deque<RValue> held;
};

TEST_F(BackgroundTest, RecordsEmptySlotsAndVersionOneLayouts) {
    // Slots 0 and 3 share a name to test which one a lookup picks, slot 1 is empty and slot 2 uses
    // the older record version.
    TilesetFile f = Write({Animated("ts_anim"), std::nullopt, Plain("ts_old", 1), Plain("ts_anim", 2)});
    ConsoleCapture capture;
    ASSERT_TRUE(f.Load());
    EXPECT_EQ(capture.Errors(), "");
    EXPECT_EQ(Background_Number(), 4);
    // The loaded count includes the empty slot.
    EXPECT_EQ(Background_GetLoadedCount(), 4);

    const CBackground* a = Background_Data(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetWidth(), 40) << "the entry's original size";
    EXPECT_EQ(a->GetHeight(), 20);
    EXPECT_EQ(a->transparent, 1);
    EXPECT_EQ(a->smooth, 0);
    EXPECT_EQ(a->preload, 1);
    EXPECT_EQ(a->texture, -1);
    // The entry is used in place inside the file image and not copied.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(a->pageEntry), f.bytes.data() + f.entryOffset);
    // With a page entry the texture handle is that entry's address as an integer; without one, as
    // for slot 2 below, it is -1.
    EXPECT_EQ(a->GetTexture(), reinterpret_cast<intptr_t>(a->pageEntry));
    const int32_t layout[] = {a->tileWidth, a->tileHeight, a->tileHorizontalSeparator, a->tileVerticalSeparator,
                              a->tileBorderX, a->tileBorderY, a->tileColumns, a->frameCount, a->tileCount,
                              a->spriteIndex};
    EXPECT_EQ(std::vector<int32_t>(layout, layout + 10), (std::vector<int32_t>{8, 4, 1, 2, 3, 5, 4, 3, 7, 12}));
    EXPECT_EQ(a->frameLength, 100000u);
    // Row 5 holds 5, 6, 7, and frame 2 is at index 5 * 3 + 2 = 17.
    EXPECT_EQ(a->FrameTile(5, 2), 7u);
    // Tiles run from 0 to 6, so tile 7 would read index 21, the first one behind the table; the
    // result is 0 instead.
    EXPECT_EQ(a->FrameTile(7, 0), 0u) << "past the table";

    // An empty slot.
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    // Index 4 is the first one past the table and gives the same placeholder as an empty slot.
    EXPECT_STREQ(Background_GetName(4), "<undefined>");
    // A version-1 record keeps the constructed layout.
    const CBackground* old = Background_Data(2);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->spriteIndex, -1);
    EXPECT_EQ(old->tileWidth, 0);
    EXPECT_EQ(old->tileColumns, 0);
    EXPECT_EQ(old->frameTable, nullptr);
    EXPECT_EQ(old->pageEntry, nullptr);
    EXPECT_EQ(old->GetTexture(), -1);

    // Names: case-sensitive, lowest index, empty slots skipped.
    EXPECT_EQ(Background_Find("ts_anim"), 0);
    EXPECT_EQ(Background_Find("TS_ANIM"), -1);
    // The placeholder is no real name, so searching for it must not turn up the empty slot.
    EXPECT_EQ(Background_Find("<undefined>"), -1);
    std::vector<int32_t> ids;
    Background_ListIndices(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2, 3}));
    // The asset lookups of kind 13.
    EXPECT_EQ(Asset_Find(ASSET_TILE_SET, "ts_old"), 2);
    EXPECT_STREQ(Asset_GetName(3, ASSET_TILE_SET), "ts_anim");
    // For an empty slot the asset lookup gives null, unlike Background_GetName with its
    // placeholder.
    EXPECT_EQ(Asset_GetName(1, ASSET_TILE_SET), nullptr);
    EXPECT_EQ(Asset_Find(ASSET_TILE_SET, "nothing"), -1);
    std::vector<int32_t> assetIds;
    Asset_CollectIds(ASSET_TILE_SET, assetIds);
    EXPECT_EQ(assetIds, (std::vector<int32_t>{0, 2, 3})) << "asset_get_ids(13)";
}

TEST_F(BackgroundTest, RestoreAndDeleteKeepTheOriginalsOfTheFile) {
    TilesetFile f = Write({Plain("ts_a", 2), Plain("ts_b", 2)});
    ASSERT_TRUE(f.Load());
    // Kept to show that Background_Restore brings back this very object, which means that
    // replacing it in the slot must not destroy it.
    CBackground* original = Background_Data(0);
    // A tileset put into a loaded slot, and one past the loaded ones.
    Background_Set(0, new CBackground(), "ts_new");
    Background_Set(3, new CBackground(), "ts_added");
    EXPECT_STREQ(Background_GetName(0), "ts_new");
    EXPECT_EQ(Background_Find("ts_a"), -1);
    // Two slots were loaded; setting index 3 grows the table to 4, although index 2 was never set.
    EXPECT_EQ(Background_Number(), 4);
    Background_Restore(0);
    EXPECT_EQ(Background_Data(0), original);
    EXPECT_STREQ(Background_GetName(0), "ts_a");
    // At or above the loaded count restoring does nothing.
    Background_Restore(2);
    Background_Restore(3);
    EXPECT_STREQ(Background_GetName(3), "ts_added");
    EXPECT_TRUE(Background_Delete(3));
    EXPECT_FALSE(Background_Exists(3));
    // Deleting a slot that is already empty reports false.
    EXPECT_FALSE(Background_Delete(3));
    // Deleting a slot of the file empties it; restoring brings it back.
    EXPECT_TRUE(Background_Delete(1));
    EXPECT_FALSE(Background_Exists(1));
    Background_Restore(1);
    EXPECT_STREQ(Background_GetName(1), "ts_b");
}

TEST_F(BackgroundTest, NameAndInfoBuiltins) {
    TilesetFile f = Write({Animated("ts_anim"), std::nullopt, Plain("ts_old", 1)});
    ASSERT_TRUE(f.Load());
    EXPECT_STREQ(RValue_StringText(&Call(F_TilesetGetName, 0)), "ts_anim");
    EXPECT_STREQ(RValue_StringText(&Call(F_TilesetGetName, 1)), "<undefined>");
    EXPECT_STREQ(RValue_StringText(&Call(F_TilesetGetName, 99)), "<undefined>");

    // A missing tileset leaves the result.
    for (double missing : {1.0, 99.0, -1.0}) EXPECT_EQ(Call(F_TilesetGetInfo, missing).val, -7.0) << missing;

    // held still owns the struct behind this copy, so its members can be read until TearDown.
    const RValue info = Call(F_TilesetGetInfo, 0);
    ASSERT_EQ(RValue_Kind(&info), VALUE_OBJECT);
    EXPECT_EQ(Member(info, "width"), 40);
    EXPECT_EQ(Member(info, "texture"), 3) << "the entry's page";
    EXPECT_EQ(Member(info, "tile_border_y"), 5);
    EXPECT_EQ(Member(info, "frame_count"), 3);
    // The record stores microseconds: 100000 / 1000 = 100 ms.
    EXPECT_EQ(Member(info, "frame_length_ms"), 100.0);
    EXPECT_EQ(Member(info, "sprite_index"), 12);
    std::vector<std::string> expected = {"width", "height", "texture", "tile_width", "tile_height",
                                         "tile_horizontal_separator", "tile_vertical_separator", "tile_border_x",
                                         "tile_border_y", "tile_columns", "tile_count", "frame_count",
                                         "frame_length_ms", "frames", "sprite_index"};
    // Keys returns its names sorted, so this list must be too. Comparing the complete lists also
    // catches a member too many.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Keys(info.pObj), expected);
    // "frames": tile 5 animates; tile 2 shows only itself, tile 3 starts
    // with 0; tile 4 shows 1 up to its first 0.
    const RValue* frames = info.pObj->FindVariable("frames");
    ASSERT_TRUE(frames != nullptr && RValue_Kind(frames) == VALUE_OBJECT);
    // The keys are tile numbers as text. Tiles 0, 1 and 6 have rows of zeros and are left out like
    // tile 3.
    EXPECT_EQ(Keys(frames->pObj), (std::vector<std::string>{"4", "5"}));
    const RValue* five = frames->pObj->FindVariable("5");
    ASSERT_TRUE(five != nullptr && RValue_Kind(five) == VALUE_ARRAY);
    ASSERT_EQ(five->pRefArray->length, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(five->pRefArray->items[k].val, 5.0 + k);
    // Row 4 is 1, 0, 6, so only the value in front of the 0 remains.
    EXPECT_EQ(frames->pObj->FindVariable("4")->pRefArray->length, 1);

    // Without an entry "texture" is the tileset's own texture id.
    EXPECT_EQ(Member(Call(F_TilesetGetInfo, 2), "texture"), -1);
}

TEST_F(BackgroundTest, HostileChunksAreRefusedNamingTheSlotAndLeaveTheTableEmpty) {
    // Each patch damages a valid file image, and message is a part of the error text that the
    // refusal has to contain.
    struct Case {
        const char* name;
        std::function<void(TilesetFile&)> patch;
        const char* message;
    } cases[] = {
        {"slot count past the chunk", [](TilesetFile& f) { SetU32(f.bytes, f.body, 1000); }, "1000 slots do not fit"},
        {"record past the image", [](TilesetFile& f) { SetU32(f.bytes, f.body + 8, uint32_t(f.bytes.size()) - 8); },
         "slot 1: the record lies outside"},
        {"entry past the image", [](TilesetFile& f) { SetU32(f.bytes, f.Slot(0) + 0x10, 0xFFFFFFF0u); },
         "slot 0: the page entry"},
        {"name past the image", [](TilesetFile& f) { SetU32(f.bytes, f.Slot(1), uint32_t(f.bytes.size())); },
         "slot 1: the name"},
        {"frame table past the end", [](TilesetFile& f) { SetU32(f.bytes, f.Slot(0) + 0x38, 1u << 20); },
         "slot 0: the frame table"},
        // 0x40000001 x 4 tiles x 4 bytes is 16 in 32 bits.
        {"counts whose product overflows",
         [](TilesetFile& f) {
             // The true size is 17179869200 bytes. Cut to 32 bits it would be 16, less than the 84
             // bytes the table really has, and would pass a bounds check; the size must therefore
             // be worked out in a wider type.
             SetU32(f.bytes, f.Slot(0) + 0x34, 0x40000001u);
             SetU32(f.bytes, f.Slot(0) + 0x38, 4);
         },
         "slot 0: the frame table"},
        {"negative counts", [](TilesetFile& f) { SetU32(f.bytes, f.Slot(0) + 0x34, 0xFFFFFFFFu); }, "slot 0: negative"},
        {"record cut short",
         [](TilesetFile& f) {
             // A version-2 record whose layout runs past the end of the file.
             const uint32_t at = uint32_t(f.bytes.size()) - 0x20;
             // With no page entry and version 2, the loader gets as far as wanting the layout.
             // Just 0x20 bytes are left, while the layout has fields as far in as 0x38.
             SetU32(f.bytes, at + 0x10, 0);
             SetU32(f.bytes, at + 0x14, 2);
             // body + 8 holds the offset of slot 1, which now leads to the shortened record.
             SetU32(f.bytes, f.body + 8, at);
         },
         "slot 1: the record is cut short"},
    };
    for (const Case& c : cases) {
        // A good file is loaded first so that the table is filled. The zero counts below then
        // prove that a refused load empties it, and not merely that it adds nothing. good stays in
        // scope because the loaded tilesets point into its bytes.
        TilesetFile good = Write({Animated("ts_a"), Plain("ts_b", 2)});
        ASSERT_TRUE(good.Load());
        TilesetFile f = Write({Animated("ts_a"), Plain("ts_b", 2)});
        c.patch(f);
        // Created after the good load, so the errors checked below come from the damaged file.
        ConsoleCapture capture;
        EXPECT_FALSE(f.Load()) << c.name;
        EXPECT_EQ(Background_Number(), 0) << c.name;
        EXPECT_EQ(Background_GetLoadedCount(), 0) << c.name;
        EXPECT_NE(capture.Errors().find("BGND: "), std::string::npos) << c.name;
        EXPECT_NE(capture.Errors().find(c.message), std::string::npos) << c.name << ": " << capture.Errors();
    }
    // A record whose name offset is 0 gets the empty name.
    TilesetFile f = Write({TilesetRecord{}});
    ASSERT_TRUE(f.Load());
    // The slot counts as filled: an empty one would give the "<undefined>" placeholder.
    EXPECT_STREQ(Background_GetName(0), "");
}

}  // namespace
}  // namespace background_test
