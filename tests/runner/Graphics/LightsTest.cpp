// The light builtins: their table, the renderer's light block, the values
// the shaders receive and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Lights.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Shader/Shader.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace lights_test {
namespace {

// Calls the light builtins by name and follows each definition to the places where it shows up:
// the array a script reads back, g_Lights, the renderer's g_LightTable and the values from
// Shader_GetLightValues. These hold different forms of one light, above all in the sign of a
// direction and the alpha of a colour, so the tests compare them side by side. All of that state
// is global, so the fixture resets lights, render states and the function table around each test.
// Errors are suppressed meanwhile, and their text is read from g_LastErrorMessage.
class LightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Function_FreeTable();
        Builtins_Register3D();
        Lights_Reset();
        RenderStateManager::InitDefaults();
        saved_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        calls_.Clear();
        Lights_Reset();
        RenderStateManager::InitDefaults();
        g_ErrorsSuppressed = saved_;
        g_ErrorNotedWhileSuppressed = 0;
        Function_FreeTable();
    }
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        // Cleared first so that a message found afterwards comes from this call and not from an
        // earlier one.
        g_LastErrorMessage[0] = 0;
        return calls_.Call(name, std::move(args));
    }
    std::vector<double> Get(double i) {
        const RValue& v = Call("draw_light_get", {Num(i)});
        std::vector<double> out;
        // A result that isn't an array becomes one impossible value, so the comparison fails
        // instead of reading through a null pointer.
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) return {-999};
        for (int32_t k = 0; k < v.pRefArray->length; ++k) out.push_back(RValue_AsReal(&v.pRefArray->items[k]));
        return out;
    }
    static RValue Num(double d) {
        RValue v{};
        RValue_SetReal(&v, d);
        return v;
    }
    static std::string Error() { return g_LastErrorMessage; }

    BuiltinCalls calls_;
    int saved_ = 0;
};

TEST_F(LightsTest, DefinitionsReadBackAndReachTheRendererBlock) {
    // A never-defined light: type 0, the negated zero direction and 1.
    const std::vector<double> fresh = Get(5);
    EXPECT_EQ(fresh, (std::vector<double>{0, 0, 0, 0, 0, 1, 0}));
    // Needed besides the comparison above, because -0.0 == 0.0 holds and would hide a missing
    // negation.
    EXPECT_TRUE(std::signbit(fresh[2]));

    // Cleared so that the lighting bit checked below can only come from the definition.
    g_StateManager.pending = 0;
    Call("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(2), Num(0x123456)});
    // The direction (0, 0, 2) is normalised to (0, 0, 1). g_Lights stores it negated, and reading
    // back negates it again, so the script sees 1 where the stored value is -1. 4278190080 is
    // 0xFF000000: the colour comes back with full alpha although none was passed.
    EXPECT_EQ(Get(0), (std::vector<double>{0, 0, 0, 0, 1, 1, 4278190080.0 + 0x123456}));
    EXPECT_FLOAT_EQ(g_Lights[0].direction[2], -1);
    EXPECT_FLOAT_EQ(g_Lights[0].direction[3], 1);
    EXPECT_FLOAT_EQ(g_LightTable.lights[0].z, 1) << "the renderer keeps the direction not negated";
    EXPECT_EQ(g_LightTable.lights[0].kind, 0);
    EXPECT_NE(g_StateManager.pending & kPendingLighting, 0u);

    Call("draw_light_define_point", {Num(3), Num(10), Num(20), Num(30), Num(100), Num(0x00FF00)});
    // The order is enabled, kind, x, y, z, range, colour; 4278255360 is 0xFF00FF00.
    EXPECT_EQ(Get(3), (std::vector<double>{0, 1, 10, 20, 30, 100, 4278255360.0}));
    Call("draw_light_enable", {Num(3), Num(1)});
    EXPECT_EQ(Get(3)[0], 1);
    EXPECT_EQ(g_LightTable.lights[3].enabled, 1);
    EXPECT_FLOAT_EQ(g_LightTable.lights[3].range, 100);
    EXPECT_FLOAT_EQ(g_LightTable.lights[3].g, 1);
    EXPECT_FLOAT_EQ(g_LightTable.lights[3].a, 1);
    // A point definition after a directional one keeps the enabled flag
    // and clears the direction.
    Call("draw_light_enable", {Num(0), Num(1)});
    Call("draw_light_define_point", {Num(0), Num(1), Num(2), Num(3), Num(4), Num(0xFF)});
    EXPECT_EQ(Get(0), (std::vector<double>{1, 1, 1, 2, 3, 4, 4278190335.0}));
    // This w was 1 while the light was directional; a stale 1 would leave it marked as
    // directional.
    EXPECT_EQ(g_Lights[0].direction[3], 0);
    EXPECT_EQ(g_LightTable.lights[0].kind, 1);
}

TEST_F(LightsTest, AmbientAndTheSwitch) {
    // The initial ambient colour is 0xFF000000, opaque black.
    EXPECT_EQ(RValue_AsReal(&Call("draw_light_get_ambient")), 4278190080.0);
    Call("draw_light_define_ambient", {Num(255)});
    // Unlike a light's colour, the ambient colour is read back as given, with no alpha added.
    EXPECT_EQ(RValue_AsReal(&Call("draw_light_get_ambient")), 255);
    ShaderLightValues v{};
    Shader_GetLightValues(&v);
    // Red is the low byte, so 255 gives {1, 0, 0}. The shader copy keeps the colour's alpha of 0,
    // while the renderer's copy on the next line has 1.
    EXPECT_EQ(std::vector<float>(v.ambient, v.ambient + 4), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(g_LightTable.ambient, g_LightTable.ambient + 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(RValue_AsReal(&Call("draw_get_lighting")), 0);
    // v is a snapshot taken before the switch is turned on, so it has to be fetched again below to
    // show the change.
    EXPECT_EQ(v.lightingEnabled, 0);
    Call("draw_set_lighting", {Num(1)});
    EXPECT_EQ(RValue_AsReal(&Call("draw_get_lighting")), 1);
    EXPECT_EQ(RenderStateManager::GetRenderState(21), 1u);
    Shader_GetLightValues(&v);
    EXPECT_EQ(v.lightingEnabled, 1);
}

TEST_F(LightsTest, ShadersSeeEachLightWithItsEnabledFactor) {
    // (0, 3, 4) has length 5, so the shader gets (0, -0.6, -0.8) after normalising and negating.
    Call("draw_light_define_direction", {Num(1), Num(0), Num(3), Num(4), Num(0x0000FF)});
    Call("draw_light_define_point", {Num(2), Num(5), Num(6), Num(7), Num(50), Num(0xFF0000)});
    ShaderLightValues v{};
    Shader_GetLightValues(&v);
    // Defined, not enabled: the w components are 0.
    EXPECT_EQ(std::vector<float>(v.direction + 4, v.direction + 8), (std::vector<float>{-0.0f, -0.6f, -0.8f, 0}));
    EXPECT_EQ(std::vector<float>(v.posRange + 8, v.posRange + 12), (std::vector<float>{5, 6, 7, 0}));
    Call("draw_light_enable", {Num(1), Num(1)});
    Call("draw_light_enable", {Num(2), Num(1)});
    Shader_GetLightValues(&v);
    // Enabling turns w into 1 for a direction and into the range, here 50, for a point. A disabled
    // light thus reaches the shader with w 0 but with its vector intact.
    EXPECT_FLOAT_EQ(v.direction[7], 1);
    EXPECT_FLOAT_EQ(v.posRange[11], 50);
    EXPECT_FLOAT_EQ(v.direction[11], 0) << "a point light has no direction w";
    EXPECT_FLOAT_EQ(v.posRange[7], 0) << "a directional light has no range";
    EXPECT_EQ(std::vector<float>(v.colour + 4, v.colour + 8), (std::vector<float>{1, 0, 0, 1}));
    // 0xFF0000 is blue, as the high byte of the three is the blue one.
    EXPECT_EQ(std::vector<float>(v.colour + 8, v.colour + 12), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(LightsTest, BadIndicesAndCountsRaiseAndChangeNothing) {
    const char* kIndex = "Light index out of range - must be between 0 and 7 (inclusive)";
    const struct {
        const char* name;
        std::vector<double> args;
        const char* message;
    } cases[] = {
        {"draw_light_enable", {8, 1}, kIndex},
        {"draw_light_enable", {-1, 1}, kIndex},
        {"draw_light_define_direction", {8, 0, 0, 1, 255}, kIndex},
        {"draw_light_define_point", {-1, 0, 0, 0, 1, 255}, kIndex},
        {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index"},
        {"draw_light_get", {1, 2}, "draw_light_get() - wrong number of arguments - should take light index"},
        {"draw_light_get", {8}, "draw_light_get() - light index out of range"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        Call(c.name, args);
        EXPECT_EQ(Error(), c.message) << c.name;
    }
    // A short call reads what it has and stores nothing.
    Call("draw_light_define_point", {Num(4), Num(1), Num(2)});
    // Still the values of a never-defined light: the three arguments that were passed left no
    // partial position behind.
    EXPECT_EQ(Get(4), (std::vector<double>{0, 0, 0, 0, 0, 1, 0}));
    Call("draw_light_enable", {Num(4)});
    // With the flag argument missing, the light stays disabled.
    EXPECT_EQ(g_Lights[4].enabled, 0);
}

}  // namespace
}  // namespace lights_test
