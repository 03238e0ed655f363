// Skeleton sprites of the game data file: the SPRT reader hands the embedded
// texts to the skeleton loaders, and the dump decodes them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "runner/Animation/SkeletonSprite.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileWriter.h"

namespace skeleton_chunk_test {
namespace {

using namespace datafile;

// The smallest skeleton that loads with something to show: one bone, one slot, one skin and one
// animation. The attachment's path "a" has to match the region of that name in kAtlas.
const char kJson[] = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root", "attachment": "a"}],
  "skins": [{"name": "default", "attachments": {"s": {"a": {"path": "a"}}}}], "animations": [{"name": "idle"}]})";
// Page p1 holds no region. It is there so that a second page must be matched with its texture and
// size.
const char kAtlas[] = "page p0 8 8\nregion a 0 0 8 8\npage p1 8 8\n";

std::vector<uint8_t> BuildGame(std::vector<uint8_t> payload) {
    DataFileWriter w;
    // The sprite's frames 0 and 1 refer to these two entries, so the atlas pages must end up with
    // textures 4 and 5.
    std::vector<TexturePageEntry> entries(2);
    entries[0].page = 4;
    entries[1].page = 5;
    w.AddTexturePages(entries);
    SpriteRecord r;
    r.name = std::string("spr_hero");
    r.version = 2;
    r.kind = sprt::KIND_SKELETON;
    r.frames = {0, 1};
    r.payload = std::move(payload);
    w.AddSprites({r});
    w.AddStrings();
    return w.Finish();
}

bool LoadSprites(std::vector<uint8_t>& image) {
    // Walks the chunks after the file header. Each has a 4-byte tag and a 4-byte size, and the
    // size does not count the header, so both are added to reach the next chunk. The loop
    // condition keeps the header read inside the image.
    for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= image.size();) {
        uint32_t tag, size;
        std::memcpy(&tag, image.data() + at, 4);
        std::memcpy(&size, image.data() + at + 4, 4);
        if (tag == TAG_SPRT) return Sprite_Load(image.data() + at + CHUNK_HEADER_SIZE, size, image.data(), image.size());
        at += CHUNK_HEADER_SIZE + size;
    }
    return false;
}

class SkeletonChunkTest : public ::testing::Test {
  protected:
    // The skeleton error outlives a load, so it is cleared on both sides to keep one test from
    // affecting another.
    void SetUp() override { Sprite_ClearSkeletonError(); }
    void TearDown() override {
        Sprite_ResetTable();
        Sprite_ClearSkeletonError();
    }
};

TEST_F(SkeletonChunkTest, EmbeddedSkeletonLoadsWithoutTheBannerAndTheDumpDecodesIt) {
    for (uint32_t version : {2u, 3u}) {
        SCOPED_TRACE(version);
        // The second row gives page p1 a size of 16 x 4 while the atlas text says 8 x 8. The width
        // of 16 checked below shows that the row wins.
        std::vector<uint8_t> image = BuildGame(EncodeSkeletonPayload(version, kJson, kAtlas, {{8, 8, 0}, {16, 4, 1}}));
        const std::vector<uint8_t> before = image;
        wad_test::ConsoleCapture capture;
        ASSERT_TRUE(LoadSprites(image)) << capture.Errors();
        EXPECT_EQ(image, before) << "the texts are descrambled in a copy";
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->skeleton, nullptr);
        EXPECT_TRUE(s->skeleton->IsLoaded());
        EXPECT_EQ(capture.Debug().find("Spine Error Detected"), std::string::npos) << capture.Debug();
        EXPECT_EQ(s->skeleton->GetAtlasTexture(0), 4);
        EXPECT_EQ(s->skeleton->GetAtlasTexture(1), 5);
        EXPECT_EQ(s->skeleton->atlas->pages->next->width, 16);

        std::ostringstream dump;
        DumpDataFile(image.data(), image.size(), dump);
        EXPECT_NE(dump.str().find("skeleton format version " + std::to_string(version) + ", JSON "), std::string::npos)
            << dump.str();
        EXPECT_NE(dump.str().find("atlas: page p0 8 8"), std::string::npos) << dump.str();
    }
}

TEST_F(SkeletonChunkTest, BadPayloadsGiveTheBannerAndNoData) {
    // A valid payload that each case copies and spoils in one 32-bit field: the version at 0, the
    // JSON length at 8, the atlas length at 12 or the number of pages at 16.
    std::vector<uint8_t> good = EncodeSkeletonPayload(3, kJson, kAtlas, {{8, 8, 0}, {8, 8, 1}});
    struct Case {
        const char* label;
        size_t at;
        uint32_t value;
    };
    for (Case c : {Case{"json length past the file", 8, 0xFFFFFF00u}, Case{"atlas length past the file", 12, 1u << 30},
                   Case{"no pages", 16, 0}, Case{"too many page rows", 16, 1000}, Case{"format 4", 0, 4}}) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> payload = good;
        // Writes the value with its low byte first, so 1000 (0x3E8) becomes E8 03 00 00.
        for (int i = 0; i < 4; ++i) payload[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        std::vector<uint8_t> image = BuildGame(payload);
        wad_test::ConsoleCapture capture;
        // One bad skeleton does not fail the whole chunk: the sprite still exists, without usable
        // skeleton data.
        ASSERT_TRUE(LoadSprites(image)) << "loading continues";
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->skeleton == nullptr || !s->skeleton->IsLoaded());
        EXPECT_NE(capture.Debug().find("Spine Error Detected: spr_hero"), std::string::npos);
    }
}

}  // namespace
}  // namespace skeleton_chunk_test
