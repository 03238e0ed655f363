// The script chunk reader and the lookups of the script table.
#include <functional>
#include <vector>

#include "runner/Platform/cArray.h"
#include "runner/Script/ScriptServices.h"
#include "tests/runner/Script/ScriptTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

// Exercises the table on its own: no descriptor is bound and Script_Prepare is not called, so code
// words are stored and read back but never resolved to a compiled row.
class ScriptTableTest : public testing::Test {
protected:
    void SetUp() override { Script_Init(); }
    void TearDown() override { Script_Free(); }
};

TEST_F(ScriptTableTest, EntriesKeepTheirIndexAndAnEmptyEntryIsMissing) {
    // The image has to outlive the lookups in this test, because the table's names point into its
    // buffer. Appending to it after the load could move the buffer and leave those pointers
    // dangling.
    ImageBuilder image;
    BuildFixtureScripts(image);
    ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));

    EXPECT_EQ(Script_Number(), kFixtureScriptCount);
    ASSERT_NE(Script_Data(4), nullptr);
    // Names stay in the image; the constructor mark stays on the code word.
    EXPECT_GE(Script_Data(4)->name, reinterpret_cast<const char*>(image.Data()));
    EXPECT_LT(Script_Data(4)->name, reinterpret_cast<const char*>(image.Data() + image.Size()));
    EXPECT_EQ(Script_Data(4)->codeIndex, kRowGreet | 0x80000000u);

    EXPECT_EQ(Script_Data(2), nullptr);
    // The empty entry still has a display name in the names array. Neither search may match that
    // text, or a script that does not exist would get an index.
    EXPECT_STREQ(Script_Main_names[2], "Missing Func");
    EXPECT_EQ(Script_Find("Missing Func"), -1);
    EXPECT_EQ(Script_FindByName("Missing Func"), -1);
    // Script_Find compares the full stored name and gives the plain entry number 3, whereas
    // Script_FindByName answers with 100000 added.
    EXPECT_EQ(Script_Find("vnl_Script_fixture_inner"), 3);
    EXPECT_EQ(Script_Find("fixture_inner"), -1);

    // Both 3 and 100003 address entry 3, and the upper bound applies to either form: 6 and 100006
    // are one past the end.
    const struct {
        int32_t index;
        bool exists;
        const char* name;
    } cases[] = {
        {3, true, "fixture_inner"},   {100003, true, "fixture_inner"}, {2, false, "<undefined>"},
        {100002, false, "<undefined>"}, {-1, false, "<undefined>"},    {kFixtureScriptCount, false, "<undefined>"},
        {100000 + kFixtureScriptCount, false, "<undefined>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Script_Exists(c.index), c.exists) << c.index;
        EXPECT_STREQ(Script_GetName(c.index), c.name) << c.index;
    }

    cArray<int32_t> ids;
    Script_ListIds(&ids);
    // The empty entry 2 is counted too: the list holds six ids, so the position in it equals the
    // entry number.
    ASSERT_EQ(ids.Length(), kFixtureScriptCount);
    EXPECT_EQ(ids[0], 100000);
    EXPECT_EQ(ids[5], 100005);
}

TEST_F(ScriptTableTest, FindByNameTakesEitherFormAndTheLastEntryWins) {
    ImageBuilder image;
    BuildScriptChunk(image, {{"audio_init", 0}, {"vnl_Script_audio_init", 1}, {"vnl_Script_only_long", 2}, {"plain", 3}});
    ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    // Entries 0 and 1 both answer to this short name, and the later one gives 100001.
    EXPECT_EQ(Script_FindByName("audio_init"), 100001);
    EXPECT_EQ(Script_FindByName("only_long"), 100002);
    EXPECT_EQ(Script_FindByName("vnl_Script_only_long"), 100002);
    EXPECT_EQ(Script_FindByName("plain"), 100003);
    EXPECT_EQ(Script_FindByName("absent"), -1);
    // The prefix is dropped for display, so entries 0 and 1 read the same. A displayed name
    // therefore does not identify one script.
    EXPECT_STREQ(Script_GetName(0), "audio_init");
    EXPECT_STREQ(Script_GetName(1), "audio_init");
}

TEST_F(ScriptTableTest, TheModulesBelowReachTheTableOnlyThroughTheInstalledServices) {
    ImageBuilder image;
    BuildFixtureScripts(image);
    ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    // The services are global to the process. Restoring them in a destructor covers every way out
    // of the test, so later tests do not run with the table cut off.
    struct Reinstall {
        ~Reinstall() { Script_InstallCoreHooks(); }
    } reinstall;

    Script_SetServices(nullptr);
    EXPECT_EQ(ScriptHook_Number(), 0);
    EXPECT_FALSE(ScriptHook_Exists(100003));
    EXPECT_STREQ(ScriptHook_Name(100003), "<undefined>");
    EXPECT_EQ(ScriptHook_Find("vnl_Script_fixture_inner"), -1);
    EXPECT_EQ(ScriptHook_FindByName("fixture_inner"), -1);
    EXPECT_FALSE(ScriptHook_Call(100003, nullptr, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(CodeHook_New(0, 0), nullptr);
    EXPECT_EQ(CodeHook_Add(0, 0), -1);
    EXPECT_EQ(CodeHook_Index(nullptr), -1);

    // Installed, each reaches its own lookup: the exact name and the short
    // one find different things.
    Script_InstallCoreHooks();
    EXPECT_EQ(ScriptHook_Number(), kFixtureScriptCount);
    EXPECT_TRUE(ScriptHook_Exists(100003));
    EXPECT_FALSE(ScriptHook_Exists(100002));
    EXPECT_STREQ(ScriptHook_Name(100003), "fixture_inner");
    EXPECT_EQ(ScriptHook_Find("vnl_Script_fixture_inner"), 3);
    EXPECT_EQ(ScriptHook_Find("fixture_inner"), -1);
    EXPECT_EQ(ScriptHook_FindByName("fixture_inner"), 100003);
}

TEST_F(ScriptTableTest, DamagedChunksLoadNothing) {
    // Each case damages a well-formed two-script chunk.
    struct Case {
        const char* what;
        std::function<void(ImageBuilder&, uint32_t*)> damage;  // may shorten the body size
    };
    // The intact body is 12 bytes: the count at 0 and the record offsets at 4 and 8. Each record
    // is 8 bytes, name offset then code word. A count of 3 would need 16 bytes; 2^31 entries of 4
    // bytes wrap to 0 in 32-bit arithmetic, so a size check done that way would let them through;
    // and an offset of Size() - 4 leaves half a record.
    const std::vector<Case> cases = {
        {"body shorter than its count", [](ImageBuilder&, uint32_t* size) { *size = 3; }},
        {"count past the body", [](ImageBuilder& im, uint32_t*) { im.PutU32(im.BodyOffset(), 3); }},
        {"count of 2^31", [](ImageBuilder& im, uint32_t*) { im.PutU32(im.BodyOffset(), 0x80000000u); }},
        {"entry offset past the image", [](ImageBuilder& im, uint32_t*) { im.PutU32(im.BodyOffset() + 4, im.Size()); }},
        {"record straddling the end",
         [](ImageBuilder& im, uint32_t*) { im.PutU32(im.BodyOffset() + 4, im.Size() - 4); }},
        {"name offset past the image",
         [](ImageBuilder& im, uint32_t*) { im.PutU32(im.GetU32(im.BodyOffset() + 8), im.Size() + 100); }},
        {"name without terminator",
         [](ImageBuilder& im, uint32_t*) {
             im.Bytes().back() = 'x';  // the last text loses its zero byte
         }},
    };
    for (const Case& c : cases) {
        ImageBuilder image;
        BuildScriptChunk(image, {{"vnl_Script_first", 0}, {"vnl_Script_second", 1}});
        // Kept apart from the image so that a case can shorten the body without touching the
        // bytes.
        uint32_t size = image.BodySize();
        c.damage(image, &size);
        EXPECT_FALSE(Script_Load(image.Body(), size, image.Data(), image.Size())) << c.what;
        // Loading is all or nothing: where the damage is confined to the second entry, the intact
        // first one must not stay behind either.
        EXPECT_EQ(Script_Number(), 0) << c.what;
        EXPECT_EQ(Script_Find("vnl_Script_first"), -1) << c.what;
    }
    EXPECT_FALSE(Script_Load(nullptr, 0, nullptr, 0));
}

TEST_F(ScriptTableTest, ReadsWhatTheDataFileWriterWrites) {
    datafile::DataFileWriter writer;
    const size_t chunk = writer.AddScripts({datafile::ScriptRecord{"vnl_Script_written", 4, false}, std::nullopt,
                                            datafile::ScriptRecord{"vnl_Script_maker", 2, true}});
    writer.AddStrings();
    datafile::FileLayout layout;
    std::vector<uint8_t> file = writer.Finish(&layout);
    // The writer's chunk number is turned into a place in the file here, which is possible once
    // Finish has filled in the layout.
    const datafile::ChunkLayout& scpt = layout.chunks[chunk];

    // The body and the whole file are passed separately because the offsets inside the chunk count
    // from the start of the file, and records and names may lie outside the body.
    ASSERT_TRUE(Script_Load(file.data() + scpt.bodyOffset, scpt.bodySize, file.data(), file.size()));
    ASSERT_EQ(Script_Number(), 3);
    EXPECT_STREQ(Script_GetName(0), "written");
    EXPECT_EQ(Script_Data(0)->codeIndex, 4u);
    EXPECT_FALSE(Script_Exists(1));
    // The flag given as true for this record comes back as the top bit of the code word, beside
    // code index 2.
    EXPECT_EQ(Script_Data(2)->codeIndex, 2u | 0x80000000u);
}

}  // namespace
