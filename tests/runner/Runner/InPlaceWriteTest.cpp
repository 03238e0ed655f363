// The loader's writes into the image: they never change what a reader has
// checked, the same image is never patched twice, and a new image is patched
// afresh whatever its address. Also the collector generation rule of the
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
using wad_test::GetI16;
using wad_test::GetU32;
using wad_test::Header;
using wad_test::SetU32;

class InPlaceWriteTest : public wad_test::WadTest {};

// Texture ids one above the record index, so that a remap into the table
// changes it.
int32_t InPlaceIdAboveIndex(const TexturePageDesc& page) { return 1 + page.txtrIndex; }

int32_t InPlaceGenerationSeen = -1;
int32_t InPlaceRecordGeneration(const TexturePageDesc& page) {
    InPlaceGenerationSeen = g_GCCurrentGeneration;
    return page.txtrIndex;
}

TEST_F(InPlaceWriteTest, PageRemapUsesTheEntryOffsetsTheTableHadWhenChecked) {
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
    // Entry 0 starts 10 bytes before the table, so its page field is the
    // high half of slot 1: each texture chunk's remap writes a texture id
    // there, which turned slot 1 into an offset far outside the image.
    const uint32_t table = layout.chunks[pages].bodyOffset;
    const uint32_t entry1 = layout.chunks[pages].records[1];
    SetU32(bytes, table + 4, table - 10);
    Texture_SetPageCreator(InPlaceIdAboveIndex);

    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(bytes)) << capture.Errors();
    EXPECT_EQ(GetU32(image, table + 8), entry1 + 0x10000u);
    // Entry 1, at its checked offset, got the first chunk's id; the second
    // chunk found page 1 past its one record and left it.
    EXPECT_EQ(GetI16(image, entry1 + 20), 1);
}

TEST_F(InPlaceWriteTest, RoomPatchIntoTheTexturePageTableDoesNotMoveTheRemap) {
    DataFileWriter w;
    w.AddGeneral(Header());
    std::vector<TexturePageEntry> entries(2);
    entries[0].page = 0;
    entries[1].page = 0;
    const size_t pages = w.AddTexturePages(entries);
    datafile::RoomRecord room;
    room.name = std::string("rm_over");
    room.instances.resize(1);
    const size_t rooms = w.AddRooms({room});
    w.AddTextures(std::vector<TextureRecord>(1));
    w.AddStrings();
    FileLayout layout;
    std::vector<uint8_t> bytes = w.Finish(&layout);
    // The room's instance record is moved so that its pre-creation code field
    // (at +44) is slot 1 of the page table: room patching, which runs between
    // the two texture readers, rewrites that slot.
    const uint32_t table = layout.chunks[pages].bodyOffset;
    const uint32_t entry1 = layout.chunks[pages].records[1];
    const uint32_t list = GetU32(bytes, layout.chunks[rooms].records[0] + 48);
    SetU32(bytes, list + 4, table + 8 - 44);

    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(bytes)) << capture.Errors();
    EXPECT_NE(GetU32(image, table + 8), entry1);
    EXPECT_EQ(GetI16(image, entry1 + 20), int16_t(Texture_Ids()[0]));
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
