// The loader's writes into the image: one that would change what a reader has
// checked is refused before any is made, the same image is never patched
// twice, and a new image is patched afresh whatever its address. Also the collector generation rule of the
// second pass and the variable chunks too small for their reader.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/Code/GC.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace {

using datafile::ChunkBody;
using datafile::DataFileWriter;
using datafile::FileLayout;
using datafile::TexturePageEntry;
using datafile::TextureRecord;
using wad_test::ConsoleCapture;
using wad_test::GetU32;
using wad_test::Header;
using wad_test::SetU32;

class InPlaceWriteTest : public wad_test::WadTest {};

int32_t InPlaceGenerationSeen = -1;
int32_t InPlaceRecordGeneration(const TexturePageDesc& page) {
    InPlaceGenerationSeen = g_GCCurrentGeneration;
    return page.txtrIndex;
}

// The image offset of the string-table text equal to text.
uint32_t InPlaceTextAt(const std::vector<uint8_t>& bytes, const FileLayout& layout, const char* text) {
    for (uint32_t at : layout.textOffsets)
        if (at + std::strlen(text) < bytes.size() && std::memcmp(bytes.data() + at, text, std::strlen(text) + 1) == 0)
            return at;
    ADD_FAILURE() << "no text " << text;
    return 0;
}

// The review's layout: a texture-page entry moved so that its page field
// covers the last byte and the terminator of the script name "obj", with
// enough texture records for the remap to write there. Before the check the
// remap turned the name into "ob2\x01TPAG..." (strings first) or the second
// pass blamed the string table (strings last).
std::vector<uint8_t> InPlacePageOverAText(bool stringsFirst) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddScripts({datafile::ScriptRecord{std::string("obj"), 0, false}});
    if (stringsFirst) w.AddStrings();
    std::vector<TexturePageEntry> entries(1);
    entries[0].page = 0;
    const size_t pages = w.AddTexturePages(entries);
    if (!stringsFirst) w.AddStrings();
    w.AddTextures(std::vector<TextureRecord>(200));
    w.AddTextures(std::vector<TextureRecord>(107));
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    const uint32_t terminator = InPlaceTextAt(bytes, layout, "obj") + 3;
    SetU32(bytes, layout.chunks[pages].bodyOffset + 4, terminator - 21);
    return bytes;
}

// Entry 0 starts 10 bytes before the page table, so its page field is the
// high half of the table's slot 1.
std::vector<uint8_t> InPlacePageOverThePageTable() {
    DataFileWriter w;
    w.AddGeneral(Header());
    std::vector<TexturePageEntry> entries(2);
    entries[1].page = 0;
    const size_t pages = w.AddTexturePages(entries);
    w.AddTextures(std::vector<TextureRecord>(1));
    w.AddTextures(std::vector<TextureRecord>(1));
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    const uint32_t table = layout.chunks[pages].bodyOffset;
    SetU32(bytes, table + 4, table - 10);
    return bytes;
}

// A room's instance record moved so that its pre-creation code field (at
// +44) is slot 1 of the page table, which the room patch would rewrite
// between the two texture readers.
std::vector<uint8_t> InPlaceInstanceOverThePageTable() {
    DataFileWriter w;
    w.AddGeneral(Header());
    std::vector<TexturePageEntry> entries(2);
    const size_t pages = w.AddTexturePages(entries);
    datafile::RoomRecord room;
    room.name = std::string("rm_over");
    room.instances.resize(1);
    const size_t rooms = w.AddRooms({room});
    w.AddTextures(std::vector<TextureRecord>(1));
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    const uint32_t table = layout.chunks[pages].bodyOffset;
    const uint32_t list = GetU32(bytes, layout.chunks[rooms].records[0] + 48);
    SetU32(bytes, list + 4, table + 8 - 44);
    return bytes;
}

// A variable whose one occurrence link is the game name's first word.
std::vector<uint8_t> InPlaceVariableLinkOverAText() {
    DataFileWriter w;
    w.AddGeneral(Header());
    datafile::VariableChunk v;
    v.variables.push_back({std::string("hp")});
    v.variables.push_back({std::string("mp"), 0, 0, 1, 0});
    const size_t vari = w.AddVariables(v);
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    // The second record's first occurrence; the link is the word 4 bytes on.
    const uint32_t record = layout.chunks[vari].bodyOffset + datafile::vari::HEADER_SIZE + datafile::vari::RECORD_SIZE;
    SetU32(bytes, record + datafile::vari::FIRST_OCCURRENCE, InPlaceTextAt(bytes, layout, "wadtest") - 4);
    return bytes;
}

// A function whose occurrence lies in the general header.
std::vector<uint8_t> InPlaceFunctionLinkInTheHeader() {
    DataFileWriter w;
    const size_t general = w.AddGeneral(Header());
    w.AddScripts({datafile::ScriptRecord{std::string("scr_chain"), 0, false}});
    const size_t functions = w.AddFunctions({{std::string("scr_chain"), 1, 0}});
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    SetU32(bytes, layout.chunks[functions].bodyOffset + 4 + datafile::func::FIRST_OCCURRENCE,
           layout.chunks[general].bodyOffset + datafile::gen8::GAME_ID);
    return bytes;
}

// Old bytecode: entry 0's bytecode runs over entry 1's header.
std::vector<uint8_t> InPlaceBytecodeOverAnEntry() {
    DataFileWriter w(14);
    w.AddGeneral(Header());
    ChunkBody code;
    code.U32(2);
    const size_t first = code.ReserveRef(), second = code.ReserveRef();
    code.SetRef(first, code.Size());
    code.U32(0);
    code.U32(8);
    code.SetRef(second, code.Size());
    code.U32(0);
    code.U32(4);
    code.U32(0x12053344u);
    w.AddChunk(datafile::TAG_CODE, std::move(code));
    w.AddStrings();
    return w.Finish();
}

// A variable and a function sharing one occurrence word.
std::vector<uint8_t> InPlaceTwoLinksOnOneWord() {
    constexpr uint32_t kCode = datafile::FORM_HEADER_SIZE + datafile::CHUNK_HEADER_SIZE;
    DataFileWriter w;
    w.AddRaw(datafile::TAG_CODE, std::vector<uint8_t>(64, 0));
    w.AddGeneral(Header());
    datafile::VariableChunk v;
    v.variables.push_back({std::string("hp")});
    v.variables.push_back({std::string("mp"), 0, 0, 1, kCode});
    w.AddVariables(v);
    w.AddScripts({datafile::ScriptRecord{std::string("scr_chain"), 0, false}});
    w.AddFunctions({{std::string("scr_chain"), 1, kCode + 4}});
    w.AddStrings();
    return w.Finish();
}

// Every in-place write that would land on a checked record, outside its own
// chunk kind or on another write's bytes is refused by the first pass,
// before anything is written, with a message naming both chunks; the second
// pass refuses the same image and writes nothing either.
TEST_F(InPlaceWriteTest, WritesOverCheckedRecordsAreRefusedBeforeAnyIsMade) {
    struct Case {
        const char* name;
        std::vector<uint8_t> (*build)();
        const char* writer;
        const char* over;
    } cases[] = {
        {"page field over a text, strings first", [] { return InPlacePageOverAText(true); },
         "TPAG: the page field of texture-page entry 0 at offset", "over STRG string"},
        {"page field over a text, strings last", [] { return InPlacePageOverAText(false); },
         "TPAG: the page field of texture-page entry 0 at offset", "over STRG string"},
        {"page field over the page table", InPlacePageOverThePageTable,
         "TPAG: the page field of texture-page entry 0", "over TPAG offset table"},
        {"instance patch over the page table", InPlaceInstanceOverThePageTable,
         "ROOM: the code fields of instance 0 of room 0", "over TPAG offset table"},
        {"variable link over a text", InPlaceVariableLinkOverAText, "VARI: occurrence 0 of variable 1",
         "over STRG string"},
        {"function link in the header", InPlaceFunctionLinkInTheHeader, "FUNC: occurrence 0 of function 0",
         "into chunk GEN8, outside the CODE chunks"},
        {"old bytecode over an entry header", InPlaceBytecodeOverAnEntry, "CODE: the bytecode of code entry 0",
         "over CODE code entry 1"},
        {"two links on one word", InPlaceTwoLinksOnOneWord, "occurrence 0 of", ", which is written too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.build();
        ConsoleCapture capture;
        EXPECT_FALSE(FirstPass(bytes));
        const std::string message = g_LastErrorMessage;
        EXPECT_NE(message.find(c.writer), std::string::npos) << message;
        EXPECT_NE(message.find(c.over), std::string::npos) << message;
        EXPECT_EQ(image, bytes) << "the first pass wrote into the image";
        EXPECT_FALSE(SecondPass());
        EXPECT_NE(capture.Errors().find(c.writer), std::string::npos) << capture.Errors();
        EXPECT_EQ(image, bytes) << "the second pass wrote into the image";
        TearDown();
        SetUp();
    }
}

// One old-format code entry: u32 count, its offset, then name, length and the
// bytecode (a comparison, whose kind byte the conversion rewrites).
std::vector<uint8_t> InPlaceOldBytecodeFile(uint32_t* bytecodeAt) {
    DataFileWriter w(14);
    w.AddGeneral(Header());
    ChunkBody code;
    code.U32(1);
    const size_t slot = code.ReserveRef();
    code.SetRef(slot, code.Size());
    code.U32(0);
    code.U32(4);
    code.U32(0x12053344u);
    const size_t chunk = w.AddChunk(datafile::TAG_CODE, std::move(code));
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    *bytecodeAt = layout.chunks[chunk].bodyOffset + 8 + 8;  // after count and offset, name and length
    return bytes;
}

TEST_F(InPlaceWriteTest, OldBytecodeIsConvertedOncePerImage) {
    uint32_t at = 0;
    const std::vector<uint8_t> bytes = InPlaceOldBytecodeFile(&at);
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(bytes)) << capture.Errors();
    EXPECT_EQ(GetU32(image, at), 0x15050244u);
    // A second pass over the same image (a restart) converts nothing.
    ASSERT_TRUE(SecondPass());
    EXPECT_EQ(GetU32(image, at), 0x15050244u);
    // The same bytes loaded anew into the same block are a new image.
    std::memcpy(image.data(), bytes.data(), bytes.size());
    ASSERT_TRUE(FirstPass(bytes) && SecondPass());
    EXPECT_EQ(GetU32(image, at), 0x15050244u);
}

TEST_F(InPlaceWriteTest, ChunksAreReadInTheOldestGenerationAndTheYoungestFollows) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddTexturePages({});
    w.AddTextures(std::vector<TextureRecord>(1));
    w.AddStrings();
    const std::vector<uint8_t> bytes = w.Finish();
    Texture_SetPageCreator(InPlaceRecordGeneration);
    InPlaceGenerationSeen = -1;
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(bytes)) << capture.Errors();
    EXPECT_EQ(InPlaceGenerationSeen, 4);
    EXPECT_EQ(g_GCCurrentGeneration, 0);
    // Without an image the pass gives up before the walk, still in the
    // oldest generation.
    EXPECT_FALSE(Wad_SecondPass(nullptr, 0));
    EXPECT_EQ(g_GCCurrentGeneration, 4);
    g_GCCurrentGeneration = 0;
}

TEST_F(InPlaceWriteTest, VariableChunksTooSmallForTheReaderDoNotStopTheLoad) {
    struct Case {
        const char* name;
        uint8_t version;
        size_t variables;
    } cases[] = {{"version 15, no variables", 15, 0},
                 {"old format, one variable", 14, 1},
                 {"old format, two variables", 14, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataFileWriter w(c.version);
        w.AddGeneral(Header());
        datafile::VariableChunk v;
        for (size_t i = 0; i < c.variables; ++i) v.variables.push_back({std::string(i == 0 ? "hp" : "mp")});
        const size_t chunk = w.AddVariables(v);
        w.AddStrings();
        FileLayout layout;
        const std::vector<uint8_t> bytes = w.Finish(&layout);
        ASSERT_LT(layout.chunks[chunk].bodySize, datafile::vari::MIN_CHUNK_SIZE);
        ConsoleCapture capture;
        EXPECT_TRUE(BothPasses(bytes)) << g_LastErrorMessage;
        EXPECT_EQ(Wad_VariableChunk(), nullptr);
        TearDown();
        SetUp();
    }
}

TEST_F(InPlaceWriteTest, VariableCountsBeyondTheFileAreRefused) {
    DataFileWriter w;
    w.AddGeneral(Header());
    datafile::VariableChunk v;
    v.globalCount = 0x7FFFFFF0u;
    v.variables.push_back({std::string("hp")});
    w.AddVariables(v);
    w.AddStrings();
    const std::vector<uint8_t> bytes = w.Finish();
    ConsoleCapture capture;
    EXPECT_FALSE(FirstPass(bytes));
    EXPECT_NE(std::string(g_LastErrorMessage).find("VARI:"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(InPlaceWriteTest, FunctionChainsArePatchedOncePerImage) {
    // The bytecode comes first, at a known place: two occurrences 8 bytes
    // apart, each word holding the distance to the next until patched.
    constexpr uint32_t kCode = datafile::FORM_HEADER_SIZE + datafile::CHUNK_HEADER_SIZE;
    std::vector<uint8_t> bytecode(64, 0);
    bytecode[4] = 8;
    DataFileWriter w;
    w.AddRaw(datafile::TAG_CODE, bytecode);
    w.AddGeneral(Header());
    w.AddScripts({datafile::ScriptRecord{std::string("scr_chain"), 0, false}});
    w.AddFunctions({{std::string("scr_chain"), 2, kCode + 4}});
    w.AddStrings();
    const std::vector<uint8_t> bytes = w.Finish();
    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(bytes)) << capture.Errors();
    const uint32_t index = GetU32(image, kCode + 4);
    EXPECT_NE(index, 8u);
    EXPECT_EQ(GetU32(image, kCode + 12), index);
    // A restart walks no chain again: its first word is no distance now.
    const std::vector<uint8_t> patched = image;
    ASSERT_TRUE(SecondPass()) << capture.Errors();
    EXPECT_EQ(image, patched);
}

}  // namespace
