// The stinky mushroom's stench: the beam's shape and wind lean, the cull,
// the pre-fill and the emission, particle death, the guards for squirrels
// and crows; and its drawing with the glow and pixel sprites and the shade
// table.
#include <algorithm>
#include <cmath>

#include "tests/game/Boars/BoarsFixture.h"

namespace boars_test {
namespace {

// Height of the beam above E, the point the cap height puts over the ground. A particle whose rise
// reaches it dies, and the radius and wind shift are measured against it.
constexpr double kH = 540;

class StenchTest : public BoarsFixture {
protected:
    // The view rectangle {x, y, w, h}.
    static vnl::Local View(double x, double y, double w = 1920, double h = 1080) {
        vnl::Local v = Builtin("@@NewVNLObject@@", {});
        SetField(v, "x", Num(x));
        SetField(v, "y", Num(y));
        SetField(v, "w", Num(w));
        SetField(v, "h", Num(h));
        return v;
    }
    // Runs one step with the view's left edge at vx and its top at 0. With the default vx a
    // mushroom at x = 1000 is well inside the 1920 wide view, so it counts as seen.
    static void StepAt(const RValue& m, double vx = 0) {
        const vnl::Local v = View(vx, 0);
        Call(life::vnl_Script_stinky_step, m, v);
    }
    static vnl::Local Pool(const RValue& m) { return FieldV(m, "stench"); }
    static double PoolN(const RValue& m) { return Field(Pool(m), "n"); }
};

TEST_F(StenchTest, ShapeFollowsTheWidthLevel) {
    struct Case {
        double level, base, open, flare, top;
    };
    // In each row top is base + open, as 7 + 240.42 = 247.42 for level 2. Level 9 repeats the row
    // of level 4, so levels past the last one are clamped.
    for (const Case& c : {Case{0, 7, 124.67, 1, 131.67}, Case{1, 7, 180.68, 0.7, 187.68}, Case{2, 7, 240.42, 0.45, 247.42},
                          Case{3, 9, 299.33, 0.45, 308.33}, Case{4, 38, 350.68, 0.45, 388.68},
                          Case{9, 38, 350.68, 0.45, 388.68}}) {
        SCOPED_TRACE(c.level);
        Level("stinky_width", c.level);
        const vnl::Local s = Call(life::vnl_Script_stinky_shape);
        EXPECT_EQ(Field(s, "base"), c.base);
        EXPECT_NEAR(Field(s, "open"), c.open, 0.005);
        EXPECT_EQ(Field(s, "flare"), c.flare);
        EXPECT_NEAR(Field(s, "top"), c.top, 0.005);
        // The radius: base below E, top above H, the curve between.
        EXPECT_EQ(CallN(life::vnl_Script_stinky_funnel_radius, s, -50), c.base);
        EXPECT_NEAR(CallN(life::vnl_Script_stinky_funnel_radius, s, 900), c.top, 0.005);
        // Halfway up, the share of open that is added is 0.5 to the power of flare. At level 0
        // this is a straight cone, 7 + 124.67 * 0.5 = 69.3; at level 2 the flare of 0.45 bulges
        // the beam early, to about 183.
        EXPECT_NEAR(CallN(life::vnl_Script_stinky_funnel_radius, s, kH / 2), c.base + Field(s, "open") * std::pow(0.5, c.flare),
                    1e-9);
    }
    // The squirrels' reach runs from 160 to 320 with the top radius.
    for (const auto& [level, reach] : std::vector<std::pair<double, double>>{{0, 160}, {2, 232.1}, {4, 320}}) {
        Level("stinky_width", level);
        // The reach is linear in the top radius between those of levels 0 and 4. For level 2: 160
        // + 160 * (247.42 - 131.67) / (388.68 - 131.67) = 232.06.
        EXPECT_NEAR(CallN(life::vnl_Script_stinky_squirrel_reach), reach, 0.05) << level;
    }
}

TEST_F(StenchTest, WindShiftsTheBeamTopByItsStrength) {
    for (const auto& [speed, shift] : std::vector<std::pair<double, double>>{{1, 126}, {2, 252}, {3, 378}}) {
        SetGlobal("wind_speed", Num(speed));
        SetGlobal("wind_dir", Num(-1));
        // A shift is the wind target divided by 0.6, times the height: 0.14 / 0.6 * 540 = 126 for
        // each unit of wind speed, with the sign of the direction.
        EXPECT_NEAR(CallN(life::vnl_Script_stinky_wind_shift, kH), -shift, 1e-9) << speed;
        EXPECT_NEAR(CallN(life::vnl_Script_stinky_wind_target), -0.14 * speed, 1e-12);
    }
}

TEST_F(StenchTest, FarFromTheViewTheStenchIsFrozen) {
    Level("stinky_width", 2);
    const vnl::Local m = Add(5, 1000);
    StepAt(m);
    const double n = PoolN(m), due = Field(m, "stench_due");
    EXPECT_TRUE(vnl::Truth(FieldV(m, "stench_live")));
    // The cull margin is top + |shift(H)| + 120 = 247.42 + 252 + 120 beyond the view.
    const double margin = 247.42 + 252 + 120;
    // The view's left edge now lies 620.42 to the right of the mushroom, one pixel past the
    // margin. That spare pixel, here and in the step back, keeps the rounding of 247.42 from
    // deciding the result.
    StepAt(m, 1000 + margin + 1);
    EXPECT_FALSE(vnl::Truth(FieldV(m, "stench_live")));
    EXPECT_EQ(PoolN(m), n);
    // The emission debt must stand still as well as the particles, or a return to the view would
    // release all that had piled up meanwhile.
    EXPECT_EQ(Field(m, "stench_due"), due);
    StepAt(m, 1000 + margin - 1);
    EXPECT_TRUE(vnl::Truth(FieldV(m, "stench_live")));
}

TEST_F(StenchTest, FirstSightOfAGrownMushroomPrefillsTheBeamAndAGrowingOneDoesNot) {
    Level("stinky_width", 2);
    const vnl::Local grown = Add(5, 1000);
    // Started after the mushroom is added, so that random calls made while adding it are not
    // counted.
    game_test::BuiltinRecorder rec({"random"});
    StepAt(grown);
    int prefill = 0;
    // A pre-filled particle draws its height over the whole beam, so calls of random with 540 as
    // the first argument count the pre-fill.
    for (const auto& c : rec.Calls()) prefill += c.numbers[0] == kH;
    EXPECT_EQ(prefill, 990);
    // Looser than 990 because particles placed close to H can reach it and die within the same
    // step.
    EXPECT_GT(PoolN(grown), 950);

    // Growing: only the scaled emission (at most one particle this frame).
    const vnl::Local growing = Add(5, 1200);
    // Born this very moment, its age is zero and it does not count as grown.
    SetField(growing, "born", Num(Now()));
    StepAt(growing);
    EXPECT_LE(PoolN(growing), 1);
}

TEST_F(StenchTest, EmissionCarriesItsFractionAndAParticleAtTheTopDies) {
    Level("stinky_width", 2);
    const vnl::Local m = Add(5, 1000);
    const vnl::Local pool = Call(life::vnl_Script_stinky_pool, m);
    // A pool that already holds a particle is not pre-filled by the step. Without this the exact
    // counts below would not hold.
    Call(life::vnl_Script_stinky_particle_add, pool, 0);
    // At this level 1.1 particles fall due per frame. 0.5 + 1.1 = 1.6 emits one and keeps 0.6; 0.9
    // + 1.1 = 2 emits two and keeps nothing.
    for (const auto& [due, emitted, kept] : std::vector<std::tuple<double, double, double>>{{0.5, 1, 0.6}, {0.9, 2, 0}}) {
        SCOPED_TRACE(due);
        SetField(m, "stench_due", Num(due));
        const double n = PoolN(m);
        StepAt(m);
        EXPECT_EQ(PoolN(m), n + emitted);
        EXPECT_NEAR(Field(m, "stench_due"), kept, 1e-9);
    }

    // Three particles, the first reaching H exactly: the last takes its slot.
    Vis("stinky_emit_per_frame", 0);
    // Overwriting the field drops the old pool, so the next call makes an empty one.
    SetField(m, "stench", Num(0));
    const vnl::Local p = Call(life::vnl_Script_stinky_pool, m);
    for (int i = 0; i < 3; ++i) Call(life::vnl_Script_stinky_particle_add, p, 10);
    const vnl::Local side = FieldV(p, "side"), rise = FieldV(p, "rise"), speed = FieldV(p, "speed");
    Builtin("array_set", {speed, Num(0), Num(0.5)});
    // The step adds the speed of 0.5 and a further 0.0015, which brings 539.4985 to 540. Reaching
    // H is enough to die; it need not be passed.
    Builtin("array_set", {rise, Num(0), Num(kH - 0.5 - 0.0015)});
    // A recognisable value in the last slot, to show below which particle was moved into slot 0.
    Builtin("array_set", {side, Num(2), Num(0.777)});
    StepAt(m);
    EXPECT_EQ(PoolN(m), 2);
    EXPECT_EQ(AtN(FieldV(p, "side"), 0), 0.777);
    // The moved particle was updated in the same frame.
    EXPECT_GT(AtN(FieldV(p, "rise"), 0), 10);
    EXPECT_GT(AtN(FieldV(p, "rise"), 1), 10);
}

TEST_F(StenchTest, ParticlesGetTheirDrawingValues) {
    Level("stinky_width", 0);
    const vnl::Local m = Add(5, 1000);
    const vnl::Local p = Call(life::vnl_Script_stinky_pool, m);
    Call(life::vnl_Script_stinky_particle_add, p, 0);
    StepAt(m);
    // The newly emitted particle is slot 1; slot 0 rose from E by its speed.
    const double r = AtN(FieldV(p, "rise"), 0), t = r / kH;
    const double ey = 480 - CallN(life::vnl_Script_stinky_cap_height, m);
    EXPECT_EQ(AtN(FieldV(p, "py"), 0), std::floor(ey - r));
    EXPECT_EQ(AtN(FieldV(p, "age"), 0), 1);
    const double size = AtN(FieldV(p, "size"), 0);
    // Particles shrink by up to 45 % towards the top, in whole pixels and never below 1. A size of
    // 4 halfway up gives 4 * 0.775 = 3.1, so 3.
    EXPECT_EQ(AtN(FieldV(p, "pix"), 0), std::max(1.0, std::nearbyint(size * (1 - t * 0.45))));
    const double fadeIn = 1.0 / 18;
    const double ph = AtN(FieldV(p, "phase"), 0);
    // The fade-in takes 18 frames and the age is raised before the alpha is worked out, hence 1/18
    // on the first step. The sine, taken in degrees, makes the alpha waver between 0.5 and 1 times
    // 0.9 * fadeIn.
    EXPECT_NEAR(AtN(FieldV(p, "alpha"), 0), 0.9 * fadeIn * (0.75 + 0.25 * std::sin(ph * 2.3 * M_PI / 180)), 1e-12);
}

TEST_F(StenchTest, GuardsAndBeamHits) {
    Level("stinky_width", 0);  // reach 160
    const vnl::Local spore = Add(0, 1000);
    const vnl::Local lone = Add(5, 2000);
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_stinky_guards, lone))) << "not itself";
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_stinky_guards, spore)));
    const vnl::Local guard = Add(5, 1160, -3000);  // high above: height is ignored
    // The distance is exactly the reach, 1160 - 1000 = 160, which still counts.
    EXPECT_TRUE(vnl::Truth(Call(life::vnl_Script_stinky_guards, spore)));
    SetField(guard, "stolen", Bool(true));
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_stinky_guards, spore)));
    SetField(guard, "x", Num(1160.01));
    // Cleared again so that the extra 0.01 of distance is the sole reason for the refusal.
    SetField(guard, "stolen", Bool(false));
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_stinky_guards, spore)));

    // Beam hits around the lone one (wind 2 to the right: shift 0.14*2/0.6 per pixel up).
    SetGlobal("mushrooms", Empty());
    const vnl::Local s = Add(5, 2000);
    const double ey = 480 - CallN(life::vnl_Script_stinky_cap_height, s);
    const double pad = 5;
    struct Case {
        const char* name;
        double x, y;
        bool hit;
    };
    const double perPx = 0.28 / 0.6;
    // Level with E the half width is base + pad = 7 + 5 = 12, edge included. At the top the centre
    // line has moved 540 * 0.28 / 0.6 = 252 to the right, to x = 2252.
    for (const Case& c : {Case{"level with E within the base", 2000 + 7 + pad, ey, true},
                          Case{"level with E beyond", 2000 + 7 + pad + 0.01, ey, false},
                          Case{"pad below E", 2000, ey + pad, true}, Case{"beyond the pad below", 2000, ey + pad + 0.01, false},
                          Case{"on the bent centre line at the top", 2000 + kH * perPx, ey - kH, true},
                          Case{"pad above the top", 2000 + kH * perPx, ey - kH - pad, true},
                          Case{"beyond the pad above", 2000 + kH * perPx, ey - kH - pad - 0.01, false}}) {
        EXPECT_EQ(vnl::Truth(Call(life::vnl_Script_stinky_beam_hits, c.x, c.y, pad)), c.hit) << c.name;
    }
    SetField(s, "stolen", Bool(true));
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_stinky_beam_hits, 2000, ey, pad)));
}

TEST_F(StenchTest, DrawingNeedsALivePoolAndBuildsItsSpritesOnce) {
    const vnl::Local m = Add(5, 1000);
    game_test::BuiltinRecorder rec({"draw_sprite_ext", "sprite_create_from_surface", "gpu_set_blendmode"});
    Call(life::vnl_Script_stinky_draw, m);  // no pool yet
    const vnl::Local p = Call(life::vnl_Script_stinky_pool, m);
    Call(life::vnl_Script_stinky_draw, m);  // n = 0
    Call(life::vnl_Script_stinky_particle_add, p, 0);
    StepAt(m);
    SetField(m, "stench_live", Bool(false));
    Call(life::vnl_Script_stinky_draw, m);
    // The sprites are not built either: a draw with nothing to show returns before that.
    EXPECT_TRUE(rec.Calls().empty());

    SetField(m, "stench_live", Bool(true));
    // One particle just inside the widened view, one beyond it.
    Builtin("array_set", {FieldV(p, "px"), Num(0), Num(-8.8)});
    Builtin("array_set", {FieldV(p, "px"), Num(1), Num(-8.9)});
    Call(life::vnl_Script_stinky_draw, m);
    std::vector<std::string> names = rec.Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "sprite_create_from_surface"), 2);
    // These point into the recorder's own list, so they must not be used after the Clear below.
    std::vector<const game_test::BuiltinCall*> draws;
    for (const auto& c : rec.Calls())
        if (c.name == "draw_sprite_ext") draws.push_back(&c);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->blendmode, 1) << "the glow is additive";
    EXPECT_NE(draws[0]->args[0], draws[1]->args[0]) << "the glow, then the pixel";
    EXPECT_EQ(draws[1]->numbers[2], -8.8);
    // Number 8 is the alpha argument of draw_sprite_ext; the glow gets 14 % of the particle's
    // alpha, capped at 1.
    EXPECT_NEAR(draws[0]->numbers[8], std::min(1.0, AtN(FieldV(p, "alpha"), 0) * 0.14), 1e-12);
    // The blend mode must be back to normal, or whatever is drawn next would be additive too.
    EXPECT_EQ(Number(Builtin("gpu_get_blendmode", {})), 0);
    rec.Clear();
    Call(life::vnl_Script_stinky_art_init);
    EXPECT_TRUE(rec.Calls().empty()) << "built once";
    EXPECT_EQ(Number(Builtin("sprite_get_width", {GlobalV("stinky_glow")})), 16);
    EXPECT_EQ(Number(Builtin("sprite_get_xoffset", {GlobalV("stinky_glow")})), 8);
}

TEST_F(StenchTest, ShadeTableIsKeptForTheSameColours) {
    // Colours are 0xBBGGRR, so hot is red 255, green 58, blue 42.
    const double hot = 255 + 58 * 256 + 42 * 65536, deep = 128 + 12 * 256 + 22 * 65536;
    const vnl::Local a = Call(life::vnl_Script_stinky_shade_table, hot, deep);
    // Entries 0 to 256 stand for blend fractions of i / 256, so both end colours are met exactly
    // and 128 is the even mix.
    ASSERT_EQ(Length(a), 257);
    EXPECT_EQ(AtN(a, 0), hot);
    EXPECT_EQ(AtN(a, 256), deep);
    EXPECT_EQ(AtN(a, 128), Number(Builtin("merge_colour", {Num(hot), Num(deep), Num(0.5)})));
    const vnl::Local b = Call(life::vnl_Script_stinky_shade_table, hot, deep);
    EXPECT_EQ(a.pRefArray, b.pRefArray);
    // Another pair of colours must yield a new array, since a caller may still hold the previous
    // one.
    const vnl::Local c = Call(life::vnl_Script_stinky_shade_table, 0, 0xFFFFFF);
    EXPECT_NE(c.pRefArray, a.pRefArray);
    EXPECT_EQ(AtN(a, 0), hot) << "the old table is left as it was";
    EXPECT_EQ(AtN(c, 256), 0xFFFFFF);
}

}  // namespace
}  // namespace boars_test
