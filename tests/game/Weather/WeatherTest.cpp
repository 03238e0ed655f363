// The weather: the record and its rain cycle, the gloom, the gusts and the
// rain's wind, the drops, splashes and spray, and the rain drawing recorded at
// the builtin boundary, all on the game's own tables.
#include <cmath>
#include <string>
#include <vector>

#include "game/scr_weather/scr_weather.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

namespace sw = scr_weather;

// Each test starts from the record weather_init has just put in global weather. The helpers look
// that global up on every call, so a test that runs init again goes on reading the new record
// without further setup.
class WeatherTest : public stone_gen_test::StoneGenTest {
protected:
    void SetUp() override {
        StoneGenTest::SetUp();
        SetGlobalNum("wind_dir", 1);
        SetGlobalNum("wind_speed", 1);
        Script(sw::vnl_Script_weather_init);
    }
    void SetGlobalNum(const char* name, double v) {
        game_test::Text k(name);
        Builtin("variable_global_set", {k, Num(v)});
    }
    // Changes one entry of global visual. rain_max_drops sizes the drop list when the record is
    // made, so tests that change it run weather_init again afterwards; the other entries used here
    // act on the next step or draw.
    void Vis(const char* key, double v) { Set(*Global("visual"), key, Num(v)); }
    const RValue& W() { return *Global("weather"); }
    double F(const char* key) { return Number(W(), key); }
    void SetF(const char* key, double v) { Set(W(), key, Num(v)); }
    const RValue& Drop(int i) { return At(Member(W(), "drops"), i); }
    int Count(const char* list) { return Length(Member(W(), list)); }
    bool Raining() { return vnl::Truth(Script(sw::vnl_Script_weather_is_raining)); }
    // Advances phase, timer, intensity and gloom alone. Step runs the whole frame, which includes
    // this phase step and then the gusts, drops and splashes.
    void PhaseStep() { Script(sw::vnl_Script_rain_phase_step, W()); }
    // The defaults put a 1920 by 1080 view at the world's origin. Passing y = 480 puts the view's
    // top on the surface line, where no drop is simulated.
    void Step(double x = 0, double y = 0, double w = 1920, double h = 1080) {
        Script(sw::vnl_Script_weather_step, x, y, w, h);
    }
    // Held rain: the phase step keeps intensity 1 while the timer runs.
    void Hold() {
        SetF("phase", 2);
        SetF("timer", 100000);
        SetF("intensity", 1);
    }
    // The returned Local holds the struct, so a test can still read it after the weather's lists
    // have dropped it.
    vnl::Local Record(std::initializer_list<std::pair<const char*, double>> fields) {
        vnl::Local s = Struct();
        for (const auto& [k, v] : fields) Set(s, k, Num(v));
        return s;
    }
};

TEST_F(WeatherTest, InitMakesADryRecordWithTheBandPattern) {
    EXPECT_EQ(F("phase"), 0);
    // The first gap equals the shortest gap the cycle test accepts, 7200 of 7200 to 14400 steps.
    EXPECT_EQ(F("timer"), 7200);
    for (const char* k : {"intensity", "active", "gust_timer", "gloom"}) EXPECT_EQ(F(k), 0) << k;
    EXPECT_EQ(F("gust"), 1);
    EXPECT_EQ(F("gust_target"), 1);
    ASSERT_EQ(Count("drops"), 560);
    int bands[3] = {0, 0, 0};
    // The bands repeat every six drops as three, two and one. 560 drops are 93 full rounds, giving
    // 279, 186 and 93, plus drops 558 and 559, which add one to band 0 and one to band 1.
    const int pattern[6] = {0, 1, 2, 0, 1, 0};
    for (int i = 0; i < 560; ++i) {
        const int b = int(Number(Drop(i), "band"));
        EXPECT_EQ(b, pattern[i % 6]) << i;
        ++bands[b];
    }
    EXPECT_EQ(bands[0], 280);
    EXPECT_EQ(bands[1], 187);
    EXPECT_EQ(bands[2], 93);
    EXPECT_EQ(Number(Drop(558), "band"), 0);
    EXPECT_EQ(Number(Drop(559), "band"), 1);
    EXPECT_EQ(Count("splashes"), 0);
    EXPECT_EQ(Count("spray"), 0);
    // A maximum of 0 still makes one drop, so the list is not empty after init.
    Vis("rain_max_drops", 0);
    Script(sw::vnl_Script_weather_init);
    ASSERT_EQ(Count("drops"), 1);
    EXPECT_EQ(Number(Drop(0), "band"), 0);
}

TEST_F(WeatherTest, TheCycleRunsGapFadeInHoldFadeOutGap) {
    // The step counts down first and changes phase on reaching 0, so a timer of 1 ends any phase
    // on the next step. The test uses this to skip the long gap and the hold.
    SetF("timer", 1);
    PhaseStep();
    EXPECT_EQ(F("phase"), 1);
    EXPECT_EQ(F("timer"), 300);
    EXPECT_FALSE(Raining()) << "the step the gap ends";
    PhaseStep();
    EXPECT_EQ(F("timer"), 299);
    EXPECT_NEAR(F("intensity"), 1.0 / 300, 1e-12);
    EXPECT_TRUE(Raining());
    // One fade-in step has already run. The loop adds 298, which makes 299 and leaves the timer at
    // 1, so the phase must still be 1.
    for (int i = 2; i < 300; ++i) PhaseStep();
    EXPECT_EQ(F("phase"), 1);
    PhaseStep();
    EXPECT_EQ(F("phase"), 2) << "the 300th step enters the hold";
    EXPECT_EQ(F("intensity"), 1);
    EXPECT_GE(F("timer"), 1260);
    EXPECT_LE(F("timer"), 2520);
    SetF("timer", 1);
    PhaseStep();
    EXPECT_EQ(F("phase"), 3);
    EXPECT_EQ(F("timer"), 480);
    PhaseStep();
    // Fading out, the intensity is timer / 480; fading in, it is 1 - timer / 300.
    EXPECT_DOUBLE_EQ(F("intensity"), 479.0 / 480);
    SetF("timer", 1);
    PhaseStep();
    EXPECT_EQ(F("phase"), 0);
    EXPECT_EQ(F("intensity"), 0);
    EXPECT_FALSE(Raining());
    const double gap = F("timer");
    EXPECT_EQ(gap, std::floor(gap));
    EXPECT_GE(gap, 7200);
    EXPECT_LE(gap, 14400);
}

// Forcing picks a timer that continues from the present intensity, so the rain does not jump. At
// 0.5 in a fade-out the new fade-in gets 300 * (1 - 0.5) = 150 steps; at 0.25 in a fade-in the new
// fade-out gets 480 * 0.25 = 120. The script returns true when it started rain and false when it
// is ending it.
TEST_F(WeatherTest, ForcingTheRainTogglesFromWhereTheIntensityStands) {
    struct Case {
        double phase, intensity;
        bool started;
        double phaseAfter, timer, next;
    };
    for (const Case& c : {Case{3, 0.5, true, 1, 150, 1 - 149.0 / 300}, Case{1, 0.25, false, 3, 120, 119.0 / 480},
                          Case{2, 1, false, 3, 480, 479.0 / 480}, Case{0, 0, true, 1, 300, 1.0 / 300}}) {
        SCOPED_TRACE(c.phase);
        SetF("phase", c.phase);
        SetF("intensity", c.intensity);
        EXPECT_EQ(vnl::Truth(Script(sw::vnl_Script_weather_force_rain)), c.started);
        EXPECT_EQ(F("phase"), c.phaseAfter);
        EXPECT_DOUBLE_EQ(F("timer"), c.timer);
        // One step later the intensity must follow from the timer just set: 149 left of 300 gives
        // 1 - 149 / 300, just above the 0.5 it started from.
        PhaseStep();
        EXPECT_NEAR(F("intensity"), c.next, 1e-12);
    }
}

TEST_F(WeatherTest, GloomGathersBeforeTheRainWithOneSoundAndClearsExactly) {
    // The sound is the game's one-shot: heard at an effect volume above 0,
    // seen as the sounds asked of audio_play_sound.
    SetGlobalNum("volume_sfx", 0.8);
    game_test::BuiltinRecorder played({"audio_play_sound"});
    // Reads the first argument of each recorded call, so both the number of sounds and which sound
    // was asked for can be compared.
    const auto sounds = [&] {
        std::vector<double> out;
        for (const game_test::BuiltinCall& c : played.Calls()) out.push_back(c.numbers.at(0));
        return out;
    };
    SetF("timer", 662);
    PhaseStep();  // 661: not yet
    EXPECT_EQ(F("gloom"), 0);
    EXPECT_TRUE(sounds().empty());
    PhaseStep();  // 660
    EXPECT_EQ(sounds(), std::vector<double>{20});
    EXPECT_DOUBLE_EQ(F("gloom"), 1.0 / 270);
    // 300 steps are more than the 270 a full rise takes, so this also checks that the value stops
    // at 1. The timer goes from 660 to 360, still inside the gap.
    for (int i = 0; i < 300; ++i) PhaseStep();
    EXPECT_EQ(F("gloom"), 1) << "exactly 1 after rising";
    EXPECT_EQ(sounds().size(), 1u);
    // 0.999 + 1/270 would be about 1.0027, so this step has to be cut to 1.
    SetF("gloom", 0.999);
    PhaseStep();
    EXPECT_EQ(F("gloom"), 1);
    // Falling through a long fade-out: exactly 0 from the 271st step.
    SetF("phase", 3);
    // The long timer keeps phase 3 running for the whole fall; at its usual 480 steps the phase
    // would be nearer its end. The extra step after 270 takes up the rounding left by adding and
    // subtracting 1/270.
    SetF("timer", 100000);
    for (int i = 0; i < 270; ++i) PhaseStep();
    PhaseStep();
    EXPECT_EQ(F("gloom"), 0);
    EXPECT_EQ(sounds().size(), 1u);
    // Both values lie on 6g^5 - 15g^4 + 10g^3, which is flat at both ends. At 0.25 that is
    // 0.005859375 - 0.05859375 + 0.15625 = 0.103515625, and 0.75 gives 1 minus that.
    for (const auto& [g, shade] : std::vector<std::pair<double, double>>{{0.25, 0.103515625}, {0.75, 0.896484375}}) {
        SetF("gloom", g);
        EXPECT_DOUBLE_EQ(vnl::Real(Script(sw::vnl_Script_rain_gloom_shade, W())), shade);
    }
}

TEST_F(WeatherTest, GustsMoveOnlyOnRainyFramesAndDriveTheRainsWind) {
    SetF("timer", 1);
    Step();  // the gap ends, intensity still 0
    EXPECT_EQ(F("gust_timer"), 0);
    Step();  // the first rainy frame: a timer, then a target
    const double timer = F("gust_timer"), target = F("gust_target");
    EXPECT_EQ(timer, std::floor(timer));
    EXPECT_GE(timer, 90);
    EXPECT_LE(timer, 260);
    EXPECT_GE(target, 0.55);
    EXPECT_LE(target, 1.7);
    // The gust covers 0.018 of its distance to the target in a frame. From 1 towards 1.5 it would
    // reach 1.009.
    EXPECT_DOUBLE_EQ(F("gust"), 1 + (target - 1) * 0.018);
    SetGlobalNum("wind_dir", -1);
    SetGlobalNum("wind_speed", 2);
    // With gust and target both 1 the easing changes nothing, and the gust timer, at least 90 a
    // frame ago, cannot run out and draw a new target. The wind then depends on direction and
    // speed alone.
    SetF("gust", 1);
    SetF("gust_target", 1);
    Step();
    EXPECT_DOUBLE_EQ(F("wind"), -1.8);
    // Underground the gusts still advance; no drop moves.
    const double before = F("gust_timer");
    Step(0, 480);
    EXPECT_EQ(F("gust_timer"), before - 1);
    EXPECT_EQ(F("active"), 0);
    // A dry frame changes no gust and zeroes active.
    SetF("phase", 0);
    SetF("timer", 100000);
    // active is already 0 from the underground step, so it is set to 12 to show that a dry frame
    // writes the 0 itself.
    SetF("active", 12);
    const double g = F("gust"), t = F("gust_target"), gt = F("gust_timer"), wind = F("wind");
    Step();
    EXPECT_EQ(F("active"), 0);
    EXPECT_EQ(F("gust"), g);
    EXPECT_EQ(F("gust_target"), t);
    EXPECT_EQ(F("gust_timer"), gt);
    EXPECT_EQ(F("wind"), wind);
}

TEST_F(WeatherTest, TheLeadingDropsFallAndNewlyActiveOnesArePlacedWithoutMoving) {
    SetF("phase", 1);
    SetF("timer", 151);  // 150 after the step: intensity 0.5
    Step();
    // Half of the 560 drops are active at intensity 0.5. They are the first 280 of the list, since
    // drop 280 is still at its initial y.
    EXPECT_EQ(F("active"), 280);
    EXPECT_EQ(Number(Drop(280), "y"), 0) << "beyond n nothing is placed";
    std::vector<double> ys;
    for (int i = 0; i < 290; ++i) ys.push_back(Number(Drop(i), "y"));
    // After the step's countdown the timer is 300 * (1 - 290/560), which makes the intensity
    // 290/560 and activates exactly ten drops more.
    SetF("timer", 300 * (1 - 290.0 / 560) + 1);
    Vis("rain_wind_push", 0);
    Step();
    EXPECT_EQ(F("active"), 290);
    for (int i = 0; i < 280; ++i) {
        const double moved = Number(Drop(i), "y") - ys[i];
        // Fallen by the band's speed, or recycled above the view.
        if (Number(Drop(i), "y") > -40) {
            // A recycled drop starts at -40 or higher when the view's top is 0, so its y can
            // shrink. Only drops below that line must have moved down.
            EXPECT_GT(moved, 0) << i;
        }
    }
    for (int i = 280; i < 290; ++i) {
        const double y = Number(Drop(i), "y");
        // A first placement spreads from 60 px above the view's top down to the drop's ground. A y
        // at or past the ground would mean the drop had been moved in the same frame.
        EXPECT_GE(y, -60) << i;
        EXPECT_LT(y, Number(Drop(i), "ground")) << i;
    }
    // With the view's top at 480 nothing moves.
    for (int i = 0; i < 290; ++i) ys[i] = Number(Drop(i), "y");
    Step(0, 480);
    EXPECT_EQ(F("active"), 0);
    for (int i = 0; i < 290; ++i) EXPECT_EQ(Number(Drop(i), "y"), ys[i]) << i;
}

TEST_F(WeatherTest, DropResetSpreadsFromTheViewTop) {
    // random(n) answers its top end (just under n), random_range its low end.
    game_test::BuiltinScript script({"random", "random_range"}, [](const std::string& name, int32_t, RValue* args,
                                                                   RValue& result) {
        // Pinning both functions to an end of their range turns the spread's limits into exact
        // values.
        RValue_FromReal(&result, name == "random" ? args[0].val * (1 - 1e-12) : args[0].val);
        return true;
    });
    vnl::Local d = Record({{"band", 0}, {"x", 0}, {"y", 0}, {"ground", 0}});
    struct Case {
        double top;
        bool first;
        double y;
    };
    // ground = 476 + 7: first spreads max(80, ground - top + 60).
    for (const Case& c : {Case{0, true, -60 + 543}, Case{450, true, 390 + 93}, Case{100, false, 60 - 220}}) {
        // For top 0 the spread is 483 - 0 + 60 = 543 from -60; for top 450 it is 93 from 390. Both
        // end on the ground at 483. A recycled drop instead starts up to 220 px above top - 40.
        Script(sw::vnl_Script_rain_drop_reset, d, 0, c.top, 1920, c.first);
        EXPECT_NEAR(Number(d, "y"), c.y, 1e-6) << c.top;
        EXPECT_NEAR(Number(d, "ground"), 483, 1e-6);
    }
    EXPECT_GT(Number(d, "y"), -160) << "a recycled drop starts above -160 only in the limit";
}

TEST_F(WeatherTest, LandingsSplashOnlyNearTheViewAndTheCapsHold) {
    Hold();
    Vis("rain_wind_push", 0);
    Vis("rain_splash_chance", 1);
    Vis("rain_max_drops", 1);
    Script(sw::vnl_Script_weather_init);
    // The second init made a new record, so the hold has to be set on that one too.
    Hold();
    // The view starts at x = 1000. A landing 20 px left of it still splashes and one 40 px left
    // does not.
    for (const auto& [x, splashes] : std::vector<std::pair<double, int>>{{1000 - 20, 1}, {1000 - 40, 0}}) {
        Set(W(), "splashes", EmptyArray());
        // Counting the drop as already active makes the step move it; a newly active drop would
        // only be placed. From y 470 one frame's fall passes its ground at 480.
        SetF("active", 1);
        Set(Drop(0), "x", Num(x));
        Set(Drop(0), "y", Num(470));
        Set(Drop(0), "ground", Num(480));
        Step(1000, 0, 1920);
        EXPECT_EQ(Count("splashes"), splashes) << x;
        EXPECT_LT(Number(Drop(0), "y"), 0) << "recycled either way";
    }
    // 110 rings: nothing more; 139 droplets and a burst of two: 141.
    {
        game_test::BuiltinScript script({"irandom_range"}, [](const std::string&, int32_t, RValue* args,
                                                              RValue& result) {
            // Answers the upper bound, so the burst has its largest size.
            RValue_FromReal(&result, args[1].val);
            return true;
        });
        Set(W(), "splashes", EmptyArray());
        Set(W(), "spray", EmptyArray());
        // The caps look only at the list lengths, so records with a single field are enough to
        // fill the lists.
        for (int i = 0; i < 139; ++i) Builtin("array_push", {*Member(W(), "spray"), Record({{"x", 0}})});
        Script(sw::vnl_Script_rain_splash_add, W(), 10, 480, 1);
        EXPECT_EQ(Count("spray"), 141);
        EXPECT_EQ(Count("splashes"), 1);
        Script(sw::vnl_Script_rain_splash_add, W(), 10, 480, 1);
        EXPECT_EQ(Count("spray"), 141) << "the cap is tested before the burst";
        EXPECT_EQ(Count("splashes"), 2);
        // Two rings exist already; 108 more bring the list to its cap of 110.
        for (int i = 2; i < 110; ++i) Builtin("array_push", {*Member(W(), "splashes"), Record({{"x", 0}})});
        Set(W(), "spray", EmptyArray());
        Script(sw::vnl_Script_rain_splash_add, W(), 10, 480, 1);
        EXPECT_EQ(Count("splashes"), 110);
        EXPECT_EQ(Count("spray"), 0) << "a full ring list drops the spray too";
    }
}

TEST_F(WeatherTest, SplashesAndSprayAgeOutAfterTheRain) {
    vnl::Local p = Record({{"x", 0}, {"y", 480}, {"vx", 0}, {"vy", -2}, {"ground", 481}, {"t", 0}, {"life", 20}});
    vnl::Local s = Record({{"x", 0}, {"y", 480}, {"t", 0}, {"life", 15}, {"size", 5}});
    Builtin("array_push", {*Member(W(), "spray"), p});
    Builtin("array_push", {*Member(W(), "splashes"), s});
    double y = 480;
    // The fall speed grows by 0.17 before the move: -2 becomes -1.83 for the first step and -1.66
    // for the second. Moving first would give -2 and -1.83.
    for (double dy : {-1.83, -1.66}) {
        Script(sw::vnl_Script_rain_splashes_step, W());
        EXPECT_NEAR(Number(p, "y") - y, dy, 1e-12);
        y = Number(p, "y");
    }
    // Two steps have run, so twelve more make 14, one short of the ring's life of 15.
    for (int i = 2; i < 14; ++i) Script(sw::vnl_Script_rain_splashes_step, W());
    EXPECT_EQ(Count("splashes"), 1) << "14 steps";
    Script(sw::vnl_Script_rain_splashes_step, W());
    EXPECT_EQ(Count("splashes"), 0) << "gone at the 15th";
    // After a heavy shower ends, both lists are empty within 26 frames.
    Hold();
    for (int i = 0; i < 60; ++i) Step();
    EXPECT_GT(Count("splashes"), 0);
    SetF("phase", 0);
    SetF("timer", 100000);
    for (int i = 0; i < 26; ++i) Step();
    EXPECT_EQ(Count("splashes"), 0);
    EXPECT_EQ(Count("spray"), 0);
}

// --- drawing ---------------------------------------------------------------------------------

class WeatherDrawTest : public WeatherTest {
protected:
    // The drawing tests need a harness with graphics, since they read recorded draw calls and, in
    // one case, the pixels of a surface.
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
    // Places drop i at (x, y) with unit scales.
    void Place(int i, double x, double y) {
        Set(Drop(i), "x", Num(x));
        Set(Drop(i), "y", Num(y));
        // Unit scales keep the streak's size from varying with what init gave the drop.
        for (const char* k : {"speed_scale", "len_scale", "alpha_scale"}) Set(Drop(i), k, Num(1));
    }
    // Every drop out of view.
    void ClearView() {
        for (int i = 0; i < Count("drops"); ++i) Place(i, -100000, 0);
    }
    static int Vertices(const game_test::BuiltinRecorder& r) {
        int n = 0;
        // Adds 1 for each matching call; a recorder may also hold blend mode and primitive calls.
        for (const auto& c : r.Calls()) n += c.name == "draw_vertex_colour";
        return n;
    }
};

TEST_F(WeatherDrawTest, BackDrawsBandZeroFrontBandsOneAndTwoInsideTheInclusiveBox) {
    Hold();
    ClearView();
    // Drops 0, 1, 2 are bands 0, 1, 2; 3 (band 0) sits exactly on the box's
    // right edge, 6 (band 0) half a pixel beyond; 9 (band 0) at the bottom
    // edge min(view bottom, 480) + 8, 12 (band 0) just below it.
    Place(0, 500, 200);
    Place(1, 500, 200);
    Place(2, 500, 200);
    Place(3, 1000 + 48, 200);
    Place(6, 1000 + 48.5, 200);
    // The view's bottom is 600, but rain ends at the surface line, so the box ends at min(600,
    // 480) + 8 = 488.
    Place(9, 500, 488);
    Place(12, 500, 488.5);
    game_test::BuiltinRecorder r({"draw_vertex_colour", "gpu_set_blendmode", "draw_primitive_begin"});
    Script(sw::vnl_Script_weather_draw_back, 0, 0, 1000, 600);
    EXPECT_EQ(Vertices(r), 3 * 6) << "drops 0, 3 and 9";
    r.Clear();
    Script(sw::vnl_Script_weather_draw_front, 0, 0, 1000, 600);
    EXPECT_EQ(Vertices(r), 2 * 6) << "drops 1 and 2";
    ASSERT_FALSE(r.Calls().empty());
    EXPECT_EQ(r.Calls().back().name, "gpu_set_blendmode");
    EXPECT_EQ(r.Calls().back().numbers[0], 0) << "normal blending restored";
    // n rounding to 0 draws nothing and leaves the blend mode.
    r.Clear();
    // 0.0008 * 560 = 0.448, which rounds to no drops.
    SetF("intensity", 0.0008);
    Script(sw::vnl_Script_rain_bands_draw, W(), 0, 2, 0, 0, 1000, 600);
    EXPECT_TRUE(r.Calls().empty());
}

TEST_F(WeatherDrawTest, AStreakIsSixVerticesAndSprayAtRestAddsNone) {
    game_test::BuiltinRecorder r({"draw_vertex_colour"});
    Builtin("draw_primitive_begin", {Num(4)});
    // Head (10, 20), tail vector (0, 8), width 2: N = (-1, 0)... scaled to h.
    Script(sw::vnl_Script_rain_streak, 10, 20, 0, 8, 2, 255, 0.5);
    Script(sw::vnl_Script_rain_streak, 10, 20, 0, 0, 2, 255, 0.5);
    Builtin("draw_primitive_end", {});
    ASSERT_EQ(r.Calls().size(), 6u);
    // Two triangles share the edge between the second and third vertex. The head is 2 px wide at
    // full alpha; the tail, 8 px up, is 0.6 px wide at alpha 0, so the streak narrows and fades.
    const double want[6][4] = {{9, 20, 255, 0.5},   {11, 20, 255, 0.5}, {9.7, 12, 255, 0},
                               {9.7, 12, 255, 0},   {11, 20, 255, 0.5}, {10.3, 12, 255, 0}};
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.Calls()[i].numbers[k], want[i][k], 1e-9) << i << " " << k;
    }
}

TEST_F(WeatherDrawTest, RingsWidenAndFadeOverTheirLife) {
    vnl::Local young = Record({{"x", 100}, {"y", 480}, {"t", 0}, {"life", 20}, {"size", 8}});
    vnl::Local old = Record({{"x", 200}, {"y", 480}, {"t", 19}, {"life", 20}, {"size", 8}});
    Builtin("array_push", {*Member(W(), "splashes"), young});
    Builtin("array_push", {*Member(W(), "splashes"), old});
    game_test::BuiltinRecorder r({"draw_ellipse"});
    Script(sw::vnl_Script_weather_draw_front, 0, 0, 1000, 600);
    ASSERT_EQ(r.Calls().size(), 2u);
    // The radius is size * (0.25 + 1.6 * t / life): 2 px for the new ring and 14.16 px at t = 19
    // of 20. The ellipse is 0.3 times as high as it is wide, and its alpha falls from 0.45 in step
    // with the life left.
    const double r0 = 8 * 0.25, r1 = 8 * (0.25 + 1.6 * 19 / 20);
    EXPECT_NEAR(r.Calls()[0].numbers[0], 100 - r0, 1e-9);
    EXPECT_NEAR(r.Calls()[0].numbers[3], 480 + 0.3 * r0, 1e-9);
    EXPECT_NEAR(r.Calls()[0].alpha, 0.45, 1.0 / 255) << "the draw alpha is kept as a byte";
    EXPECT_NEAR(r.Calls()[1].numbers[2], 200 + r1, 1e-9);
    EXPECT_NEAR(r.Calls()[1].alpha, 0.45 / 20, 1.0 / 255);
}

TEST_F(WeatherDrawTest, FullGloomMultipliesTheViewThenRestoresNormalWhite) {
    SetF("gloom", 1);
    game_test::BuiltinRecorder r({"draw_rectangle", "gpu_set_blendmode_ext", "gpu_set_blendmode", "draw_set_colour"});
    Script(sw::vnl_Script_rain_gloom_draw, W(), 10, 20, 300, 200);
    ASSERT_EQ(r.Names(), (std::vector<std::string>{"gpu_set_blendmode_ext", "draw_set_colour", "draw_rectangle",
                                                    "gpu_set_blendmode", "draw_set_colour"}));
    EXPECT_EQ(r.Calls()[0].numbers, (std::vector<double>{9, 1}));
    // The colour is packed with red in the low byte, then green, then blue, so this is red 148,
    // green 163, blue 193.
    EXPECT_EQ(r.Calls()[2].colour, 148 + 163 * 256 + 193 * 65536);
    EXPECT_EQ(std::vector<double>(r.Calls()[2].numbers.begin(), r.Calls()[2].numbers.begin() + 4),
              (std::vector<double>{10, 20, 310, 220}));
    EXPECT_EQ(r.Calls()[2].args[4], "false") << "filled";
    EXPECT_EQ(r.Calls()[4].numbers[0], 16777215);
    r.Clear();
    // With no strength nothing is drawn and the blend mode and colour are not touched.
    Vis("rain_gloom_strength", 0);
    Script(sw::vnl_Script_rain_gloom_draw, W(), 10, 20, 300, 200);
    EXPECT_TRUE(r.Calls().empty());
}

// One primitive keeps at most 1001 vertices: heavy rain draws every streak.
TEST_F(WeatherDrawTest, ThreeHundredStreaksInViewAreAllDrawn) {
    // Half of 1200 drops belong to bands 1 and 2, enough for the 300 the front pass must draw.
    Vis("rain_max_drops", 1200);
    Script(sw::vnl_Script_weather_init);
    Hold();
    ClearView();
    int placed = 0;
    for (int i = 0; i < 1200 && placed < 300; ++i) {
        if (Number(Drop(i), "band") == 0) continue;
        Place(i, 20 + placed * 3, 100 + placed);
        ++placed;
    }
    game_test::BuiltinRecorder r({"draw_vertex_colour", "draw_primitive_begin", "draw_primitive_end"});
    Script(sw::vnl_Script_weather_draw_front, 0, 0, 1920, 1080);
    EXPECT_EQ(Vertices(r), 300 * 6);
    int open = 0, most = 0;
    for (const auto& c : r.Calls()) {
        // Counts the vertices since the last begin, so most ends as the size of the largest
        // primitive. 1001 vertices hold at most 166 whole streaks, or 996.
        if (c.name == "draw_primitive_begin") open = 0;
        if (c.name == "draw_vertex_colour") most = std::max(most, ++open);
    }
    EXPECT_LE(most, 1001);
    EXPECT_EQ(most % 6, 0) << "primitives close on whole streaks";
    // And they reach the frame: the rain brightens a dark surface additively.
    vnl::Local surf = Builtin("surface_create", {Num(1920), Num(1080)});
    Builtin("surface_set_target", {surf});
    // The surface starts black and opaque. Any colour in the pixel read below must come from the
    // rain, and the mask there leaves the alpha out.
    Builtin("draw_clear_alpha", {Num(0), Num(1)});
    Script(sw::vnl_Script_weather_draw_front, 0, 0, 1920, 1080);
    Builtin("surface_reset_target", {});
    // The 250th streak's head (past the first 166) lies at (770, 350).
    EXPECT_NE(game_test::GameHarness::Pixel(surf, 770, 348) & 0xFFFFFF, 0u);
    Builtin("surface_free", {surf});
}

}  // namespace
