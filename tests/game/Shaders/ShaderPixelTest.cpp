// Shaders 0 and 1 of the game's data file, compiled on the offscreen
// renderer: game_init asks their uniforms by name in order, and the pixels
// they draw are read back. Shader 0 turns colour into its black-and-white
// tone (or, as the bright pass, what lies above the threshold); shader 1
// blurs along u_step only, as far as u_step reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/scr_game/scr_game.h"
#include "tests/game/GameHarness.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

using game_test::BuiltinRecorder;
using game_test::GameHarness;

constexpr uint32_t kShaderRef = 0x01000008;

class GameShaderTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(game_test::kGameDataFile, game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game->Load()) << capture.Errors();
    }
    void TearDown() override {
        calls.Clear();
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        EXPECT_EQ(capture.Errors().find("Invalid shader"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    static double Handle(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -2;
    }
    // A w x h surface cleared to colour (0xBBGGRR) with alpha 1.
    const RValue& Surface(int w, int h, double colour) {
        const RValue& s = calls.Call("surface_create", {Num(w), Num(h)});
        calls.Call("surface_set_target", {s});
        calls.Call("draw_clear_alpha", {Num(colour), Num(1)});
        calls.Call("surface_reset_target", {});
        return s;
    }
    // source drawn onto target through shader with its uniforms set.
    void DrawThrough(int shader, const RValue& source, const RValue& target,
                     const std::vector<std::pair<const char*, std::vector<double>>>& uniforms) {
        calls.Call("surface_set_target", {target});
        calls.Call("draw_clear_alpha", {Num(0), Num(0)});
        calls.Call("shader_set", {Ref(kShaderRef, shader)});
        for (const auto& [name, values] : uniforms) {
            std::vector<RValue> args{Num(Handle(name))};
            for (double v : values) args.push_back(Num(v));
            calls.Call("shader_set_uniform_f", args);
        }
        calls.Call("draw_surface", {source, Num(0), Num(0)});
        calls.Call("shader_reset", {});
        calls.Call("surface_reset_target", {});
    }
    static int Red(uint32_t abgr) { return int(abgr & 0xFF); }

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
    BuiltinCalls calls;
};

// game_init asks shader 0 for its six uniforms and shader 1 for u_step, by
// name, in that order; each handle is the shader's own and a name the
// shader lacks gives -1.
TEST_F(GameShaderTest, GameInitAsksTheUniformsByNameInOrder) {
    BuiltinRecorder recorder({"shader_get_uniform"});
    vnl::CallScript(reinterpret_cast<CInstance*>(g_GlobalObject), reinterpret_cast<CInstance*>(g_GlobalObject),
                    scr_game::vnl_Script_game_init);
    std::vector<std::string> asked;
    for (const game_test::BuiltinCall& c : recorder.Calls()) {
        ASSERT_EQ(c.args.size(), 2u);
        asked.push_back(c.args[0] + " " + c.args[1]);
    }
    const std::vector<std::string> want = {"ref 0x1000008 0 u_gain",      "ref 0x1000008 0 u_pivot",
                                           "ref 0x1000008 0 u_contrast",  "ref 0x1000008 0 u_gamma",
                                           "ref 0x1000008 0 u_threshold", "ref 0x1000008 0 u_bright",
                                           "ref 0x1000008 1 u_step"};
    EXPECT_EQ(asked, want);

    const char* const bw[] = {"bw_gain_handle",      "bw_pivot_handle",     "bw_contrast_handle",
                              "bw_gamma_handle",     "bw_threshold_handle", "bw_bright_handle"};
    const char* const names[] = {"u_gain", "u_pivot", "u_contrast", "u_gamma", "u_threshold", "u_bright"};
    double previous = -1;
    for (int i = 0; i < 6; ++i) {
        EXPECT_GT(Handle(bw[i]), previous) << bw[i];
        previous = Handle(bw[i]);
        EXPECT_EQ(Handle(bw[i]), calls.Call("shader_get_uniform", {Ref(kShaderRef, 0), Str(names[i])}).val);
    }
    EXPECT_GE(Handle("glow_blur_step_handle"), 0);
    EXPECT_EQ(calls.Call("shader_get_uniform", {Ref(kShaderRef, 0), Str("u_step")}).val, -1);
    EXPECT_EQ(calls.Call("shader_get_uniform", {Ref(kShaderRef, 1), Str("u_gain")}).val, -1);
}

// The tone of shader 0 with the shipped tuning (gain 1.15, pivot 0.38,
// contrast 1.45, gamma 0.95, threshold 0.5): luminance, gain, contrast
// around the pivot, clamped, then the gamma; the bright pass keeps what lies
// above the threshold, stretched back to 0..1.
TEST_F(GameShaderTest, BlackAndWhiteShaderGivesTheToneAndTheBrightPass) {
    auto tone = [](int r, int g, int b, bool bright) {
        double l = (0.299 * r + 0.587 * g + 0.114 * b) / 255.0 * 1.15;
        l = std::clamp((l - 0.38) * 1.45 + 0.38, 0.0, 1.0);
        l = std::pow(l, 0.95);
        if (bright) l = std::max(l - 0.5, 0.0) / 0.5;
        return l * 255.0;
    };
    struct Case {
        int r, g, b;
    };
    for (const Case& c : {Case{255, 0, 0}, Case{0, 255, 0}, Case{40, 40, 40}, Case{128, 128, 128}, Case{255, 255, 255},
                          Case{200, 150, 30}}) {
        for (bool bright : {false, true}) {
            const RValue& source = Surface(4, 4, c.r | c.g << 8 | c.b << 16);
            const RValue& target = Surface(4, 4, 0);
            DrawThrough(0, source, target,
                        {{"bw_gain_handle", {1.15}}, {"bw_pivot_handle", {0.38}}, {"bw_contrast_handle", {1.45}},
                         {"bw_gamma_handle", {0.95}}, {"bw_threshold_handle", {0.5}},
                         {"bw_bright_handle", {bright ? 1.0 : 0.0}}});
            const uint32_t px = GameHarness::Pixel(target, 2, 2);
            const std::string what = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
                                     (bright ? " bright" : "");
            EXPECT_NEAR(Red(px), tone(c.r, c.g, c.b, bright), 1.5) << what;
            EXPECT_EQ(px & 0xFF, (px >> 8) & 0xFF) << what << ": grey";
            EXPECT_EQ(px & 0xFF, (px >> 16) & 0xFF) << what << ": grey";
            EXPECT_EQ(px >> 24, 0xFFu) << what;
            calls.Call("surface_free", {source});
            calls.Call("surface_free", {target});
        }
    }
}

// Shader 1 on a one-pixel white column: a horizontal step spreads it
// symmetrically over the step's reach (8 pixels) and no further, every row
// alike, its weights summing to the column's own; a vertical step leaves
// the column as it is.
TEST_F(GameShaderTest, BlurSpreadsAlongItsStepAsFarAsTheStep) {
    constexpr int kSize = 32, kColumn = 16, kReach = 8;
    const RValue& source = Surface(kSize, kSize, 0);
    calls.Call("surface_set_target", {source});
    calls.Call("draw_set_colour", {Num(0xFFFFFF)});
    calls.Call("draw_rectangle", {Num(kColumn), Num(0), Num(kColumn + 1), Num(kSize), Bool(false)});
    calls.Call("surface_reset_target", {});
    for (int x = kColumn - 1; x <= kColumn + 1; ++x)
        ASSERT_EQ(Red(GameHarness::Pixel(source, x, 5)), x == kColumn ? 255 : 0) << x;

    const RValue& across = Surface(kSize, kSize, 0);
    DrawThrough(1, source, across, {{"glow_blur_step_handle", {double(kReach) / kSize, 0}}});
    int sum = 0;
    for (int x = 0; x < kSize; ++x) {
        const int v = Red(GameHarness::Pixel(across, x, 10));
        sum += v;
        if (std::abs(x - kColumn) > kReach) {
            EXPECT_EQ(v, 0) << x;
        }
        if (x > kColumn && x - kColumn <= kReach) {
            EXPECT_EQ(v, Red(GameHarness::Pixel(across, 2 * kColumn - x, 10))) << x << ": symmetric";
        }
        EXPECT_EQ(v, Red(GameHarness::Pixel(across, x, 25))) << x << ": every row alike";
    }
    EXPECT_GT(Red(GameHarness::Pixel(across, kColumn + kReach, 10)), 0) << "reaches the step";
    EXPECT_LT(Red(GameHarness::Pixel(across, kColumn, 10)), 255 / 2) << "spread out";
    EXPECT_NEAR(sum, 255, 8) << "the weights sum to 1";

    const RValue& along = Surface(kSize, kSize, 0);
    DrawThrough(1, source, along, {{"glow_blur_step_handle", {0, double(kReach) / kSize}}});
    EXPECT_EQ(Red(GameHarness::Pixel(along, kColumn, 10)), 255);
    EXPECT_EQ(Red(GameHarness::Pixel(along, kColumn - 1, 10)), 0);
    EXPECT_EQ(Red(GameHarness::Pixel(along, kColumn + 1, 10)), 0);
    for (const RValue* s : {&source, &across, &along}) calls.Call("surface_free", {*s});
}

}  // namespace
