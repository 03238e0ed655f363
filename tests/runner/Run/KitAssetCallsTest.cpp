// The game's asset and restart calls through the compiled-game kit: its
// builtin records bound by name as the load binds them (a name the runner
// lacks fails there), asset_get_index's result compared with 0 as the game
// compares it, and game_restart's request.
#include <string>
#include <vector>

#include "runner/Function/Function.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/StartUp.h"
#include "tests/runner/Run/RoomWorld.h"

namespace kit_assets {

VNL_UNIT();
VNL_BUILTIN(asset_get_index, "asset_get_index");
VNL_BUILTIN(game_restart, "game_restart");
VNL_STRING(first, "trintrava1");
VNL_STRING(fourth, "tutor_gribi_1_00001");
VNL_STRING(missing, "CAMERA_TUTOR");

std::vector<bool> g_found;

// if (asset_get_index(name) >= 0) ... for three names, then game_restart().
VNL_SCRIPT(kit_find_then_restart) {
    for (const vnl::ConstString* name : {&str_first, &str_fourth, &str_missing})
        g_found.push_back(vnl::GreaterEqual(VNL_CALL(asset_get_index, *name), 0));
    VNL_CALL(game_restart);
    return result;
}

}  // namespace kit_assets

namespace {

class KitAssetCallsTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        Function_FreeTable();
        Builtins_RegisterAll();
        kit_assets::g_found.clear();
        // Sprites at 0 and 3; slots 1 and 2 empty.
        Sprite_AddEmpty("trintrava1");
        Sprite_AddEmpty("gone_1");
        Sprite_AddEmpty("gone_2");
        Sprite_AddEmpty("tutor_gribi_1_00001");
        Sprite_Delete(1);
        Sprite_Delete(2);
    }
    void TearDown() override {
        Function_FreeTable();
        g_DebugConsole = m_savedDebug;
        RoomWorld::TearDown();
    }
    TErrStreamConsole debug;

private:
    tagIConsole* m_savedDebug = nullptr;
};

TEST_F(KitAssetCallsTest, TheGameFindsItsSpritesByNameAndRestarts) {
    for (vnl::FunctionRecord* f = kit_assets::vnl_unit.Functions(); f != nullptr; f = f->next) {
        EXPECT_TRUE(QXC_FindFunction(f->name, &f->index)) << f->name << " would fail the game's load";
    }
    vnl::Local result;
    kit_assets::vnl_Script_kit_find_then_restart(nullptr, nullptr, result, 0, nullptr);
    EXPECT_EQ(kit_assets::g_found, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(g_NewRoomRequest, kNewRoomRequestRestart);
}

}  // namespace
