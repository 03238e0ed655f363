// Positional sound, the camera gain, one-shots, the water-touch sound,
// ambience and sound loops.
#include <algorithm>

#include "tests/game/Audio/AudioFixture.h"

namespace {

using namespace audio_game_test;

// Runs with the camera the fixture gave view 0, so the expected values in these tests follow from
// that 1280 x 720 view unless a test moves or removes it.
class PlaceTest : public AudioFixture {
protected:
    // Unpacks the struct the script returns into a gain and pan pair, so a case can compare both
    // from a single call.
    std::pair<double, double> Place(double x, double y, double reach) {
        const vnl::Local p = Script(au::vnl_Script_sound_world_place, x, y, reach);
        return {F(p, "gain"), F(p, "pan")};
    }
};

TEST_F(PlaceTest, GainAndPanFromTheView) {
    Init();
    struct Case {
        const char* name;
        double x, y, reach, gain, pan;
    };
    // View 0: x 1000..2280 (width 1280), y 500..1220 (height 720).
    const double ax = 1.0 / 1280;
    // Distance is counted per axis in view widths or heights beyond the edge, divided by the
    // reach. Gain is 1 minus the length of that pair; pan is 0.4 + 0.45 x the horizontal part,
    // held at 0.85, and 0 when x lies within the view. For the diagonal, one width and one height
    // over reach 2 give (0.5, 0.5), so the gain is 1 - 0.7071 and the pan 0.4 + 0.225 = 0.625. For
    // reach 0, 6.4 px over 1280 x 0.01 = 12.8 px is 0.5.
    const std::vector<Case> cases = {
        {"inside", 1500, 800, 1, 1, 0},
        {"top-left corner", 1000, 500, 1, 1, 0},
        {"bottom-right corner", 2280, 1220, 1, 1, 0},
        {"just left", 999, 800, 1, 1 - ax, -(0.4 + 0.45 * ax)},
        {"just right", 2281, 800, 1, 1 - ax, 0.4 + 0.45 * ax},
        {"a reach and a half left", 1000 - 1920, 800, 1, 0, -0.85},
        {"half a height below", 1500, 1220 + 360, 1, 0.5, 0},
        {"diagonal, reach 2", 2280 + 1280, 1220 + 720, 2, 1 - std::sqrt(2.0) / 2, 0.625},
        {"reach 0 counts as 0.01", 2280 + 6.4, 800, 0, 0.5, 0.625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [gain, pan] = Place(c.x, c.y, c.reach);
        EXPECT_NEAR(gain, c.gain, 1e-9);
        EXPECT_NEAR(pan, c.pan, 1e-9);
    }
    // Only the view lets go of the camera here; camera_ still holds it, and TearDown destroys it.
    Builtin("view_set_camera", {Num(0), Num(-1)});
    const auto [gain, pan] = Place(-5000, 9000, 1);
    EXPECT_EQ(gain, 1) << "no camera: as if on screen";
    EXPECT_EQ(pan, 0);
}

TEST_F(PlaceTest, CameraGainFadesOverHalfAViewWidth) {
    Init();
    // This fade is measured in pixels on both axes against half the view width, 640 px, unlike the
    // placement gain, which scales the vertical by the height. The corner point is 300 px right
    // and 400 px down, so 500 px away: 1 - 500 / 640 = 0.21875.
    const std::vector<std::array<double, 3>> points = {
        {1500, 800, 1}, {2280 + 320, 800, 0.5}, {1500, 1220 + 320, 0.5}, {2280 + 300, 1220 + 400, 0.21875},
        {2280 + 640, 800, 0}, {-9000, 800, 0}};
    for (const auto& [x, y, want] : points)
        EXPECT_NEAR(AsNum(Script(au::vnl_Script_sound_camera_gain, x, y)), want, 1e-12) << x << "," << y;
    // In a view one pixel wide, half the width would be 0.5 px. The point is 2 px past the right
    // edge, so it is beyond a 1 px fade too.
    View(0, 0, 1, 1);
    EXPECT_EQ(AsNum(Script(au::vnl_Script_sound_camera_gain, 3, 0.5)), 0) << "fade held at 1 px";
    Builtin("view_set_camera", {Num(0), Num(-1)});
    EXPECT_EQ(AsNum(Script(au::vnl_Script_sound_camera_gain, 1e6, -1e6)), 1);
}

TEST_F(PlaceTest, OneShotsTakeThePoolInTurnAndRefusalsTakeNothing) {
    Init();
    // Made after Init, so the log and the voice numbers from 100 cover only what the test itself
    // starts. As a local it is also gone before TearDown cleans up.
    FakeVoices fake;
    const vnl::Local pool = vnl::Local(*Global("sound_emitters"));
    ASSERT_EQ(Length(pool), 8);
    // Nine plays over eight emitters: the index wraps once, which leaves the next one at 9 - 8 =
    // 1.
    for (int i = 0; i < 9; ++i) Script(au::vnl_Script_sfx_play_at, 3, 1500, 800);
    ASSERT_EQ(fake.onEmitters.size(), 9u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fake.onEmitters[size_t(i)], AsNum(At(pool, i))) << i;
    EXPECT_EQ(fake.onEmitters[8], AsNum(At(pool, 0))) << "the ninth reuses the first";
    EXPECT_EQ(G("sound_emitter_next"), 1);
    // Out of reach, or muted: -1, no emitter taken.
    EXPECT_EQ(AsNum(Script(au::vnl_Script_sfx_play_at, 3, 1000 - 1280, 800)), -1);
    SetG("volume_sfx", Num(0));
    EXPECT_EQ(AsNum(Script(au::vnl_Script_sfx_play_at, 3, 1500, 800)), -1);
    EXPECT_EQ(G("sound_emitter_next"), 1);
    EXPECT_EQ(fake.onEmitters.size(), 9u);
    // The gain: sfx x clamp(gain x placement gain); a gain of 2 inside the view plays at sfx.
    SetG("volume_sfx", Num(0.8));
    Script(au::vnl_Script_sfx_play_at, 3, 1500, 800, 2);
    EXPECT_DOUBLE_EQ(fake.gain[fake.Last()], 0.8);
    // 360 px below a view 720 px high gives a placement gain of 0.5; times the asked 0.5 that is
    // 0.25, and the voice ends at 0.8 x 0.25 = 0.2.
    Script(au::vnl_Script_sfx_play_at, 3, 1500, 1220 + 360, 0.5, 1);
    EXPECT_DOUBLE_EQ(fake.gain[fake.Last()], 0.8 * 0.25);
    // The emitter sits on the unit circle in the direction of the pan.
    const double e = fake.onEmitters.back();
    EXPECT_DOUBLE_EQ(AsNum(Builtin("audio_emitter_get_x", {Num(e)})), 0);
    EXPECT_DOUBLE_EQ(AsNum(Builtin("audio_emitter_get_z", {Num(e)})), 1);
    // Half a view width to the right: the pan is 0.625, which becomes x, and z is whatever keeps
    // the point at distance 1 from the listener, about 0.78.
    Script(au::vnl_Script_sfx_play_at, 3, 2280 + 640, 800);
    const double right = fake.onEmitters.back();
    const double pan = 0.4 + 0.45 * 0.5;
    EXPECT_NEAR(AsNum(Builtin("audio_emitter_get_x", {Num(right)})), pan, 1e-6);
    EXPECT_NEAR(AsNum(Builtin("audio_emitter_get_z", {Num(right)})), std::sqrt(1 - pan * pan), 1e-6);
    // A second pool frees the first.
    game_test::BuiltinRecorder calls({"audio_emitter_free", "audio_emitter_create"});
    Script(au::vnl_Script_sound_emitters_init);
    // The recorder lists calls in order, so eight frees followed by eight creates also proves that
    // the two are not interleaved.
    std::vector<std::string> want(8, "audio_emitter_free");
    want.insert(want.end(), 8, "audio_emitter_create");
    EXPECT_EQ(calls.Names(), want) << "the old pool freed before the new one is made";
    EXPECT_EQ(Length(*Global("sound_emitters")), 8);
    EXPECT_EQ(G("sound_emitter_next"), 0);
}

TEST_F(PlaceTest, SfxPlayAndMushroomGrowth) {
    Init();
    FakeVoices fake;
    // The script hands back the voice number itself, so a caller can go on to change or stop that
    // voice.
    const double voice = AsNum(Script(au::vnl_Script_sfx_play, 20));
    EXPECT_EQ(voice, fake.Last());
    EXPECT_EQ(fake.Take(), (std::vector<std::string>{"play 20 p5 -> 100", "gain 100 0.8"}));
    // One draw on every call, with or without a place.
    Script(au::vnl_Script_mushroom_grow_sound);
    std::vector<std::string> log = fake.Take();
    ASSERT_EQ(log.size(), 3u);
    // The sound is drawn at random from three, so the test accepts any of them and pins only the
    // gain.
    const double snd = fake.soundOf[fake.Last()];
    EXPECT_TRUE(snd == 15 || snd == 16 || snd == 17) << snd;
    EXPECT_EQ(log.back(), "gain 101 0.8");
    // Undefined coordinates choose the plain path while still letting a gain be passed. The
    // emitter count of 1 after the next, placed call shows that this one took none.
    Script(au::vnl_Script_mushroom_grow_sound, vnl::Local(), vnl::Local(), 2);
    EXPECT_EQ(fake.gain[fake.Last()], 0.8) << "the gain is clamped to 1";
    Script(au::vnl_Script_mushroom_grow_sound, 1500, 800, 0.4);
    EXPECT_EQ(fake.onEmitters.size(), 1u);
    EXPECT_DOUBLE_EQ(fake.gain[fake.Last()], 0.8 * 0.4);
    // Reach 0.5 for mushrooms: a view width and a half... no; half a width out is silent.
    Script(au::vnl_Script_mushroom_grow_sound, 2280 + 640, 800, 1);
    EXPECT_EQ(fake.onEmitters.size(), 1u);
    // The draws repeat with the seed.
    std::vector<double> a, b;
    // Both passes start from seed 5 and make twelve calls. The sequences match only if each call
    // takes the same draws from the generator in both passes.
    for (auto* out : {&a, &b}) {
        Builtin("random_set_seed", {Num(5)});
        for (int i = 0; i < 12; ++i) {
            Script(au::vnl_Script_mushroom_grow_sound, 1500, 800);
            out->push_back(fake.soundOf[fake.Last()]);
        }
    }
    EXPECT_EQ(a, b);
    SetG("volume_sfx", Num(0));
    // Drops the lines of the loops above, so the final check sees only what the two muted calls
    // did.
    fake.Take();
    EXPECT_EQ(AsNum(Script(au::vnl_Script_sfx_play, 20)), -1);
    Script(au::vnl_Script_mushroom_grow_sound);
    EXPECT_TRUE(fake.Take().empty());
}

TEST_F(PlaceTest, WaterTouchCooldown) {
    Init();
    FakeVoices fake;
    // The first touch plays and sets the cooldown to 30; the second finds it above 0 and is
    // dropped.
    Script(au::vnl_Script_water_touch_sound, 1500, 800);
    Script(au::vnl_Script_water_touch_sound, 1500, 800);
    EXPECT_EQ(fake.onEmitters.size(), 1u) << "the second in the same frame is dropped";
    EXPECT_EQ(G("water_touch_cooldown"), 30);
    // Each audio step takes one off, so 1 is left here. The dropped touch that follows must not
    // set the counter back to 30, or the touch one step later would be dropped as well.
    AudioStep(29);
    Script(au::vnl_Script_water_touch_sound, 1500, 800);
    EXPECT_EQ(fake.onEmitters.size(), 1u) << "29 frames later: dropped";
    AudioStep(1);
    Script(au::vnl_Script_water_touch_sound, 1500, 800);
    EXPECT_EQ(fake.onEmitters.size(), 2u) << "30 frames later: plays";
    // Without a place: the plain one-shot at sfx x water_touch_volume.
    SetG("water_touch_cooldown", Num(0));
    Vis("water_touch_volume", 0.5);
    fake.Take();
    Script(au::vnl_Script_water_touch_sound);
    // The gain below is 0.8 x 0.5 = 0.4, and the emitter count stays at 2 because no place was
    // given.
    EXPECT_EQ(fake.soundOf[fake.Last()], 21);
    EXPECT_DOUBLE_EQ(fake.gain[fake.Last()], 0.4);
    EXPECT_EQ(fake.onEmitters.size(), 2u);
    // No voice: nothing armed.
    for (int muted = 0; muted < 2; ++muted) {
        SetG("water_touch_cooldown", Num(0));
        SetG("volume_sfx", Num(muted ? 0 : 0.8));
        if (!muted) Script(au::vnl_Script_water_touch_sound, 1000 - 2000, 800);  // out of reach
        else Script(au::vnl_Script_water_touch_sound);
        EXPECT_EQ(G("water_touch_cooldown"), 0) << muted;
    }
}

// Entries of the global ambience array are addressed by index: each holds a sound, an emitter and
// a timer counted in steps, and index 3 is the leaves.
class AmbienceTest : public AudioFixture {
protected:
    // Sets both ends of a kind's range to a million seconds, so that it never comes due within a
    // test. It has to run before Init, which draws the first countdowns.
    void Quiet(const char* kind) {
        Vis((std::string(kind) + "_min_sec").c_str(), 1e6);
        Vis((std::string(kind) + "_max_sec").c_str(), 1e6);
    }
    // Calls the ambience script directly, so nothing else in the audio step moves on with it.
    void AmbStep(int n) {
        for (int i = 0; i < n; ++i) Script(au::vnl_Script_ambience_step);
    }
    // Reads the array from the global each time, since another Init replaces it.
    double Timer(int i) { return F(At(*Global("ambience"), i), "timer"); }
};

TEST_F(AmbienceTest, CountdownsLieInTheirRangesAndRepeatWithTheSeed) {
    std::vector<double> first;
    for (int run = 0; run < 2; ++run) {
        // Seeded before Init because Init itself draws the countdowns.
        Builtin("random_set_seed", {Num(4242)});
        Init();
        ASSERT_EQ(Length(*Global("ambience")), 4);
        std::vector<double> timers;
        for (int i = 0; i < 4; ++i) timers.push_back(Timer(i));
        // Timers count 60 to the second, so these bounds are 60 to 120 s for the first three kinds
        // and 90 to 150 s for the last.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(timers[size_t(i)] >= 3600 && timers[size_t(i)] <= 7200) << timers[size_t(i)];
        EXPECT_TRUE(timers[3] >= 5400 && timers[3] <= 9000) << timers[3];
        // A countdown is a whole number of frames.
        for (double t : timers) EXPECT_EQ(t, std::round(t));
        if (run == 0) first = timers;
        else EXPECT_EQ(timers, first);
    }
    const std::vector<double> sounds = {F(At(*Global("ambience"), 0), "sound"), F(At(*Global("ambience"), 1), "sound"),
                                        F(At(*Global("ambience"), 2), "sound"), F(At(*Global("ambience"), 3), "sound")};
    EXPECT_EQ(sounds, (std::vector<double>{0, 2, 22, 14}));
}

TEST_F(AmbienceTest, LeavesEveryHundredSecondsCentredAndMutedRearmsSilently) {
    for (const char* k : {"ambience_bird", "ambience_creak", "ambience_woodpecker"}) Quiet(k);
    // Equal ends leave the draw a single result, 100 x 60 = 6000 steps, which makes the exact step
    // of each play predictable.
    Vis("ambience_leaves_min_sec", 100);
    Vis("ambience_leaves_max_sec", 100);
    Init();
    FakeVoices fake;
    EXPECT_EQ(Timer(3), 6000);
    const double emitter = F(At(*Global("ambience"), 3), "emitter");
    // One step short of due: the sound belongs to the 6000th step, not the one before it.
    AmbStep(5999);
    EXPECT_TRUE(fake.onEmitters.empty());
    AmbStep(1);
    ASSERT_EQ(fake.onEmitters.size(), 1u);
    EXPECT_EQ(fake.onEmitters[0], emitter);
    EXPECT_EQ(fake.soundOf[fake.Last()], 14);
    EXPECT_DOUBLE_EQ(fake.gain[fake.Last()], 0.8);
    EXPECT_EQ(AsNum(Builtin("audio_emitter_get_x", {Num(emitter)})), 0);
    EXPECT_EQ(AsNum(Builtin("audio_emitter_get_z", {Num(emitter)})), 1);
    // The new countdown is drawn in the step that plays, so the next play comes exactly 6000 steps
    // later.
    EXPECT_EQ(Timer(3), 6000);
    AmbStep(6000);
    EXPECT_EQ(fake.onEmitters.size(), 2u);
    // Muted: the countdown is drawn anew, nothing plays, and unmuting
    // releases no burst.
    SetG("volume_sfx", Num(0));
    AmbStep(6000);
    EXPECT_EQ(fake.onEmitters.size(), 2u);
    EXPECT_EQ(Timer(3), 6000);
    SetG("volume_sfx", Num(0.8));
    // The timer ran out while muted and was drawn again, so 5999 steps still remain after this
    // one. Had it been left at zero, the sound would play here.
    AmbStep(1);
    EXPECT_EQ(fake.onEmitters.size(), 2u);
}

TEST_F(AmbienceTest, KindsDueTogetherPlayInTableOrderAndThePanIsClamped) {
    Init();
    FakeVoices fake;
    // A pan setting of 2 can draw positions beyond the unit circle, which must be held to -1..1 or
    // z would be the root of a negative number. A setting of 0 puts every kind in the centre.
    for (double panKey : {2.0, 0.0}) {
        SCOPED_TRACE(panKey);
        Vis("ambience_pan", panKey);
        // The pan is random, so many rounds are needed for the larger setting to reach its limits.
        for (int round = 0; round < 20; ++round) {
            fake.onEmitters.clear();
            // A timer of 1 comes due on the next step, so all four kinds fire together and their
            // order can be read from the emitters.
            for (int i = 0; i < 4; ++i) SetField(At(*Global("ambience"), i), "timer", Num(1));
            AmbStep(1);
            ASSERT_EQ(fake.onEmitters.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                const double e = F(At(*Global("ambience"), i), "emitter");
                EXPECT_EQ(fake.onEmitters[size_t(i)], e);
                const double x = AsNum(Builtin("audio_emitter_get_x", {Num(e)}));
                // The leaves stay centred whatever the pan setting is.
                if (panKey == 0 || i == 3) {
                    EXPECT_EQ(x, 0);
                }
                EXPECT_LE(std::fabs(x), 1);
                EXPECT_NEAR(x * x + std::pow(AsNum(Builtin("audio_emitter_get_z", {Num(e)})), 2), 1, 1e-6);
            }
        }
    }
}

TEST_F(AmbienceTest, ASecondInitFreesTheOldEmitters) {
    Init();
    game_test::BuiltinRecorder calls({"audio_emitter_free", "audio_emitter_create"});
    Script(au::vnl_Script_ambience_init);
    ASSERT_EQ(Length(*Global("ambience")), 4);
    std::vector<std::string> want(4, "audio_emitter_free");
    want.insert(want.end(), 4, "audio_emitter_create");
    EXPECT_EQ(calls.Names(), want) << "the old emitters freed before the new ones are made";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(vnl::Truth(Builtin("audio_emitter_exists", {Field(At(*Global("ambience"), i), "emitter")})));
}

// A loop lives by being reported: Follow is the report an owner makes each frame, and LoopsStep is
// the update that ages the loops and frees those no longer reported.
class LoopTest : public AudioFixture {
protected:
    vnl::Local Start(double sound = 1) { return Script(au::vnl_Script_sound_loop_start, sound); }
    // y is fixed at 800, inside the view's 500..1220, so x alone decides the placement. Fades of 1
    // take full effect in a single call.
    void Follow(const RValue& loop, double x = 1500, double fadeIn = 1, double fadeOut = 1, double volume = 1) {
        Script(au::vnl_Script_sound_loop_follow, loop, x, 800, volume, 1, fadeIn, fadeOut);
    }
    void LoopsStep(int n = 1) {
        for (int i = 0; i < n; ++i) Script(au::vnl_Script_sound_loops_step);
    }
    bool Done(const RValue& loop) { return vnl::Truth(Field(loop, "done")); }
};

TEST_F(LoopTest, NeverReportedIsFreedOnTheThirdStepWithoutPlaying) {
    Init();
    FakeVoices fake;
    const vnl::Local loop = Start();
    // Read while the loop is alive, to ask afterwards whether that emitter still exists.
    const double emitter = F(loop, "emitter");
    LoopsStep(2);
    EXPECT_FALSE(Done(loop));
    LoopsStep();
    EXPECT_TRUE(Done(loop));
    // A freed loop leaves the global list, but the local keeps its struct readable, which is how
    // the done flag can still be checked.
    EXPECT_EQ(Length(*Global("sound_loops")), 0);
    EXPECT_TRUE(fake.Take().empty()) << "nothing played";
    EXPECT_FALSE(vnl::Truth(Builtin("audio_emitter_exists", {Num(emitter)})));
    // A report on a done loop does nothing; freeing it again is harmless.
    Follow(loop);
    Script(au::vnl_Script_sound_loop_free, loop);
    EXPECT_TRUE(fake.Take().empty());
}

TEST_F(LoopTest, FadesInByTenthsAndOutAfterTheLastReport) {
    Init();
    FakeVoices fake;
    const vnl::Local loop = Start(1);
    // The fade-in moves on with the reports alone, as no update runs in this loop: the first gives
    // 0.08, the fifth 0.4, and from the tenth on it stays at 0.8.
    for (int i = 1; i <= 12; ++i) {
        Follow(loop, 1500, 10);
        EXPECT_NEAR(fake.gain[int(F(loop, "voice"))], 0.8 * std::min(1.0, i / 10.0), 1e-9) << i;
    }
    EXPECT_EQ(fake.soundOf[int(F(loop, "voice"))], 1);
    const int voice = int(F(loop, "voice"));
    LoopsStep(2);
    EXPECT_FALSE(Done(loop)) << "holds for two updates";
    LoopsStep();
    EXPECT_TRUE(Done(loop)) << "fade_out 1: freed on the third update";
    EXPECT_FALSE(fake.playing[voice]);
    // A loop out of reach keeps its voice at gain 0; an ended voice restarts.
    const vnl::Local far = Start(1);
    // 5000 px out is far beyond the reach, yet a voice is started and kept silent, so the loop can
    // become audible again without starting over.
    Follow(far, 1000 - 5000);
    const int v1 = int(F(far, "voice"));
    EXPECT_TRUE(fake.playing[v1]);
    EXPECT_EQ(fake.gain[v1], 0);
    // Ended from outside, as when a voice is lost. The next report notices, starts another and
    // sets its gain at once.
    fake.End(v1);
    Follow(far);
    EXPECT_NE(int(F(far, "voice")), v1);
    EXPECT_EQ(fake.gain[int(F(far, "voice"))], 0.8);
}

TEST_F(LoopTest, TwoLoopsOfOneSoundAreIndependent) {
    Init();
    FakeVoices fake;
    const vnl::Local a = Start(1), b = Start(1);
    EXPECT_NE(F(a, "emitter"), F(b, "emitter"));
    // Both places are 641 px outside the view, on opposite sides, so the two emitters must get
    // pans of opposite sign.
    Follow(a, 999 - 640);   // left
    Follow(b, 2281 + 640);  // right
    EXPECT_NE(F(a, "voice"), F(b, "voice"));
    EXPECT_LT(AsNum(Builtin("audio_emitter_get_x", {Field(a, "emitter")})), 0);
    EXPECT_GT(AsNum(Builtin("audio_emitter_get_x", {Field(b, "emitter")})), 0);
    // Only the first loop is reported, so three updates are enough to free the second while the
    // first goes on.
    for (int i = 0; i < 3; ++i) {
        Follow(a);
        LoopsStep();
    }
    EXPECT_FALSE(Done(a));
    EXPECT_TRUE(Done(b));
    // The volume reaches a playing loop at its next update.
    SetG("volume_sfx", Num(0.5));
    Follow(a);
    EXPECT_EQ(fake.gain[int(F(a, "voice"))], 0.5);
}

// Each strand is a record stepped by frame number: a start clip, a looped middle section if
// allowed, and an end clip chosen when the record is made.
class StrandTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        Init();
        // Made after Init, so the start clip of the first strand is voice 100. The lengths are in
        // seconds.
        fake_ = std::make_unique<FakeVoices>();
        fake_->lengths = {{12, 1.5}, {13, 1.5}, {11, 2.0}};
    }
    void TearDown() override {
        fake_.reset();
        AudioFixture::TearDown();
    }
    vnl::Local Begin(double length, double total) { return Script(au::vnl_Script_hyphae_sound_begin, length, total); }
    // The calls of each step, by frame, from frame 1 up to the step that reports done.
    std::map<int, std::vector<std::string>> Run(const RValue& s, int last = 400) {
        // Frames without calls get no entry. Counting begins at 1 on each call, even for a strand
        // that has already been stepped.
        std::map<int, std::vector<std::string>> out;
        for (int f = 1; f <= last && !vnl::Truth(Field(s, "done")); ++f) {
            Script(au::vnl_Script_hyphae_sound_step, s, f);
            std::vector<std::string> l = fake_->Take();
            if (!l.empty()) out[f] = l;
        }
        return out;
    }
    std::unique_ptr<FakeVoices> fake_;
};

TEST_F(StrandTest, ALongStrandFrameByFrame) {
    const vnl::Local s = Begin(300, 120);
    const std::vector<std::string> begin = fake_->Take();
    ASSERT_EQ(begin.size(), 2u);
    // One of two start clips is drawn at random.
    EXPECT_TRUE(begin[0] == "play 12 p5 -> 100" || begin[0] == "play 13 p5 -> 100") << begin[0];
    EXPECT_EQ(begin[1], "gain 100 0.8");
    EXPECT_EQ(F(s, "middle_at"), 45);
    EXPECT_EQ(F(s, "end_at"), 102);
    EXPECT_EQ(F(s, "end_sound"), 7);
    std::map<int, std::vector<std::string>> log = Run(s);
    EXPECT_EQ(log.begin()->first, 45);
    // The middle voice is silenced before its loop points are set, and only then raised to its
    // level of 0.8 x 0.6 = 0.48.
    EXPECT_EQ(log[45], (std::vector<std::string>{"play 11 p5 loop -> 101", "gain 101 0", "loop_start 101 0.2",
                                                 "loop_end 101 1.57", "gain 101 0.48"}));
    for (int f = 46; f <= 72; ++f) EXPECT_EQ(log[f], std::vector<std::string>{"gain 101 0.48"}) << f;
    // From frame 72 to 102 the middle falls in a straight line to half its level: at 87 it is
    // halfway, 0.48 x 0.75 = 0.36, and at 102 it is 0.24.
    EXPECT_EQ(log[87], std::vector<std::string>{"gain 101 0.36"});
    EXPECT_EQ(log[101], std::vector<std::string>{"gain 101 " + Fmt(0.8 * 0.6 * (1 - 0.5 * 29.0 / 30))});
    EXPECT_EQ(log[102], (std::vector<std::string>{"gain 101 0.24", "gain 101 0 over 350", "play 7 p5 -> 102",
                                                  "gain 102 0.8"}));
    for (int f = 103; f < 123; ++f) EXPECT_EQ(log.count(f), 0u) << f;
    // The fade of 350 ms lasts 21 frames at 60 per second, so the voice is stopped at 102 + 21 =
    // 123. The strand is then done although its end clip still plays: without a place nothing is
    // left to update.
    EXPECT_EQ(log[123], std::vector<std::string>{"stop 101"});
    EXPECT_EQ(log.rbegin()->first, 123);
    EXPECT_TRUE(vnl::Truth(Field(s, "done")));
    Script(au::vnl_Script_hyphae_sound_step, s, 124);
    EXPECT_TRUE(fake_->Take().empty()) << "a done record ignores steps";
}

TEST_F(StrandTest, TheEndClipByLengthAndTinyStrands) {
    // Columns are length, total frames and the expected end clip. The last row shows that a short
    // total forces clip 9 even on a long strand.
    const std::vector<std::array<double, 3>> cases = {{50, 120, 9}, {100, 120, 9}, {128, 120, 8}, {150, 120, 8},
                                                      {224, 120, 7}, {300, 120, 7}, {300, 40, 9}};
    for (const auto& [length, total, end] : cases) {
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(total));
        const vnl::Local s = Begin(length, total);
        fake_->Take();
        EXPECT_EQ(F(s, "end_sound"), end);
        // The limit for a middle section is separate from the choice of end clip: length 100 also
        // ends with clip 9 but may have a middle.
        const bool tiny = length < 80 || total == 40;
        EXPECT_EQ(vnl::Truth(Field(s, "middle_allowed")), !tiny);
        if (!tiny) continue;
        // No middle section; done on the step that plays the end clip.
        std::map<int, std::vector<std::string>> log = Run(s);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.begin()->first, F(s, "end_at"));
        EXPECT_EQ(log.begin()->second[0], "play 9 p5 -> " + std::to_string(fake_->Last()));
    }
}

TEST_F(StrandTest, APlacedStrandFollowsTheCameraUntilItsEndClipStops) {
    // The strand sits 640 px right of the view, where the camera gain reaches exactly 0.
    const vnl::Local s = Script(au::vnl_Script_hyphae_sound_begin, 300, 120, 2280 + 640, 800);
    const int start = fake_->Last();
    EXPECT_EQ(fake_->gain[start], 0) << "half a view width out: silent";
    Script(au::vnl_Script_hyphae_sound_step, s, 1);
    EXPECT_EQ(fake_->gain[start], 0);
    View(2000, 500, 1280, 720);  // the strand now in the view
    Script(au::vnl_Script_hyphae_sound_step, s, 2);
    EXPECT_EQ(fake_->gain[start], 0.8);
    // Goes past frame 102, so the end clip is now the newest voice. A placed strand stays open
    // after the middle has stopped, because the end clip's gain must still follow the camera.
    Run(s, 122);
    const int end = fake_->Last();
    EXPECT_EQ(fake_->soundOf[end], 7);
    EXPECT_FALSE(vnl::Truth(Field(s, "done"))) << "its end clip still plays";
    View(1000, 500, 1280, 720);
    Script(au::vnl_Script_hyphae_sound_step, s, 130);
    EXPECT_EQ(fake_->gain[end], 0);
    fake_->End(end);
    Script(au::vnl_Script_hyphae_sound_step, s, 131);
    EXPECT_TRUE(vnl::Truth(Field(s, "done")));
}

TEST_F(StrandTest, StopInTheMiddleAndAMutedStart) {
    const vnl::Local s = Begin(300, 120);
    const int start = fake_->Last();
    // Frame 50 lies between the start of the middle at 45 and the end clip at 102.
    Run(s, 50);
    const int middle = int(F(s, "middle_voice"));
    fake_->Take();
    Script(au::vnl_Script_hyphae_sound_stop, s);
    EXPECT_EQ(fake_->Take(), std::vector<std::string>{"stop " + std::to_string(middle)});
    EXPECT_TRUE(vnl::Truth(Field(s, "done")));
    EXPECT_TRUE(fake_->playing[start]) << "the start clip plays out";
    // The frame that would have played the end clip: a stopped strand must stay silent.
    Script(au::vnl_Script_hyphae_sound_step, s, 102);
    EXPECT_TRUE(fake_->Take().empty());

    SetG("volume_sfx", Num(0));
    // A muted start gives no voice, but the record is still made and runs on. Unmuted before its
    // first step, it plays the middle at 0.5 x 0.6 = 0.3 and the end clip at 0.5.
    const vnl::Local m = Begin(300, 120);
    EXPECT_EQ(F(m, "start_voice"), -1);
    EXPECT_TRUE(fake_->Take().empty());
    SetG("volume_sfx", Num(0.5));
    std::map<int, std::vector<std::string>> log = Run(m);
    // The run has also started the end clip by now, so the middle is the voice before the last.
    EXPECT_EQ(log[45].back(), "gain " + std::to_string(fake_->Last() - 1) + " 0.3");
    EXPECT_EQ(log[102].back(), "gain " + std::to_string(fake_->Last()) + " 0.5");
}

}  // namespace
