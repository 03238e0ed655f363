// The post-process of the finished picture: drawn unchanged, or in black and
// white through shader 0 with a near and a far glow added on top; the glow
// surfaces kept from frame to frame while their size holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scr_game/scr_game_post.h"
#include "tests/game/GameHarness.h"
#include "tests/support/Values.h"

namespace {

using game_test::BuiltinCall;
using game_test::BuiltinRecorder;
using game_test::GameHarness;
using game_test::Text;
namespace post = scr_game::post;

class PostProcessTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game = std::make_unique<GameHarness>(game_test::kGameDataFile, game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game->Load()) << capture.Errors();
        picture = Builtin("surface_create", 8, 8);
        Builtin("surface_set_target", picture);
        Builtin("draw_clear_alpha", 200 | 60 << 8 | 20 << 16, 1);
        Builtin("surface_reset_target");
    }
    void TearDown() override {
        picture.Clear();
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        game.reset();
        GameTest::TearDown();
    }
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    void SetGlobal(const char* name, const vnl::Local& v) {
        Text n(name);
        Builtin("variable_global_set", n, v);
    }
    void SetVis(const char* key, const vnl::Local& v) {
        vnl::Local visual(*Global("visual"));
        Text k(key);
        Builtin("variable_struct_set", visual, k, v);
    }
    void Draw(double x, double y, double w, double h) {
        vnl::CallScript(Self(), Self(), post::vnl_Script_post_layer_draw, picture, x, y, w, h);
    }
    double Width(const char* global) { return Builtin("surface_get_width", vnl::Local(*Global(global))).val; }
    double Height(const char* global) { return Builtin("surface_get_height", vnl::Local(*Global(global))).val; }
    // A surface's index (a reference's low word).
    static double Index(const RValue& v) {
        return RValue_Kind(&v) == VALUE_REF ? double(int32_t(uint32_t(uint64_t(v.v64) & 0xFFFFFFFF))) : v.val;
    }
    static std::vector<std::string> Names(const std::vector<BuiltinCall>& calls) {
        std::vector<std::string> out;
        for (const BuiltinCall& c : calls) out.push_back(c.name);
        return out;
    }

    static constexpr std::initializer_list<const char*> kRecorded = {
        "draw_surface_stretched", "draw_surface_stretched_ext", "shader_set",          "shader_reset",
        "shader_set_uniform_f",   "surface_create",             "surface_free",        "surface_set_target",
        "surface_reset_target",   "draw_clear_alpha",           "gpu_set_tex_filter",  "gpu_set_blendmode"};

    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
    vnl::Local picture;
};

// bw_mode false: the picture stretched once, no shader, surface or GPU state
// touched, the glow surfaces as they were.
TEST_F(PostProcessTest, OffDrawsThePictureAlone) {
    SetGlobal("bw_mode", vnl::Bool(false));
    BuiltinRecorder recorder(kRecorded);
    Draw(3, 4, 30, 40);
    ASSERT_EQ(Names(recorder.Calls()), std::vector<std::string>{"draw_surface_stretched"});
    const std::string& drawn = recorder.Calls()[0].args[0];
    EXPECT_EQ(drawn.substr(drawn.rfind(' ') + 1), std::to_string(int(Index(picture)))) << "the picture";
    EXPECT_EQ(std::vector<double>(recorder.Calls()[0].numbers.begin() + 1, recorder.Calls()[0].numbers.end()),
              (std::vector<double>{3, 4, 30, 40}));
    EXPECT_EQ(Index(*Global("bw_glow_near")), -1);
    EXPECT_EQ(Index(*Global("bw_glow_far")), -1);
}

// The whole glow path in order: the near glow drawn through the bright pass
// with filtering on, the far glow from the near one without a shader, the
// picture through shader 0, then both glows added over the rectangle (white,
// their alphas clamped), ending with normal blending and filtering off. The
// six uniforms go in their order as single floats from the visual table.
TEST_F(PostProcessTest, GlowPathInOrder) {
    SetGlobal("bw_mode", vnl::Bool(true));
    struct Case {
        double strength, halo, nearAlpha, farAlpha;
    };
    for (const Case& c : {Case{0.45, 0.5, 0.45, 0.225}, Case{3, 0.5, 1, 1}, Case{0.8, -2, 0.8, 0}}) {
        SCOPED_TRACE(c.strength);
        SetVis("bw_glow_strength", c.strength);
        SetVis("bw_glow_halo", c.halo);
        BuiltinRecorder recorder(kRecorded);
        Draw(10, 20, 120, 60);
        const std::vector<BuiltinCall>& calls = recorder.Calls();
        const std::vector<std::string> uniforms(6, "shader_set_uniform_f");
        std::vector<std::string> want;
        auto add = [&](std::vector<std::string> names) { want.insert(want.end(), names.begin(), names.end()); };
        add({"surface_create", "surface_create", "gpu_set_tex_filter", "shader_set"});
        add(uniforms);
        add({"surface_set_target", "draw_clear_alpha", "draw_surface_stretched", "surface_reset_target", "shader_reset",
             "surface_set_target", "draw_clear_alpha", "draw_surface_stretched", "surface_reset_target",
             "gpu_set_tex_filter", "shader_set"});
        add(uniforms);
        add({"draw_surface_stretched", "shader_reset", "gpu_set_tex_filter", "gpu_set_blendmode",
             "draw_surface_stretched_ext", "draw_surface_stretched_ext", "gpu_set_blendmode", "gpu_set_tex_filter"});
        if (c.strength == 0.45) {
            ASSERT_EQ(Names(calls), want);
        } else {
            // The surfaces were made by the first case and are kept.
            want.erase(want.begin(), want.begin() + 2);
            ASSERT_EQ(Names(calls), want);
            continue;
        }
        const double near = Index(*Global("bw_glow_near")), far = Index(*Global("bw_glow_far"));
        const std::string nearText = calls[10].args[0], farText = calls[15].args[0];
        EXPECT_EQ(calls[2].args[0], "true");
        EXPECT_EQ(calls[3].args[0], "ref 0x1000008 0");
        const char* const handles[] = {"bw_gain_handle",  "bw_pivot_handle",     "bw_contrast_handle",
                                       "bw_gamma_handle", "bw_threshold_handle", "bw_bright_handle"};
        const double values[] = {1.15, 0.38, 1.45, 0.95, 0.5};
        for (int pass = 0; pass < 2; ++pass) {
            const size_t at = pass == 0 ? 4 : 21;
            for (int i = 0; i < 6; ++i) {
                const BuiltinCall& u = calls[at + i];
                ASSERT_EQ(u.numbers.size(), 2u);
                EXPECT_EQ(u.numbers[0], Global(handles[i])->val) << handles[i];
                EXPECT_DOUBLE_EQ(u.numbers[1], i < 5 ? values[i] : (pass == 0 ? 1 : 0)) << handles[i];
            }
        }
        EXPECT_NE(nearText, farText);
        EXPECT_EQ(calls[12].target, near);
        EXPECT_EQ(calls[12].shader, 0) << "the bright pass";

        EXPECT_EQ(calls[17].target, far);
        EXPECT_EQ(calls[17].args[0], nearText);
        EXPECT_EQ(std::vector<double>(calls[17].numbers.begin() + 1, calls[17].numbers.end()),
                  (std::vector<double>{0, 0, Width("bw_glow_far"), Height("bw_glow_far")}));
        EXPECT_EQ(calls[17].shader, -1);
        EXPECT_EQ(calls[19].args[0], "false");
        EXPECT_EQ(calls[27].shader, 0) << "the picture through shader 0";
        EXPECT_EQ(calls[27].target, -1);
        EXPECT_EQ(calls[29].args[0], "true");
        EXPECT_EQ(calls[30].args[0], "1");
        for (int i : {31, 32}) {
            const BuiltinCall& d = calls[size_t(i)];
            EXPECT_EQ(d.args[0], i == 31 ? nearText : farText);
            EXPECT_EQ(std::vector<double>(d.numbers.begin() + 1, d.numbers.begin() + 6),
                      (std::vector<double>{10, 20, 120, 60, 16777215}));
            EXPECT_DOUBLE_EQ(d.numbers[6], i == 31 ? c.nearAlpha : c.farAlpha);
            EXPECT_EQ(d.blendmode, 1);
        }
        EXPECT_EQ(calls[33].args[0], "0");
        EXPECT_EQ(calls[34].args[0], "false");
    }
    EXPECT_EQ(Builtin("gpu_get_blendmode").val, 0);
    EXPECT_FALSE(vnl::Truth(Builtin("gpu_get_tex_filter")));
}

// The glow sizes: w div down and that div wide, never below 1, each divisor
// at least 2; the same size again makes and frees no surface.
TEST_F(PostProcessTest, GlowSizesAndKeptSurfaces) {
    SetGlobal("bw_mode", vnl::Bool(true));
    struct Case {
        double w, h, down, wide, nw, nh, fw, fh;
    };
    for (const Case& c : {Case{1920, 1080, 6, 3, 320, 180, 106, 60}, Case{5, 4, 6, 3, 1, 1, 1, 1},
                          Case{200, 100, 1, 3, 100, 50, 33, 16}, Case{200, 100, -4, 0, 100, 50, 50, 25},
                          Case{61, 37, 6.9, 3, 10, 6, 3, 2}}) {
        SCOPED_TRACE(c.w);
        SetVis("glow_downscale", c.down);
        SetVis("glow_wide", c.wide);
        Draw(0, 0, c.w, c.h);
        EXPECT_EQ(Width("bw_glow_near"), c.nw);
        EXPECT_EQ(Height("bw_glow_near"), c.nh);
        EXPECT_EQ(Width("bw_glow_far"), c.fw);
        EXPECT_EQ(Height("bw_glow_far"), c.fh);
        BuiltinRecorder recorder({"surface_create", "surface_free"});
        Draw(0, 0, c.w, c.h);
        EXPECT_TRUE(recorder.Calls().empty()) << "the same size again";
    }
    // A glow surface that went away is made again.
    Builtin("surface_free", vnl::Local(*Global("bw_glow_far")));
    BuiltinRecorder recorder({"surface_create", "surface_free"});
    Draw(0, 0, 61, 37);
    ASSERT_EQ(Names(recorder.Calls()), std::vector<std::string>{"surface_create"});
    EXPECT_EQ(Width("bw_glow_far"), 3);
}

// A glow of strength 0, below 0 or undefined: the picture through shader 0
// alone. Uniform handles of -1 set nothing and raise nothing.
TEST_F(PostProcessTest, NoGlowWithoutStrength) {
    SetGlobal("bw_mode", vnl::Bool(true));
    SetGlobal("bw_gain_handle", -1);
    std::vector<std::string> want{"shader_set"};
    want.insert(want.end(), 6, "shader_set_uniform_f");
    want.insert(want.end(), {"draw_surface_stretched", "shader_reset"});
    for (const vnl::Local& strength : {vnl::Local(0), vnl::Local(-1), vnl::Local()}) {
        SetVis("bw_glow_strength", strength);
        BuiltinRecorder recorder(kRecorded);
        Draw(0, 0, 64, 64);
        EXPECT_EQ(Names(recorder.Calls()), want);
        EXPECT_EQ(recorder.Calls().at(1).numbers.at(0), -1);
    }
    EXPECT_EQ(Index(*Global("bw_glow_near")), -1);
}

// The picture drawn in black and white: a coloured surface comes out grey,
// the glow added included.
TEST_F(PostProcessTest, BlackAndWhiteReadsBackGrey) {
    SetGlobal("bw_mode", vnl::Bool(true));
    const uint32_t before = GameHarness::Pixel(picture, 4, 4);
    ASSERT_NE(before & 0xFF, (before >> 8) & 0xFF) << "the picture is in colour";
    for (bool glow : {false, true}) {
        SCOPED_TRACE(glow);
        SetVis("bw_glow_strength", glow ? 0.45 : 0);
        vnl::Local target = Builtin("surface_create", 32, 32);
        Builtin("surface_set_target", target);
        Builtin("draw_clear_alpha", 0, 1);
        Draw(0, 0, 32, 32);
        Builtin("surface_reset_target");
        for (int p : {3, 16, 28}) {
            const uint32_t px = GameHarness::Pixel(target, p, p);
            const int r = int(px & 0xFF), g = int((px >> 8) & 0xFF), b = int((px >> 16) & 0xFF);
            EXPECT_NEAR(r, g, 1) << p;
            EXPECT_NEAR(r, b, 1) << p;
            EXPECT_GT(r, 20) << p;
        }
        Builtin("surface_free", target);
    }
}

}  // namespace
