// The hooks through which the renderer, the skeletons and the surface
// builtins reach the modules above them: until Runner_InstallCoreHooks fills
// them they do without (no user shader, no frame rate, no debugger message),
// and once filled they reach the shader table, the frame and the debugger.
#include <gtest/gtest.h>

#include <string>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/CoreHooks.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics/CurrentShader.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Shader/Shader.h"

namespace {

class RendererHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMessagesOn = g_DebuggerMessagesOn;
        g_DebuggerMessagesOn = true;
        g_DebugEventMessages.clear();
    }
    void TearDown() override {
        Runner_InstallCoreHooks();
        Shader_SetCurrent(nullptr);
        g_DebugEventMessages.clear();
        g_DebugEventOverflow = false;
        g_DebuggerMessagesOn = savedMessagesOn;
    }
    bool savedMessagesOn = false;
};

TEST_F(RendererHooksTest, WithoutTheHooksTheRendererDoesWithoutAndWithThemReachesTheModulesAbove) {
    ShaderAsset asset{};
    Graphics_SetCurrentShaderHooks(nullptr);
    Skeleton_SetFrameHooks(nullptr);
    Debugger_SetHooks(nullptr);

    Shader_SetCurrent(&asset);
    EXPECT_EQ(GR_Shader_Pending(), nullptr);
    EXPECT_FALSE(GR_Shader_ChangePending());
    EXPECT_FALSE(GR_Shader_Programs(0, nullptr));
    EXPECT_EQ(SkeletonFrameDuration(nullptr), 0.0);
    Debugger_HookEventMessage(4, "Create %ix%i surface (id %i)", 2, 3, 4);
    EXPECT_TRUE(g_DebugEventMessages.empty());

    Runner_InstallCoreHooks();
    EXPECT_EQ(GR_Shader_Pending(), &asset);
    EXPECT_TRUE(GR_Shader_ChangePending());
    EXPECT_EQ(GR_Shader_Current(), nullptr) << "pending until applied";
    EXPECT_FALSE(GR_Shader_Programs(0, nullptr)) << "no applied shader";
    const double fps = GameSpeed_GetFPS(&g_GameSpeed);
    ASSERT_GT(fps, 0.0);
    EXPECT_DOUBLE_EQ(SkeletonFrameDuration(nullptr), 1.0 / fps);
    Debugger_HookEventMessage(4, "Create %ix%i surface (id %i)", 2, 3, 4);
    ASSERT_EQ(g_DebugEventMessages.size(), 1u);
    EXPECT_EQ(g_DebugEventMessages[0].category, 4);
    EXPECT_EQ(g_DebugEventMessages[0].text, "Create 2x3 surface (id 4)");
}

TEST_F(RendererHooksTest, HookedDebuggerMessagesAreCutAndSilencedAsTheDebuggersOwn) {
    // Debug_AddEventMessage formats into 512 bytes; the renderer's messages
    // through the hook must arrive the same.
    const std::string wide(600, 'w');
    Debugger_HookEventMessage(4, "%s", wide.c_str());
    Debug_AddEventMessage(4, "%s", wide.c_str());
    ASSERT_EQ(g_DebugEventMessages.size(), 2u);
    EXPECT_EQ(g_DebugEventMessages[0].text, std::string(511, 'w'));
    EXPECT_EQ(g_DebugEventMessages[0].text, g_DebugEventMessages[1].text);
    // The game file's switch silences both.
    g_DebuggerMessagesOn = false;
    Debugger_HookEventMessage(4, "Flushed all textures");
    EXPECT_EQ(g_DebugEventMessages.size(), 2u);
}

}  // namespace
