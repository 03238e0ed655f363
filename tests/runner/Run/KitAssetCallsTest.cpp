// The game's asset and restart calls through the compiled-game kit, on a
// data file's sprite chunk (sprites at 0 and 3, slots 1 and 2 empty): its
// builtin records bound by name as the load binds them (a name the runner
// lacks fails there), asset_get_index's result compared with 0 as the game
// compares it, the sprite getters on that result, the name round trip and
// game_restart's request.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/StartUp.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tools/datafile/DataFileWriter.h"

namespace kit_assets {

VNL_UNIT();
VNL_BUILTIN(asset_get_index, "asset_get_index");
VNL_BUILTIN(sprite_exists, "sprite_exists");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_number, "sprite_get_number");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(sprite_get_name, "sprite_get_name");
VNL_BUILTIN(game_restart, "game_restart");
VNL_STRING(first, "trintrava1");
VNL_STRING(fourth, "tutor_gribi_1_00001");
VNL_STRING(missing, "CAMERA_TUTOR");

struct Found {
    bool found = false;
    std::vector<double> values;  // exists, width, height, number, xoffset, yoffset
    std::string name;
    bool roundTrip = false;
};
std::vector<Found> g_found;

// For three names: var s = asset_get_index(name); if (s >= 0) { the getters
// on s; asset_get_index(sprite_get_name(s)) == s } ... then game_restart().
VNL_SCRIPT(kit_find_then_restart) {
    for (const vnl::ConstString* name : {&str_first, &str_fourth, &str_missing}) {
        Found f;
        vnl::Local s = VNL_CALL(asset_get_index, *name);
        f.found = vnl::GreaterEqual(s, 0);
        if (f.found) {
            const vnl::Local values[] = {VNL_CALL(sprite_exists, s),     VNL_CALL(sprite_get_width, s),
                                         VNL_CALL(sprite_get_height, s),  VNL_CALL(sprite_get_number, s),
                                         VNL_CALL(sprite_get_xoffset, s), VNL_CALL(sprite_get_yoffset, s)};
            for (const vnl::Local& v : values) f.values.push_back(RValue_AsReal(&v));
            vnl::Local n = VNL_CALL(sprite_get_name, s);
            if (RValue_Kind(&n) == VALUE_STRING) f.name = RValue_StringText(&n);
            f.roundTrip = vnl::Equal(VNL_CALL(asset_get_index, n), s);
        }
        g_found.push_back(f);
    }
    VNL_CALL(game_restart);
    return result;
}

}  // namespace kit_assets

namespace {

// The data file: "trintrava1" at 0 (32 x 16, two frames, origin (4, 15)),
// "tutor_gribi_1_00001" at 3 (8 x 9, one frame, origin (0, 2)).
std::vector<uint8_t> SpriteFile() {
    namespace df = datafile;
    df::DataFileWriter w;
    w.AddTexturePages(std::vector<df::TexturePageEntry>(3));
    std::vector<std::optional<df::SpriteRecord>> sprites(4);
    df::SpriteRecord grass;
    grass.name = std::string("trintrava1");
    grass.width = 32, grass.height = 16, grass.xOrigin = 4, grass.yOrigin = 15;
    grass.bboxRight = 31, grass.bboxBottom = 15;
    grass.frames = {0u, 1u};
    sprites[0] = grass;
    df::SpriteRecord tutor;
    tutor.name = std::string("tutor_gribi_1_00001");
    tutor.width = 8, tutor.height = 9, tutor.yOrigin = 2;
    tutor.bboxRight = 7, tutor.bboxBottom = 8;
    tutor.frames = {2u};
    sprites[3] = tutor;
    w.AddSprites(sprites);
    w.AddStrings();
    return w.Finish();
}

bool LoadSpriteChunk(const std::vector<uint8_t>& image) {
    namespace df = datafile;
    for (size_t at = df::FORM_HEADER_SIZE; at + df::CHUNK_HEADER_SIZE <= image.size();) {
        uint32_t tag, size;
        std::memcpy(&tag, image.data() + at, 4);
        std::memcpy(&size, image.data() + at + 4, 4);
        if (tag == df::TAG_SPRT) return Sprite_Load(image.data() + at + df::CHUNK_HEADER_SIZE, size, image.data(), image.size());
        at += df::CHUNK_HEADER_SIZE + size;
    }
    return false;
}

class KitAssetCallsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        Function_FreeTable();
        Builtins_RegisterAll();
        kit_assets::g_found.clear();
        Sprite_ResetTable();
        image = SpriteFile();
        ASSERT_TRUE(LoadSpriteChunk(image));
    }
    void TearDown() override {
        Sprite_ResetTable();
        Function_FreeTable();
        g_DebugConsole = m_savedDebug;
        RoomWorld::TearDown();
    }
    TErrStreamConsole debug;
    std::vector<uint8_t> image;  // the sprites point into it

private:
    tagIConsole* m_savedDebug = nullptr;
};

TEST_F(KitAssetCallsTest, TheGameFindsItsSpritesByNameAndRestarts) {
    for (vnl::FunctionRecord* f = kit_assets::vnl_unit.Functions(); f != nullptr; f = f->next) {
        EXPECT_TRUE(QXC_FindFunction(f->name, &f->index)) << f->name << " would fail the game's load";
    }
    vnl::Local result;
    kit_assets::vnl_Script_kit_find_then_restart(nullptr, nullptr, result, 0, nullptr);
    const std::vector<kit_assets::Found>& found = kit_assets::g_found;
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(found[0].found);
    EXPECT_EQ(found[0].values, (std::vector<double>{1, 32, 16, 2, 4, 15}));
    EXPECT_EQ(found[0].name, "trintrava1");
    EXPECT_TRUE(found[0].roundTrip);
    EXPECT_TRUE(found[1].found);
    EXPECT_EQ(found[1].values, (std::vector<double>{1, 8, 9, 1, 0, 2}));
    EXPECT_EQ(found[1].name, "tutor_gribi_1_00001");
    EXPECT_TRUE(found[1].roundTrip);
    EXPECT_FALSE(found[2].found) << "a name no table holds";
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestRestart);
}

}  // namespace
