// Texture groups: the TGIN chunk as the writer makes it and as a hostile
// file may bend it, the group table, external page files and the
// synchronous load, unload and status of a group.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <set>
#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Function/TextureGroupAdd.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureGroupBuiltins.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Runner/General.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Graphics/ImageTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"
#include "tests/support/ByteMutation.h"
#include "tests/support/ObjectReset.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using datafile::DataFileWriter;
using datafile::FileLayout;
using datafile::TextureGroupRecord;

// Builds a page file in memory: the tag, then width, height and a zero as 32-bit values, 16 bytes
// in all, then four bytes a pixel. A 4 x 2 page is 16 + 32 = 48 bytes.
std::vector<uint8_t> RawPage(int w, int h) {
    std::vector<uint8_t> b(16 + size_t(w) * h * 4, 0x7F);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b.data() + 4, head, 12);
    return b;
}

// The chunk is kept as an offset and a size, not as a pointer, so a copied Built refers to its own
// bytes. The mutation test depends on this when it damages a copy and keeps the good one.
struct Built {
    std::vector<uint8_t> image;
    uint32_t body = 0, size = 0;
};

// Writes a small data file holding just the groups and their strings. Where the chunk lies is
// known from the layout that Finish fills in, so body and size are read after it.
Built BuildChunk(const std::vector<TextureGroupRecord>& groups, uint32_t version = 1) {
    DataFileWriter w;
    const size_t chunk = w.AddTextureGroups(groups, version);
    w.AddStrings();
    FileLayout layout;
    Built b;
    b.image = w.Finish(&layout);
    b.body = layout.chunks[chunk].bodyOffset;
    b.size = layout.chunks[chunk].bodySize;
    return b;
}

bool Load(Built& b) { return TextureGroup_LoadChunk(b.image.data() + b.body, b.size, b.image.data(), b.image.size()); }

// Runs against the real group table, texture table and load manager, all of them globals. TearDown
// therefore empties them and puts back the hooks and settings, or the next test would start with
// this one's groups.
class TextureGroupTest : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        // The hooks are read before TextureGroup_Install so that TearDown can restore what was
        // there earlier.
        savedStatus = g_TextureGroupStatusHook;
        savedName = g_TextureGroupNameHook;
        TextureGroup_Install();
        savedAsync = g_TextureLoadManager.m_asynchronous;
        // With asynchronous loading off, LoadGroup reads the pages before it returns, so these
        // tests can check textures and status on the next line. The asynchronous fixture turns it
        // on again.
        g_TextureLoadManager.m_asynchronous = 0;
    }
    void TearDown() override {
        TextureGroup_FreeAll();
        GR_Texture_FreeAll();
        g_TextureLoadManager.FreeAll();
        g_TextureLoadManager.m_asynchronous = savedAsync;
        // Set to 1 outright and not to a saved value; tests that switch implicit loading off rely
        // on this line to undo it.
        g_TextureLoadManager.m_implicitLoading = 1;
        g_TextureGroupStatusHook = savedStatus;
        g_TextureGroupNameHook = savedName;
        FileAreaTest::TearDown();
    }
    // Pages without bytes (kept outside the game file), in group order.
    std::vector<int32_t> Pages(int n) {
        std::vector<int32_t> ids;
        for (int i = 0; i < n; ++i) {
            const int32_t id = GR_Texture_AddPage(nullptr, 0, false);
            // The index becomes the number in a group's file name, as in tex/Level1_1.raw for the
            // second page. The source index numbers the file of a page without a group: the first
            // page, 40, is read from texture_40.qxtex.
            GR_Texture_Exists(id)->indexInGroup = i;
            GR_Texture_Exists(id)->sourceIndex = 40 + i;
            ids.push_back(id);
        }
        return ids;
    }
    // Opening a stream does not create folders, so a test has to make "tex" before it writes a
    // page there.
    void WritePage(const std::string& path, int w = 4, int h = 2) {
        const std::vector<uint8_t> b = RawPage(w, h);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // A default group and a dynamic group "Level1" in folder "tex" over the given pages.
    int32_t LoadTwoGroups(const std::vector<int32_t>& dynamicPages) {
        // The sprite, font and tileset lists stay in the image: it lives as
        // long as the test.
        image = BuildChunk({{"__QX__base", std::nullopt, std::nullopt, 0, {}, {}, {}, {}},
                            {"Level1", "tex", ".raw", 1, dynamicPages, {3, 4}, {1}, {}}});
        EXPECT_TRUE(Load(image));
        // The order matters: loading the chunk fills the lists, the remap turns their values into
        // texture ids, and the assignment then uses those ids to tell each texture which group it
        // is in.
        TextureGroup_RemapTextures(Texture_Ids(), Texture_IdCount());
        TextureGroup_AssignTextures();
        int32_t index = -1;
        EXPECT_NE(TextureGroup_Find("LEVEL1", &index), nullptr) << "names compare without case";
        // This is the table index that the load manager's calls take. It stays -1 if the group was
        // not found.
        return index;
    }
    Built image;
    uint8_t savedAsync = 1;
    void (*savedStatus)(int32_t) = nullptr;
    const char* (*savedName)(int32_t) = nullptr;
};

TEST_F(TextureGroupTest, TheChunkFillsTheTable) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    // The count is of slots, not of groups: two groups sit in a table of five. A loop over the
    // table has to expect null from TextureGroup_Get for an empty slot.
    ASSERT_EQ(TextureGroup_Count(), 5) << "the table grows by five";
    TextureGroup* d = TextureGroup_Get(g);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, kTextureGroupDynamic);
    EXPECT_STREQ(d->directory, "tex");
    EXPECT_STREQ(d->extension, ".raw");
    ASSERT_EQ(d->textureCount, 2);
    EXPECT_EQ(d->spriteCount, 2);
    EXPECT_EQ(d->sprites[1], 4);
    EXPECT_EQ(d->fontCount, 1);
    EXPECT_EQ(d->tilesetCount, 0);
    EXPECT_EQ(TextureGroup_FindByTexture(pages[1]), d);
    EXPECT_EQ(GR_Texture_Exists(pages[0])->group, g);
    int32_t base = -1;
    ASSERT_NE(TextureGroup_Find("__qx__BASE", &base), nullptr);
    // The status values used throughout: 0 is not loaded, 1 is a load under way, 2 is loaded, and
    // -1 is an index that names no group, such as 17 here.
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(base), 2) << "the default group is loaded from the start";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(17), -1);
    char name[260];
    // The name is put together from the group's directory, its name, the page's index in the group
    // and the extension: "tex", "Level1", 1 and ".raw".
    ASSERT_TRUE(TextureGroup_PageFileName(pages[1], name, sizeof name));
    EXPECT_STREQ(name, "tex/Level1_1.raw");
}

// The file gives no alignment: the same chunk one byte off in memory (every
// list value at an odd address) gives the same lists.
TEST_F(TextureGroupTest, ListsAtOddAddressesReadTheSame) {
    // The four lists hold different numbers, so a list read from the wrong place or swapped with
    // another would be noticed.
    const Built b = BuildChunk({{"Level1", "tex", ".raw", 1, {7, 8}, {3, 4}, {1}, {5, 6}}});
    // One spare byte at the front moves the whole image by one. A loader that read the lists
    // through an int32_t pointer would be making misaligned reads here; the values have to be
    // copied out bytewise.
    std::vector<uint8_t> shifted(b.image.size() + 1);
    std::memcpy(shifted.data() + 1, b.image.data(), b.image.size());
    const uint8_t* image = shifted.data() + 1;
    ASSERT_TRUE(TextureGroup_LoadChunk(image + b.body, b.size, image, b.image.size()));
    TextureGroup* g = TextureGroup_Find("Level1", nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->textureCount, 2);
    EXPECT_EQ(g->textures[1], 8);
    ASSERT_EQ(g->spriteCount, 2);
    EXPECT_EQ(g->sprites[0], 3);
    EXPECT_EQ(g->sprites[1], 4);
    ASSERT_EQ(g->fontCount, 1);
    EXPECT_EQ(g->fonts[0], 1);
    ASSERT_EQ(g->tilesetCount, 2);
    EXPECT_EQ(g->tilesets[1], 6);
}

TEST_F(TextureGroupTest, BadChunksAreRefusedAndLeaveNoGroup) {
    // The chunk is well formed apart from its version, 2 where BuildChunk normally writes 1, so
    // the refusal can be put down to the version alone.
    Built v2 = BuildChunk({{"g", std::nullopt, std::nullopt, 1, {0}, {}, {}, {}}}, 2);
    EXPECT_FALSE(Load(v2));
    EXPECT_EQ(TextureGroup_Count(), 0);
    // The kinds loaded elsewhere in these tests are 0 and 1. A 7 has to be refused as a whole,
    // since later code chooses what to do by kind.
    Built kind = BuildChunk({{"g", std::nullopt, std::nullopt, 7, {0}, {}, {}, {}}});
    EXPECT_FALSE(Load(kind));
    EXPECT_EQ(TextureGroup_Count(), 0);

    // Mutations of a good chunk: never a crash; a refusal always empties the table.
    const Built good = BuildChunk({{"a", "dir", ".png", 1, {0, 1, 2}, {5}, {}, {9}},
                                   {"b", std::nullopt, std::nullopt, 0, {3}, {}, {}, {}}});
    // The generator starts from a seed and the round number is printed on failure, so a failing
    // mutation can be found again.
    std::mt19937 rng(uint32_t(FuzzSeed(40)));
    for (uint64_t round = 0; round < FuzzIterations(3000); ++round) {
        Built copy = good;
        MutateBytes(copy.image, copy.body, rng, copy.size);
        // In every seventh round the stated size is also cut by 0 to 7 bytes, so the loader meets
        // chunks that end in the middle of a value as well as chunks with wrong values.
        const uint32_t size = round % 7 == 0 ? copy.size - uint32_t(rng() % 8) : copy.size;
        if (TextureGroup_LoadChunk(copy.image.data() + copy.body, size, copy.image.data(), copy.image.size())) {
            for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
                // A mutated chunk may still be accepted. Its table can have empty slots, which are
                // passed over, but a group that is there must not have a negative count.
                if (TextureGroup* g = TextureGroup_Get(i)) {
                    ASSERT_GE(g->textureCount, 0);
                }
            }
        } else {
            ASSERT_EQ(TextureGroup_Count(), 0) << round;
        }
    }
}

TEST_F(TextureGroupTest, LoadUnloadAndADrawThatLoadsAgain) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
    // The two pages differ in size, so the 4 x 2 checked below can only have come from the file
    // numbered 0.
    WritePage(bundle + "tex/Level1_0.raw", 4, 2);
    WritePage(bundle + "tex/Level1_1.raw", 8, 8);
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(g, false, false));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 2);
    CTexture* t = GR_Texture_Exists(pages[0]);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(t->storedWidth, 4);
    EXPECT_EQ(t->storedHeight, 2);

    EXPECT_TRUE(g_TextureLoadManager.UnloadGroup(g));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    EXPECT_EQ(GR_Texture_Exists(pages[0])->texture, nullptr);
    EXPECT_EQ(GR_Texture_Exists(pages[1])->texture, nullptr);

    // A draw of one page loads its whole group again; a page-only load
    // (no whole group) reads just that page.
    ASSERT_NE(GR_Texture_GetDeviceTexture(pages[1]), nullptr);
    EXPECT_NE(GR_Texture_Exists(pages[0])->texture, nullptr);
    EXPECT_GE(g_TextureLoadManager.GetGroupStatus(g), 2);
    EXPECT_TRUE(g_TextureLoadManager.UnloadGroup(g));
    EXPECT_TRUE(GR_Texture_EnsureLoaded(pages[0], false, false, true, false));
    EXPECT_EQ(GR_Texture_Exists(pages[1])->texture, nullptr);
    // One page of two is resident at this point. That does not make the group loaded, so the
    // status stays 0.
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

TEST_F(TextureGroupTest, AMissingPageFailsTheGroup) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
    // Only the first of two files is written. The failure is then recorded twice, as a flag on the
    // group and as -1 on the page that could not be read, and the status goes back to 0 instead of
    // staying at 1.
    WritePage(bundle + "tex/Level1_0.raw");
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(g, false, false));
    EXPECT_EQ(TextureGroup_Get(g)->failed, 1);
    EXPECT_EQ(GR_Texture_Exists(pages[1])->loadError, -1);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

TEST_F(TextureGroupTest, AListNamingADeadTextureEndsAsAFailedLoad) {
    const std::vector<int32_t> pages = Pages(1);
    // The id 999 belongs to no texture, so the group's list has one page that can load and one
    // that cannot. The load must carry on past the dead id and still report failure at the end.
    const int32_t g = LoadTwoGroups({pages[0], 999});
    ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
    WritePage(bundle + "tex/Level1_0.raw");
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(g, false, false));
    EXPECT_NE(GR_Texture_Exists(pages[0])->texture, nullptr) << "the live page still loads";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

TEST_F(TextureGroupTest, TheDefaultGroupCannotBeLoadedOrUnloadedByScript) {
    LoadTwoGroups(Pages(1));
    int32_t base = -1;
    ASSERT_NE(TextureGroup_Find("__QX__base", &base), nullptr);
    // The default group has status 2 from the start, so asking for it succeeds with nothing to do,
    // while unloading it is refused. Indices outside the table, 99 and -1, are turned down too.
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(base, true, false));
    EXPECT_FALSE(g_TextureLoadManager.UnloadGroup(base));
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(99, false, false));
    EXPECT_FALSE(g_TextureLoadManager.UnloadGroup(-1));
}

TEST_F(TextureGroupTest, APageWithoutAGroupReadsItsNumberedFile) {
    const std::vector<int32_t> pages = Pages(1);
    // No chunk is loaded here, so the page has no group and its file is found by source index. The
    // bytes are still a raw page: the content decides how it is read, not the extension.
    WritePage(bundle + "texture_40.qxtex", 16, 4);
    DeviceTexture* d = GR_Texture_GetDeviceTexture(pages[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GR_Texture_Exists(pages[0])->storedWidth, 16);
}

TEST_F(TextureGroupTest, GroupsAddedAtRunTimeAreDeletedAndTheirIdsReused) {
    LoadTwoGroups(Pages(1));
    const int32_t a = TextureGroup_New();
    // TextureGroup_New does not mark the group as added; its caller has to. Group b is left
    // unmarked, and that is why deleting it is refused below.
    TextureGroup_Get(a)->kind = kTextureGroupAdded;
    const int32_t b = TextureGroup_New();
    EXPECT_NE(a, b);
    EXPECT_FALSE(TextureGroup_Delete(b)) << "only groups added at run time";
    int32_t level = -1;
    TextureGroup_Find("Level1", &level);
    EXPECT_FALSE(TextureGroup_Delete(level));
    EXPECT_TRUE(TextureGroup_Delete(a));
    EXPECT_EQ(TextureGroup_Get(a), nullptr);
    EXPECT_FALSE(TextureGroup_Delete(a));
    // Since ids are reused, an index kept from before a delete may later name a different group.
    // Code that holds one across a delete has to look the group up again.
    EXPECT_EQ(TextureGroup_New(), a) << "the freed id is taken next";
}

}  // namespace

// --- the load manager over frames with real job workers -------------------------------

namespace {

// Runs the same table and pages with real worker threads. A load now only queues requests, and
// they move on when Update is called, so these tests start a load and then run frames until a
// condition holds.
class AsyncTextureGroupTest : public TextureGroupTest {
protected:
    void SetUp() override {
        TextureGroupTest::SetUp();
        JobManager_Init();
        g_TextureLoadManager.Init();
        // This has to follow the base SetUp, which saves the earlier value and sets it to 0. The
        // base TearDown restores that saved value.
        g_TextureLoadManager.m_asynchronous = 1;
    }
    void TearDown() override {
        // The manager lets go of its requests first, because the base TearDown frees the groups
        // and textures that those requests refer to.
        g_TextureLoadManager.FreeAll();
        Async_FreeAll();
        g_ImageRequestSpriteExists = nullptr;
        g_ImageRequestBuildFrames = nullptr;
        g_ImageRequestDecoded = nullptr;
        TextureGroupTest::TearDown();
    }
    // Frames (with a short pause for the workers) until done says so.
    template <typename F>
    bool FramesUntil(F done, int limit = 4000) {
        // At the default limit this sleeps for at least 4000 x 250 microseconds, one second,
        // before giving up. The condition is asked once more after the loop so that the effect of
        // the last Update counts.
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            g_TextureLoadManager.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return done();
    }
    // Writing fewer files than the group has pages is how a test makes a page go missing. A failed
    // assertion leaves just this helper, not the test that called it.
    void WriteDir(int pages) {
        ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
        for (int i = 0; i < pages; ++i) WritePage(bundle + "tex/Level1_" + std::to_string(i) + ".raw", 4, 2);
    }
    // The image-loaded events queued so far: (status, sprite id).
    static std::vector<std::pair<double, double>> ImageEvents() {
        std::vector<std::pair<double, double>> out;
        // Held for the whole walk, because the list of requests is shared with other threads.
        MutexHold hold(Async_Mutex());
        Async_ForEachRequest(
            [](HTTP_REQ_CONTEXT* r, void* user) {
                int32_t map = -1;
                // Running the request's own process step is what fills the map and gives its
                // index. Requests of another kind, or ones whose step gives another number, are
                // left out.
                if (r->process != Async_ProcessQueued || r->process(r, r->userData, &map) != 60) return;
                CDS_Map* m = GetDsMap(map);
                RValue status = Str("status"), id = Str("id");
                // The callback is passed as a plain function pointer, so it cannot capture; the
                // output list comes in through the user argument.
                auto* v = static_cast<std::vector<std::pair<double, double>>*>(user);
                v->push_back({m->Find(&status)->value.val, m->Find(&id)->value.val});
                RValue_Free(&status);
                RValue_Free(&id);
            },
            &out);
        return out;
    }
};

TEST_F(AsyncTextureGroupTest, AGroupLoadsOverFramesAndTwoDrawsShareOneRequest) {
    const std::vector<int32_t> pages = Pages(3);
    const int32_t g = LoadTwoGroups(pages);
    WriteDir(3);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    // A draw borrows nothing yet and queues the whole group; a second draw
    // in the same frame finds that request.
    EXPECT_EQ(GR_Texture_Get(pages[0], false, false, false, true), nullptr);
    EXPECT_EQ(GR_Texture_Get(pages[2], false, false, false, true), nullptr);
    // Two draws of different pages share one group request, yet there is a texture request for
    // each of the three pages, including the one that nobody drew.
    EXPECT_EQ(g_TextureLoadManager.m_groupRequests.count, 1);
    EXPECT_EQ(g_TextureLoadManager.m_textureRequests.count, 3);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 1);
    EXPECT_EQ(GR_Texture_Exists(pages[1])->texture, nullptr) << "nothing is read on the calling frame";

    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 2);
    EXPECT_EQ(g_TextureLoadManager.m_textureRequests.count, 0);
    for (int32_t id : pages) {
        ASSERT_NE(GR_Texture_Exists(id)->texture, nullptr);
        EXPECT_EQ(GR_Texture_Exists(id)->storedWidth, 4);
    }
    // Unloaded, the group is 0 again and texturegroup_load queues it anew.
    EXPECT_TRUE(g_TextureLoadManager.UnloadGroup(g));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(g, false, true));
    // While a request is pending a second one is refused, so a script that calls load each frame
    // does not pile up requests.
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(g, false, true)) << "one request is pending already";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 1);
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.GetGroupStatus(g) == 2; }));
}

// A texture of a group not loaded yet: its width is the nominal share at
// once, its texel size 1 with the group's load queued.
TEST_F(AsyncTextureGroupTest, SizeQueriesOfAnUnloadedTexture) {
    const std::vector<int32_t> pages = Pages(1);
    LoadTwoGroups(pages);
    WriteDir(1);
    CTexture* t = GR_Texture_Exists(pages[0]);
    // The page has no bytes yet, so the numbers are set by hand. Width times texel size is 64 /
    // 128 = 0.5, a value that float and double both hold exactly.
    t->width = 64;
    t->texelWidth = 1.0f / 128;
    RValue arg = Num(pages[0]), r = Num(0);
    F_TextureGetWidth(r, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(r.val, 0.5);
    EXPECT_EQ(g_TextureLoadManager.m_groupRequests.count, 1) << "width queues the load too";
    F_TextureGetTexelWidth(r, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(r.val, 1.0);
    EXPECT_EQ(g_TextureLoadManager.m_groupRequests.count, 1) << "one request for the group";
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }));
    F_TextureGetTexelWidth(r, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(r.val, double(GR_Texture_Exists(pages[0])->texelWidth)) << "resident now";
}

TEST_F(AsyncTextureGroupTest, AMissingPageFailsTheGroupRequest) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    WriteDir(1);
    // True means only that the load was queued. That the second page is missing becomes known when
    // a worker tries to read it, so the failure is checked after the frames have run.
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(g, false, true));
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }));
    EXPECT_EQ(TextureGroup_Get(g)->failed, 1);
    EXPECT_EQ(GR_Texture_Exists(pages[1])->loadError, -1);
    EXPECT_NE(GR_Texture_Exists(pages[0])->texture, nullptr);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

// A group request holding a texture id that is no live texture ends as a
// failure instead of waiting for ever.
TEST_F(AsyncTextureGroupTest, ADeadTextureIdEndsTheGroupRequest) {
    const std::vector<int32_t> pages = Pages(1);
    const int32_t g = LoadTwoGroups({pages[0], 999});
    WriteDir(1);
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(g, false, true));
    // The limit is 400 frames and not 4000: a request that waited for the dead id would never
    // finish, and this makes such a hang fail sooner.
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }, 400));
    EXPECT_NE(GR_Texture_Exists(pages[0])->texture, nullptr) << "the live page still loads";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

// Page files are outside input: bytes that are no image, or a PNG cut
// short, give the page a load error and build nothing, with or without the
// decode on a worker.
TEST_F(AsyncTextureGroupTest, BadPageBytesFailThePageAndBuildNothing) {
    const image_test::Bytes png = image_test::EncodeRGBA(8, 8);
    // The first 40 bytes of a PNG hold its 8-byte signature, the 25-byte header chunk and 7 bytes
    // more. The file is thus recognised as a PNG with a readable size, and the fault appears only
    // when the pixels are decoded.
    const std::vector<std::string> bad = {"not an image at all", std::string(png.begin(), png.begin() + 40)};
    for (bool fetch : {false, true}) {
        for (const std::string& bytes : bad) {
            const std::vector<int32_t> pages = Pages(1);
            const int32_t g = LoadTwoGroups(pages);
            // The result is not checked because the folder is already there from the second round
            // on.
            mkdir((bundle + "tex").c_str(), 0777);
            std::ofstream(bundle + "tex/Level1_0.raw", std::ios::binary | std::ios::trunc) << bytes;
            EXPECT_TRUE(g_TextureLoadManager.LoadGroup(g, fetch, true));
            ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }));
            CTexture* t = GR_Texture_Exists(pages[0]);
            EXPECT_EQ(t->loadError, -1) << fetch << " " << bytes.size();
            EXPECT_EQ(TextureGroup_Get(g)->failed, 1);
            // Either outcome is allowed, no texture object at all or one without a device texture.
            // What must not happen is that the bad bytes reach the device.
            EXPECT_TRUE(t->texture == nullptr || t->texture->gpu == nullptr) << "nothing reaches the device";
            EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
            // Both tables are emptied after each round, so an error left on a page by one input
            // cannot make the check for the next one pass.
            TextureGroup_FreeAll();
            GR_Texture_FreeAll();
        }
    }
}

TEST_F(AsyncTextureGroupTest, AFlushDuringTheReadCancelsAndFreesTheBytes) {
    const std::vector<int32_t> pages = Pages(1);
    LoadTwoGroups(pages);
    WriteDir(1);
    // A load of the page alone (not its group).
    EXPECT_TRUE(GR_Texture_EnsureLoaded(pages[0], true, false, false, false));
    ASSERT_EQ(g_TextureLoadManager.m_textureRequests.count, 1);
    // The id is kept and not the pointer, since the request is freed when it ends. Each frame
    // looks it up again, and null means that it is gone.
    const int32_t id = g_TextureLoadManager.m_textureRequests.head->id;
    g_TextureLoadManager.Update();  // the read is queued
    g_TextureLoadManager.CancelTextureRequests(pages[0], true);
    std::vector<uint32_t> seen;
    ASSERT_TRUE(FramesUntil([&] {
        TextureLoadRequest* r = g_TextureLoadManager.FindTextureRequest(id);
        // The state is an atomic because workers change it while this thread reads it.
        if (r != nullptr) seen.push_back(r->state.load());
        return r == nullptr;
    }));
    // The cancelled state has to be visible for at least one frame: a request whose read is in
    // flight is marked and stays until the job is done with its buffer. Removing it at once would
    // leave the job writing to freed memory.
    EXPECT_NE(std::find(seen.begin(), seen.end(), uint32_t(TLR_CANCELLED)), seen.end());
    EXPECT_EQ(GR_Texture_Exists(pages[0])->texture, nullptr) << "a cancelled load builds nothing";
    EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
}

TEST_F(AsyncTextureGroupTest, ImplicitLoadingOffLeavesDrawsUnloaded) {
    const std::vector<int32_t> pages = Pages(1);
    LoadTwoGroups(pages);
    WriteDir(1);
    g_TextureLoadManager.m_implicitLoading = 0;
    // With implicit loading off neither call queues anything. They differ only in the second
    // argument, which makes the next call answer as if the load had been queued.
    EXPECT_FALSE(GR_Texture_EnsureLoaded(pages[0], false, false, false, true));
    EXPECT_TRUE(GR_Texture_EnsureLoaded(pages[0], true, false, false, true)) << "report queued";
    EXPECT_EQ(g_TextureLoadManager.m_groupRequests.count, 0);
    // Forced loads still go.
    EXPECT_TRUE(GR_Texture_EnsureLoaded(pages[0], false, true, true, false));
}

// The sprite layer's own hooks: a request's file is one strip cut into its
// frames, the origin the request's; bytes that do not decode report -5.
TEST_F(AsyncTextureGroupTest, ImageRequestsBuildTheSpritesFrames) {
    const image_test::Bytes png = image_test::EncodeRGBA(6, 2);
    std::ofstream(bundle + "strip.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(bundle + "junk.png", std::ios::binary) << "not an image";
    // The sprite layer's real hooks are used here, where the next test puts in its own. The
    // fixture's TearDown clears them in both cases.
    Sprite_InstallImageRequestHooks();
    const int32_t good = Sprite_AddEmpty("spr_files");
    const int32_t junk = Sprite_AddEmpty("spr_junk");
    // Asks for two frames with the origin at 1,0. The PNG is 6 x 2, so each frame should come out
    // 3 x 2.
    TextureLoadManager_AddStripRequest(good, "strip.png", "strip.png", 2, 1, 0, false, false, false);
    TextureLoadManager_AddStripRequest(junk, "junk.png", "junk.png", 1, 0, 0, false, false, false);
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_imageRequests.count == 0; }));
    std::vector<std::pair<double, double>> events = ImageEvents();
    // The workers may finish in either order, so the events are sorted before they are compared.
    // The pair starting with -5 then comes before the one with 0.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::pair<double, double>>{{-5, double(junk)}, {0, double(good)}}));

    const CSprite* s = Sprite_Data(good);
    ASSERT_EQ(s->frameCount, 2);
    // Both frames lie on a single texture, and each has its own page entry that picks out its part
    // of the strip.
    ASSERT_EQ(s->textureCount, 1);
    EXPECT_EQ(s->width, 3);
    EXPECT_EQ(s->height, 2);
    EXPECT_EQ(s->xOrigin, 1) << "the request's origin";
    EXPECT_STREQ(s->name, "spr_files");
    // The right edge is inclusive: a frame 3 pixels wide covers columns 0 to 2.
    EXPECT_EQ(s->bboxRight, 2.0f);
    const CTexture* t = GR_Texture_Exists(s->textures[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->texture, nullptr) << "the strip is on the device";
    EXPECT_EQ(s->pageEntries[1]->page, s->textures[0]);
    // The failed request leaves its sprite in the table with no frames; reporting the error does
    // not delete it.
    EXPECT_EQ(Sprite_Data(junk)->frameCount, 0);
    // The fixture does not clear the sprite table, so the test that filled it has to.
    Sprite_ResetTable();
}

TEST_F(AsyncTextureGroupTest, ImageRequestsReportEveryOutcome) {
    const image_test::Bytes png = image_test::EncodeRGBA(3, 2);
    std::ofstream(bundle + "a.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // The hooks are plain function pointers, so their lambdas cannot capture and have to count
    // through statics. Statics keep their values when the test is repeated in one process, so they
    // are reset before use.
    static int32_t s_built = 0;
    static int32_t s_width = 0;
    s_built = s_width = 0;
    // Takes the place of the sprite table: 7 and 8 exist and 9 does not, so the request for 9 has
    // no sprite to build.
    g_ImageRequestSpriteExists = [](int32_t s) { return s == 7 || s == 8; };
    g_ImageRequestBuildFrames = [](AsyncImageRequest* r) {
        ++s_built;
        s_width = r->widths[0].load();
        return r->pixels[0].load() != nullptr;
    };
    const char* files[] = {"a.png"};
    const char* missing[] = {"none.png"};
    // 7 loads; 8 is deleted while its file is decoded; 9 does not exist;
    // an empty list reports -3 too.
    TextureLoadManager_AddImageRequest(7, "a.png", files, 1, true);
    const int32_t doomed = TextureLoadManager_AddImageRequest(8, "a.png", files, 1, true);
    TextureLoadManager_AddImageRequest(9, "none.png", missing, 1, true);
    TextureLoadManager_AddImageRequest(7, "", nullptr, 0, true);
    ASSERT_TRUE(FramesUntil([&] {
        // Waits until the request for sprite 8 has got as far as decoding, so that the cancel hits
        // work already started. The null check covers a request that ends between two frames.
        AsyncImageRequest* r = g_TextureLoadManager.FindAsyncRequest(doomed);
        return r == nullptr || r->state.load() >= AIR_DECODE;
    }));
    g_TextureLoadManager.CancelSpriteRequests(8);
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_imageRequests.count == 0; }));
    std::vector<std::pair<double, double>> events = ImageEvents();
    std::sort(events.begin(), events.end());
    // In sorted order: the empty file list for 7, the sprite 9 that does not exist, the cancelled
    // 8, and the one load that worked.
    const std::vector<std::pair<double, double>> expected = {{-3, 7}, {-3, 9}, {-2, 8}, {0, 7}};
    EXPECT_EQ(events, expected);
    // The build hook ran once for four requests: cancelled and failed ones must end before frames
    // are built.
    EXPECT_EQ(s_built, 1);
    EXPECT_EQ(s_width, 3);
    EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
}

}  // namespace

namespace {

using namespace texturegroup_builtins;
using BuiltinFn = void (*)(RValue&, CInstance*, CInstance*, int32_t, RValue*);

// Calls a builtin with the arguments (freed afterwards); its real result.
double Call(BuiltinFn f, std::vector<RValue> args) {
    // The result starts as 99, which no case expects, so a builtin that writes nothing is noticed.
    // Booleans are turned into 1 or 0 so that one table can hold the results of all the builtins.
    RValue result{};
    RValue_SetReal(&result, 99);
    f(result, nullptr, nullptr, int32_t(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    const double v = RValue_Kind(&result) == VALUE_BOOL ? (result.val != 0 ? 1 : 0) : result.val;
    RValue_Free(&result);
    return v;
}

TEST_F(TextureGroupTest, GroupBuiltinsLoadUnloadAndReport) {
    const std::vector<int32_t> pages = Pages(1);
    const int32_t g = LoadTwoGroups(pages);
    ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
    WritePage(bundle + "tex/Level1_0.raw");
    struct Case {
        BuiltinFn f;
        std::vector<const char*> names;
        double result;
        const char* logged;  // null: nothing
    };
    // Several names are spelled in another case than the file's. The lookup accepts them, and the
    // message for the default group shows the spelling stored in the table, not the one the script
    // used.
    const Case cases[] = {
        {F_TexturegroupGetStatus, {"nothere"}, -1, "texturegroup_load(): Texture group nothere not found\n"},
        {F_TexturegroupLoad, {"nothere"}, -1, "texturegroup_load(): Texture group \"nothere\" not found\n"},
        {F_TexturegroupLoad, {"__QX__base"}, 0, "is of type Default"},
        {F_TexturegroupUnload, {"__qx__base"}, -1, "Texture group __QX__base is in WAD and can't be unloaded"},
        {F_TexturegroupGetStatus, {"level1"}, 0, nullptr},
        {F_TexturegroupExists, {"LEVEL1"}, 1, nullptr},
        {F_TexturegroupExists, {"nothere"}, 0, nullptr},
        {F_TextureFlush, {"nothere"}, -1, "texture_flush(): Texture group nothere not found\n"},
        {F_TexturePrefetch, {"nothere"}, -1, "texture_prefetch(): Texture group nothere not found\n"},
    };
    for (const Case& c : cases) {
        double result = 0;
        const std::string out = DebugOutput([&] {
            std::vector<RValue> args;
            // The arguments are made inside the captured call because Call frees them when the
            // builtin returns.
            for (const char* n : c.names) args.push_back(Str(n));
            result = Call(c.f, std::move(args));
        });
        EXPECT_EQ(result, c.result) << c.names[0];
        // A null message asks for complete silence, while a given one need only appear somewhere
        // in the output.
        if (c.logged != nullptr)
            EXPECT_NE(out.find(c.logged), std::string::npos) << out;
        else
            EXPECT_EQ(out, "") << c.names[0];
    }
    EXPECT_EQ(Call(F_TexturegroupExists, {Num(3)}), 0) << "not a name: false, no error";
    EXPECT_EQ(Call(F_TexturegroupGetStatus, {Num(3)}), -1);

    // Without prefetch the group loads (synchronous mode here) to status 2.
    EXPECT_EQ(Call(F_TexturegroupLoad, {Str("Level1"), Bool(false)}), 0);
    EXPECT_EQ(Call(F_TexturegroupGetStatus, {Str("Level1")}), 2);
    EXPECT_EQ(Call(F_TexturegroupUnload, {Str("Level1")}), 0);
    EXPECT_EQ(Call(F_TexturegroupGetStatus, {Str("Level1")}), 0);
    EXPECT_EQ(GR_Texture_Exists(pages[0])->texture, nullptr);
    (void)g;
}

TEST_F(TextureGroupTest, SetModeChangesOnlyWhatItIsGiven) {
    TextureLoadManager& m = g_TextureLoadManager;
    // The base fixture restores implicit loading but neither the debug mode nor these flags, so
    // the test saves and resets them itself.
    const uint32_t savedFlags = g_GraphicsDebugFlags;
    m.m_debugMode = 0;
    m.m_fallbackSprite = -1;
    Call(F_TexturegroupSetMode, {Bool(true)});
    // The argument has the opposite sense to the field: true means that groups are loaded
    // explicitly, so implicit loading becomes 0. The two settings that were not passed keep their
    // values.
    EXPECT_EQ(m.m_implicitLoading, 0);
    EXPECT_EQ(m.m_debugMode, 0);
    EXPECT_EQ(m.m_fallbackSprite, -1);
    g_GraphicsDebugFlags = 0;
    std::string out = DebugOutput([] { Call(F_TexturegroupSetMode, {Bool(false), Bool(true), Num(4321)}); });
    EXPECT_EQ(m.m_implicitLoading, 1);
    EXPECT_EQ(m.m_debugMode, 1);
    EXPECT_EQ(g_GraphicsDebugFlags, 0x40000080u);
    // Sprite 4321 does not exist, so the fallback stays at -1 and a message is printed. The other
    // two arguments of the same call still take effect.
    EXPECT_EQ(m.m_fallbackSprite, -1);
    EXPECT_NE(out.find("texturegroup_mode: Specified sprite 4321 does not exist, switching back to default\n"),
              std::string::npos)
        << out;
    Call(F_TexturegroupSetMode, {Bool(false), Bool(false)});
    // Clearing 0x80 from 0x40000080 leaves 0x40000000. Turning debug mode off does not take back
    // the high bit that turning it on had set.
    EXPECT_EQ(g_GraphicsDebugFlags, 0x40000000u) << "only 0x80 is cleared";
    m.m_debugMode = 0;
    g_GraphicsDebugFlags = savedFlags;
}

TEST_F(AsyncTextureGroupTest, FlushingAGroupCancelsItsLoad) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    WriteDir(2);
    EXPECT_EQ(Call(F_TexturegroupLoad, {Str("Level1"), Bool(false)}), 0);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 1);
    Call(F_TextureFlush, {Str("Level1")});
    ASSERT_TRUE(FramesUntil([&] {
        // Both lists have to run empty, because a cancelled texture request may stay for some
        // frames while its job finishes.
        return g_TextureLoadManager.m_groupRequests.count == 0 && g_TextureLoadManager.m_textureRequests.count == 0;
    }));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    // No page may be left on the device, even one whose file had already been read when the flush
    // came.
    for (int32_t id : pages) EXPECT_EQ(GR_Texture_Exists(id)->texture, nullptr);
    EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
}

}  // namespace

// --- groups added by the game: texturegroup_add, _delete and the list builtins --------

namespace {

// Takes the place of the debug console and collects what is printed, so tests can search the text.
// One call adds at most 2047 characters; longer output is cut by vsnprintf.
struct LineCapture : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
    }
};

class TextureGroupAddTest : public TextureGroupTest {
protected:
    void SetUp() override {
        TextureGroupTest::SetUp();
        savedDebug = g_DebugConsole;
        g_DebugConsole = &console;
        // Errors stay suppressed for the whole test, so the code under test has to stop by itself
        // after raising one and cannot count on the raise to end the call.
        g_ErrorsSuppressed = 1;
        WritePage(bundle + "p0.raw");
        WritePage(bundle + "p1.raw");
    }
    void TearDown() override {
        g_ErrorsSuppressed = 0;
        // Groups go first because they refer to sprites and hold uses of buffers, and both are
        // cleared just after.
        TextureGroup_FreeAll();
        Sprite_ResetTable();
        Buffer_DeleteAll();
        Test_DeleteEveryObject();
        // The capturing console is a member of this fixture, so the global pointer must stop
        // referring to it before the fixture is destroyed.
        g_DebugConsole = savedDebug;
        TextureGroupTest::TearDown();
    }
    // texturegroup_add (name, sources, JSON definition); the sources a text
    // or an array of texts and values.
    void Add(const char* name, std::vector<RValue> sources, const char* json) {
        RValue args[3] = {Str(name), {}, Str(json)};
        // A single source is passed as it is and several as an array, so both argument forms of
        // the builtin are used. In the first case args[1] takes over the value and the loop at the
        // end frees it.
        if (sources.size() == 1) {
            args[1] = sources[0];
        } else {
            Array_CreateFromReals(&args[1], 0, nullptr);
            for (RValue& s : sources) Array_Push(&args[1], &s);
            // The array holds its own references once the sources are pushed, so the ones made by
            // the caller are given up here.
            for (RValue& s : sources) RValue_FreeIfCounted(&s);
        }
        RValue result = Undefined();
        F_TexturegroupAdd(result, nullptr, nullptr, 3, args);
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        RValue_FreeIfCounted(&result);
    }
    // Unlike the Call above, this hands back the whole value so that lists can be looked into. The
    // caller frees it. The -7 it starts with shows when a builtin left its result untouched.
    static RValue Call(void (*f)(RValue&, CInstance*, CInstance*, int32_t, RValue*), std::vector<RValue> args) {
        RValue result = Num(-7);
        f(result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (RValue& a : args) RValue_FreeIfCounted(&a);
        return result;
    }
    static TextureGroup* Group(const char* name) { return TextureGroup_Find(name, nullptr); }
    static int32_t Index(const std::string& name) {
        int32_t index = -1;
        TextureGroup_Find(name.c_str(), &index);
        return index;
    }
    LineCapture console;
    tagIConsole* savedDebug = nullptr;
};

// The build and the delete test share this definition. A frame chooses its page by position in the
// group with "tp" or by texture id with "texture". The stray 5 among the frames and the box of
// spr_b, left 4 and right 0, are deliberate.
constexpr const char* kTwoSprites = R"({"sprites": {
    "spr_a": {"width": 32, "height": 32, "frames": [5, {"x": 0, "y": 0}, {"x": 32, "y": 0, "tp": 1}]},
    "spr_b": {"width": 5, "height": 3, "bbox_left": 4, "bbox_right": 0, "bbox_kind": 2, "rotated_bounds": true,
              "frame_speed": 12, "nineslice": {"left": 2, "tilemode_centre": 1},
              "frames": [{"texture": 77, "w": 5, "h": 3}]}}})";

TEST_F(TextureGroupAddTest, DefinitionBuildsItsSpritesOnTheGroupsPages) {
    Add("Extra", {Str("p0.raw"), Str("p1.raw")}, kTwoSprites);
    EXPECT_EQ(console.text, "");
    TextureGroup* g = Group("EXTRA");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, kTextureGroupAdded);
    ASSERT_EQ(g->textureCount, 2);
    for (int i = 0; i < 2; ++i) {
        const CTexture* t = GR_Texture_Exists(g->textures[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->sourceIndex, -2);
        EXPECT_EQ(t->group, Index("Extra"));
        ASSERT_NE(g->paths[i], nullptr);
        // The path is stored in full, with the bundle folder in front, and not as the script wrote
        // it. A later load can then open the file without searching for it again.
        EXPECT_EQ(std::string(g->paths[i]), bundle + "p" + std::to_string(i) + ".raw");
    }

    const CSprite* a = Sprite_Data(Sprite_Find("spr_a"));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->frameCount, 2) << "the number element is skipped";
    EXPECT_EQ(a->pageEntries[0]->page, g->textures[0]) << "frames default to the first page";
    EXPECT_EQ(a->pageEntries[1]->page, g->textures[1]) << "\"tp\" indexes the group's pages";
    EXPECT_EQ(a->pageEntries[1]->x, 32);
    EXPECT_EQ(a->pageEntries[1]->w, 32);
    EXPECT_EQ(a->pageEntries[1]->originalHeight, 32);
    // No box was given, so it covers the whole 32 x 32 frame. The edges are inclusive, hence 31
    // and not 32.
    EXPECT_EQ((std::vector<float>{a->bboxLeft, a->bboxTop, a->bboxRight, a->bboxBottom}),
              (std::vector<float>{0, 0, 31, 31}));
    EXPECT_EQ(a->playbackSpeed, 30.0f);
    EXPECT_EQ(a->collisionKind, kSpriteCollisionBox);
    EXPECT_EQ(a->maskCount, 0) << "no masks asked for";
    EXPECT_EQ(a->nineSlice, nullptr);

    const CSprite* b = Sprite_Data(Sprite_Find("spr_b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pageEntries[0]->page, 77) << "\"texture\" names the id itself";
    EXPECT_EQ(b->bboxLeft, 0.0f) << "left and right swapped";
    EXPECT_EQ(b->bboxRight, 4.0f);
    EXPECT_EQ(b->collisionKind, kSpriteCollisionRotated);
    EXPECT_EQ(b->playbackSpeed, 12.0f);
    ASSERT_NE(b->nineSlice, nullptr);
    EXPECT_TRUE(b->nineSlice->enabled);
    EXPECT_EQ(b->nineSlice->left, 2);
    EXPECT_EQ(b->nineSlice->top, -1) << "borders default to -1";
    EXPECT_EQ(b->nineSlice->tileMode[4], 1);
    // An ellipse over the 5 x 3 box: one byte a row, most significant bit first.
    ASSERT_EQ(b->maskCount, 1);
    ASSERT_EQ(b->masks[0].size, 3u);
    // Each row of 5 pixels takes one byte. 0x70 is 01110000, the middle three columns for the top
    // and bottom rows; 0xF8 is 11111000, all five columns for the middle row.
    EXPECT_EQ((std::vector<int>{b->masks[0].bits[0], b->masks[0].bits[1], b->masks[0].bits[2]}),
              (std::vector<int>{0x70, 0xF8, 0x70}));

    EXPECT_EQ(g->spriteCount, 2);
    RValue sprites = Call(F_TexturegroupGetSprites, {Str("extra")});
    ASSERT_EQ(Array_LengthOf(&sprites), 2);
    // Gathered in a set so that the test does not depend on the order in which the sprites are
    // listed.
    std::set<int32_t> listed;
    for (int i = 0; i < 2; ++i) {
        const RValue& v = sprites.pRefArray->items[i];
        EXPECT_EQ(RValue_Kind(&v), VALUE_REF);
        EXPECT_EQ(RValue_RefType(&v), 0x01000001u);
        listed.insert(RValue_RefIndex(&v));
    }
    EXPECT_EQ(listed, (std::set<int32_t>{Sprite_Find("spr_a"), Sprite_Find("spr_b")}));
    RValue_FreeIfCounted(&sprites);
    RValue textures = Call(F_TexturegroupGetTextures, {Str("Extra")});
    ASSERT_EQ(Array_LengthOf(&textures), 2);
    EXPECT_EQ(RValue_Kind(&textures.pRefArray->items[1]), VALUE_PTR);
    // The value is of pointer kind but carries the texture id, not an address, so it must not be
    // followed.
    EXPECT_EQ(textures.pRefArray->items[1].v64, g->textures[1]);
    RValue_FreeIfCounted(&textures);
}

// Messages or frame timing give a sprite its own looping sequence: message
// runs at one frame share a key, the frames track follows the timing entries
// or else the frames; sprite_get_info reads both back.
TEST_F(TextureGroupAddTest, MessagesAndFrameTimingGiveTheSpriteASequence) {
    Add("Seq", {Str("p0.raw")}, R"({"sprites": {
        "spr_plain": {"width": 4, "height": 4, "frames": [{"x": 0}]},
        "spr_msg": {"width": 8, "height": 6, "xoffset": 2, "frame_speed": 12, "frames": [{"x": 0}, {"x": 8}, {"x": 16}],
                    "messages": [{"frame": 2, "message": "a"}, {"frame": 2, "message": "b"},
                                 {"frame": 5.5, "message": "c"}]},
        "spr_time": {"width": 4, "height": 4, "frames": [{"x": 0}, {"x": 4}],
                     "frame_info": [{"frame": 0, "duration": 3, "image_index": 1},
                                    {"frame": 3, "duration": 1, "image_index": 0}]}}})");
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(Sprite_Data(Sprite_Find("spr_plain"))->sequence, nullptr);

    const CSprite* m = Sprite_Data(Sprite_Find("spr_msg"));
    ASSERT_NE(m, nullptr);
    const CSequence* seq = m->sequence;
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->playbackMode, kSequencePlayLoop);
    EXPECT_EQ(seq->playbackSpeed, 12.0f);
    // The length comes from the three frames. The message at 5.5 lies beyond it and does not make
    // the sequence longer.
    EXPECT_EQ(seq->length, 3.0f);
    EXPECT_EQ(seq->xOrigin, 2.0f);
    EXPECT_EQ(seq->width, 8.0f);
    EXPECT_EQ(seq->height, 6.0f);
    const auto* messages = static_cast<const CKeyFrameStore<CMessageEventKey>*>(seq->messageKeyframes);
    // Three messages give two keyframes, because the two at frame 2 are joined into one.
    ASSERT_EQ(messages->keyframes.size(), 2u);
    struct Run {
        float frame;
        int32_t channel;
        std::vector<std::string> texts;
    };
    // The channel is the whole part of the frame: 2 for the key at 2, and 5 for the one at 5.5,
    // which itself keeps the fraction.
    const Run runs[] = {{2, 2, {"a", "b"}}, {5.5f, 5, {"c"}}};
    for (size_t i = 0; i < 2; ++i) {
        const auto* kf = messages->keyframes[i];
        EXPECT_EQ(kf->frame, runs[i].frame);
        EXPECT_EQ(kf->length, 0.0f);
        const CMessageEventKey* key = kf->channels->Find(runs[i].channel);
        ASSERT_NE(key, nullptr) << i;
        EXPECT_EQ(std::vector<std::string>(key->messages, key->messages + key->count), runs[i].texts);
    }
    // One frames key per frame without timing entries.
    const auto frameKeys = [](const CSequence* s) {
        std::vector<std::vector<float>> out;  // frame, length, image
        CSequenceBaseTrack* t = Sequence_SpriteFramesTrack(s);
        EXPECT_NE(t, nullptr);
        // The check above records a missing track without stopping, so the lambda returns an empty
        // list before the null track could be used.
        if (t == nullptr) return out;
        for (const auto* kf : static_cast<CKeyFrameStore<CSpriteFramesTrackKey>*>(t->GetKeyframeStore())->keyframes)
            out.push_back({kf->frame, kf->length, float(kf->channels->Find(0)->imageIndex)});
        return out;
    };
    EXPECT_EQ(frameKeys(seq), (std::vector<std::vector<float>>{{0, 1, 0}, {1, 1, 1}, {2, 1, 2}}));
    const CSprite* t = Sprite_Data(Sprite_Find("spr_time"));
    ASSERT_NE(t->sequence, nullptr);
    // The keys follow frame_info and not the order of the frames: image 1 from frame 0 for three
    // frames, then image 0 at frame 3 for one.
    EXPECT_EQ(frameKeys(t->sequence), (std::vector<std::vector<float>>{{0, 3, 1}, {3, 1, 0}}));
    EXPECT_EQ(static_cast<const CKeyFrameStore<CMessageEventKey>*>(t->sequence->messageKeyframes)->keyframes.size(), 0u);

    // sprite_get_info: the sequence's speed, its messages and frame timing.
    Builtins_RegisterSpriteTexture();
    int32_t row = -1;
    // The builtin is found by name and called through its table row, the way a script would reach
    // it, so this also checks that registering it worked.
    ASSERT_TRUE(Function_Find("sprite_get_info", &row));
    const auto info = [row](const char* name) {
        RValue arg = Num(Sprite_Find(name)), result = Undefined();
        RValue* args[1] = {&arg};
        Function_CallBuiltin(nullptr, nullptr, result, 1, row, args);
        return result;
    };
    const auto member = [](const RValue& v, const char* name) {
        return v.pObj->FindVariableBySlot(Variable_FindOrAddSlot(name));
    };
    RValue mi = info("spr_msg");
    ASSERT_EQ(RValue_Kind(&mi), VALUE_OBJECT);
    EXPECT_EQ(member(mi, "frame_speed")->val, 12);
    const RValue* list = member(mi, "messages");
    ASSERT_EQ(RValue_Kind(list), VALUE_ARRAY);
    // The two keyframes are spread out again into three entries, one for each message, as the
    // definition gave them.
    ASSERT_EQ(list->pRefArray->length, 3);
    const std::pair<double, std::string> expected[] = {{2, "a"}, {2, "b"}, {5.5, "c"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(member(list->pRefArray->items[i], "frame")->val, expected[i].first);
        EXPECT_STREQ(RValue_StringText(member(list->pRefArray->items[i], "message")), expected[i].second.c_str());
    }
    ASSERT_EQ(RValue_Kind(member(mi, "frame_info")), VALUE_ARRAY);
    // spr_msg had no frame_info of its own, yet three entries come back, because the frames track
    // was filled with one key per frame.
    EXPECT_EQ(member(mi, "frame_info")->pRefArray->length, 3);
    RValue ti = info("spr_time");
    EXPECT_EQ(RValue_Kind(member(ti, "messages")), VALUE_UNDEFINED) << "no message keyframes";
    const RValue* timing = member(ti, "frame_info");
    ASSERT_EQ(RValue_Kind(timing), VALUE_ARRAY);
    ASSERT_EQ(timing->pRefArray->length, 2);
    EXPECT_EQ(member(timing->pRefArray->items[0], "duration")->val, 3);
    EXPECT_EQ(member(timing->pRefArray->items[0], "image_index")->val, 1);
    EXPECT_EQ(member(timing->pRefArray->items[1], "frame")->val, 3);
    RValue pi = info("spr_plain");
    EXPECT_EQ(RValue_Kind(member(pi, "frame_info")), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(member(pi, "messages")), VALUE_UNDEFINED);
    // Freed last, because list and timing point into these objects.
    for (RValue* v : {&mi, &ti, &pi}) RValue_FreeIfCounted(v);
}

TEST_F(TextureGroupAddTest, DefinitionFaultsAreReportedAndSkipped) {
    Add("Faults", {Str("p0.raw")}, R"({"sprites": {
        "spr_m": {"width": 9, "height": 2, "bbox_kind": 0, "collision_mask": [255, 1, 2],
                  "frames": {"x": 1}, "colour": 3, "nineslice": [1]},
        "spr_n": 4,
        "spr_big": {"width": 4, "height": 4, "bbox_right": 32767, "bbox_bottom": 32767, "bbox_kind": 0,
                    "frames": [{}, {}, {}], "collision_masks": [[], []]},
        "spr_far": {"width": 4, "height": 4, "bbox_left": 1e30, "bbox_kind": 2},
        "spr_f": {"width": 4, "height": 4, "frames": [{"x": 0, "tp": 3, "depth": 1}]}}})");
    for (const char* line :
         {"error unexpected size of mask 0 for sprite \"spr_m\" expected 4 got 3\n",
          "sprite \"spr_m\" frames entry should be an array\n",
          "unknown sprite definition key \"colour\" for sprite \"spr_m\"\n",
          "sprite \"spr_m\" nineslice entry should be a struct\n",
          "sprite definition for \"spr_n\" must be a struct\n",
          "unknown frame definition key \"depth\" for sprite \"spr_f\"\n",
          "error collision masks too large for sprite \"spr_big\"\n"})
        EXPECT_NE(console.text.find(line), std::string::npos) << line;
    const CSprite* m = Sprite_Data(Sprite_Find("spr_m"));
    ASSERT_NE(m, nullptr) << "a faulty definition still makes its sprite";
    ASSERT_EQ(m->maskCount, 1);
    // A row of 9 pixels needs (9 + 7) / 8 = 2 bytes, and two rows make 4. The definition gave 3
    // bytes, so those are copied and the fourth stays 0.
    EXPECT_EQ(m->masks[0].size, 4u) << "two bytes a row over the 9 x 2 box";
    EXPECT_EQ((std::vector<int>{m->masks[0].bits[0], m->masks[0].bits[1], m->masks[0].bits[2],
                                m->masks[0].bits[3]}),
              (std::vector<int>{255, 1, 2, 0}))
        << "the shorter length is copied";
    // A definition that is not a struct makes no sprite at all, while faults inside a struct are
    // passed over and the sprite is kept.
    EXPECT_EQ(Sprite_Find("spr_n"), -1);
    // Boxes from outside cannot ask for unbounded mask memory or loops.
    EXPECT_EQ(Sprite_Data(Sprite_Find("spr_big"))->maskCount, 0);
    // A box up to 32767 is 32768 pixels wide, 4096 bytes a row, and with 32768 rows one mask would
    // take 128 MiB. The 1e30 of spr_far does not even fit a 32-bit integer, so the limit has to be
    // applied before any conversion.
    EXPECT_EQ(Sprite_Data(Sprite_Find("spr_far"))->maskCount, 0);
    const CSprite* f = Sprite_Data(Sprite_Find("spr_f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pageEntries[0]->page, Group("Faults")->textures[0]) << "a page outside the group: the first";
}

TEST_F(TextureGroupAddTest, RaisedErrors) {
    const int32_t buffer = Buffer_Create(16, 1, 1);
    Buffer_Delete(buffer);  // a dead buffer
    struct Case {
        const char* group;
        std::vector<RValue> sources;
        const char* json;
        std::string message;
    };
    // Made first so that the first case, which writes the name in capitals, meets a group that
    // already exists.
    Add("Taken", {Str("p0.raw")}, "{}");
    const std::vector<Case> cases = {
        {"TAKEN", {Str("p0.raw")}, "{}", "texturegroup_add(): error - texture group with name \"TAKEN\" already exists\n"},
        {"missing file", {Str("nowhere.raw")}, "{}", "unable to find texture nowhere.raw\n"},
        {"dead buffer", {Ref(kRefTypeBuffer, buffer)}, "{}", "invalid buffer reference"},
        {"not json", {Str("p0.raw")}, "{\"sprites\": ", "json parsing error - "},
        {"top-level key", {Str("p0.raw")}, R"({"sprits": {}})", "unknown texture group style key sprits"},
    };
    for (const Case& c : cases) {
        // A new object for each case, so the count and last message belong to that case alone.
        Errors errors;
        Add(c.group, c.sources, c.json);
        EXPECT_GE(errors.Count(), 1) << c.group;
        // Only the start of the message is compared, so that the detail after "json parsing error
        // - " may vary.
        EXPECT_EQ(errors.Last().substr(0, c.message.size()), c.message) << c.group;
    }
}

TEST_F(TextureGroupAddTest, EverySourceIsCheckedBeforeTheGroupIsMade) {
    std::vector<uint8_t> bytes = RawPage(4, 2);
    const int32_t buffer = Buffer_CreateFromMemory(bytes.data(), int32_t(bytes.size()), false, 3, 1);
    const int32_t dead = Buffer_Create(16, 1, 1);
    Buffer_Delete(dead);
    // The counts before the failed calls. If a source were used before all of them had been
    // checked, a group, a page or a buffer use would be left over and show up against these.
    const int32_t groups = TextureGroup_Count();
    const int32_t textures = GR_Texture_Count();
    // A bad source after a good buffer: no group, no page, no buffer use.
    for (RValue bad : {Str("nowhere.raw"), Ref(kRefTypeBuffer, dead)}) {
        Errors errors;
        // The good buffer comes first on purpose: code that took each source as it met it would
        // already hold the buffer when it reached the bad one.
        Add("Checked", {Ref(kRefTypeBuffer, buffer), bad}, "{}");
        EXPECT_EQ(errors.Count(), 1);
        EXPECT_EQ(Group("Checked"), nullptr);
        EXPECT_EQ(TextureGroup_Count(), groups);
        EXPECT_EQ(GR_Texture_Count(), textures);
        EXPECT_EQ(Buffer_Get(buffer)->m_UseCount, 0u);
    }
    // The name is free for a retry, and a taken name ends the call even
    // while errors are suppressed.
    Add("Checked", {Ref(kRefTypeBuffer, buffer), Str("p1.raw")}, "{}");
    ASSERT_NE(Group("Checked"), nullptr);
    EXPECT_EQ(Group("Checked")->textureCount, 2);
    // A group that was made holds one use of its buffer. The refused call further down must not
    // add another, or deleting the group would not bring the count back to 0.
    EXPECT_EQ(Buffer_Get(buffer)->m_UseCount, 1u);
    const int32_t after = TextureGroup_Count();
    Errors errors;
    Add("CHECKED", {Ref(kRefTypeBuffer, buffer)}, "{}");
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_EQ(TextureGroup_Count(), after) << "no second group of one name";
    EXPECT_EQ(Buffer_Get(buffer)->m_UseCount, 1u);
}

TEST_F(TextureGroupAddTest, DeleteTakesItsSpritesPagesAndBufferUse) {
    LoadTwoGroups(Pages(1));  // (re)loading the chunk empties the table
    std::vector<uint8_t> bytes = RawPage(4, 2);
    const int32_t buffer = Buffer_CreateFromMemory(bytes.data(), int32_t(bytes.size()), false, 3, 1);
    ASSERT_GE(buffer, 0);
    Add("Gone", {Ref(kRefTypeBuffer, buffer), Str("p1.raw")}, kTwoSprites);
    TextureGroup* g = Group("Gone");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Buffer_Get(buffer)->m_UseCount, 1u);
    // Buffers and paths run side by side, one slot for each source. The slot of a buffer source
    // has no path, and this is how loading tells where to get the page's bytes.
    EXPECT_EQ(g->buffers[0], Buffer_Get(buffer));
    EXPECT_EQ(g->paths[0], nullptr);
    const int32_t page = g->textures[0];

    // Loading reads the buffer's bytes and the file.
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(Index("Gone"), false, false));
    EXPECT_EQ(GR_Texture_Exists(page)->storedWidth, 4);

    // Groups from the game file and names that match nothing are refused alike, with false as the
    // answer.
    for (const char* refused : {"Level1", "__QX__base", "NoSuchGroup"}) {
        RValue r = Call(F_TexturegroupDelete, {Str(refused)});
        EXPECT_EQ(RValue_Kind(&r), VALUE_BOOL);
        EXPECT_FALSE(RValue_ToBool(&r)) << refused;
    }
    RValue r = Call(F_TexturegroupDelete, {Str("GONE")});
    EXPECT_TRUE(RValue_ToBool(&r));
    EXPECT_EQ(Group("Gone"), nullptr);
    EXPECT_EQ(Sprite_Find("spr_a"), -1);
    EXPECT_EQ(Sprite_Find("spr_b"), -1);
    // Deleting the group gives back its use of the buffer but does not delete the buffer, which is
    // still found under its id.
    EXPECT_EQ(Buffer_Get(buffer)->m_UseCount, 0u);
    EXPECT_EQ(GR_Texture_Exists(page), nullptr);
    // A new page gets the id that the deleted group had used, so a texture id kept from before the
    // delete may come to mean another page.
    EXPECT_EQ(GR_Texture_AddPage(nullptr, 0, false), page)
        << "the page records are free again";
    r = Call(F_TexturegroupDelete, {Str("Gone")});
    EXPECT_FALSE(RValue_ToBool(&r)) << "deleted once";
}

// A group's definition naming a sprite of the game file: while the group
// lives the name reaches the group's sprite; deleting the group leaves the
// game file's sprite as the file made it, under its name again, with no
// frame on the group's freed pages.
TEST_F(TextureGroupAddTest, DeleteGivesAGameFileSpriteItsNameAndFramesBack) {
    datafile::SpriteRecord file;
    file.name = std::string("spr_file");
    file.width = 8;
    file.height = 6;
    file.bboxRight = 7;
    file.bboxBottom = 5;
    file.xOrigin = 2;
    file.frames = {0u, 1u};
    DataFileWriter w;
    // Two 8 x 6 entries side by side on page 0, one for each frame of the sprite.
    w.AddTexturePages({{0, 0, 8, 6, 0, 0, 8, 6, 8, 6, 0}, {8, 0, 8, 6, 0, 0, 8, 6, 8, 6, 0}});
    const size_t chunk = w.AddSprites({file});
    w.AddStrings();
    FileLayout layout;
    const std::vector<uint8_t> data = w.Finish(&layout);
    ASSERT_TRUE(Sprite_Load(data.data() + layout.chunks[chunk].bodyOffset, layout.chunks[chunk].bodySize, data.data(),
                            data.size()));
    ASSERT_EQ(Sprite_LoadedCount(), 1);
    // The file's entries name page 0, so the page made here has to get that id. Otherwise the
    // group's own page could take it and the comparisons at the end would mean nothing.
    ASSERT_EQ(Pages(1), std::vector<int32_t>{0}) << "the game file's page";
    const CSprite* original = Sprite_Data(0);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(original->frameCount, 2);
    // The addresses are kept, not copies of the content, so the end of the test can show that
    // these very entries are back in place.
    const TPageEntry* frames[2] = {original->pageEntries[0], original->pageEntries[1]};

    Add("Over", {Str("p0.raw")}, R"({"sprites": {"spr_file": {"width": 32, "height": 16, "xoffset": 5,
        "bbox_kind": 2, "frames": [{"x": 0}, {"x": 32}, {"x": 64}]}}})");
    TextureGroup* g = Group("Over");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->spriteCount, 1);
    const int32_t page = g->textures[0];
    const int32_t named = Sprite_Find("spr_file");
    ASSERT_NE(Sprite_Data(named), nullptr);
    // The definition gives three frames where the file's sprite has two, so the count tells which
    // sprite the name now leads to.
    EXPECT_EQ(Sprite_Data(named)->frameCount, 3) << "the name reaches the group's sprite";
    EXPECT_EQ(Sprite_Data(named)->pageEntries[0]->page, page);

    RValue r = Call(F_TexturegroupDelete, {Str("Over")});
    EXPECT_TRUE(RValue_ToBool(&r));
    EXPECT_EQ(Sprite_Find("spr_file"), 0) << "the game file's sprite answers to its name again";
    const CSprite* s = Sprite_Data(0);
    ASSERT_EQ(s, original);
    EXPECT_STREQ(Sprite_GetName(0), "spr_file");
    // The definition had 32 x 16, origin 5 and three frames. A value taken over from it and not
    // put back would differ from one of these.
    EXPECT_EQ((std::vector<int32_t>{s->width, s->height, s->xOrigin, s->frameCount}),
              (std::vector<int32_t>{8, 6, 2, 2}));
    EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<float>{0, 0, 7, 5}));
    ASSERT_NE(s->pageEntries, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s->pageEntries[i], frames[i]) << "frame " << i << " is the game file's entry";
        EXPECT_NE(s->pageEntries[i]->page, page) << "no frame draws from the freed page";
    }
    EXPECT_EQ(GR_Texture_Exists(page), nullptr);
}

TEST_F(TextureGroupAddTest, ListBuiltins) {
    RValue untouched = Call(F_TexturegroupGetNames, {});
    // The result is still the number Call started with. A script therefore gets no empty array
    // here, unlike a list builtin asked for an unknown group.
    EXPECT_EQ(RValue_Kind(&untouched), VALUE_NUMBER) << "no groups: the result stays";
    LoadTwoGroups(Pages(2));
    RValue names = Call(F_TexturegroupGetNames, {});
    ASSERT_EQ(Array_LengthOf(&names), 2);
    EXPECT_STREQ(RValue_StringText(&names.pRefArray->items[0]), "__QX__base");
    EXPECT_STREQ(RValue_StringText(&names.pRefArray->items[1]), "Level1");
    RValue_FreeIfCounted(&names);

    struct Case {
        void (*f)(RValue&, CInstance*, CInstance*, int32_t, RValue*);
        uint32_t kind;
        uint32_t refType;
        std::vector<int64_t> items;
        const char* countError;
    };
    // Each row expects what LoadTwoGroups wrote for Level1: sprites 3 and 4, font 1 and no
    // tilesets. Textures come back as pointer values holding the ids, so they have no reference
    // type to compare.
    const Case cases[] = {
        {F_TexturegroupGetSprites, VALUE_REF, 0x01000001u, {3, 4}, "texturegroup_get_sprites() - needs the name of the texture group"},
        {F_TexturegroupGetFonts, VALUE_REF, 0x01000006u, {1}, "texturegroup_get_fonts() - needs the name of the texture group"},
        {F_TexturegroupGetTilesets, VALUE_REF, 0x0100000Du, {}, "texturegroup_get_tilesets() - needs the name of the texture group"},
        {F_TexturegroupGetTextures, VALUE_PTR, 0, {TextureGroup_Find("Level1", nullptr)->textures[0], TextureGroup_Find("Level1", nullptr)->textures[1]}, "texturegroup_get_textures() - needs the name of the texture group"},
    };
    for (const Case& c : cases) {
        RValue list = Call(c.f, {Str("level1")});
        ASSERT_EQ(Array_LengthOf(&list), int32_t(c.items.size())) << c.countError;
        for (size_t i = 0; i < c.items.size(); ++i) {
            const RValue& v = list.pRefArray->items[i];
            EXPECT_EQ(RValue_Kind(&v), c.kind);
            if (c.kind == VALUE_REF) {
                EXPECT_EQ(RValue_RefType(&v), c.refType);
                EXPECT_EQ(RValue_RefIndex(&v), c.items[i]);
            } else {
                EXPECT_EQ(v.v64, c.items[i]);
            }
        }
        RValue_FreeIfCounted(&list);
        RValue none = Call(c.f, {Str("nothing")});
        EXPECT_EQ(Array_LengthOf(&none), 0) << "an unknown name gives an empty array";
        RValue_FreeIfCounted(&none);
        Errors errors;
        // Leaving the name out is an error and gives -1, whereas a name that matches no group
        // gives an empty array and no error.
        RValue bad = Call(c.f, {});
        EXPECT_EQ(errors.Last(), c.countError);
        EXPECT_EQ(RValue_ToReal(&bad), -1);
    }
}

TEST_F(TextureGroupAddTest, DebugMessageLevelGatesTheLoadLines) {
    for (int level : {0, 1, 2}) {
        console.text.clear();
        // Each level gets a group of its own, because one that is already loaded would not be read
        // again and would print nothing.
        Add(("Lv" + std::to_string(level)).c_str(), {Str("p0.raw")}, "{}");
        RValue l = Call(F_TextureDebugMessages, {Num(level)});
        RValue_FreeIfCounted(&l);
        EXPECT_TRUE(g_TextureLoadManager.LoadGroup(Index("Lv" + std::to_string(level)), false, false));
        // Level 0 must be silent, and 1 and 2 must both print the line. The text was cleared at
        // the top of the loop, so output from an earlier level cannot count.
        EXPECT_EQ(console.text.find("Loaded texture - ") != std::string::npos, level >= 1) << level;
    }
    // The level is a global that the fixture does not restore, so it is set back here for the
    // tests that follow.
    g_TextureDebugLevel = 0;
}

}  // namespace
