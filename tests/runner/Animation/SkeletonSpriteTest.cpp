// Skeleton sprites: the path split, loading the two files (save area before
// the bundle), page images, the embedded scrambled forms with their page
// table, the page texture queries and their release.
#include <fstream>
#include <string>
#include <vector>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Graphics/ImageTestSupport.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tools/datafile/DataFileLayout.h"

namespace skeleton_sprite_test {
namespace {

// Two pages, each with one region whose name the skins in kJson use as a path. The declared page
// sizes, 64 x 32 and 16 x 16, differ from the images the tests write, so a test can tell whether a
// page took its size from this text or from the image.
const char kAtlas[] = "page hero.png 64 32\nregion head 0 0 32 16\npage extra.png 16 16\nregion gem 0 0 16 16\n";
// Slot "s" is set up on bone "root" with attachment "b". The default skin lists "b" before "a",
// and "a" appears again in the second skin, so the order and the duplicates in a query's answer
// show how it gathers names.
const char kJson[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "b"}],
  "skins": [{"name": "default", "attachments": {"s": {"b": {"path": "head"}, "a": {"path": "gem"}}}},
            {"name": "other", "attachments": {"s": {"a": {"path": "head"}}}}],
  "animations": [{"name": "idle"}, {"name": "walk"}]})";

// Builds a RAW image: a four-byte tag, then width, height and a zero as little-endian words, then
// 0xFF filler. The filler length is independent of w and h, so a caller can claim more pixels than
// the file holds; Raw(4, 2, 31) is one byte short of 4 * 2 * 4.
std::vector<uint8_t> Raw(uint32_t w, uint32_t h, size_t pixelBytes) {
    std::vector<uint8_t> b = {'R', 'A', 'W', ' '};
    for (uint32_t v : {w, h, 0u})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    // The header is 4 + 3 * 4 = 16 bytes, so the resize appends exactly pixelBytes of filler.
    b.resize(16 + pixelBytes, 0xFF);
    return b;
}

// The packer's scrambling, the inverse of SkeletonSprite_Descramble.
void Scramble(std::string& s) {
    // The key starts from the seed on each call and never depends on the text. Two texts that are
    // descrambled separately must therefore be scrambled by separate calls, not joined first.
    uint32_t key = datafile::sprt::SKELETON_SCRAMBLE_SEED;
    for (char& c : s) {
        // Only the key's low byte is added, and the sum wraps at 256: 0xF0 + 0x20 is stored as
        // 0x10. Subtracting the same byte restores the character.
        c = char(uint8_t(uint8_t(c) + uint8_t(key)));
        // Unsigned arithmetic wraps modulo 2^32 here, which is defined behaviour; a signed key
        // would not give a dependable sequence.
        key = key * (key + 1);
    }
}

// Turns the file area fixture into an ordinary member object, so one test can use it beside the
// sprite fixture without inheriting from both. Begin and End expose its set-up and tear-down, and
// the using lines make its two paths public.
struct Areas : file_area_test::FileAreaTest {
    // googletest leaves TestBody pure virtual, so an empty body is needed before the struct can be
    // instantiated.
    void TestBody() override {}
    void Begin() { SetUp(); }
    void End() { TearDown(); }
    using FileAreaTest::bundle;
    using FileAreaTest::save;
};

class SkeletonSpriteTest : public sprite_test::SpriteTest {
  protected:
    // The sprite fixture is set up first and the file areas second; TearDown undoes them in the
    // opposite order.
    void SetUp() override {
        SpriteTest::SetUp();
        areas_.Begin();
    }
    void TearDown() override {
        areas_.End();
        SpriteTest::TearDown();
    }
    void Write(const std::string& path, const std::string& bytes) {
        // Binary mode keeps each byte as given. Opening truncates an earlier file of the same
        // name, and the temporary stream closes at the end of the statement, so the file is
        // complete before a load reads it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The iterator constructor keeps zero bytes, which image headers are full of; going
        // through a C string would stop at the first one.
        Write(path, std::string(bytes.begin(), bytes.end()));
    }
    Areas areas_;
};

TEST(SkeletonSpritePath, SplitsDirectoryAndBaseName) {
    struct Case {
        const char *path, *dir, *base;
    };
    // The directory keeps its last separator, of either slash kind, so directory plus base name
    // gives a usable path. Only the last dot after that separator starts the extension: "a.b/hero"
    // loses nothing, and "hero.spine.json" loses just ".json".
    for (Case c : {Case{"C:/games/hero.json", "C:/games/", "hero"}, Case{"a.b/hero", "a.b/", "hero"},
                   Case{"dir/hero.spine.json", "dir/", "hero.spine"}, Case{"hero.json", "", "hero"},
                   Case{"x\\y\\hero.json", "x\\y\\", "hero"}, Case{"", "", ""}}) {
        std::string dir, base;
        SkeletonSprite_SplitPath(c.path, dir, base);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
    }
}

TEST_F(SkeletonSpriteTest, LoadsFromFilesWithRawPagesAndFreesTheirTexturesWithTheSprite) {
    Write(areas_.bundle + "hero.atlas", std::string(kAtlas));
    Write(areas_.bundle + "hero.json", std::string(kJson));
    Write(areas_.bundle + "hero.png", Raw(4, 2, 4 * 2 * 4));   // overrides 64 x 32
    Write(areas_.bundle + "extra.png", Raw(4, 4, 10));         // shorter than 4 x 4 x 4: refused
    auto* sprite = new CSprite();
    sprite->kind = 2;
    // The sprite takes ownership of the skeleton. The test deletes only the sprite and then
    // expects the page texture to be gone.
    sprite->skeleton = new CSkeletonSprite();
    CSkeletonSprite& s = *sprite->skeleton;
    ASSERT_TRUE(s.LoadFromPath("hero.json", -1));
    ASSERT_TRUE(s.IsLoaded());
    EXPECT_FALSE(s.IsPremultiplied());
    EXPECT_EQ(s.GetAtlasPageCount(), 2);
    // The pages form a linked list in atlas order, so its head is the page for hero.png, now 4 x 2
    // as its image says.
    EXPECT_EQ(s.atlas->pages->width, 4);
    EXPECT_EQ(s.atlas->pages->height, 2);
    // Kept in a local because the id must still be checked after the sprite that could answer for
    // it is deleted.
    const int32_t tex = s.GetAtlasTexture(0);
    ASSERT_GE(tex, 0);
    EXPECT_NE(GR_Texture_Exists(tex), nullptr);
    EXPECT_EQ(s.GetAtlasTexture(1), -1);   // its image was refused
    EXPECT_EQ(s.GetAtlasTexture(5), tex);  // past the last page: the first
    EXPECT_EQ(s.AnimationNames(), (std::vector<std::string>{"idle", "walk"}));
    EXPECT_EQ(s.SkinNames(), (std::vector<std::string>{"default", "other"}));
    // The skin text lists "b" first and names "a" in two skins, yet the answer is "a" then "b",
    // once each: the order is not that of the text, and repeats across skins are merged.
    EXPECT_EQ(s.GetSlotAttachmentNames("s"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.GetSlotAttachmentNames("none").empty());
    delete sprite;
    EXPECT_EQ(GR_Texture_Exists(tex), nullptr);

    // A skeleton without data still answers its queries, with -1 and 0, and a failed load leaves
    // it in that unloaded state.
    CSkeletonSprite none;
    EXPECT_EQ(none.GetAtlasTexture(0), -1);
    EXPECT_EQ(none.GetAtlasPageCount(), 0);
    EXPECT_FALSE(none.LoadFromPath("missing.json", -1));
    EXPECT_FALSE(none.IsLoaded());
}

// Each page image kind the page hook decodes sets the page's size from the
// image; an image that claims more pixels than it holds gives no texture and
// leaves the atlas's size.
TEST_F(SkeletonSpriteTest, PageImagesOfEachKindSizeTheirPageAndShortOnesAreRefused) {
    // Builds a container header over 0x7F filler: four tag bytes, then width at bytes 7 to 9 and
    // height at 10 to 12, low byte first. Unlike pixelBytes in Raw, size is the length of the
    // whole file, so 12 cuts the header before its last height byte.
    auto container = [](uint32_t w, uint32_t h, size_t size) {
        std::vector<uint8_t> b(size, 0x7F);
        for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(0x5CA1AB13u >> (8 * i));
        for (int i = 0; i < 3; ++i) b[size_t(7 + i)] = uint8_t(w >> (8 * i)), b[size_t(10 + i)] = uint8_t(h >> (8 * i));
        return b;
    };
    const std::vector<uint8_t> delta = image_test::DeltaImage(4, 2, {0x5F});  // one run of black pixels
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int width, height;  // -1: refused
    };
    // Refused cases are built to fail for one reason. The RAW pair differs by a single byte, 32
    // against 31, and the zero-width and unknown-kind files are 64 bytes long, so their length is
    // not what rejects them.
    const Case cases[] = {
        {"RAW", Raw(4, 2, 32), 4, 2},
        {"RAW short of its pixels", Raw(4, 2, 31), -1, -1},
        {"fioq", delta, 4, 2},
        {"2zoq", image_test::CompressedDeltaImage(4, 2, delta), 4, 2},
        {"2zoq over a bad stream", {'2', 'z', 'o', 'q', 4, 0, 2, 0, 20, 0, 0, 0, 1, 2, 3}, -1, -1},
        {"fioq cut short", image_test::DeltaImage(64, 64, {}), -1, -1},
        {"container", container(4, 2, 32), 4, 2},
        {"container short of its pixels", container(4, 2, 31), -1, -1},
        {"container of zero width", container(0, 2, 64), -1, -1},
        {"container header cut", container(4, 2, 12), -1, -1},
        {"unknown kind", std::vector<uint8_t>(64, 0x11), -1, -1},
    };
    // The page claims 64 x 32 while each good image is 4 x 2, so the final size shows whether the
    // image was used.
    Write(areas_.bundle + "p.atlas", std::string("page p.img 64 32\nregion r 0 0 1 1\n"));
    Write(areas_.bundle + "p.json", std::string(R"({"bones": [{"name": "root"}]})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(areas_.bundle + "p.img", c.file);
        // Declared outside the inner block so that the id outlives the sprite and its release can
        // be checked afterwards.
        int32_t tex = -1;
        {
            CSkeletonSprite s;
            // The load succeeds even when the page image is refused; only that page goes without a
            // texture.
            ASSERT_TRUE(s.LoadFromPath("p.json", -1));
            tex = s.GetAtlasTexture(0);
            if (c.width < 0) {
                EXPECT_EQ(tex, -1);
                EXPECT_EQ(s.atlas->pages->width, 64);
                EXPECT_EQ(s.atlas->pages->height, 32);
                // Leaves the inner block too, which destroys the sprite; the release check below
                // is skipped because there is no texture to look up.
                continue;
            }
            ASSERT_GE(tex, 0);
            EXPECT_NE(GR_Texture_Exists(tex), nullptr);
            EXPECT_EQ(s.atlas->pages->width, c.width);
            EXPECT_EQ(s.atlas->pages->height, c.height);
        }
        EXPECT_EQ(GR_Texture_Exists(tex), nullptr);  // freed with the sprite
    }
}

// The sprite's list queries append to an existing ds_list in the data's
// order, and leave a missing list or a sprite without data alone.
TEST_F(SkeletonSpriteTest, ListQueriesAppendNamesAndSlotMapsToAList) {
    Write(areas_.bundle + "hero.atlas", std::string(kAtlas));
    Write(areas_.bundle + "hero.json", std::string(kJson));
    CSkeletonSprite s;
    ASSERT_TRUE(s.LoadFromPath("hero.json", -1));
    // Copies the texts out of the list, so the result stays usable after the list is destroyed.
    // The list index must exist, since the pointer is not checked.
    auto texts = [](int32_t list) {
        std::vector<std::string> out;
        CDS_List* l = GetDsList(list);
        for (int32_t i = 0; i < l->Size(); ++i) out.emplace_back(RValue_StringText(l->GetAt(i)));
        return out;
    };
    using V = std::vector<std::string>;
    struct Case {
        // A pointer to a const member function lets one loop body run all four queries under the
        // same checks.
        void (CSkeletonSprite::*query)(int32_t) const;
        V expect;
    };
    for (const Case& c : {Case{&CSkeletonSprite::ListAnimations, V{"x", "idle", "walk"}},
                          Case{&CSkeletonSprite::ListSkins, V{"x", "default", "other"}},
                          Case{&CSkeletonSprite::ListBones, V{"x", "root"}},
                          Case{&CSkeletonSprite::ListSlots, V{"x", "s"}}}) {
        const int32_t list = DsList_Create();
        RValue first{};
        RValue_InitString(&first, "x");  // appended after what the list holds
        GetDsList(list)->Add(&first);
        // The caller's value is released straight after Add, yet "x" must still be read back
        // below, so the list cannot depend on this variable.
        RValue_Free(&first);
        (s.*c.query)(list);
        EXPECT_EQ(texts(list), c.expect);
        CSkeletonSprite().ListSlots(list);  // no data: nothing
        (s.*c.query)(list + 1000);         // no such list: nothing
        EXPECT_EQ(texts(list), c.expect);
        DsList_Destroy(list);
    }
    const int32_t list = DsList_Create();
    s.ListSlotData(list);
    CDS_List* l = GetDsList(list);
    ASSERT_EQ(l->Size(), 1);
    // The slot entry is a ds_map index stored as a number, so it has to be converted before the
    // map can be looked up.
    const int32_t map = int32_t(RValue_ToReal(l->GetAt(0)));
    CDS_Map* m = GetDsMap(map);
    ASSERT_NE(m, nullptr);
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"name", "s"}, {"bone", "root"},
                                     {"attachment", "b"}}) {
        RValue k{};
        RValue_InitString(&k, key);
        const DsMapPair* p = m->Find(&k);
        // The key is needed only for the search and is freed at once; the pair found is read
        // through p while the map still exists.
        RValue_Free(&k);
        ASSERT_NE(p, nullptr) << key;
        EXPECT_STREQ(RValue_StringText(&p->value), value) << key;
    }
    // ListSlotData created this map, and its caller destroys it. The index was read out earlier,
    // so nothing here needs the list any more.
    DsMap_Destroy(map);
    DsList_Destroy(list);
}

TEST_F(SkeletonSpriteTest, SaveAreaFilesComeBeforeTheBundleAndABadTextFails) {
    Write(areas_.bundle + "hero.atlas", std::string(kAtlas));
    // An empty bone list makes the text unreadable as a skeleton, although the atlas beside it is
    // good.
    Write(areas_.bundle + "hero.json", std::string("{\"bones\": []}"));
    {
        CSkeletonSprite s;
        EXPECT_FALSE(s.LoadFromPath("hero.json", -1));
        EXPECT_FALSE(s.IsLoaded());
    }
    // The save area's directory may not exist yet, and an output stream would not create it. The
    // quotes keep a path with spaces as one argument.
    ASSERT_EQ(system(("mkdir -p '" + areas_.save + "'").c_str()), 0);
    // Only the JSON goes into the save area; the atlas stays in the bundle, so each file is
    // searched for on its own. The bundle's hero.json was just shown to fail, so a successful load
    // proves that the save copy was read.
    Write(areas_.save + "hero.json", std::string(kJson));
    CSkeletonSprite s;
    EXPECT_TRUE(s.LoadFromPath("hero.json", -1));
}

// sprite_add and sprite_replace of "name.json": a skeleton sprite sized by
// its setup pose; texts that do not read leave the table and the replaced
// sprite as they were, with the reader's error on the debug console.
TEST_F(SkeletonSpriteTest, SpriteAddOfAJsonFileMakesASkeletonSprite) {
    // Unlike kJson, the attachment carries a width and height. The sprite's 32 x 16 comes from
    // this pose, not from the 4 x 2 page image or the declared 64 x 32 page.
    const char json[] = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "b"}],
      "skins": [{"name": "default", "attachments": {"s": {"b": {"path": "head", "width": 32, "height": 16}}}}],
      "animations": [{"name": "idle"}]})";
    Write(areas_.bundle + "hero.atlas", std::string(kAtlas));
    Write(areas_.bundle + "hero.json", std::string(json));
    Write(areas_.bundle + "hero.png", Raw(4, 2, 4 * 2 * 4));
    Write(areas_.bundle + "bad.atlas", std::string(kAtlas));
    // Bone "a" names a parent that is only listed after it. Parents have to come first, so this
    // valid JSON is still refused.
    Write(areas_.bundle + "bad.json", std::string(R"({"bones": [{"name": "a", "parent": "later"}, {"name": "later"}]})"));
    Write(areas_.bundle + "lonely.json", std::string(json));  // no atlas beside it

    const int32_t index = Sprite_Add("hero.json", 1, 0, false, false, 0, 0, false);
    ASSERT_GE(index, 0);
    const CSprite* hero = Sprite_Data(index);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->kind, kSpriteKindSkeleton);
    EXPECT_EQ(hero->frameCount, 0x7FFFFFFF);
    ASSERT_NE(hero->skeleton, nullptr);
    EXPECT_TRUE(hero->skeleton->IsLoaded());
    EXPECT_EQ(hero->width, 32);
    EXPECT_EQ(hero->height, 16);
    EXPECT_EQ(hero->bboxMode, 1);
    EXPECT_EQ(hero->collisionKind, 0);
    // Only the extent of the box is compared, as its left edge depends on where the pose lies.
    EXPECT_FLOAT_EQ(hero->bboxRight - hero->bboxLeft, 32);
    EXPECT_GE(hero->skeleton->GetAtlasTexture(0), 0);

    // Counted after the good add, so that equality below means none of the three failed adds took
    // a slot.
    const int32_t slots = Sprite_SlotCount();
    {
        wad_test::ConsoleCapture capture;
        EXPECT_EQ(Sprite_Add("bad.json", 1, 0, false, false, 0, 0, false), -1);
        EXPECT_NE(capture.Debug().find("Error: "), std::string::npos) << capture.Debug();
        EXPECT_EQ(Sprite_Add("lonely.json", 1, 0, false, false, 0, 0, false), -1);
        EXPECT_EQ(Sprite_Add("missing.json", 1, 0, false, false, 0, 0, false), -1);
    }
    EXPECT_EQ(Sprite_SlotCount(), slots);
    // The same object must survive the failed replace, not an equal copy, so a new skeleton has to
    // read successfully before the old one is given up.
    CSkeletonSprite* kept = hero->skeleton;
    EXPECT_FALSE(Sprite_Replace(index, "bad.json", 1, 0, false, false, 0, 0));
    EXPECT_EQ(Sprite_Data(index)->skeleton, kept);
    EXPECT_EQ(Sprite_Data(index)->kind, kSpriteKindSkeleton);
    EXPECT_TRUE(Sprite_Delete(index));
}

TEST_F(SkeletonSpriteTest, EmbeddedPagesTakeTheFrameEntriesAndRowSizes) {
    std::string json = kJson;
    // The 1 x 1 sizes are placeholders that the table's rows must override. Page "c" has no
    // region, yet it still counts as a page and uses up a row.
    std::string atlas = "page a 1 1\nregion head 0 0 1 1\npage b 1 1\nregion gem 0 0 1 1\npage c 1 1\n";
    const uint32_t jsonLength = uint32_t(json.size()), atlasLength = uint32_t(atlas.size());
    // Each text is scrambled by its own call because the key restarts for each. Scrambling keeps
    // the length, so the lengths taken above still hold.
    Scramble(json);
    Scramble(atlas);
    std::string data = json + atlas;
    // Appends the page table after the two texts: three rows of three little-endian words, 12
    // bytes a row and 36 in all, holding width, height and the row number.
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t v : {10 + row, 20 + row, row})
            for (int i = 0; i < 4; ++i) data.push_back(char(uint8_t(v >> (8 * i))));
    TPageEntry entries[3] = {};
    // Texture pages 7, 8 and 9 are all different, so a page matched to the wrong entry gives a
    // wrong id.
    for (int i = 0; i < 3; ++i) entries[i].page = int16_t(7 + i);
    CSprite sprite;
    sprite.kind = 2;
    sprite.pageCount = 3;
    sprite.pageEntries = new const TPageEntry*[3]{&entries[0], &entries[1], &entries[2]};

    std::vector<uint8_t> bytes(data.begin(), data.end());
    // Declared after the entries, so it is destroyed before them; its page textures point straight
    // at those entries.
    CSkeletonSprite s;
    ASSERT_TRUE(s.LoadEmbeddedPages(bytes.data(), bytes.size(), jsonLength, atlasLength, 3, &sprite));
    ASSERT_EQ(s.GetAtlasPageCount(), 3);
    int i = 0;
    for (const spine::AtlasPage* p = s.atlas->pages; p != nullptr; p = p->next, ++i) {
        // Compares addresses: a page must refer to the sprite's own entry, not to a copy of it.
        EXPECT_EQ(static_cast<AtlasPageTexture*>(p->rendererObject)->entry, &entries[i]);
        EXPECT_EQ(p->width, 10 + i);
        EXPECT_EQ(p->height, 20 + i);
        EXPECT_EQ(s.GetAtlasTexture(i), 7 + i);
    }
    EXPECT_EQ(g_SkeletonPageTable.pageCount, 0u);  // later file loads read image files

    // Lengths past the record are refused before anything is read.
    std::vector<uint8_t> again(data.begin(), data.end());
    CSkeletonSprite t;
    // Four rows would need 48 bytes where the table holds 36.
    EXPECT_FALSE(t.LoadEmbeddedPages(again.data(), again.size(), jsonLength, atlasLength, 4, &sprite));
    // The sum must not be taken in 32 bits: 0xFFFFFFF0 plus the atlas's 72 bytes wraps to 56,
    // which would seem to fit the record.
    EXPECT_FALSE(t.LoadEmbeddedPages(again.data(), again.size(), 0xFFFFFFF0u, atlasLength, 1, &sprite));
    EXPECT_FALSE(t.IsLoaded());
}

}  // namespace
}  // namespace skeleton_sprite_test
