// The tag manager on its own and on TAGS chunks made by the writer: adding,
// removing and querying by registered pointer, the packed keys, the chunk's
// version and hostile chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/TagManager.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

namespace tag_manager_test {
namespace {

using datafile::AssetTagsRecord;
using wad_test::ConsoleCapture;
using wad_test::GetU32;
using wad_test::SetU32;

constexpr int32_t kSprite = 1, kScript = 5;

std::vector<std::string> Tags(int32_t index, int32_t kind) {
    std::vector<std::string> out;
    if (AssetTagList* list = g_TagManager.FindAssetTags(index, kind))
        for (int32_t i = 0; i < list->count; ++i) out.push_back(list->tags[i]);
    return out;
}

// The texts are rewritten by interning, so every call gets a fresh list.
bool Add(int32_t index, int32_t kind, std::vector<const char*> texts) {
    return g_TagManager.AddTags(index, kind, texts.data(), int32_t(texts.size()));
}
bool Remove(int32_t index, int32_t kind, std::vector<const char*> texts) {
    return g_TagManager.RemoveTags(index, kind, texts.data(), int32_t(texts.size()));
}
bool Has(int32_t index, int32_t kind, std::vector<const char*> texts, bool all) {
    return g_TagManager.HasTags(index, kind, texts.data(), int32_t(texts.size()), all);
}

class TagManagerTest : public ::testing::Test {
protected:
    void TearDown() override { g_TagManager.Free(); }
};

TEST_F(TagManagerTest, AddingKeepsEachTagOnceAndRemovingMovesTheLastIntoTheGap) {
    EXPECT_TRUE(Add(3, kSprite, {"a", "a", "b"}));
    EXPECT_EQ(Tags(3, kSprite), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(Add(3, kSprite, {"a", "a", "b"}));
    // The same index of another kind is another asset.
    EXPECT_TRUE(Tags(3, kScript).empty());

    EXPECT_TRUE(Add(4, kSprite, {"first", "second", "third"}));
    EXPECT_TRUE(Remove(4, kSprite, {"first"}));
    EXPECT_EQ(Tags(4, kSprite), (std::vector<std::string>{"third", "second"}));
    EXPECT_FALSE(Remove(4, kSprite, {"first", "unknown"}));
    // Tags are registered once: both assets hold one pointer for "a".
    EXPECT_TRUE(Add(4, kSprite, {"a"}));
    EXPECT_EQ(g_TagManager.FindAssetTags(4, kSprite)->tags[2], g_TagManager.FindAssetTags(3, kSprite)->tags[0]);
    // Empty texts are never tags; a negative index is no asset.
    EXPECT_FALSE(Add(5, kSprite, {""}));
    EXPECT_FALSE(Add(-1, kSprite, {"a"}));
    EXPECT_EQ(g_TagManager.FindAssetTags(-1, kSprite), nullptr);
}

TEST_F(TagManagerTest, QueriesAndClearing) {
    ASSERT_TRUE(Add(0, kSprite, {"red", "round"}));
    ASSERT_TRUE(Add(1, kSprite, {"blue"}));
    struct Case {
        std::vector<const char*> texts;
        bool all, expected;
    } cases[] = {
        {{"red", "nowhere"}, true, false},  // a text that is no tag anywhere
        {{"red", "nowhere"}, false, true},
        {{"red", "blue"}, true, false},     // blue is a tag, not of this asset
        {{"red", "round"}, true, true},
        {{"blue"}, false, false},
        {{}, true, true},                   // nothing asked of an asset with a list
        {{}, false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Has(0, kSprite, c.texts, c.all), c.expected) << c.texts.size() << c.all;
    EXPECT_FALSE(Has(9, kSprite, {}, true));  // no list

    // A list emptied by removals still exists.
    ASSERT_TRUE(Remove(1, kSprite, {"blue"}));
    EXPECT_TRUE(g_TagManager.ClearTags(1, kSprite));
    EXPECT_FALSE(g_TagManager.ClearTags(9, kSprite));
    EXPECT_TRUE(g_TagManager.ClearTags(0, kSprite));
    EXPECT_TRUE(Tags(0, kSprite).empty());
    std::vector<const char*> red = {"red"};
    int32_t found = -1;
    EXPECT_EQ(g_TagManager.GetAssetIdsWithTags(red.data(), kSprite, 1, &found), nullptr);
    EXPECT_EQ(found, 0);
}

TEST_F(TagManagerTest, IdsComeFromTheKeysOfTheAskedKind) {
    ASSERT_TRUE(Add(7, kSprite, {"x"}));
    ASSERT_TRUE(Add(2, 0, {"x", "y"}));
    ASSERT_TRUE(Add(8, kSprite, {"y"}));
    auto ids = [](std::vector<const char*> texts, int32_t kind) {
        int32_t count = 0;
        int32_t* found = g_TagManager.GetAssetIdsWithTags(texts.data(), kind, int32_t(texts.size()), &count);
        std::vector<int32_t> out(found, found + count);
        VN_FREE(found);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(ids({"x"}, kSprite), (std::vector<int32_t>{7}));
    EXPECT_EQ(ids({"x", "y"}, kSprite), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(ids({"y"}, -1), (std::vector<int32_t>{2, 8}));
    EXPECT_TRUE(ids({"unknown"}, -1).empty());
}

TEST_F(TagManagerTest, KeysPackTheKindAboveTheIndexWithoutOverflowOrAZeroHash) {
    // Kind 113 with index 0x74D0AF: a key whose masked hash is 0, which an
    // empty bucket would otherwise be taken for.
    const uint32_t key = AssetTagKey(0x74D0AF, 113);
    EXPECT_EQ(key, 0x7174D0AFu);
    EXPECT_EQ(Hash_Integer(int32_t(key)) & 0x7FFFFFFFu, 0u);
    EXPECT_TRUE(Add(0x74D0AF, 113, {"t"}));
    EXPECT_EQ(Tags(0x74D0AF, 113), (std::vector<std::string>{"t"}));
    // Kinds of 128 and more and indices past 24 bits stay in their fields.
    EXPECT_EQ(AssetTagKey(0x1234567, 0xFF), 0xFF234567u);
}

// --- the TAGS chunk ---------------------------------------------------------------

struct TagsFile {
    std::vector<uint8_t> bytes;
    uint32_t body = 0, size = 0;
    datafile::FileLayout layout;

    bool Load() { return g_TagManager.LoadChunk(bytes.data() + body, size, bytes.data(), bytes.size()); }
};

TagsFile Write(const std::vector<AssetTagsRecord>& assets, uint32_t version = 1) {
    datafile::DataFileWriter w;
    w.AddTags(assets, version);
    w.AddStrings();
    TagsFile f;
    f.bytes = w.Finish(&f.layout);
    f.body = f.layout.Find(datafile::TAG_TAGS)->bodyOffset;
    f.size = f.layout.Find(datafile::TAG_TAGS)->bodySize;
    return f;
}

const std::vector<AssetTagsRecord> kFixture = {
    {AssetTagKey(0, kSprite), {"enemy", "boss"}},
    {AssetTagKey(2, kScript), {"boss"}},
};

TEST_F(TagManagerTest, LoadedListsShareOneTextPerTagWithRunTimeInterning) {
    TagsFile f = Write(kFixture);
    // One offset per distinct tag, and the lists use those same offsets.
    ASSERT_EQ(GetU32(f.bytes, f.body + 4), 2u);
    const uint32_t boss = GetU32(f.bytes, f.body + 12);
    EXPECT_EQ(GetU32(f.bytes, f.layout.Find(datafile::TAG_TAGS)->records[1] + 8), boss);

    ASSERT_TRUE(f.Load());
    EXPECT_EQ(Tags(0, kSprite), (std::vector<std::string>{"enemy", "boss"}));
    const char* loaded = g_TagManager.FindAssetTags(0, kSprite)->tags[1];
    EXPECT_EQ(loaded, reinterpret_cast<const char*>(f.bytes.data() + boss));
    EXPECT_EQ(g_TagManager.FindAssetTags(2, kScript)->tags[0], loaded);
    // A run-time text equal to a loaded tag interns to the loaded pointer.
    EXPECT_FALSE(Add(0, kSprite, {"boss"}));
    EXPECT_TRUE(Add(2, kScript, {"enemy"}));
    EXPECT_EQ(g_TagManager.FindAssetTags(2, kScript)->tags[1], g_TagManager.FindAssetTags(0, kSprite)->tags[0]);

    // A second load starts from fresh tables.
    TagsFile other = Write({{AssetTagKey(1, kSprite), {"other"}}});
    ASSERT_TRUE(other.Load());
    EXPECT_EQ(g_TagManager.FindAssetTags(0, kSprite), nullptr);
    EXPECT_EQ(Tags(1, kSprite), (std::vector<std::string>{"other"}));
}

TEST_F(TagManagerTest, AnUnknownVersionIsLoggedAndLeavesNoTags) {
    TagsFile f = Write(kFixture, 2);
    ConsoleCapture capture;
    EXPECT_FALSE(f.Load());
    EXPECT_NE(capture.Debug().find("unknown TAGS_VERSION:2 expected:1\n"), std::string::npos) << capture.Debug();
    EXPECT_EQ(g_TagManager.FindAssetTags(0, kSprite), nullptr);
}

TEST_F(TagManagerTest, HostileChunksAreRefusedNamingTheChunkAndLeaveNoTags) {
    // Fields: version, T = 2, two tag offsets, A = 2, two record offsets.
    struct Case {
        const char* name;
        std::function<void(TagsFile&)> patch;
    } cases[] = {
        {"body cut before the tag count", [](TagsFile& f) { f.size = 6; }},
        {"tag count past the body", [](TagsFile& f) { SetU32(f.bytes, f.body + 4, 0x40000000u); }},
        {"tag count whose size wraps in 32 bits", [](TagsFile& f) { SetU32(f.bytes, f.body + 4, 0xFFFFFFFFu); }},
        {"tag text past the image", [](TagsFile& f) { SetU32(f.bytes, f.body + 8, uint32_t(f.bytes.size())); }},
        {"tag without a text", [](TagsFile& f) { SetU32(f.bytes, f.body + 12, 0); }},
        {"asset count past the body", [](TagsFile& f) { SetU32(f.bytes, f.body + 16, 3); }},
        {"record past the image", [](TagsFile& f) { SetU32(f.bytes, f.body + 24, uint32_t(f.bytes.size() - 4)); }},
        {"record tag count past the image",
         [](TagsFile& f) { SetU32(f.bytes, f.layout.Find(datafile::TAG_TAGS)->records[1] + 4, 0x40000001u); }},
        {"record tag text past the image",
         [](TagsFile& f) { SetU32(f.bytes, f.layout.Find(datafile::TAG_TAGS)->records[1] + 8, 0xFFFFFFFFu); }},
    };
    for (const Case& c : cases) {
        TagsFile f = Write(kFixture);
        c.patch(f);
        ConsoleCapture capture;
        EXPECT_FALSE(f.Load()) << c.name;
        EXPECT_NE(capture.Errors().find("TAGS: "), std::string::npos) << c.name;
        EXPECT_EQ(g_TagManager.FindAssetTags(0, kSprite), nullptr) << c.name;
        EXPECT_EQ(g_TagManager.FindAssetTags(2, kScript), nullptr) << c.name;
    }
}

}  // namespace
}  // namespace tag_manager_test
