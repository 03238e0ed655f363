// The general header in both passes, and the texture-page and texture chunks.
// Header bodies are laid out by hand from the field table, so that a mistake
// the writer and the layout header share still shows.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/CommandLine.h"
#include "runner/Room/Room.h"
#include "tests/runner/Runner/WadTestSupport.h"

using namespace datafile;
using namespace wad_test;

namespace {

// Checks what the loader leaves in g_General, the room order, the id counters and the texture
// tables after reading small made-up images. The first two tests place bytes at fixed offsets and
// call the General_ readers directly; the later ones build a file with DataFileWriter and send it
// through the two passes. Results land in globals, so order matters: the early read comes before
// the load, and a page creator is installed before the passes run.
class GeneralTest : public WadTest {
protected:
    void TearDown() override {
        // The window test ends with this switch true, and a failed ASSERT leaves a test early, so
        // the reset belongs here; otherwise later tests would load with the full-screen bit
        // cleared.
        g_CommandLineInAWindow = false;
        WadTest::TearDown();
    }
};

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { SetU32(b, at, v); }
void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    // Copies the bit pattern; reading the float through a uint32_t pointer would be undefined
    // behaviour.
    std::memcpy(&v, &f, 4);
    SetU32(b, at, v);
}

TEST_F(GeneralTest, RoomOrderAndSpeedMoveWithTheVersion) {
    // Where the room order's count lies, by bytecode version.
    const struct {
        uint8_t version;
        uint32_t countAt;
    } cases[] = {{7, 44}, {8, 100}, {9, 100}, {10, 104}, {11, 112}, {12, 120}, {13, 124}, {14, 128}, {15, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        const bool hasSpeed = c.version >= 14;
        // Count, two room ids and, from version 14, 40 further bytes before a 4-byte speed.
        // Version 14 gives 128 + 12 + 44 = 184 bytes with the speed at 180, so the body ends
        // exactly with its last field.
        std::vector<uint8_t> body(c.countAt + 4 + 8 + (hasSpeed ? 44 : 0), 0);
        body[1] = c.version;
        PutU32(body, 12, 500);  // last instance id
        PutU32(body, 16, 600);  // last tile id
        // A version 7 body is 44 + 12 = 56 bytes long, so these writes would fall past its end.
        if (c.version >= 8) {
            PutU32(body, 60, 1024);
            PutU32(body, 64, 768);
            PutU32(body, 68, 0x1);
        }
        PutU32(body, c.countAt, 2);
        PutU32(body, c.countAt + 4, 5);
        PutU32(body, c.countAt + 8, 9);
        if (hasSpeed) PutF32(body, c.countAt + 12 + 40, 60.0f);

        ConsoleCapture capture;
        char error[256] = "";
        // The body doubles as the whole image, so chunk and image share the same start and size.
        ASSERT_TRUE(General_ReadEarly(body.data(), uint32_t(body.size()), body.data(), body.size(), error, sizeof error))
            << error;
        ASSERT_TRUE(General_Load(body.data(), uint32_t(body.size()), body.data(), body.size())) << capture.Errors();
        ASSERT_EQ(g_General.roomOrderCount, 2u);
        EXPECT_EQ(Room_First(), 5);
        EXPECT_EQ(Room_Last(), 9);
        EXPECT_EQ(g_General.hasGameSpeed, hasSpeed);
        if (hasSpeed) {
            EXPECT_EQ(g_General.gameSpeed, 60.0f);
        }
        EXPECT_EQ(g_InstanceIdCounter, 500);
        EXPECT_EQ(g_TileIdCounter, 600);
        if (c.version >= 8) {
            EXPECT_EQ(g_General.windowWidth, 1024u);
            EXPECT_EQ(g_General.windowHeight, 768u);
        } else {
            // A version 7 header holds no window size or flags, so these are the values expected
            // when nothing is read for them.
            EXPECT_EQ(g_General.windowWidth, 800u);
            EXPECT_EQ(g_General.windowHeight, 480u);
            EXPECT_EQ(g_General.infoFlags, 2u);
        }
    }
}

TEST_F(GeneralTest, EarlyFieldsDependOnTheVersion) {
    // A version-v header followed by two texts: game name and display name.
    auto header = [](uint8_t version, uint64_t bits) {
        std::vector<uint8_t> image(200, 0);
        image[1] = version;
        // Twelve characters and the final terminator: "Game" starts at 160 and "Caption" at 160 +
        // 5 = 165, the offset stored for the display name.
        std::memcpy(image.data() + 160, "Game\0Caption", 13);
        PutU32(image, 40, 160);   // game name
        PutU32(image, 20, 31337); // game id
        if (version >= 8) PutU32(image, 68, (1u << 12) | (1u << 16));
        if (version >= 10) PutU32(image, 100, 165);  // display name
        if (version >= 12) {
            // The 64-bit mask is stored low word first, at 112 and 116. Before version 12 it is
            // not written, and the cases expect all bits set.
            PutU32(image, 112, uint32_t(bits));
            PutU32(image, 116, uint32_t(bits >> 32));
        }
        return image;
    };
    const struct {
        uint8_t version;
        const char* displayName;  // null: none taken
        uint64_t builtinBits;
        bool switches;
        bool newerCode;
    } cases[] = {
        {7, nullptr, ~uint64_t(0), false, false},
        {10, "Caption", ~uint64_t(0), true, false},
        {11, "Caption", ~uint64_t(0), true, false},
        {12, "Caption", 0x4, true, false},
        {15, "Caption", 0x4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        // Drops the previous case's header state, so a display name or switch seen below comes
        // from this image.
        General_Free();
        std::vector<uint8_t> image = header(c.version, 0x4);
        char error[256] = "";
        // The chunk is given as 132 bytes, ending just after a version 15 room count at 128. The
        // texts at 160 lie outside it but inside the 200-byte image, so text offsets must be
        // resolved against the image.
        ASSERT_TRUE(General_ReadEarly(image.data(), 132, image.data(), image.size(), error, sizeof error)) << error;
        EXPECT_STREQ(g_General.gameName, "Game");
        EXPECT_STREQ(g_General.configName, "Default");
        EXPECT_EQ(g_General.gameId, 31337u);
        if (c.displayName != nullptr) {
            EXPECT_STREQ(g_General.displayName, c.displayName);
        } else {
            EXPECT_EQ(g_General.displayName, nullptr);
        }
        EXPECT_EQ(g_General.builtinBits, c.builtinBits);
        EXPECT_EQ(g_General.storeBuild, c.switches);
        EXPECT_EQ(g_General.extensionSwitch, c.switches);
        EXPECT_EQ(g_General.newerCodeLayout, c.newerCode);
    }
}

TEST_F(GeneralTest, InAWindowClearsTheFullScreenBitInBothPasses) {
    DataFileWriter w;
    GeneralChunk g = Header();
    g.infoFlags = 0x3;
    w.AddGeneral(g);
    w.AddStrings();
    const std::vector<uint8_t> bytes = w.Finish();
    for (bool inAWindow : {false, true}) {
        SCOPED_TRACE(inAWindow);
        g_CommandLineInAWindow = inAWindow;
        ConsoleCapture capture;
        ASSERT_TRUE(FirstPass(bytes));
        EXPECT_EQ(g_General.infoFlags, inAWindow ? 0x2u : 0x3u);
        // Wiped so that the next check passes only if the second pass sets the flags itself. With
        // the switch on, 0x3 loses bit 0 and becomes 0x2 again.
        g_General.infoFlags = 0;
        ASSERT_TRUE(SecondPass());
        EXPECT_EQ(g_General.infoFlags, inAWindow ? 0x2u : 0x3u);
    }
}

// --- texture pages ---------------------------------------------------------------------

int32_t OffsetIds(const TexturePageDesc& page) { return 100 + page.txtrIndex; }

// Five textures make 0 to 4 valid page numbers. OffsetIds returns 100 plus the index, so a
// replaced field (100, 104) cannot be mistaken for an untouched one (5, -1).
TEST_F(GeneralTest, PageFieldsAreReplacedByTextureIdsOrLeftWithAMessage) {
    DataFileWriter w;
    w.AddGeneral(Header());
    std::vector<TexturePageEntry> entries(4);
    entries[0].page = 0;
    entries[1].page = 4;
    entries[2].page = 5;  // one past the last record
    entries[3].page = -1;
    const size_t pages = w.AddTexturePages(entries);
    w.AddTextures(std::vector<TextureRecord>(5));
    w.AddStrings();
    FileLayout layout;
    const std::vector<uint8_t> bytes = w.Finish(&layout);
    Texture_SetPageCreator(OffsetIds);

    ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(bytes)) << capture.Errors();
    ASSERT_EQ(Texture_IdCount(), 5);
    EXPECT_EQ(Texture_Ids()[4], 104);
    // File offsets of the entries, in the order they were added; the 16-bit page field sits 20
    // bytes into each.
    const std::vector<uint32_t>& at = layout.chunks[pages].records;
    EXPECT_EQ(GetI16(image, at[0] + 20), 100);
    EXPECT_EQ(GetI16(image, at[1] + 20), 104);
    EXPECT_EQ(GetI16(image, at[2] + 20), 5);
    EXPECT_EQ(GetI16(image, at[3] + 20), -1);
    // One message for page 5 and one for page -1; neither stops the load.
    EXPECT_EQ(capture.Errors(), "what!!!!\nwhat!!!!\n");
}

TEST_F(GeneralTest, TextureRecordsDescribeTheirPages) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddTexturePages({});
    std::vector<TextureRecord> textures(2);
    textures[0].width = 0x10000 | 2048;  // only the low 16 bits count
    textures[0].height = 1024;
    textures[0].groupIndex = 3;
    textures[1].flags = 0x3;
    textures[1].levelCount = 4;
    textures[1].data = {0x89, 'P', 'N', 'G'};
    w.AddTextures(textures);
    w.AddStrings();
    ConsoleCapture capture;
    Texture_FreePages();
    ASSERT_TRUE(BothPasses(w.Finish()));
    ASSERT_EQ(Texture_IdCount(), 2);

    const TexturePageRecord* empty = Texture_Page(Texture_Ids()[0]);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->desc.data, nullptr);
    EXPECT_EQ(empty->desc.txtrIndex, 0);
    EXPECT_EQ(empty->desc.groupIndex, 3u);
    EXPECT_EQ(empty->width, 2048u);
    EXPECT_EQ(empty->height, 1024u);
    // Both sizes are powers of two, so the reciprocals are exact and can be compared for equality.
    EXPECT_EQ(empty->texelWidth, 1.0f / 2048);
    EXPECT_EQ(empty->texelHeight, 1.0f / 1024);
    EXPECT_FALSE(empty->levelsMarked);

    const TexturePageRecord* full = Texture_Page(Texture_Ids()[1]);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->desc.data, nullptr);
    // The page record points into the loaded image instead of holding a copy, so the pointer is
    // good only as long as that image is.
    EXPECT_TRUE(Wad_ContainsPointer(full->desc.data));
    EXPECT_EQ(std::memcmp(full->desc.data, "\x89PNG", 4), 0);
    EXPECT_EQ(full->desc.dataSize, 4u);
    EXPECT_TRUE(full->desc.flag);
    EXPECT_TRUE(full->levelsMarked);
    EXPECT_EQ(full->desc.levelCount, 4u);
}

// Both chunks hold one record, so the refusal comes from their order and not from an empty chunk.
TEST_F(GeneralTest, TexturesBeforeTheirPagesAreRefused) {
    DataFileWriter w;
    w.AddGeneral(Header());
    w.AddTextures(std::vector<TextureRecord>(1));
    w.AddTexturePages(std::vector<TexturePageEntry>(1));
    w.AddStrings();
    ConsoleCapture capture;
    EXPECT_FALSE(BothPasses(w.Finish()));
    EXPECT_NE(capture.Errors().find("TXTR: the texture chunk comes before the texture-page chunk"), std::string::npos);
}

}  // namespace
