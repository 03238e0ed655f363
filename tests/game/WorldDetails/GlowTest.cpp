// The food glow, the strand glow and the light pulses: their surfaces, the
// passes they draw, the render state they leave, and their pixels on the
// offscreen target. The strand methods run with the global object as the
// controller, its instance variables set as globals.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "tests/game/WorldDetails/WorldDetailsFixture.h"

namespace {

using namespace details_test;
namespace sw = scr_world;
namespace myc = obj_mycelium_controller;

// --- food glow ----------------------------------------------------------------------

class FoodGlowTest : public DetailsTest {
protected:
    vnl::Local Foods(std::initializer_list<std::array<double, 4>> items) {  // x, y, kind, cell
        vnl::Local list = Builtin("array_create", 0);
        for (const auto& i : items) {
            vnl::Local f = Struct();
            SetField(f, "x", i[0]), SetField(f, "y", i[1]), SetField(f, "kind", i[2]), SetField(f, "cell", i[3]);
            Builtin("array_push", list, f);
        }
        return list;
    }
    std::vector<BuiltinCall> Glow(const vnl::Local& foods, double x, double y, double w, double h) {
        return Record(sw::vnl_Script_world_draw_food_glow, foods, x, y, w, h);
    }
};

TEST_F(FoodGlowTest, NothingToLightTouchesNoSurface) {
    EXPECT_TRUE(Glow(Foods({}), 0, 0, 640, 360).empty());
    EXPECT_EQ(last_.kind, VALUE_UNDEFINED);
    Vis("food_glow_strength", 0);
    EXPECT_TRUE(Glow(Foods({{100, 100, 0, 0}}), 0, 0, 640, 360).empty());
    EXPECT_EQ(last_.kind, VALUE_UNDEFINED);
    EXPECT_TRUE(Record(sw::vnl_Script_world_draw_food_glow_inner, vnl::Local()).empty());
    EXPECT_EQ(vnl::Real(*Global("food_glow_seed")), -1);
}

TEST_F(FoodGlowTest, SurfacesOriginAndStamps) {
    auto created = [](const std::vector<BuiltinCall>& calls) {
        std::vector<std::vector<double>> out;
        for (const BuiltinCall& c : Only(calls, "surface_create")) out.push_back({c.numbers[0], c.numbers[1]});
        return out;
    };
    const vnl::Local foods = Foods({{100, 100, 0, 2}});
    // A view narrower than the step (4) still gets 3 pixels.
    EXPECT_EQ(created(Glow(foods, 0, 0, 1, 360)), (std::vector<std::vector<double>>{{3, 92}, {3, 92}}));
    // A steady view makes none; a zoom re-creates both.
    EXPECT_EQ(created(Glow(foods, 0, 0, 1, 360)).size(), 0u);
    const auto calls = Glow(foods, 10, 0, 640, 360);
    EXPECT_EQ(created(calls), (std::vector<std::vector<double>>{{162, 92}, {162, 92}}));
    ExpectStateRestored(calls);
    // Moving less than the step keeps the origin; the next multiple moves it by the step.
    EXPECT_EQ(Num(last_, "x"), 8);
    Glow(foods, 11.9, 0, 640, 360);
    EXPECT_EQ(Num(last_, "x"), 8);
    Glow(foods, 12, 0, 640, 360);
    EXPECT_EQ(Num(last_, "x"), 12);
    EXPECT_EQ(Num(last_, "step"), 4);
    // Cell 2 is stamped from two widths down, centred on the item, at 1.1 / 4.
    const auto stamp = Only(calls, "draw_sprite_part_ext");
    ASSERT_EQ(stamp.size(), 1u);
    const double cw = stamp[0].numbers[4], scale = 1.1 / 4;
    EXPECT_EQ(stamp[0].numbers[3], 2 * cw);
    EXPECT_DOUBLE_EQ(stamp[0].numbers[6], (100 - 8) / 4.0 - cw * scale * 0.5);
    EXPECT_DOUBLE_EQ(stamp[0].numbers[8], scale);
    EXPECT_EQ(stamp[0].target, vnl::Real(*Global("food_glow_seed")));
    // Two blur passes through shader 1's step.
    const auto steps = Only(calls, "shader_set_uniform_f");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_DOUBLE_EQ(steps[0].numbers[1], 3.5 * 0.25 / 162);
    EXPECT_DOUBLE_EQ(steps[1].numbers[2], 3.5 * 0.25 / 92);
}

TEST_F(FoodGlowTest, PulseAndInnerShare) {
    Vis("food_glow_pulse_low", 0.6);
    Vis("food_glow_pulse_high", 0.2);
    for (double ms : {100000.0, 105000.0, 111111.0}) {
        SetClockMs(ms);
        EXPECT_DOUBLE_EQ(vnl::Real(Script(sw::vnl_Script_food_glow_pulse)), 0.6);
    }
    const double light = 0.43 * 0.6;
    const vnl::Local foods = Foods({{100, 100, 0, 0}});
    struct Case {
        double inner, under, over;  // alpha of the draw under the sprites and over them (-1: none)
    };
    for (const Case& c : {Case{0, light, -1}, Case{1, 0, light}, Case{0.25, light * 0.75, light * 0.25}}) {
        SCOPED_TRACE(c.inner);
        Vis("food_glow_inner", c.inner);
        const auto outer = Only(Glow(foods, 0, 0, 640, 360), "draw_surface_ext");
        ASSERT_EQ(outer.size(), 1u);
        EXPECT_DOUBLE_EQ(outer[0].numbers[7], c.under);
        EXPECT_EQ(outer[0].blendmode, 1);
        const vnl::Local frame = last_;
        const auto inner = Record(sw::vnl_Script_world_draw_food_glow_inner, frame);
        const auto over = Only(inner, "draw_surface_ext");
        if (c.over < 0) {
            EXPECT_TRUE(inner.empty());
            continue;
        }
        ASSERT_EQ(over.size(), 1u);
        EXPECT_DOUBLE_EQ(over[0].numbers[7], c.over);
        ExpectStateRestored(inner);
    }
}

TEST_F(FoodGlowTest, TheGlowSurroundsTheItem) {
    Glow(Foods({{200, 200, 0, 0}}), 0, 0, 640, 360);
    const RValue& seed = *Global("food_glow_seed");
    // The item's centre lands on glow pixel 50 (world 200 / 4); its stamp is
    // about 9 pixels wide, the salt in it smaller.
    const auto alpha = [&](int x, int y) { return GameHarness::Pixel(seed, x, y) >> 24; };
    // Light on every side of the centre (49.5, 49.5), fading outward.
    EXPECT_GT(alpha(49, 49), 0u);
    for (const auto& [x, y] : {std::pair{47, 49}, {52, 49}, {49, 47}, {49, 52}}) {
        EXPECT_GT(alpha(x, y), 0u) << x << "," << y;
        EXPECT_LT(alpha(x, y), alpha(49, 49)) << x << "," << y;
    }
    EXPECT_EQ(alpha(120, 50), 0u);
}

// The seed kept from the last call is the seed stamped and blurred anew
// into the same surfaces, byte for byte, through calls where one input
// changes at a time or none does; a call that changes nothing stamps
// nothing and still lights the world, and a surface lost in between is
// drawn again.
TEST_F(FoodGlowTest, KeptSeedIsTheSeedDrawnAnew) {
    struct Step {
        const char* what;
        std::vector<std::array<double, 4>> foods;  // x, y, kind, cell
        double x;
        std::function<void()> before;
        bool redrawn;
    };
    const std::vector<std::array<double, 4>> two = {{200, 200, 0, 0}, {260, 212, 1, 1}};
    const std::vector<std::array<double, 4>> moved = {{200, 200, 0, 0}, {261, 212, 1, 1}};
    const std::vector<std::array<double, 4>> recell = {{200, 200, 0, 0}, {261, 212, 1, 0}};
    const std::vector<std::array<double, 4>> three = {{200, 200, 0, 0}, {261, 212, 1, 0}, {90, 40, 0, 1}};
    const std::vector<Step> steps = {
        {"first", two, 0, nullptr, true},
        {"same", two, 0, nullptr, false},
        {"pulse", two, 0, [&] { SetClockMs(104000); }, false},
        {"view inside the step", two, 3, nullptr, false},
        {"view a step on", two, 4, nullptr, true},
        {"item moved", moved, 4, nullptr, true},
        {"cell changed", recell, 4, nullptr, true},
        {"item added", three, 4, nullptr, true},
        {"swell", three, 4, [&] { Vis("food_glow_swell", 1.4); }, true},
        {"radius", three, 4, [&] { Vis("food_glow_radius", 6); }, true},
        {"same again", three, 4, nullptr, false},
        {"seed lost", three, 4, [&] { FreeSurface(*Global("food_glow_seed")); }, true},
        {"blur lost", three, 4, [&] { FreeSurface(*Global("food_glow_blur")); }, true},
    };
    const auto digest = [&] {
        const RValue& seed = *Global("food_glow_seed");
        const double w = vnl::Real(Builtin("surface_get_width", seed)), h = vnl::Real(Builtin("surface_get_height", seed));
        vnl::Local buf = Builtin("buffer_create", w * h * 4, 0, 1);
        Builtin("buffer_get_surface", buf, seed, 0);
        vnl::Local md5 = Builtin("buffer_md5", buf, 0, w * h * 4);
        Builtin("buffer_delete", buf);
        return std::string(RValue_StringText(&md5));
    };
    // The world's target, as in the game's draw event (the composite is
    // drawn there).
    vnl::Local screen = Builtin("surface_create", 640, 360);
    const auto glow = [&](const vnl::Local& list, double x) {
        Builtin("surface_set_target", screen);
        auto calls = Glow(list, x, 0, 640, 360);
        Builtin("surface_reset_target");
        return calls;
    };
    std::vector<std::string> pictures;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.before) st.before();
        vnl::Local list = Builtin("array_create", 0);
        for (const auto& i : st.foods) {
            vnl::Local f = Struct();
            SetField(f, "x", i[0]), SetField(f, "y", i[1]), SetField(f, "kind", i[2]), SetField(f, "cell", i[3]);
            Builtin("array_push", list, f);
        }
        const auto calls = glow(list, st.x);
        EXPECT_EQ(Only(calls, "draw_sprite_part_ext").size(), st.redrawn ? st.foods.size() : 0u);
        EXPECT_EQ(Only(calls, "surface_set_target").size(), st.redrawn ? 3u : 0u);
        EXPECT_EQ(Only(calls, "draw_surface_ext").size(), 1u);
        ExpectStateRestored(calls);
        const std::string kept = digest();
        // The same call stamped and blurred again.
        sw::food_glow::SetKeptSeedForTests(false);
        EXPECT_EQ(Only(glow(list, st.x), "draw_sprite_part_ext").size(), st.foods.size());
        sw::food_glow::SetKeptSeedForTests(true);
        EXPECT_EQ(kept, digest());
        pictures.push_back(kept);
    }
    Builtin("surface_free", screen);
    // The steps that move the light do change the picture.
    EXPECT_NE(pictures[0], pictures[4]);
    EXPECT_NE(pictures[4], pictures[5]);
    EXPECT_NE(pictures[8], pictures[9]);
}

// Both composites clipped to the glow's reach draw the target exactly as
// unclipped ones, through views that scale the target, items at its edges
// and past them, a wider blur and a larger step; a single item's clip is a
// small part of the target, and a glow wholly off the target draws nothing.
TEST_F(FoodGlowTest, ClippedCompositesDrawTheWholeGlow) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 4>> foods;  // x, y, kind, cell
        double vx, vy, vw, vh, tw, th;
        std::function<void()> before;
        double most;  // the largest share of the target the clip may cover (1: any)
    };
    const std::vector<Case> cases = {
        {"one item, view as large as the target", {{200, 200, 0, 0}}, 0, 0, 640, 360, 640, 360, nullptr, 0.1},
        {"one item, view offset and shrunk", {{200, 200, 0, 1}}, 37.5, -11, 960, 540, 640, 360, nullptr, 0.1},
        {"one item, view enlarged", {{300, 130, 1, 0}}, 13, 7, 400, 225, 640, 360, nullptr, 0.2},
        {"items at every edge and past them",
         {{40, 30, 0, 0}, {636, 180, 1, 1}, {320, 362, 0, 1}, {-20, 100, 1, 0}, {700, 400, 0, 0}},
         2, 1, 640, 360, 480, 270, nullptr, 1},
        {"a wide blur and a large step", {{250, 150, 0, 0}, {420, 260, 1, 1}}, 5, 3, 640, 360, 640, 360,
         [&] { Vis("food_glow_radius", 40), Vis("food_glow_downscale", 7), Vis("food_glow_strength", 4); }, 1},
        {"glow off the target", {{-400, -300, 0, 0}}, 0, 0, 640, 360, 640, 360, nullptr, 0},
    };
    const auto digest = [&](const vnl::Local& s, double w, double h) {
        vnl::Local buf = Builtin("buffer_create", w * h * 4, 0, 1);
        Builtin("buffer_get_surface", buf, s, 0);
        vnl::Local md5 = Builtin("buffer_md5", buf, 0, w * h * 4);
        Builtin("buffer_delete", buf);
        return std::string(RValue_StringText(&md5));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        Vis("food_glow_inner", 0.3);
        vnl::Local list = Builtin("array_create", 0);
        for (const auto& i : c.foods) {
            vnl::Local f = Struct();
            SetField(f, "x", i[0]), SetField(f, "y", i[1]), SetField(f, "kind", i[2]), SetField(f, "cell", i[3]);
            Builtin("array_push", list, f);
        }
        vnl::Local screen = Builtin("surface_create", c.tw, c.th);
        vnl::Local cam = Builtin("camera_create_view", c.vx, c.vy, c.vw, c.vh);
        std::vector<std::string> pictures;
        for (bool clipped : {false, true}) {
            sw::food_glow::SetClippedGlowForTests(clipped);
            Builtin("surface_set_target", screen);
            Builtin("draw_clear_alpha", 0x503010, 1);
            Builtin("camera_apply", cam);
            const vnl::Local scissor = Builtin("gpu_get_scissor");
            const auto calls = Glow(list, c.vx, c.vy, c.vw, c.vh);
            const vnl::Local frame = last_;
            Record(sw::vnl_Script_world_draw_food_glow_inner, frame);
            // The target's scissor is given back.
            const vnl::Local after = Builtin("gpu_get_scissor");
            for (const char* k : {"x", "y", "w", "h"}) EXPECT_EQ(Num(after, k), Num(scissor, k)) << k;
            Builtin("surface_reset_target");
            pictures.push_back(digest(screen, c.tw, c.th));
            const vnl::Local clip = Field(frame, "clip");
            if (!clipped) {
                EXPECT_EQ(clip.kind, VALUE_UNDEFINED);
                continue;
            }
            ASSERT_EQ(clip.kind, VALUE_ARRAY);
            const double area = vnl::Real(vnl::Item(clip, 2)) * vnl::Real(vnl::Item(clip, 3));
            EXPECT_LE(area, c.most * c.tw * c.th);
            EXPECT_EQ(Only(calls, "draw_surface_ext").size(), c.most > 0 ? 1u : 0u);
            ExpectStateRestored(calls);
        }
        sw::food_glow::SetClippedGlowForTests(true);
        EXPECT_EQ(pictures[0], pictures[1]);
        Builtin("camera_destroy", cam);
        Builtin("surface_free", screen);
    }
}

// --- strand glow and pulses ------------------------------------------------------------

class StrandGlowTest : public DetailsTest {
protected:
    void SetUp() override {
        DetailsTest::SetUp();
        for (const char* s : {"myc_unbaked", "myc_tile_list", "myc_active", "myc_pulses", "myc_growths"})
            Builtin("variable_global_set", Text(s), Builtin("array_create", 0));
        for (const char* s : {"myc_glow_seed", "myc_glow_blur", "myc_pulse_surface"}) Builtin("variable_global_set", Text(s), -1);
        Set("myc_glow_on", vnl::Bool(true));
        Set("myc_glow_at", vnl::Local());
        Set("myc_view_w", 1280);
        Set("myc_view_h", 720);
        Set("myc_pulse_timer", 0);
    }
    void TearDown() override {
        for (const char* s : {"myc_glow_seed", "myc_glow_blur", "myc_pulse_surface"}) FreeSurface(*Global(s));
        DetailsTest::TearDown();
    }
    void Set(const char* name, const vnl::Arg& v) { Builtin("variable_global_set", Text(name), *v.Get()); }
    const RValue& Get(const char* name) { return *Global(name); }
    std::vector<BuiltinCall> DrawGlow(double cx, double cy) {
        return Record(myc::vnl_Script_myc_draw_glow, cx, cy, cx - 64, cy - 64, cx + 1344, cy + 784);
    }
    std::vector<double> Matrix() {
        vnl::Local m = Builtin("matrix_get", 2);
        std::vector<double> out;
        for (int i = 0; i < 16; ++i) out.push_back(vnl::Real(vnl::Item(m, i)));
        return out;
    }
    // A growing growth of one branch with one white cell at (x, y), shown whole.
    void Strand(double x, double y, double w) {
        vnl::Local cell = Struct();
        SetField(cell, "x", x), SetField(cell, "y", y), SetField(cell, "w", w);
        vnl::Local branch = Struct();
        SetField(branch, "cells", Builtin("array_create", 1, cell));
        SetField(branch, "start", 0);
        SetField(branch, "bx1", x - w), SetField(branch, "by1", y - w), SetField(branch, "bx2", x + w), SetField(branch, "by2", y + w);
        vnl::Local g = Struct();
        SetField(g, "finished", vnl::Bool(false));
        SetField(g, "branches", Builtin("array_create", 1, branch));
        SetField(g, "age", 10), SetField(g, "duration", 10);
        Builtin("array_push", Get("myc_active"), g);
    }
    vnl::Local Pulse(double born, double far) {
        vnl::Local p = Struct();
        SetField(p, "born", born), SetField(p, "far", far);
        return p;
    }
};

TEST_F(StrandGlowTest, SurfacesAndFrame) {
    const auto calls = DrawGlow(101, 51);
    std::vector<std::vector<double>> created;
    for (const BuiltinCall& c : Only(calls, "surface_create")) created.push_back({c.numbers[0], c.numbers[1]});
    EXPECT_EQ(created, (std::vector<std::vector<double>>{{644, 364}, {644, 364}}));
    const RValue& at = Get("myc_glow_at");
    EXPECT_EQ((std::vector<double>{Num(at, "x"), Num(at, "y"), Num(at, "org_x"), Num(at, "org_y"), Num(at, "step"),
                                   Num(at, "w"), Num(at, "h")}),
              (std::vector<double>{-5, -5, 96, 46, 2, 644, 364}));
    // A steady frame makes no surface; the origin stays until the camera
    // crosses the next multiple of ds, then moves by ds.
    EXPECT_TRUE(Only(DrawGlow(101.9, 51), "surface_create").empty());
    EXPECT_EQ(Num(Get("myc_glow_at"), "org_x"), 96);
    EXPECT_EQ(Num(Get("myc_glow_at"), "x"), -5);
    DrawGlow(102, 51);
    EXPECT_EQ(Num(Get("myc_glow_at"), "org_x"), 98);
    // A downscale below 1 counts as 1.
    Vis("myc_glow_downscale", 0.5);
    DrawGlow(0, 0);
    EXPECT_EQ(Num(Get("myc_glow_at"), "w"), 1284);
    EXPECT_EQ(Num(Get("myc_glow_at"), "step"), 1);
}

TEST_F(StrandGlowTest, ThickeningPassesAndState) {
    struct Case {
        double thicken, passes;
        size_t draws, steps;  // draw_surface calls, shader_set_uniform_f calls
    };
    const Case cases[] = {{1, 2, 10 + 4, 4}, {0, 2, 4, 4}, {1, 0, 10 + 2, 2}, {1, 2.5, 10 + 6, 6}};
    const std::vector<double> before = Matrix();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thicken * 100 + c.passes);
        Vis("myc_glow_thicken", c.thicken);
        Vis("myc_glow_passes", c.passes);
        const auto calls = DrawGlow(0, 0);
        EXPECT_EQ(Only(calls, "draw_surface").size(), c.draws);
        EXPECT_EQ(Only(calls, "shader_set_uniform_f").size(), c.steps);
        EXPECT_EQ(Only(calls, "gpu_set_blendmode_ext").size(), c.thicken > 0 ? 3u : 1u);
        ExpectStateRestored(calls);
        EXPECT_EQ(Matrix(), before);
    }
}

TEST_F(StrandGlowTest, CompositeStrengthAndItsAbsence) {
    // No frame yet: nothing at all, not even a state change.
    EXPECT_TRUE(Record(myc::vnl_Script_myc_glow_composite).empty());
    DrawGlow(0, 0);
    Vis("myc_glow_strength", 2.3);
    const auto calls = Record(myc::vnl_Script_myc_glow_composite);
    std::vector<double> alphas;
    for (const BuiltinCall& c : Only(calls, "draw_surface_ext")) alphas.push_back(c.numbers[7]);
    ASSERT_EQ(alphas.size(), 3u);
    EXPECT_EQ(alphas[0], 1);
    EXPECT_EQ(alphas[1], 1);
    EXPECT_NEAR(alphas[2], 0.3, 1e-9);
    ExpectStateRestored(calls);
    // The seed lost: nothing.
    FreeSurface(Get("myc_glow_seed"));
    EXPECT_TRUE(Record(myc::vnl_Script_myc_glow_composite).empty());
}

TEST_F(StrandGlowTest, PulseLifeAndSwitching) {
    const double t0 = Now();
    // A growth whose farthest corner lies 1000 px from the controller (the
    // global object stands at (0, 0)).
    vnl::Local g = Struct();
    SetField(g, "bx1", -100), SetField(g, "by1", 0), SetField(g, "bx2", 600), SetField(g, "by2", 800);
    Builtin("array_push", Get("myc_growths"), g);
    Script(myc::vnl_Script_myc_pulse_start);
    vnl::Local p = vnl::Item(Get("myc_pulses"), 0);
    EXPECT_EQ(Num(p, "far"), 1280);
    EXPECT_EQ(Num(p, "born"), t0);
    auto radius = [&](const vnl::Local& pulse, double ms) {
        SetClockMs(100000 + ms);
        return vnl::Real(Script(myc::vnl_Script_myc_pulse_radius, pulse));
    };
    // The clock reads whole milliseconds: the radius is within one of them.
    EXPECT_NEAR(radius(p, 1111), 999.9, 0.9);
    EXPECT_GE(radius(p, 1421), 1278);
    EXPECT_EQ(radius(p, 1424), -1);
    // No growths: far 280, gone after about 0.31 s.
    Builtin("variable_global_set", Text("myc_growths"), Builtin("array_create", 0));
    SetClockMs(100000);
    Script(myc::vnl_Script_myc_pulse_start);
    vnl::Local q = vnl::Item(Get("myc_pulses"), 1);
    EXPECT_EQ(Num(q, "far"), 280);
    EXPECT_GE(radius(q, 310), 0);
    EXPECT_EQ(radius(q, 313), -1);
    // On: a pulse at once and the timer armed; off: every pulse dropped.
    SetClockMs(100000);
    Script(myc::vnl_Script_myc_glow_set, vnl::Bool(false));
    EXPECT_EQ(vnl::Real(Builtin("array_length", Get("myc_pulses"))), 0);
    Script(myc::vnl_Script_myc_glow_set, vnl::Bool(true));
    EXPECT_EQ(vnl::Real(Builtin("array_length", Get("myc_pulses"))), 1);
    EXPECT_EQ(Get("myc_pulse_timer").val, 20 * vnl::Real(Builtin("game_get_speed", 0)));
}

TEST_F(StrandGlowTest, RingsAreTwoStrips) {
    const auto calls = Record(myc::vnl_Script_myc_pulse_ring, 0, 0, 50, 140, 0.8);
    EXPECT_EQ(Only(calls, "draw_primitive_begin").size(), 2u);
    const auto v = Only(calls, "draw_vertex_colour");
    ASSERT_EQ(v.size(), 404u);
    // Inner half from the centre (alpha 0) to radius 50 (the fade); outer to 190 (alpha 0).
    EXPECT_EQ((std::vector<double>{v[0].numbers[0], v[0].numbers[1], v[0].numbers[3]}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ((std::vector<double>{v[1].numbers[0], v[1].numbers[3]}), (std::vector<double>{50, 0.8}));
    EXPECT_EQ((std::vector<double>{v[202].numbers[0], v[202].numbers[3], v[203].numbers[0], v[203].numbers[3]}),
              (std::vector<double>{50, 0.8, 190, 0}));
    EXPECT_NEAR(v[201].numbers[0], 50, 1e-9);  // the last step repeats the first at 360 degrees
    EXPECT_NEAR(v[201].numbers[1], 0, 1e-9);
}

TEST_F(StrandGlowTest, PulsePassKeepsLivePulsesAndMasksByTheSeed) {
    DrawGlow(0, 0);
    const double now = Now();
    Builtin("array_push", Get("myc_pulses"), Pulse(now - 100, 1000));  // live, radius 90
    Builtin("array_push", Get("myc_pulses"), Pulse(now - 5000, 1000));  // over
    Vis("myc_glow_strength", 0);
    const auto calls = Record(myc::vnl_Script_myc_glow_composite);
    EXPECT_EQ(vnl::Real(Builtin("array_length", Get("myc_pulses"))), 1);
    EXPECT_EQ(Only(calls, "draw_primitive_begin").size(), 2u);
    std::vector<std::string> blends;
    for (const BuiltinCall& c : Only(calls, "gpu_set_blendmode_ext")) blends.push_back(c.args[0] + c.args[1]);
    EXPECT_EQ(blends, (std::vector<std::string>{"22", "71"}));
    EXPECT_EQ(Only(calls, "draw_surface_ext").size(), 3u);  // strength 3, the glow itself at 0
    ExpectStateRestored(calls);
    // Strength 0 or less: nothing to the screen, the pulses still age.
    Vis("myc_pulse_strength", 0);
    EXPECT_TRUE(Only(Record(myc::vnl_Script_myc_glow_composite), "draw_surface_ext").empty());
}

TEST_F(StrandGlowTest, GlowAndPulseLightOnTheTarget) {
    Vis("myc_glow_thicken", 0);
    // A white cell of 4 px at world (20, 0): glow pixel ((20 - ox) / 2, (0 - oy) / 2) with ox = oy = -204.
    Strand(20, 0, 4);
    DrawGlow(-200, -200);
    const auto alpha = [&](const RValue& s, int x, int y) { return GameHarness::Pixel(s, x, y) >> 24; };
    const RValue& seed = Get("myc_glow_seed");
    const int gx = (20 + 204) / 2, gy = 204 / 2;
    EXPECT_GT(alpha(seed, gx, gy), 0u);
    EXPECT_GT(alpha(seed, gx + 3, gy), 0u);  // beyond the cell: the blur's light
    EXPECT_EQ(alpha(seed, gx + 60, gy), 0u);
    // A pulse from the controller at (0, 0) whose ring now lies at radius 18
    // world px: light where the cell is, none on the ring's far side.
    const double now = Now();
    Builtin("array_push", Get("myc_pulses"), Pulse(now - 20, 1000));
    Script(myc::vnl_Script_myc_glow_composite);
    const RValue& pulse = Get("myc_pulse_surface");
    EXPECT_GT(alpha(pulse, gx, gy), 0u);
    EXPECT_EQ(alpha(pulse, (-20 + 204) / 2, gy), 0u);
}

}  // namespace
