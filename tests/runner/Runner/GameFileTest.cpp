// The game data file: the container walk of both passes, the chunks the
// passes keep for later readers, the bounds checks, finding and reading the
// file with "options.ini" and the debug-information file beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "runner/CommandLine.h"
#include "runner/Extension/Extension.h"
#include "runner/Graphics/Image.h"
#include "runner/IO/PngWriter.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Path/Path.h"
#include "runner/UILayer/UILayer.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Function/Function.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/Room/Background.h"
#include "runner/Run/Language.h"
#include "runner/Run/TimeLine.h"
#include "runner/Script/Link.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Win32/Win32_Support.h"
#include "tests/runner/Runner/WadTestSupport.h"

using namespace datafile;
using namespace wad_test;

namespace {

// Builds small data files in memory, runs them through the first and then the second pass, and
// checks the globals, tables and log text left behind. Damaged files come from patching finished
// bytes at offsets taken from the FileLayout of the same Finish call. The loader's state is
// global, so tests reset what they are about to check, and loops do so for each round. The later
// tests start from RunnerLoadGame instead, with files in a temporary directory or an image
// supplied by a descriptor.
int g_registrations = 0;
// Counts calls instead of registering anything: a good load makes one call, and a first pass
// stopped by the form size makes none.
void CountRegistration() { ++g_registrations; }

class GameFileTest : public WadTest {
protected:
    void SetUp() override {
        WadTest::SetUp();
        // The counter is a global and would otherwise carry over from the test before.
        g_registrations = 0;
        Wad_SetBuiltinRegistrar(CountRegistration);
    }
};

// --- the container -------------------------------------------------------------------

TEST_F(GameFileTest, FormSizeOffByOneStopsTheFirstPassAndSkipsTheSecondWalk) {
    // The form size leaves out the 8 bytes of tag and size, so a 100-byte file should say 92; the
    // rounds try 93 and 91.
    for (int delta : {+1, -1}) {
        SCOPED_TRACE(delta);
        DataFileWriter w;
        w.AddGeneral(Header(4242));
        w.AddStrings();
        // Finish runs once to learn the length and again after SetFormSize, which changes the
        // stored value but not the length.
        const size_t size = w.Finish().size();
        w.SetFormSize(uint32_t(size - 8 + delta));
        // The header holds 4242, so a 0 that survives the second pass shows that the general
        // header was not read.
        g_General.gameId = 0;
        g_Aborting = 0;

        ConsoleCapture capture;
        EXPECT_FALSE(FirstPass(w.Finish()));
        char expected[128];
        std::snprintf(expected, sizeof expected, "Error attempting to load wad file with unexpected size %d szFORM %d\n",
                      int(size), int(size - 8 + delta));
        EXPECT_STREQ(g_LastErrorMessage, expected);
        EXPECT_EQ(g_registrations, 0);
        // The second pass skips the walk and still succeeds.
        EXPECT_TRUE(SecondPass());
        EXPECT_EQ(g_General.gameId, 0u);
    }
}

TEST_F(GameFileTest, ZeroSizeChunkIsSkippedWhateverItsTag) {
    DataFileWriter w;
    w.AddGeneral(Header());
    // The tag is unknown, but the empty body makes the walk step over it. The next test gives an
    // unknown tag four bytes, and there the load fails.
    w.AddRaw(MakeTag('Z', 'Z', 'Z', 'Z'), {});
    OptionsChunk options;
    options.windowColour = 0x00ABCDEF;
    w.AddOptions(options);
    w.AddStrings();
    ConsoleCapture capture;
    EXPECT_TRUE(BothPasses(w.Finish()));
    EXPECT_EQ(g_registrations, 1);
    // The file stores 0x00ABCDEF and the loader sets the top byte to 0xFF. Getting this value also
    // shows that the walk went on past the empty chunk.
    EXPECT_EQ(g_OptionWindowColour, 0xFFABCDEFu);
    EXPECT_EQ(capture.Errors().find("unknown Chunk"), std::string::npos);
}

TEST_F(GameFileTest, UnknownChunkBetweenKnownOnesFailsTheLoadAfterReadingBoth) {
    DataFileWriter w;
    w.AddGeneral(Header(77));
    w.AddRaw(MakeTag('Q', 'Q', 'Q', 'Q'), {1, 2, 3, 4});
    OptionsChunk options;
    options.windowColour = 0x123456;
    w.AddOptions(options);
    w.AddStrings();
    ConsoleCapture capture;
    // The first pass lets an unknown tag through; reporting it is left to the second.
    ASSERT_TRUE(FirstPass(w.Finish()));
    EXPECT_FALSE(SecondPass());
    // The chunks on both sides of the unknown one were read, so the walk records the error,
    // carries on, and returns false at the end.
    EXPECT_EQ(g_General.gameId, 77u);
    EXPECT_EQ(g_OptionWindowColour, 0xFF123456u);
    // The message prints the tag's four characters and then its value as a signed number, hence
    // the cast to int32_t.
    const std::string expected = "unknown Chunk QQQQ:" + std::to_string(int32_t(MakeTag('Q', 'Q', 'Q', 'Q'))) + "\n";
    EXPECT_NE(capture.Errors().find(expected), std::string::npos) << capture.Errors();
}

TEST_F(GameFileTest, NineSliceChunkIsLoggedAndNotAnError) {
    DataFileWriter w;
    w.AddGeneral(Header());
    // The four zero bytes matter: an empty body would be skipped before the tag is looked at, and
    // nothing would be logged.
    w.AddRaw(TAG_NINE, {0, 0, 0, 0});
    w.AddStrings();
    ConsoleCapture capture;
    EXPECT_TRUE(BothPasses(w.Finish()));
    EXPECT_NE(capture.Errors().find("Nine-slice resource type not handled yet\n"), std::string::npos);
}

TEST_F(GameFileTest, OlderGeneralHeaderTagsAreReadByBothPasses) {
    for (uint32_t tag : {TAG_GEN7, TAG_GENL}) {
        SCOPED_TRACE(tag);
        DataFileWriter w;
        w.AddGeneral(Header(901));
        w.AddStrings();
        FileLayout layout;
        std::vector<uint8_t> bytes = w.Finish(&layout);
        // Swaps only the tag in place; the body stays as written. The general header is chunk 0
        // because it was added first.
        SetU32(bytes, layout.chunks[0].offset, tag);
        g_General.gameId = 0;
        g_registrations = 0;
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        EXPECT_EQ(g_registrations, 1);
        EXPECT_EQ(g_General.gameId, 901u);
        EXPECT_EQ(capture.Errors(), "");
    }
}

TEST_F(GameFileTest, EveryChunkHasItsReaderAndNoneIsKeptPending) {
    DataFileWriter w;
    w.AddGeneral(Header());
    // The single zero word is an extension count of 0, so the reader runs but leaves g_Extensions
    // empty.
    w.AddRaw(TAG_EXTN, {0, 0, 0, 0});
    w.AddStrings();
    ConsoleCapture capture;
    g_DebugConsoleObject.enabled = false;
    EXPECT_TRUE(BothPasses(w.Finish()));
    // EXTN is read by the first pass.
    EXPECT_EQ(capture.Debug().find("the reader of this chunk is not built yet"), std::string::npos);
    EXPECT_NE(capture.Debug().find("Extension_Load()"), std::string::npos);
    EXPECT_TRUE(g_Extensions.empty());
}

TEST_F(GameFileTest, ShadersAreReadByTheSecondPassAndAHostileTableFailsTheLoad) {
    ShaderAssetRecord failed;
    failed.name = "sh_text";
    failed.pixel = std::vector<uint8_t>{'e', 0};
    DataFileWriter w;
    w.AddGeneral(Header());
    // Slot 0 is empty on purpose, so the shader sits at index 1. Its offset is the third word of
    // the chunk body, at +8, after the count and slot 0's offset, and that is the word patched
    // below.
    w.AddShaders({std::nullopt, failed});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    {
        // This capture ends with the block, before the next one is opened, so the errors searched
        // below are those of the damaged load alone.
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        EXPECT_STREQ(Shader_GetName(1), "sh_text");
    }
    // A record offset past the file's end.
    SetU32(bytes, layout.Find(TAG_SHDR)->bodyOffset + 8, uint32_t(bytes.size()));
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("SHDR: shader 1: record lies outside the file"), std::string::npos)
        << capture.Errors();
    // The table is global, so it is emptied here rather than left for the next test.
    Shader_FreeTable();
}

TEST_F(GameFileTest, PathsAreReadByTheSecondPassAndAHostileTableFailsTheLoad) {
    PathRecord line;
    line.name = "pth_line";
    line.closed = 0;
    // From (0, 0) to (30, 40) is the square root of 900 + 1600, which is 50. The path is open, so
    // no return leg is added.
    line.points = {{0, 0, 100}, {30, 40, 100}};
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddPaths({std::nullopt, line});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    Path_Add();  // an earlier run's path goes with the second pass
    {
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        // Two slots, the empty one and pth_line: the path added before the load is gone, or there
        // would be three.
        EXPECT_EQ(Path_Number(), 2);
        EXPECT_EQ(Path_Find("pth_line"), 1);
        EXPECT_FLOAT_EQ(Path_Data(1)->GetLength(), 50);
    }
    // The body starts with the count and slot 0's offset, so +8 is slot 1's offset. The file's
    // size is the first offset past its end.
    SetU32(bytes, layout.Find(TAG_PATH)->bodyOffset + 8, uint32_t(bytes.size()));
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("PATH: slot 1: the record lies outside the file"), std::string::npos)
        << capture.Errors();
    // The failed load must not leave the two paths of the good load behind either.
    EXPECT_EQ(Path_Number(), 0);
}

TEST_F(GameFileTest, EffectDescriptionsAreReadByTheSecondPassAndAHostileTableFailsTheLoad) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddEffects({{"fx_glow", R"({"name": "fx_glow", "type": "filter"})", {}, {}, {}}});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    {
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        ASSERT_NE(g_EffectsManager.PeekInfo("fx_glow"), nullptr);
        // The kind comes from the "type" text inside the JSON description, not from a field of the
        // record.
        EXPECT_EQ(g_EffectsManager.PeekInfo("fx_glow")->kind, EFFECT_KIND_FILTER);
    }
    // Drops the description from the good load; otherwise the null check at the end could find
    // that one and say nothing about the damaged load.
    g_EffectsManager.FreeDescriptions();
    // The entry count is the second word of the body. Raised from 1 to 1000, it claims far more
    // entries than the chunk can hold.
    SetU32(bytes, layout.Find(TAG_FEDS)->bodyOffset + 4, 1000);
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("FEDS: 1000 entries do not fit"), std::string::npos) << capture.Errors();
    EXPECT_EQ(g_EffectsManager.PeekInfo("fx_glow"), nullptr);
}

TEST_F(GameFileTest, UiLayersAreBuiltByTheSecondPassAndAHostileTreeFailsTheLoad) {
    UiLayerRecord hud;
    hud.name = "Hud";
    UiNode panel;
    panel.panel = std::make_shared<UiPanelNode>();
    hud.children = {panel};
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddUiLayers({hud});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    {
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes)) << capture.Errors();
        ASSERT_EQ(uiLayers.size(), 1u);
        EXPECT_EQ(uiLayers[0]->name, "Hud");
        // Clears the good load's layer, so that an empty list at the end speaks for the failed
        // load.
        UILayer_DestroyAll();
    }
    // The layer's child offset points back at the layer node: a cycle.
    const uint32_t layer = layout.Find(TAG_UILR)->records[0];
    // Followed blindly, this child offset would lead back to the same node for ever, so the reader
    // has to notice a node it has already visited.
    SetU32(bytes, layer + 12, layer);
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("UILR: the node at " + std::to_string(layer) + " is reached twice"),
              std::string::npos)
        << capture.Errors();
    EXPECT_TRUE(uiLayers.empty()) << "no half-built layer";
}

TEST_F(GameFileTest, TimelinesAreReadByTheSecondPassAndAHostileTableFailsTheLoad) {
    TimelineRecord intro;
    intro.name = "tl_intro";
    // The moments are deliberately not in time order: moment 0 must still be the one at 30, so the
    // loader keeps the file's order and does not sort.
    intro.moments = {{30, -1}, {10, -1}};
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddTimelines({std::nullopt, intro});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    TimeLine_Add();  // an earlier run's timeline goes with the second pass
    {
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        EXPECT_EQ(TimeLine_Number(), 2);
        EXPECT_EQ(TimeLine_Find("tl_intro"), 1);
        EXPECT_EQ(TimeLine_Data(1)->GetMomentTime(0), 30);
    }
    // The layout's records keep a place for the empty slot 0, so timeline 1 is records[1]. The
    // word at +4 is its moment count, here set to 2147483647.
    SetU32(bytes, layout.Find(TAG_TMLN)->records[1] + 4, 0x7FFFFFFFu);
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("TMLN: timeline 1: the moments lie outside the file"), std::string::npos)
        << capture.Errors();
    EXPECT_EQ(TimeLine_Number(), 0) << "the second pass emptied the table before the chunk";
    TimeLine_Free();
}

TEST_F(GameFileTest, LanguagesAreReadByTheSecondPassAndAHostileTableFailsTheLoad) {
    LanguageChunk table;
    table.entries = {"title"};
    // The texts run parallel to the entries, so text 0 belongs to "title". With one entry and one
    // language, the text's offset is the seventh word of the body, at +24, which is the word
    // patched below.
    table.languages = {{"English", "en", {"Mycelium"}}};
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddLanguages(table);
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    {
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        ASSERT_EQ(g_LanguageTable.languageCount, 1);
        // Loading a table selects its first language; after a failed load the current one is -1,
        // for none.
        EXPECT_EQ(g_LanguageTable.current, 0);
        EXPECT_STREQ(g_LanguageTable.languages[0].texts[0], "Mycelium");
    }
    // The one text offset past the file's end.
    SetU32(bytes, layout.Find(TAG_LANG)->bodyOffset + 4 * 6, uint32_t(bytes.size()));
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("LANG: language 0: text 0 lies outside the file"), std::string::npos)
        << capture.Errors();
    EXPECT_EQ(g_LanguageTable.languageCount, 0);
    EXPECT_EQ(g_LanguageTable.current, -1);
}

TEST_F(GameFileTest, TilesetsAreReadByTheSecondPassAndAHostileTableFailsTheLoad) {
    TilesetRecord r;
    r.name = "ts_ground";
    r.version = 1;
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddTilesets({std::nullopt, r});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    {
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes));
        EXPECT_EQ(Background_Find("ts_ground"), 1);
        // The count includes the empty slot 0, so it is 2 although the file holds a single
        // tileset.
        EXPECT_EQ(Background_GetLoadedCount(), 2);
    }
    SetU32(bytes, layout.Find(TAG_BGND)->records[1], uint32_t(bytes.size()));  // the name past the end
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(bytes));
    EXPECT_NE(capture.Errors().find("BGND: slot 1: the name lies outside the file"), std::string::npos)
        << capture.Errors();
    EXPECT_EQ(Background_Number(), 0);
    Background_Clear();
}

TEST_F(GameFileTest, InlineListsAreKeptForLaterReaders) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddGameEnd({3, 7});
    w.AddFeatures({std::string("feature_a"), std::nullopt});
    VariableChunk variables;
    variables.variables = {{std::string("wad_variable")}};
    w.AddVariables(variables);
    w.AddStrings();
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(w.Finish()));
    // The first pass hands the variable names over and keeps the chunk.
    EXPECT_EQ(Wad_VariableChunkWords(), 8u);
    // Names from the file get slots from the user base upwards, so a lower slot would be a wrong
    // binding.
    EXPECT_GE(Variable_FindUserSlot("wad_variable"), kVariableSlotUserBase);
    ASSERT_EQ(Wad_GameEndCodeCount(), 2);
    EXPECT_EQ(Wad_GameEndCodes()[0], 3u);
    EXPECT_EQ(Wad_GameEndCodes()[1], 7u);
    ASSERT_EQ(Wad_FeatureCount(), 2);
    EXPECT_STREQ(Wad_Features()[0], "feature_a");
    // An absent feature keeps its place in the list as a null pointer, so a reader has to test
    // each entry before using it.
    EXPECT_EQ(Wad_Features()[1], nullptr);
    // Both the string table and the features point into the image.
    EXPECT_TRUE(Wad_ContainsPointer(Wad_Features()[0]));
    EXPECT_GT(Wad_StringCount(), 0u);
}

TEST_F(GameFileTest, ContainsPointerIncludesBothEndsOfTheImage) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddStrings();
    ConsoleCapture capture;
    ASSERT_TRUE(FirstPass(w.Finish()));
    const uint8_t* begin = image.data();
    // One past the last byte. It still counts as inside, so a true answer does not promise that
    // there is a byte to read at the pointer.
    const uint8_t* end = begin + image.size();
    EXPECT_TRUE(Wad_ContainsPointer(begin));
    EXPECT_TRUE(Wad_ContainsPointer(begin + 10));
    EXPECT_TRUE(Wad_ContainsPointer(end));
    int elsewhere = 0;
    EXPECT_FALSE(Wad_ContainsPointer(&elsewhere));
    EXPECT_FALSE(Wad_ContainsPointer(nullptr));
}

// --- old bytecode --------------------------------------------------------------------

// A CODE chunk with one entry whose bytecode is the given words, in the
// entry layout of the version.
size_t AddCode(DataFileWriter& w, bool newer, const std::vector<uint32_t>& words) {
    ChunkBody b;
    b.U32(1);
    // Reserves the word for the entry's offset, then points it at the current end of the body.
    // Nothing may be written between setting the reference and the entry itself.
    const size_t slot = b.ReserveRef();
    b.SetRef(slot, b.Size());
    // Marks the entry so that it appears in the layout's records, where the tests look up its
    // position.
    b.MarkRecord(b.Size());
    b.U32(0);                         // name
    // The length is in bytes, so five words give 20.
    b.U32(uint32_t(words.size() * 4));  // length
    if (newer) {
        b.U32(0);  // locals and arguments
        // The offset counts from its own field: that lies at entry + 12, and 8 more steps over it
        // and the word after it, so the bytecode starts at entry + 20.
        b.I32(8);  // bytecode at entry + 12 + 8
        b.U32(0);  // no parent
    }
    for (uint32_t word : words) b.U32(word);
    // The result is the chunk's index, which the caller uses in layout.chunks.
    return w.AddChunk(TAG_CODE, std::move(b));
}

TEST_F(GameFileTest, OldBytecodeIsRenumberedAndCurrentBytecodeIsLeftAlone) {
    // compare (old 18) with bits to keep; an old opcode 1 with an 8-byte
    // operand that must not be converted; old 24.
    const std::vector<uint32_t> words = {0x12053344u, 0x41000000u, 0x12345678u, 0x9ABCDEF0u, 0x18000001u};
    // The two versions on either side of the change: 14 must be converted and 15 left as it is.
    for (uint8_t version : {uint8_t(14), uint8_t(15)}) {
        SCOPED_TRACE(int(version));
        DataFileWriter w(version);
        w.AddGeneral(Header());
        const size_t code = AddCode(w, version >= 15, words);
        w.AddStrings();
        FileLayout layout;
        std::vector<uint8_t> bytes = w.Finish(&layout);
        // The older entry has only name and length before its bytecode, 8 bytes; the newer one has
        // three more words, which makes 20.
        const uint32_t bytecode = layout.chunks[code].records[0] + (version >= 15 ? 20 : 8);
        ConsoleCapture capture;
        ASSERT_TRUE(BothPasses(bytes));
        std::vector<uint32_t> after;
        // Reads the fixture's image, which the passes worked on, because the conversion happens in
        // place there.
        for (size_t i = 0; i < words.size(); ++i) after.push_back(GetU32(image, bytecode + 4 * i));
        if (version >= 15) {
            EXPECT_EQ(after, words);
        } else {
            // Opcode 0x12 becomes 0x15 with 02 written to the third byte, while 05 and 44 stay.
            // 0x41 becomes 0x45, keeping the 0x40 bit, and 0x18 becomes 0x17. The operand
            // 0x12345678 also begins with 0x12, so a conversion that did not step over operands
            // would change it.
            const std::vector<uint32_t> expected = {0x15050244u, 0x45000000u, 0x12345678u, 0x9ABCDEF0u, 0x17000001u};
            EXPECT_EQ(after, expected);
        }
    }
}

// --- bounds checks -----------------------------------------------------------------------

struct BrokenFile {
    const char* name;
    // Builds the valid file in w; then breaks the finished bytes.
    std::function<void(DataFileWriter& w)> build;
    // May be null where the builder already writes the bad value itself; the loop tests for that
    // before calling.
    std::function<void(std::vector<uint8_t>& bytes, const FileLayout& layout)> breakIt;
    bool firstPassFails;  // else only the second pass fails
    // A part of the text to find in the second pass's log for every row, and also in
    // g_LastErrorMessage where the first pass fails.
    const char* message;
    // Last and with a default, so that rows can leave it out; just the old-bytecode row sets 14.
    uint8_t version = 15;
};

// The result of Find is dereferenced untested, so the tag must be one that the row's builder
// added.
const ChunkLayout& ChunkOf(const FileLayout& layout, uint32_t tag) { return *layout.Find(tag); }

TEST_F(GameFileTest, OutOfRangeReferencesFailTheLoadWithAMessageNamingTheChunk) {
    // The messages show offsets in decimal: 0xFFFFFF00 is 4294967040 and 0xFFFFFFF0 is 4294967280.
    // Such offsets lie so near the 32-bit limit that adding a size can wrap: 0xFFFFFFF0 + 16 is 0,
    // which a plain 32-bit sum would take for a place inside the file.
    const BrokenFile cases[] = {
        {"chunk size past the end",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); w.AddRaw(TAG_GLOB, Words({0})); },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_GLOB).offset + 4, 1000); },
         true, "chunk GLOB at offset"},
        {"chunk header cut off",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); },
         [](std::vector<uint8_t>& b, const FileLayout&) {
             // Appends four bytes, half of an 8-byte chunk header, so the walk finds a tag with no
             // size after it.
             b.insert(b.end(), {'A', 'B', 'C', 'D'});
             // The form size must grow with the file, or the size check would stop the first pass
             // before it reached the cut-off header.
             SetU32(b, 4, uint32_t(b.size() - 8));
         },
         true, "cut off by the end of the file"},
        {"general header too short",
         [](DataFileWriter& w) { w.AddRaw(TAG_GEN8, std::vector<uint8_t>(10, 0)); },
         nullptr, true, "general header: the chunk is 10 bytes"},
        {"general header text outside the file",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_GEN8).bodyOffset + 40, 0xFFFFFF00u); },
         true, "general header: game name text at offset 4294967040"},
        {"string outside the file",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_STRG).bodyOffset + 4, uint32_t(b.size() - 2)); },
         true, "STRG: string 0 at offset"},
        {"room order longer than the header",
         [](DataFileWriter& w) { GeneralChunk g = Header(); g.roomOrder = {0, 1}; w.AddGeneral(g); w.AddStrings(); },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_GEN8).bodyOffset + 128, 1000); },
         false, "room order's 1000 rooms do not fit"},
        {"texture-page entry outside the file",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); w.AddRaw(TAG_TPAG, Words({1, 0xFFFFFF00u})); },
         nullptr, false, "TPAG: texture-page entry 0 at offset 4294967040 lies outside the file"},
        {"texture-page entry at offset 0",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); w.AddRaw(TAG_TPAG, Words({1, 0})); },
         nullptr, false, "TPAG: texture-page entry 0 has offset 0"},
        {"texture data outside the file",
         [](DataFileWriter& w) {
             w.AddGeneral(Header());
             // The page chunk has to come before the textures; a texture record ahead of it is an
             // error of its own and would hide the one meant here.
             w.AddTexturePages({});
             TextureRecord t;
             t.data = {1, 2, 3};
             w.AddTextures({t});
             w.AddStrings();
         },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_TXTR).records[0] + 8, 0x10000000u); },
         false, "TXTR: texture record 0: image data"},
        {"code indices past the chunk",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); w.AddRaw(TAG_GLOB, Words({5, 1})); },
         nullptr, false, "GLOB: 5 code indices do not fit in the chunk"},
        {"feature text outside the file",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); w.AddRaw(TAG_FEAT, Words({1, 0xFFFFFFF0u})); },
         nullptr, false, "FEAT: feature 0: text at offset 4294967280"},
        {"too many option constants",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddOptions({}); w.AddStrings(); },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_OPTN).bodyOffset + 60, 1000); },
         false, "OPTN: 1000 constants do not fit"},
        {"option constant text outside the file",
         [](DataFileWriter& w) {
             w.AddGeneral(Header());
             OptionsChunk o;
             // One constant is enough: the count is at body + 60, and the first name's offset
             // follows at +64, the word that is patched.
             o.constants = {{std::string("@@SleepMargin"), std::string("4")}};
             w.AddOptions(o);
             w.AddStrings();
         },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_OPTN).bodyOffset + 64, uint32_t(b.size())); },
         false, "OPTN: constant 0: name text"},
        {"code entry outside the file",
         [](DataFileWriter& w) { w.AddGeneral(Header()); w.AddStrings(); w.AddRaw(TAG_CODE, Words({1, 0xFFFFFF00u})); },
         nullptr, false, "CODE: code entry 0 at offset 4294967040"},
        {"old bytecode past the file",
         [](DataFileWriter& w) {
             w.AddGeneral(Header());
             // Version 14 is needed because just the old bytecode is walked for conversion. The
             // patched word at entry + 4 is its length in bytes.
             AddCode(w, false, {0});
             w.AddStrings();
         },
         [](std::vector<uint8_t>& b, const FileLayout& l) { SetU32(b, ChunkOf(l, TAG_CODE).records[0] + 4, 0x7FFFFFF0u); },
         false, "CODE: code entry 0: its bytecode lies outside the file", 14},
    };
    for (const BrokenFile& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w(c.version);
        c.build(w);
        FileLayout layout;
        std::vector<uint8_t> bytes = w.Finish(&layout);
        if (c.breakIt) c.breakIt(bytes, layout);
        // Rows share one fixture, so the abort flag is cleared before each of them.
        g_Aborting = 0;
        {
            ConsoleCapture capture;
            const bool first = FirstPass(bytes);
            if (c.firstPassFails) {
                EXPECT_FALSE(first);
                EXPECT_NE(std::string(g_LastErrorMessage).find(c.message), std::string::npos) << g_LastErrorMessage;
            } else {
                // These rows must pass the first pass unharmed, which pins down which pass is
                // responsible for the check.
                EXPECT_TRUE(first) << g_LastErrorMessage;
            }
        }
        // Each pass checks what it reads, so the second pass fails on its own.
        ConsoleCapture capture;
        EXPECT_FALSE(SecondPass());
        EXPECT_NE(capture.Errors().find(c.message), std::string::npos) << capture.Errors();
    }
}

// --- PrepareGame and asset references -------------------------------------------

TEST_F(GameFileTest, PrepareGameLogsItsStepsInOrder) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddStrings();
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(w.Finish()));
    EXPECT_TRUE(PrepareGame());
    const std::string log = capture.Release();
    size_t at = 0;
    for (const char* step : {"Audio_Init()\n", "Game_Prepare()\n", "Script_Prepare() \n", "TimeLine_Prepare() \n",
                             "Object_Prepare() \n", "Room_Prepare() \n", "Finished PrepareGame() \n"}) {
        const size_t found = log.find(step, at);
        // The search starts just behind the previous match, so a step logged too early is not
        // found. Other lines may stand between the steps.
        ASSERT_NE(found, std::string::npos) << step << " in\n" << log;
        at = found + 1;
    }
}

// The collector runs dispose methods in the product, not only where a test
// installs a call.
TEST_F(GameFileTest, LoadingInstallsTheDisposeCall) {
    // Cleared first, so that the pointer found after the load must have been installed by it.
    g_GCDisposeCall = nullptr;
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddStrings();
    ASSERT_TRUE(BothPasses(w.Finish()));
    EXPECT_EQ(g_GCDisposeCall, &ScriptCall_CallDispose);
    g_GCDisposeCall = nullptr;
}

// Does nothing when called; the tests need just a registered name and its row in the function
// table.
void NoopBuiltin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(GameFileTest, AssetReferencesFromNames) {
    DataFileWriter w;
    w.AddGeneral(Header());
    ObjectRecord object;
    object.name = std::string("obj_wad");
    w.AddObjects({object});
    RoomRecord room;
    room.name = std::string("rm_wad");
    room.creationOrder = std::vector<uint32_t>{};
    // The empty slots put the room at index 1 and, below, the path at index 2, so a wrong index
    // cannot pass as a plain 0.
    w.AddRooms({std::nullopt, room});
    PathRecord path;
    path.name = "pth_wad";
    path.points = {{0, 0, 100}, {10, 0, 100}};
    w.AddPaths({std::nullopt, std::nullopt, path});
    w.AddStrings();
    // Registered once a process: a repeated test must not add a second row
    // of the same name.
    int32_t builtinRow = -1;
    if (!Function_Find("wad_test_builtin", &builtinRow)) Function_Add("wad_test_builtin", NoopBuiltin, 0, 0);
    // Looks the name up again because the row is needed in both cases, whether the function was
    // just added or already there.
    ASSERT_TRUE(Function_Find("wad_test_builtin", &builtinRow));
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(w.Finish())) << capture.Errors();

    struct Case {
        const char* name;
        bool found;
        uint32_t type;
        int32_t index;
    } cases[] = {
        {"obj_wad", true, 0x01000000u, 0},
        {"rm_wad", true, 0x01000003u, 1},
        {"wad_test_builtin", true, 0x01000005u, builtinRow},
        {"pth_wad", true, 0x01000004u, 2},  // every asset table is searched, not only the code's
        {"no_such_asset", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RValue v;
        RValue_InitUnset(&v);
        EXPECT_EQ(Asset_RefFromName(c.name, &v), c.found);
        if (c.found) {
            EXPECT_EQ(v.kind, VALUE_REF);
            // The type fills the upper 32 bits and the index the lower: rm_wad is
            // 0x0100000300000001.
            EXPECT_EQ(uint64_t(v.v64), (uint64_t(c.type) << 32) | uint32_t(c.index));
        } else {
            // An unknown name does not leave the value unset; it becomes the number -1.
            EXPECT_EQ(v.kind, VALUE_NUMBER);
            EXPECT_EQ(v.val, -1.0);
        }
    }
}

// --- finding and reading the file ---------------------------------------------------

class LoadGameTest : public GameFileTest {
protected:
    void SetUp() override {
        GameFileTest::SetUp();
        // The process id and the test name keep runs at the same time, and tests in one run, out
        // of each other's directories.
        dir = std::filesystem::temp_directory_path() /
              ("vn_wad_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        GameFileTest::TearDown();
        // Forgets the path before its directory is removed, so no later test starts with a name
        // that leads nowhere.
        Win32_SetGameFilePath(nullptr);
        std::filesystem::remove_all(dir);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::filesystem::path dir;
};

TEST_F(LoadGameTest, MissingFileShowsTheMessageAndExitsWithCode1) {
    const std::string missing = (dir / "missing.win").string();
    // The statement runs in a child process, so neither the exit nor the path set inside it
    // touches this one. The message is matched as a regular expression.
    EXPECT_EXIT(
        {
            Win32_SetGameFilePath(missing.c_str());
            RunnerLoadGame();
        },
        ::testing::ExitedWithCode(1), "Unable to find game!!: " + missing);
}

TEST_F(LoadGameTest, NoNameInHeadlessModeExitsWithCode1) {
    // The empty pattern accepts whatever is printed, so the exit code alone decides. The headless
    // flag is set just in the child process.
    EXPECT_EXIT(
        {
            Win32_SetGameFilePath(nullptr);
            g_RunnerHeadless = true;
            RunnerLoadGame();
        },
        ::testing::ExitedWithCode(1), "");
}

std::vector<uint8_t> DebugInfoFile() {
    // DBGI: code 0 -> record 1, code 1 -> none (-1); offsets {0, the record}.
    DataFileWriter w;
    ChunkBody b;
    b.U32(2);
    // The value is an index into the offset list below: 1 picks its second entry, and -1 means no
    // record.
    b.I32(1);
    b.I32(-1);
    b.U32(2);
    b.U32(0);
    const size_t slot = b.ReserveRef();
    b.SetRef(slot, b.Size());
    // 13 bytes are the 12 characters and the closing zero, which the string comparison in the test
    // relies on.
    b.Bytes("debug record", 13);
    w.AddChunk(TAG_DBGI, std::move(b));
    return w.Finish();
}

TEST_F(LoadGameTest, ReadsTheImageTheIniAndTheDebugInformation) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddStrings();
    const std::vector<uint8_t> game = w.Finish();
    Write("game.win", game);
    // The debug file is found by name: same directory and stem as the game file, with the
    // extension .qxdebug.
    Write("game.qxdebug", DebugInfoFile());
    Write("options.ini", std::string("[DEFAULT]\nDebug=1\n[Windows]\nSleepMargin=7\n"));
    const std::string path = (dir / "game.win").string();
    Win32_SetGameFilePath(path.c_str());
    // Starts as false, so that true after the load can be credited to Debug=1 in options.ini.
    g_DebugMode = false;
    Options_ClearCommandLineSleepMargin();

    ConsoleCapture capture;
    g_DebugConsoleObject.enabled = false;
    RunnerLoadGame();
    ASSERT_NE(Wad_Image(), nullptr);
    ASSERT_EQ(Wad_ImageSize(), game.size());
    EXPECT_EQ(std::memcmp(Wad_Image(), game.data(), game.size()), 0);
    EXPECT_STREQ(g_GameFilePath, path.c_str());
    EXPECT_STREQ(Wad_IniPath(), (dir.string() + "/options.ini").c_str());
    EXPECT_TRUE(g_DebugMode);
    EXPECT_EQ(g_SleepMargin, 7);
    ASSERT_NE(DebugInfo_Find(0), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(DebugInfo_Find(0)), "debug record");
    // Two ways to get null: code 1 is marked -1 in the file, and code 2 lies past its two entries.
    EXPECT_EQ(DebugInfo_Find(1), nullptr);
    EXPECT_EQ(DebugInfo_Find(2), nullptr);
    EXPECT_NE(capture.Release().find("QXG Game launching. Game file: " + path), std::string::npos);
    EXPECT_NE(capture.Debug().find("Process Chunk: DBGI"), std::string::npos);

    // The passes run on the loaded image.
    EXPECT_TRUE(Wad_FirstPass(Wad_Image(), Wad_ImageSize()));
    EXPECT_TRUE(LoadGameData());
    // Puts the globals changed by the ini file back, since later tests in the same process would
    // see them.
    g_DebugMode = false;
    g_SleepMargin = 10;
}

TEST_F(LoadGameTest, TexturePagesDecodeAheadOnlyFromTheLoadedImageAndGoWithIt) {
    std::vector<uint8_t> pixels(size_t(64) * 32 * 4, 0x5A);
    uint8_t* png = nullptr;
    size_t pngSize = 0;
    ASSERT_TRUE(PNG_EncodeRGBA(pixels.data(), 64, 32, &png, &pngSize));
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddTexturePages({});
    TextureRecord page;
    page.width = 64;
    page.height = 32;
    page.data.assign(png, png + pngSize);
    // The encoder's buffer belongs to the caller and can go here, because page.data has its own
    // copy by now.
    std::free(png);
    w.AddTextures({page});
    w.AddStrings();
    const std::vector<uint8_t> game = w.Finish();

    // A caller's own buffer may be freed as soon as the pass returns.
    ConsoleCapture capture;
    ASSERT_TRUE(FirstPass(game));
    // The very same bytes start no decode when they come from the test's buffer, so what counts is
    // where the image lives, not what it holds.
    EXPECT_EQ(ImageAhead_Pending(), 0);

    Write("game.win", game);
    const std::string path = (dir / "game.win").string();
    Win32_SetGameFilePath(path.c_str());
    RunnerLoadGame();
    ASSERT_NE(Wad_Image(), nullptr);
    // The loader's own pointer has to be passed: it is what marks the image as the loaded one and
    // lets the single page be queued.
    ASSERT_TRUE(Wad_FirstPass(Wad_Image(), Wad_ImageSize()));
    EXPECT_EQ(ImageAhead_Pending(), 1);
    // Freeing the image waits for the decode and drops it.
    RunnerFreeGame();
    EXPECT_EQ(ImageAhead_Pending(), 0);
}

TEST_F(LoadGameTest, PathWithoutSeparatorLooksForNoIni) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddStrings();
    Write("plain.win", w.Finish());
    Write("options.ini", std::string("[DEFAULT]\nDebug=1\n"));
    const std::filesystem::path previous = std::filesystem::current_path();
    // The bare file name resolves just from inside this directory. The working directory belongs
    // to the whole process, so it is put back right after the load, before the checks.
    std::filesystem::current_path(dir);
    Win32_SetGameFilePath("plain.win");
    g_DebugMode = false;
    ConsoleCapture capture;
    RunnerLoadGame();
    std::filesystem::current_path(previous);
    EXPECT_NE(Wad_Image(), nullptr);
    EXPECT_EQ(Wad_IniPath(), nullptr);
    EXPECT_FALSE(g_DebugMode);
    // The missing log line shows that no ini file was even looked for, although one lies in the
    // directory.
    EXPECT_EQ(capture.Debug().find("Checking if INIFile"), std::string::npos);
}

// --- the compiled game's descriptor ------------------------------------------------

std::vector<uint8_t> g_embeddedImage;
// Slot -1 stands for unbound; loading writes the real slot into this record, found by the name.
QXCVariableRef g_embeddedVarScore = {"wad_score", -1};
// A null pointer ends the list, as it does for the functions below.
QXCVariableRef* g_embeddedVariables[] = {&g_embeddedVarScore, nullptr};
QXCFunctionRef g_embeddedFuncBuiltin = {"wad_descriptor_builtin", 0};
QXCFunctionRef* g_embeddedFunctions[] = {&g_embeddedFuncBuiltin, nullptr};

// Hands out pointers to the file-level data above, not copies, so g_embeddedImage must be filled
// before the load and left unchanged while the descriptor is in use.
void EmbeddedDescriptor(QXCDescriptor* d) {
    d->gameImage = g_embeddedImage.data();
    d->gameImageSize = uint32_t(g_embeddedImage.size());
    d->declaredVariableCount = 1;
    d->variableSlotCount = 40;
    d->scriptRowCount = 0;
    d->variables = g_embeddedVariables;
    d->functions = g_embeddedFunctions;
    d->scriptRows = nullptr;
    d->callStackHead = nullptr;
}

TEST_F(LoadGameTest, DescriptorImageIsUsedAndItsRecordsAreBound) {
    DataFileWriter w;
    w.AddGeneral(Header(5150));
    w.AddStrings();
    g_embeddedImage = w.Finish();
    // Registered before the load, so that binding the descriptor's records can find the name and
    // its row.
    Function_Add("wad_descriptor_builtin", NoopBuiltin, 0, 0);
    int32_t row = -1;
    ASSERT_TRUE(Function_Find("wad_descriptor_builtin", &row));
    // The load writes into these records, so they are reset; a repeated run would otherwise pass
    // on the values of the last one.
    g_embeddedVarScore.slot = -1;
    g_embeddedFuncBuiltin.index = 0;
    Wad_SetDescriptorSource(EmbeddedDescriptor);
    // No such file exists: the load can succeed only by taking the descriptor's image, and the
    // path it records is then the executable's.
    Win32_SetGameFilePath((dir / "not_read.win").string().c_str());

    ConsoleCapture capture;
    RunnerLoadGame();
    ASSERT_NE(Wad_Descriptor(), nullptr);
    ASSERT_EQ(Wad_ImageSize(), g_embeddedImage.size());
    // A writable copy: readers patch the image.
    EXPECT_NE(Wad_Image(), g_embeddedImage.data());
    EXPECT_STREQ(g_GameFilePath, Win32_GetExePath());
    ASSERT_TRUE(Wad_FirstPass(Wad_Image(), Wad_ImageSize()));
    ASSERT_TRUE(LoadGameData());
    EXPECT_EQ(g_General.gameId, 5150u);
    EXPECT_GE(g_embeddedVarScore.slot, kVariableSlotUserBase);
    EXPECT_EQ(g_embeddedFuncBuiltin.index, row);
    ASSERT_NE(g_GlobalObject, nullptr);
    // The descriptor's variableSlotCount of 40 arrives here as the size hint, not its declared
    // count of 1.
    EXPECT_EQ(g_GlobalObject->capacityHint, 40);
    EXPECT_NE(capture.Release().find("QXC lookup took"), std::string::npos);
}

}  // namespace
