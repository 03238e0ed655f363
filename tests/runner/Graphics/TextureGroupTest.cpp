// Texture groups: the TGIN chunk as the writer makes it and as a hostile
// file may bend it, the group table, external page files and the
// synchronous load, unload and status of a group.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureGroupBuiltins.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Graphics/ImageTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/support/Values.h"
#include "tests/support/ByteMutation.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using datafile::DataFileWriter;
using datafile::FileLayout;
using datafile::TextureGroupRecord;

std::vector<uint8_t> RawPage(int w, int h) {
    std::vector<uint8_t> b(16 + size_t(w) * h * 4, 0x7F);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b.data() + 4, head, 12);
    return b;
}

struct Built {
    std::vector<uint8_t> image;
    uint32_t body = 0, size = 0;
};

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

class TextureGroupTest : public file_area_test::FileAreaTest {
protected:
    void SetUp() override {
        FileAreaTest::SetUp();
        savedStatus = g_TextureGroupStatusHook;
        savedName = g_TextureGroupNameHook;
        TextureGroup_Install();
        savedAsync = g_TextureLoadManager.m_asynchronous;
        g_TextureLoadManager.m_asynchronous = 0;
    }
    void TearDown() override {
        TextureGroup_FreeAll();
        GR_Texture_FreeAll();
        g_TextureLoadManager.FreeAll();
        g_TextureLoadManager.m_asynchronous = savedAsync;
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
            GR_Texture_Exists(id)->indexInGroup = i;
            GR_Texture_Exists(id)->sourceIndex = 40 + i;
            ids.push_back(id);
        }
        return ids;
    }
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
        TextureGroup_RemapTextures();
        TextureGroup_AssignTextures();
        int32_t index = -1;
        EXPECT_NE(TextureGroup_Find("LEVEL1", &index), nullptr) << "names compare without case";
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
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(base), 2) << "the default group is loaded from the start";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(17), -1);
    char name[260];
    ASSERT_TRUE(TextureGroup_PageFileName(pages[1], name, sizeof name));
    EXPECT_STREQ(name, "tex/Level1_1.raw");
}

TEST_F(TextureGroupTest, BadChunksAreRefusedAndLeaveNoGroup) {
    Built v2 = BuildChunk({{"g", std::nullopt, std::nullopt, 1, {0}, {}, {}, {}}}, 2);
    EXPECT_FALSE(Load(v2));
    EXPECT_EQ(TextureGroup_Count(), 0);
    Built kind = BuildChunk({{"g", std::nullopt, std::nullopt, 7, {0}, {}, {}, {}}});
    EXPECT_FALSE(Load(kind));
    EXPECT_EQ(TextureGroup_Count(), 0);

    // Mutations of a good chunk: never a crash; a refusal always empties the table.
    const Built good = BuildChunk({{"a", "dir", ".png", 1, {0, 1, 2}, {5}, {}, {9}},
                                   {"b", std::nullopt, std::nullopt, 0, {3}, {}, {}, {}}});
    std::mt19937 rng(uint32_t(FuzzSeed(40)));
    for (uint64_t round = 0; round < FuzzIterations(3000); ++round) {
        Built copy = good;
        MutateBytes(copy.image, copy.body, rng, copy.size);
        const uint32_t size = round % 7 == 0 ? copy.size - uint32_t(rng() % 8) : copy.size;
        if (TextureGroup_LoadChunk(copy.image.data() + copy.body, size, copy.image.data(), copy.image.size())) {
            for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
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
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

TEST_F(TextureGroupTest, AMissingPageFailsTheGroup) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
    WritePage(bundle + "tex/Level1_0.raw");
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(g, false, false));
    EXPECT_EQ(TextureGroup_Get(g)->failed, 1);
    EXPECT_EQ(GR_Texture_Exists(pages[1])->loadError, -1);
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

TEST_F(TextureGroupTest, AListNamingADeadTextureEndsAsAFailedLoad) {
    const std::vector<int32_t> pages = Pages(1);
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
    EXPECT_TRUE(g_TextureLoadManager.LoadGroup(base, true, false));
    EXPECT_FALSE(g_TextureLoadManager.UnloadGroup(base));
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(99, false, false));
    EXPECT_FALSE(g_TextureLoadManager.UnloadGroup(-1));
}

TEST_F(TextureGroupTest, APageWithoutAGroupReadsItsNumberedFile) {
    const std::vector<int32_t> pages = Pages(1);
    WritePage(bundle + "texture_40.qxtex", 16, 4);
    DeviceTexture* d = GR_Texture_GetDeviceTexture(pages[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GR_Texture_Exists(pages[0])->storedWidth, 16);
}

TEST_F(TextureGroupTest, GroupsAddedAtRunTimeAreDeletedAndTheirIdsReused) {
    LoadTwoGroups(Pages(1));
    const int32_t a = TextureGroup_Add();
    TextureGroup_Get(a)->kind = kTextureGroupAdded;
    const int32_t b = TextureGroup_Add();
    EXPECT_NE(a, b);
    EXPECT_FALSE(TextureGroup_Delete(b)) << "only groups added at run time";
    int32_t level = -1;
    TextureGroup_Find("Level1", &level);
    EXPECT_FALSE(TextureGroup_Delete(level));
    EXPECT_TRUE(TextureGroup_Delete(a));
    EXPECT_EQ(TextureGroup_Get(a), nullptr);
    EXPECT_FALSE(TextureGroup_Delete(a));
    EXPECT_EQ(TextureGroup_Add(), a) << "the freed id is taken next";
}

}  // namespace

// --- the load manager over frames with real job workers -------------------------------

namespace {

class AsyncTextureGroupTest : public TextureGroupTest {
protected:
    void SetUp() override {
        TextureGroupTest::SetUp();
        JobManager_Init();
        g_TextureLoadManager.Init();
        g_TextureLoadManager.m_asynchronous = 1;
    }
    void TearDown() override {
        g_TextureLoadManager.FreeAll();
        Async_FreeAll();
        g_ImageRequestSpriteExists = nullptr;
        g_ImageRequestBuildFrames = nullptr;
        TextureGroupTest::TearDown();
    }
    // Frames (with a short pause for the workers) until done says so.
    template <typename F>
    bool FramesUntil(F done, int limit = 4000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            g_TextureLoadManager.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return done();
    }
    void WriteDir(int pages) {
        ASSERT_EQ(mkdir((bundle + "tex").c_str(), 0777), 0);
        for (int i = 0; i < pages; ++i) WritePage(bundle + "tex/Level1_" + std::to_string(i) + ".raw", 4, 2);
    }
    // The image-loaded events queued so far: (status, sprite id).
    static std::vector<std::pair<double, double>> ImageEvents() {
        std::vector<std::pair<double, double>> out;
        MutexHold hold(Async_Mutex());
        Async_ForEachRequest(
            [](HTTP_REQ_CONTEXT* r, void* user) {
                int32_t map = -1;
                if (r->process != Async_ProcessQueued || r->process(r, r->userData, &map) != 60) return;
                CDS_Map* m = GetDsMap(map);
                RValue status = Str("status"), id = Str("id");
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
    EXPECT_FALSE(g_TextureLoadManager.LoadGroup(g, false, true)) << "one request is pending already";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 1);
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.GetGroupStatus(g) == 2; }));
}

TEST_F(AsyncTextureGroupTest, AMissingPageFailsTheGroupRequest) {
    const std::vector<int32_t> pages = Pages(2);
    const int32_t g = LoadTwoGroups(pages);
    WriteDir(1);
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
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }, 400));
    EXPECT_NE(GR_Texture_Exists(pages[0])->texture, nullptr) << "the live page still loads";
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
}

// Page files are outside input: bytes that are no image, or a PNG cut
// short, give the page a load error and build nothing, with or without the
// decode on a worker.
TEST_F(AsyncTextureGroupTest, BadPageBytesFailThePageAndBuildNothing) {
    const image_test::Bytes png = image_test::EncodeRGBA(8, 8);
    const std::vector<std::string> bad = {"not an image at all", std::string(png.begin(), png.begin() + 40)};
    for (bool fetch : {false, true}) {
        for (const std::string& bytes : bad) {
            const std::vector<int32_t> pages = Pages(1);
            const int32_t g = LoadTwoGroups(pages);
            mkdir((bundle + "tex").c_str(), 0777);
            std::ofstream(bundle + "tex/Level1_0.raw", std::ios::binary | std::ios::trunc) << bytes;
            EXPECT_TRUE(g_TextureLoadManager.LoadGroup(g, fetch, true));
            ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_groupRequests.count == 0; }));
            CTexture* t = GR_Texture_Exists(pages[0]);
            EXPECT_EQ(t->loadError, -1) << fetch << " " << bytes.size();
            EXPECT_EQ(TextureGroup_Get(g)->failed, 1);
            EXPECT_TRUE(t->texture == nullptr || t->texture->gpu == nullptr) << "nothing reaches the device";
            EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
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
    const int32_t id = g_TextureLoadManager.m_textureRequests.head->id;
    g_TextureLoadManager.Update();  // the read is queued
    g_TextureLoadManager.CancelTextureRequests(pages[0], true);
    std::vector<uint32_t> seen;
    ASSERT_TRUE(FramesUntil([&] {
        TextureLoadRequest* r = g_TextureLoadManager.FindTextureRequest(id);
        if (r != nullptr) seen.push_back(r->state.load());
        return r == nullptr;
    }));
    EXPECT_NE(std::find(seen.begin(), seen.end(), uint32_t(TLR_CANCELLED)), seen.end());
    EXPECT_EQ(GR_Texture_Exists(pages[0])->texture, nullptr) << "a cancelled load builds nothing";
    EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
}

TEST_F(AsyncTextureGroupTest, ImplicitLoadingOffLeavesDrawsUnloaded) {
    const std::vector<int32_t> pages = Pages(1);
    LoadTwoGroups(pages);
    WriteDir(1);
    g_TextureLoadManager.m_implicitLoading = 0;
    EXPECT_FALSE(GR_Texture_EnsureLoaded(pages[0], false, false, false, true));
    EXPECT_TRUE(GR_Texture_EnsureLoaded(pages[0], true, false, false, true)) << "report queued";
    EXPECT_EQ(g_TextureLoadManager.m_groupRequests.count, 0);
    // Forced loads still go.
    EXPECT_TRUE(GR_Texture_EnsureLoaded(pages[0], false, true, true, false));
}

TEST_F(AsyncTextureGroupTest, ImageRequestsReportEveryOutcome) {
    const image_test::Bytes png = image_test::EncodeRGBA(3, 2);
    std::ofstream(bundle + "a.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    static int32_t s_built = 0;
    static int32_t s_width = 0;
    s_built = s_width = 0;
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
        AsyncImageRequest* r = g_TextureLoadManager.FindAsyncRequest(doomed);
        return r == nullptr || r->state.load() >= AIR_DECODE;
    }));
    g_TextureLoadManager.CancelSpriteRequests(8);
    ASSERT_TRUE(FramesUntil([&] { return g_TextureLoadManager.m_imageRequests.count == 0; }));
    std::vector<std::pair<double, double>> events = ImageEvents();
    std::sort(events.begin(), events.end());
    const std::vector<std::pair<double, double>> expected = {{-3, 7}, {-3, 9}, {-2, 8}, {0, 7}};
    EXPECT_EQ(events, expected);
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
            for (const char* n : c.names) args.push_back(Str(n));
            result = Call(c.f, std::move(args));
        });
        EXPECT_EQ(result, c.result) << c.names[0];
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
    const uint32_t savedFlags = g_GraphicsDebugFlags;
    m.m_debugMode = 0;
    m.m_fallbackSprite = -1;
    Call(F_TexturegroupSetMode, {Bool(true)});
    EXPECT_EQ(m.m_implicitLoading, 0);
    EXPECT_EQ(m.m_debugMode, 0);
    EXPECT_EQ(m.m_fallbackSprite, -1);
    g_GraphicsDebugFlags = 0;
    std::string out = DebugOutput([] { Call(F_TexturegroupSetMode, {Bool(false), Bool(true), Num(4321)}); });
    EXPECT_EQ(m.m_implicitLoading, 1);
    EXPECT_EQ(m.m_debugMode, 1);
    EXPECT_EQ(g_GraphicsDebugFlags, 0x40000080u);
    EXPECT_EQ(m.m_fallbackSprite, -1);
    EXPECT_NE(out.find("texturegroup_mode: Specified sprite 4321 does not exist, switching back to default\n"),
              std::string::npos)
        << out;
    Call(F_TexturegroupSetMode, {Bool(false), Bool(false)});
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
        return g_TextureLoadManager.m_groupRequests.count == 0 && g_TextureLoadManager.m_textureRequests.count == 0;
    }));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(g), 0);
    for (int32_t id : pages) EXPECT_EQ(GR_Texture_Exists(id)->texture, nullptr);
    EXPECT_EQ(g_TextureLoadManager.JobsInFlight(), 0);
}

}  // namespace
