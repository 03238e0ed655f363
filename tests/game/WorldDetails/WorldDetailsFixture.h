// The fixture of the underground details and glows: the game loaded with
// graphics (the glow shaders compile), the world and visual tables made, a
// small world of literal chunks, a clock that stands still at a time the
// test chooses, and helpers to record the draw builtins.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_details.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Support/Timing.h"
#include "tests/game/GameHarness.h"

namespace details_test {

using game_test::BuiltinCall;
using game_test::GameHarness;
using game_test::Text;

// The draw builtins the details and glows use.
#define DETAILS_RECORDED                                                                                          \
    "draw_sprite", "draw_sprite_part", "draw_sprite_part_ext", "draw_rectangle", "draw_rectangle_colour",         \
        "draw_set_colour", "draw_surface", "draw_surface_ext", "surface_create", "surface_set_target",           \
        "surface_reset_target", "gpu_set_blendmode", "gpu_set_blendmode_ext", "gpu_set_tex_filter", "shader_set", \
        "shader_reset", "shader_set_uniform_f", "draw_primitive_begin", "draw_vertex_colour", "draw_primitive_end", \
        "matrix_set", "draw_clear_alpha"

// A test sets fields on the world and the tables, runs a script through Record, then picks calls
// out with Only and compares their numbers with the literals it set.
class DetailsTest : public game_test::GameTest {
protected:
    static constexpr double kTile = 64, kSurface = 480, kCols = 4;
    // Static because the clock override is a lambda without captures, which can't reach a member
    // of the fixture. Microseconds, while SetClockMs takes milliseconds.
    static inline std::atomic<int64_t> s_clockUs{0};

    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{}, game_test::HarnessOptions{true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        // These scripts run before any test body because Vis and Wld write into the global tables
        // "visual" and "worldgen", which must exist by then.
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
        // The literals go in after world_init, over whatever it chose. chunk_w is stored on its
        // own as 4 * 64 = 256, so a test that changes tile or cols must set it as well.
        SetField(World(), "tile", kTile);
        SetField(World(), "surface_y", kSurface);
        SetField(World(), "cols", kCols);
        SetField(World(), "chunk_w", kCols * kTile);
        // The glow shader's step uniform, as the game's start fetches it.
        vnl::Local shader;
        shader.kind = VALUE_REF;
        // The high 32 bits hold 0x01000008 and the low 32 bits the index 1. The cast comes before
        // the shift, since shifting a 32-bit value by 32 is undefined.
        shader.v64 = int64_t((uint64_t(0x01000008) << 32) | 1);
        vnl::Local handle = Builtin("shader_get_uniform", shader, Text("u_step"));
        Builtin("variable_global_set", Text("glow_blur_step_handle"), handle);
        // TearDown reads both globals in every test, so they need a value even where no glow is
        // drawn; -1 stands for no surface yet.
        for (const char* s : {"food_glow_seed", "food_glow_blur"}) Builtin("variable_global_set", Text(s), -1);
        // Set before the override goes in, so no reading sees the time a former test left.
        // Starting at 100000 ms leaves room for times in the past: a flare born 6000 ms ago gets
        // 94000, still positive.
        SetClockMs(100000);
        Timing_SetClockOverride([] { return s_clockUs.load(); });
    }
    void TearDown() override {
        // Surfaces are freed through builtins, so this has to come before game_.reset().
        for (const char* s : {"food_glow_seed", "food_glow_blur"}) FreeSurface(*Global(s));
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }

    void SetClockMs(double ms) { s_clockUs = int64_t(ms * 1000); }
    // Reads the time through the game's own variable, so expected values match what the scripts
    // see.
    double Now() { return vnl::Real(Builtin("variable_global_get", Text("current_time"))); }

    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void.
        // The lookup fills in ref.index, which starts at -1.
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    void SetField(const RValue& s, const char* key, const vnl::Arg& value) {
        Builtin("variable_struct_set", s, Text(key), *value.Get());
    }
    vnl::Local Field(const RValue& s, const char* key) { return Builtin("variable_struct_get", s, Text(key)); }
    double Num(const RValue& s, const char* key) { return vnl::Real(Field(s, key)); }
    const RValue& World() { return *Global("world"); }
    // A value set here lasts for the rest of the test; SetUp runs the table's init script again
    // for the next one.
    void Vis(const char* key, double v) { SetField(*Global("visual"), key, v); }
    void Wld(const char* key, double v) { SetField(*Global("worldgen"), key, v); }
    vnl::Local Struct() { return Builtin("@@NewVNLObject@@"); }
    vnl::Local Sprite(int index) {
        vnl::Local r;
        // The index sits in the low 24 bits below the set bit 24: 87 becomes 0x01000057. Tests get
        // it back by masking with 0xFFFFFF.
        RValue_FromAssetRef(&r, (1 << 24) | index);
        return r;
    }
    // Sizes come from the loaded sprite, so expectations built on them follow the art.
    double Width(int sprite) { return vnl::Real(Builtin("sprite_get_width", Sprite(sprite))); }
    double Height(int sprite) { return vnl::Real(Builtin("sprite_get_height", Sprite(sprite))); }
    void FreeSurface(const RValue& s) {
        // The check lets a handle of -1, or one already freed, pass without a call to
        // surface_free.
        if (vnl::Truth(Builtin("surface_exists", s))) Builtin("surface_free", s);
    }

    // The calls of fn(args...) to the recorded builtins.
    template <class... A>
    std::vector<BuiltinCall> Record(CompiledScriptFn fn, A&&... a) {
        // Recording lasts only for this call, so builtins used to prepare the test stay out of the
        // list. The list is returned by value and outlives the recorder.
        game_test::BuiltinRecorder rec({DETAILS_RECORDED});
        // The script's own result is kept here until the next Record, as the return value is taken
        // by the calls.
        last_ = Script(fn, std::forward<A>(a)...);
        return rec.Calls();
    }
    // Names must match in full, so "draw_sprite" leaves out "draw_sprite_part"; the calls keep
    // their order.
    static std::vector<BuiltinCall> Only(const std::vector<BuiltinCall>& calls, const std::string& name) {
        std::vector<BuiltinCall> out;
        for (const BuiltinCall& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    // The sprite index of a recorded reference argument ("ref <type> <index>").
    static int SpriteOf(const BuiltinCall& c) {
        const std::string& a = c.args.at(0);
        // Takes what follows the last space, so a reference ending in " 87" gives 87. Without a
        // space, find_last_of gives npos, npos + 1 wraps to 0 and the whole text is parsed.
        return std::stoi(a.substr(a.find_last_of(' ') + 1));
    }
    // The render state a run leaves, from its calls: every target it set
    // reset, the last blend normal, no shader left set and filtering left off.
    static void ExpectStateRestored(const std::vector<BuiltinCall>& calls) {
        int depth = 0;
        bool shader = false;
        // The starting values are the expected ones, so a run that never touches blending or
        // filtering passes.
        std::string blend = "0", filter = "false";
        for (const BuiltinCall& c : calls) {
            if (c.name == "surface_set_target") ++depth;
            if (c.name == "surface_reset_target") --depth;
            if (c.name == "shader_set") shader = true;
            if (c.name == "shader_reset") shader = false;
            if (c.name == "gpu_set_blendmode") blend = c.args.at(0);
            // An extended blend mode counts as unrestored until a later gpu_set_blendmode replaces
            // it: ext followed by mode 0 ends at "0", ext last ends at "ext" and fails.
            if (c.name == "gpu_set_blendmode_ext") blend = "ext";
            if (c.name == "gpu_set_tex_filter") filter = c.args.at(0);
        }
        EXPECT_EQ(depth, 0);
        EXPECT_FALSE(shader);
        EXPECT_EQ(blend, "0");
        EXPECT_EQ(filter, "false");
    }

    // Constructed with the fixture, before SetUp loads the game, so it can supply the errors for
    // the failed load message.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
    vnl::Local last_;
};

}  // namespace details_test
