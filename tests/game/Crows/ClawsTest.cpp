// The crow's claw geometry, the cap point, the sky line, which mushrooms a
// crow may take and how it picks one, and spawning a crow.
#include <map>

#include "game/scr_life/scr_life_crows.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

// Adds an empty global crows array to the squirrel fixture, so tests can compare its length with
// exact counts: after one spawn it is 1, whatever ran before.
class CrowTest : public SquirrelTest {
protected:
    void SetUp() override {
        SquirrelTest::SetUp();
        SetGlobal("crows", Array());
    }
    // A value that is no string comes back as a placeholder text. pRefString is read only after
    // the kind check, so a wrong result shows up as a plain mismatch and not as a read through
    // another kind's bits.
    static std::string Str(const RValue& v) {
        return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "(no text)";
    }
    std::pair<double, double> Pair(const vnl::Local& a) { return {Number(At(a, 0)), Number(At(a, 1))}; }
};

TEST_F(CrowTest, ClawTableClampsAndTruncatesTheFrame) {
    // Frame -3 clamps to frame 0 and frame 12 to the last one, which has the same claw point (74,
    // 83). 3.9 must be cut to 3 and give (70, 77); rounding would give frame 4, whose point (76,
    // 95) is listed last to tell the two apart.
    const std::pair<double, double> want[] = {{74, 83}, {70, 77}, {74, 83}, {76, 95}};
    const double frames[] = {-3, 3.9, 12, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pair(Call(life::vnl_Script_crow_claw, frames[i])), want[i]) << "frame " << frames[i];
}

TEST_F(CrowTest, ClawOffsetFollowsDirectionAndScale) {
    struct Case { double frame, dir, scale, dx, dy; };
    // The offset is the frame's claw point less that of frame 0, times the scale, with x also
    // times -dir. Frame 4 is (76, 95) - (74, 83) = (2, 12), so dir 1 gives (-2, 12), dir -1 gives
    // (2, 12) and scale 2 gives (-4, 24). Frames 0 and 8 share one point and give zero for both
    // directions.
    const Case cases[] = {{4, 1, 1, -2, 12}, {4, -1, 1, 2, 12}, {4, 1, 2, -4, 24}, {3, 1, 1, 4, -6},
                          {0, 1, 1, 0, 0},   {0, -1, 1, 0, 0},  {8, 1, 1, 0, 0},   {8, -1, 2, 0, 0}};
    for (const Case& c : cases) {
        Vis("crow_scale", c.scale);
        const auto o = Pair(Call(life::vnl_Script_crow_claw_offset, c.frame, c.dir));
        EXPECT_DOUBLE_EQ(o.first, c.dx) << c.frame << " " << c.dir << " " << c.scale;
        EXPECT_DOUBLE_EQ(o.second, c.dy) << c.frame << " " << c.dir << " " << c.scale;
    }
    Vis("crow_scale", 1);
}

TEST_F(CrowTest, SheetMeasuresAndSkyLine) {
    const double w = Number(Builtin("sprite_get_width", life::kSprCrow));
    const double h = Number(Builtin("sprite_get_height", life::kSprCrow));
    // The sheet holds nine frames side by side, and the frame width is rounded down to whole
    // pixels.
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_frame_w), std::floor(w / 9));
    // 83 is the claw height in frame 0, so this is the part of the sprite hanging below the claws.
    // It grows with crow_scale, while the frame width above is the unscaled sheet measure.
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_below_claws), h - 83);
    Vis("crow_scale", 2);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_below_claws), (h - 83) * 2);
    Vis("crow_scale", 1);
    // The sky line is the smaller of 0 and the view's top, less the given height and 10 more. A
    // view top of 300 gives 0 - 20 - 10 = -30, and a top of -500 gives -500 - 20 - 10 = -530.
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_sky_y, View(0, 300, 1920, 1080), 20), -30);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_sky_y, View(0, -500, 1920, 1080), 20), -530);
}

TEST_F(CrowTest, CapPointIsBelowTheBoundingBoxTop) {
    const vnl::Local m = Mushroom(1, 500, 480);
    const vnl::Local spr = Call(life::vnl_Script_mushroom_type_sprite, 1);
    // The bounding box top counts from the sprite's upper edge, so the origin's offset is taken
    // off to make it relative to the mushroom's y. The result of crow_cap_dy is therefore an
    // offset, and the mushroom's own 480 does not appear in it.
    const double top = Number(Builtin("sprite_get_bbox_top", spr)) - Number(Builtin("sprite_get_yoffset", spr));
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_cap_dy, m), top + 6);
    Vis("crow_grab_into_cap_px", 10);
    EXPECT_DOUBLE_EQ(CallN(life::vnl_Script_crow_cap_dy, m), top + 10);
    Vis("crow_grab_into_cap_px", 6);
}

TEST_F(CrowTest, EveryRefusalHoldsForEveryType) {
    for (double type : {0, 1, 3, 6}) {
        // Round 0 changes nothing and must be accepted. Rounds 1 to 4 each spoil the single
        // mushroom in one way, so a failure names one condition.
        for (int refusal = 0; refusal < 5; ++refusal) {
            SetGlobal("mushrooms", Array());
            SetGlobal("squirrels", Array());
            const vnl::Local m = Mushroom(type, 500, 480);
            if (refusal == 1) Set(m, "stolen", vnl::Bool(true));
            if (refusal == 2) Set(m, "crow_target", vnl::Bool(true));
            // Zero is falsy, so crow_can_take cannot go by the truth of carried_by: being carried
            // by number 0 must refuse the mushroom too.
            if (refusal == 3) Set(m, "carried_by", 0);
            if (refusal == 4) {
                vnl::Local s = Struct();
                Set(s, "mushroom", m);
                Push(GlobalV("squirrels"), Struct());  // a squirrel without a mushroom
                Push(GlobalV("squirrels"), s);
            }
            EXPECT_EQ(Truth(Call(life::vnl_Script_crow_can_take, m)), refusal == 0) << type << " " << refusal;
            // crow_pick has to agree with crow_can_take. The refused mushroom is the only one
            // there is, so the pick must come back undefined and not fall back on it.
            const vnl::Local p = Call(life::vnl_Script_crow_pick, View(0, 0, 1920, 1080));
            EXPECT_EQ(Undefined(p), refusal != 0) << type << " " << refusal;
        }
    }
    // A squirrel's mushroom of equal contents is another record: no refusal.
    SetGlobal("mushrooms", Array());
    const vnl::Local m = Mushroom(1, 500, 480);
    vnl::Local s = Struct();
    // The contents match m field for field, so only a comparison by identity can tell this
    // squirrel's mushroom from the one being asked about.
    Set(s, "mushroom", Mushroom(1, 500, 480));
    Push(GlobalV("squirrels"), s);
    EXPECT_TRUE(Truth(Call(life::vnl_Script_crow_can_take, m)));
    SetGlobal("squirrels", 0);  // no array: no squirrels
    EXPECT_TRUE(Truth(Call(life::vnl_Script_crow_can_take, m)));
    SetGlobal("squirrels", Array());
}

TEST_F(CrowTest, PickPrefersSeenMushroomsOfTheType) {
    // This view spans x 1000 to 2920 and y 200 to 1280. The cases below put a seen mushroom
    // strictly between x 1040 and 2880, 40 pixels in from either side, and strictly between y 200
    // and 1280 with no such inset.
    const vnl::Local view = View(1000, 200, 1920, 1080);
    struct Case { double type, x, y; bool seen; };
    // Each case: one candidate there and one far outside; seen ones are the
    // only pick, unseen ones share the pick with the far one.
    const Case cases[] = {{1, 1041, 500, true},  {1, 1030, 500, false}, {1, 1040, 500, false},
                          {1, 2879, 500, true},  {1, 2880, 500, false}, {1, 1500, 200, false},
                          {1, 1500, 201, true},  {1, 1500, 1280, false}, {6, 1500, 500, true}};
    for (const Case& c : cases) {
        SetGlobal("mushrooms", Array());
        const vnl::Local near = Mushroom(c.type, c.x, c.y);
        Mushroom(c.type, 9000, 500);
        int nearCount = 0;
        // With neither mushroom seen, each has half the chance, so about 100 of the 200 picks fall
        // on the near one. The standard deviation is about 7, which puts the accepted band of 60
        // to 140 more than five deviations away on both sides, and chance hardly ever fails it.
        for (int i = 0; i < 200; ++i) nearCount += Same(Call(life::vnl_Script_crow_pick, view), near);
        if (c.seen) EXPECT_EQ(nearCount, 200) << c.x << " " << c.y;
        else EXPECT_TRUE(nearCount > 60 && nearCount < 140) << c.x << " " << c.y << ": " << nearCount;
    }
    // Type 6 keeps experience mushrooms only; -1 and undefined keep all.
    SetGlobal("mushrooms", Array());
    Mushroom(1, 1500, 500);
    const vnl::Local exp = Mushroom(6, 9000, 500);
    // The experience mushroom lies far outside the view and an ordinary one lies inside it, yet
    // the far one is picked each time. The type filter must come before the preference for seen
    // mushrooms.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(Same(Call(life::vnl_Script_crow_pick, view, 6), exp));
    // Without a filter the ordinary mushroom at 1500 is the only one in view and must win. Getting
    // the far one here would mean that -1 was taken for a type to match.
    EXPECT_FALSE(Same(Call(life::vnl_Script_crow_pick, view, -1), exp));
    EXPECT_FALSE(Same(Call(life::vnl_Script_crow_pick, view, vnl::Local()), exp));
    EXPECT_TRUE(Undefined(Call(life::vnl_Script_crow_pick, view, 3)));
    SetGlobal("mushrooms", Array());
    EXPECT_TRUE(Undefined(Call(life::vnl_Script_crow_pick, view)));
}

TEST_F(CrowTest, SpawnStartsAboveTheSkyToTheSide) {
    const vnl::Local view = View(0, 300, 1920, 1080);
    const double below = CallN(life::vnl_Script_crow_below_claws);
    std::map<double, int> dirs;
    for (int i = 0; i < 200; ++i) {
        SetGlobal("crows", Array());
        SetGlobal("mushrooms", Array());
        const vnl::Local m = Mushroom(1, 800, 480);
        // The first two rounds pass the direction, -1 and then 1. The other 198 leave it out and
        // are tallied, since the spawn then draws a side at random.
        const bool given = i < 2;
        if (given) Call(life::vnl_Script_crow_spawn, m, view, i == 0 ? -1 : 1);
        else Call(life::vnl_Script_crow_spawn, m, view);
        ASSERT_EQ(Length(GlobalV("crows")), 1);
        const vnl::Local c = At(GlobalV("crows"), 0);
        const double dir = Field(c, "dir");
        if (given) EXPECT_EQ(dir, i == 0 ? -1 : 1);
        else ++dirs[dir];
        // The crow starts 520 pixels behind the mushroom as seen along its flight: dir 1 starts at
        // 800 - 520 = 280 and dir -1 at 1320. The start point is kept in x0 and y0 beside the
        // current x and y.
        EXPECT_DOUBLE_EQ(Field(c, "x"), 800 - dir * 520);
        EXPECT_DOUBLE_EQ(Field(c, "x0"), 800 - dir * 520);
        // The view's top of 300 lies below height 0, so the start is measured from 0 and not from
        // the view. The part under the claws and 10 more pixels are taken off.
        EXPECT_DOUBLE_EQ(Field(c, "y"), -below - 10);
        EXPECT_DOUBLE_EQ(Field(c, "y0"), -below - 10);
        EXPECT_DOUBLE_EQ(Field(c, "grab_x"), 800);
        EXPECT_DOUBLE_EQ(Field(c, "grab_y"), 480 + CallN(life::vnl_Script_crow_cap_dy, m));
        for (const char* zero : {"state", "t", "frame", "timer", "speed"}) EXPECT_EQ(Field(c, zero), 0) << zero;
        EXPECT_EQ(Field(c, "frame_timer"), 4);
        EXPECT_FALSE(Truth(Get(c, "flee")));
        EXPECT_TRUE(Same(Get(c, "mushroom"), m));
        // Spawning reserves the mushroom. Without this mark crow_can_take would still accept it
        // and a second crow could set out for the same one.
        EXPECT_TRUE(Truth(Get(m, "crow_target")));
        EXPECT_FALSE(Truth(Call(life::vnl_Script_crow_can_take, m)));
    }
    EXPECT_EQ(dirs.size(), 2u);
    // 198 random draws give about 99 for each side, so more than 60 leaves a wide margin for
    // chance while still catching a lopsided draw.
    EXPECT_GT(dirs[-1], 60);
    EXPECT_GT(dirs[1], 60);
    // A second crow is appended after the first.
    const vnl::Local first = At(GlobalV("crows"), 0);
    // The array still holds the crow of the last round. The new one must go behind it, and the
    // check is by identity because both are structs with the same fields.
    Call(life::vnl_Script_crow_spawn, Mushroom(1, 100, 480), view, 1);
    ASSERT_EQ(Length(GlobalV("crows")), 2);
    EXPECT_TRUE(Same(At(GlobalV("crows"), 0), first));
}

}  // namespace crows_test

namespace crows_test {

class CrowWarningTest : public CrowTest {
protected:
    void SetUp() override {
        CrowTest::SetUp();
        // The speed and the two balance values are read before a test can change them, so that
        // TearDown can write back what was there. fps has to be read before SetFps overwrites it
        // on the next line.
        fps_ = GlobalN("fps");
        SetFps(60);
        SetGlobal("crow_pending", Array3());
        SetGlobal("animal_markers", Array());
        view_ = View(0, 0, 1920, 1080);
        cut_ = Field(GlobalV("balance"), "animal_interval_max_cut");
        per_ = Field(GlobalV("balance"), "animal_interval_per_mushroom");
    }
    void TearDown() override {
        // The view is let go before the base class tears down, so the fixture holds no script
        // value by then.
        view_ = vnl::Local();
        SetFps(fps_);
        Bal("animal_interval_max_cut", cut_);
        Bal("animal_interval_per_mushroom", per_);
        CrowTest::TearDown();
    }
    vnl::Local Array3() { return Builtin("array_create", 3, vnl::Local()); }
    vnl::Local Pending(int slot) { return At(GlobalV("crow_pending"), slot); }
    // The timer pace: no mushroom counts toward the cut unless tuned so.
    void Pace(double pace) {
        // A maximum cut of 1 keeps the cap out of play, so one mushroom cuts the interval by
        // exactly 1 - 1/pace. Pace 2.5 gives a cut of 0.6, leaving 0.4 of the interval, which is
        // 2.5 times as fast; pace 1 gives no cut.
        Bal("animal_interval_max_cut", 1);
        Bal("animal_interval_per_mushroom", 1 - 1 / pace);
    }
    vnl::Local view_;
    double cut_ = 0, per_ = 0, fps_ = 60;
    // global.fps, the game's own member (not the runner's measured builtin).
    static void SetFps(double v) {
        RValue* f = g_GlobalObject->FindVariable("fps");
        // A failed ASSERT leaves only this helper. It prevents the write through a null pointer,
        // but the calling test carries on.
        ASSERT_NE(f, nullptr);
        RValue_FromReal(f, v);
    }
};

TEST_F(CrowWarningTest, WarningThresholdFollowsThePace) {
    struct Case { double pace, timer; bool warned; };
    // The threshold is 5 seconds of frames times the pace: 5 * 60 = 300 at pace 1 and 300 * 2.5 =
    // 750 at pace 2.5. A timer exactly on it already warns, and one more does not.
    const Case cases[] = {{1, 301, false}, {1, 300, true}, {2.5, 751, false}, {2.5, 750, true}};
    for (const Case& c : cases) {
        SetGlobal("mushrooms", Array());
        SetGlobal("crow_pending", Array3());
        const vnl::Local m = Mushroom(1, 800, 480);
        Pace(c.pace);  // the one mushroom counts: cut = 1 - 1/pace
        Call(life::vnl_Script_crow_warn_check, 0, c.timer, view_, -1);
        const vnl::Local w = Pending(0);
        EXPECT_EQ(!Undefined(w), c.warned) << c.pace << " " << c.timer;
        if (!Undefined(w)) {
            EXPECT_TRUE(Same(Get(w, "mushroom"), m));
            // The side is drawn at random and kept in the warning, so the expected x has to be
            // worked out from the stored dir. It is the same start point that crow_spawn uses.
            const double dir = Field(w, "dir");
            EXPECT_DOUBLE_EQ(Field(w, "x"), 800 - dir * 520);
            EXPECT_DOUBLE_EQ(Field(w, "y"), -CallN(life::vnl_Script_crow_below_claws) - 10);
            EXPECT_FALSE(Truth(Get(m, "crow_target"))) << "a warning reserves nothing";
        }
    }
}

TEST_F(CrowWarningTest, WarningUsesTheGameSpeedNotTheMeasuredRate) {
    // The measured rate is 0 in the first second of a run; the game's own
    // fps decides the threshold.
    SetFps(30);
    Pace(1);
    Mushroom(1, 800, 480);
    // At 30 frames a second the threshold is 5 * 30 = 150, so 151 is one frame too early. A rate
    // of 0 would put the threshold at 0, and the 150 below would not warn either.
    Call(life::vnl_Script_crow_warn_check, 0, 151, view_, -1);
    EXPECT_TRUE(Undefined(Pending(0)));
    Call(life::vnl_Script_crow_warn_check, 0, 150, view_, -1);
    EXPECT_FALSE(Undefined(Pending(0)));
}

TEST_F(CrowWarningTest, WarnedSlotKeepsItsPickAndMissingPendingIsMade) {
    SetGlobal("crow_pending", 0);
    const vnl::Local a = Mushroom(1, 800, 480);
    // The global is a plain 0 here, and the check replaces it with an array of three slots even
    // though this call finds no mushroom of type 6 to warn about.
    Call(life::vnl_Script_crow_warn_check, 1, 10, view_, 6);
    ASSERT_EQ(Length(GlobalV("crow_pending")), 3);
    EXPECT_TRUE(Undefined(Pending(1))) << "slot 1 takes experience mushrooms only";
    const vnl::Local e = Mushroom(6, 900, 480);
    Call(life::vnl_Script_crow_warn_check, 1, 10, view_, 6);
    const vnl::Local w = Pending(1);
    ASSERT_TRUE(Same(Get(w, "mushroom"), e));
    // The warned mushroom becomes untakeable and another of its type is free, yet a further check
    // must leave the same record in the slot. Choosing again is left to crow_due.
    Set(e, "stolen", vnl::Bool(true));
    Mushroom(6, 1000, 480);
    Call(life::vnl_Script_crow_warn_check, 1, 10, view_, 6);
    EXPECT_TRUE(Same(Pending(1), w));
    (void)a;
}

TEST_F(CrowWarningTest, DueCrowComesAtTheWarnedMushroomAndTakesOverItsMarker) {
    const vnl::Local m = Mushroom(1, 800, 480);
    Call(life::vnl_Script_crow_warn_check, 0, 1, view_, -1);
    const vnl::Local w = Pending(0);
    vnl::Local marker = Struct();
    Set(marker, "src", w);
    Set(marker, "warn", vnl::Bool(true));
    vnl::Local other = Struct();
    Set(other, "src", Struct());
    Set(other, "warn", vnl::Bool(true));
    // The foreign marker goes in first, so the take-over has to find its marker by src and cannot
    // just use the first one with warn set.
    Push(GlobalV("animal_markers"), other);
    Push(GlobalV("animal_markers"), marker);
    Call(life::vnl_Script_crow_due, 0, view_, -1);
    EXPECT_TRUE(Undefined(Pending(0)));
    ASSERT_EQ(Length(GlobalV("crows")), 1);
    const vnl::Local c = At(GlobalV("crows"), 0);
    EXPECT_TRUE(Same(Get(c, "mushroom"), m));
    // The crow must come from the side the warning pointed to. A new random side would agree only
    // about half the time.
    EXPECT_EQ(Field(c, "dir"), Field(w, "dir"));
    EXPECT_TRUE(Same(Get(marker, "src"), c));
    EXPECT_FALSE(Truth(Get(marker, "warn")));
    EXPECT_TRUE(Truth(Get(other, "warn"))) << "other markers stay";
}

TEST_F(CrowWarningTest, UntakeableWarnedMushroomGivesAFreshPick) {
    // 0 stolen, 1 carried, 2 targeted, 3 deleted, 4 a squirrel's choice.
    for (int how = 0; how < 5; ++how) {
        SetGlobal("mushrooms", Array());
        SetGlobal("crows", Array());
        SetGlobal("squirrels", Array());
        SetGlobal("crow_pending", Array3());
        const vnl::Local warned = Mushroom(6, 800, 480);
        // The warned mushroom is the only one at this moment, which makes the slot's choice
        // certain. The other two are added afterwards for crow_due to choose from.
        Call(life::vnl_Script_crow_warn_check, 2, 1, view_, 6);
        ASSERT_FALSE(Undefined(Pending(2)));
        Mushroom(1, 700, 480);  // wrong type for slot 2
        const vnl::Local fresh = Mushroom(6, 600, 480);
        if (how == 0) Set(warned, "stolen", vnl::Bool(true));
        if (how == 1) Set(warned, "carried_by", 2);
        if (how == 2) Set(warned, "crow_target", vnl::Bool(true));
        // The warned mushroom was made first, so it sits at index 0. Its record lives on in the
        // pending warning and in this test, so crow_due has to look for it in the array to notice
        // that it is gone.
        if (how == 3) Builtin("array_delete", GlobalV("mushrooms"), 0, 1);
        if (how == 4) {
            vnl::Local s = Struct();
            Set(s, "mushroom", warned);
            Push(GlobalV("squirrels"), s);
        }
        Call(life::vnl_Script_crow_due, 2, view_, 6);
        EXPECT_TRUE(Undefined(Pending(2)));
        ASSERT_EQ(Length(GlobalV("crows")), 1) << how;
        EXPECT_TRUE(Same(Get(At(GlobalV("crows"), 0), "mushroom"), fresh)) << how;
        // Nothing left to pick: no crow, the slot still emptied.
        Call(life::vnl_Script_crow_warn_check, 2, 1, view_, 6);
        // The fresh mushroom is now the first crow's target and the warned one is still out, which
        // leaves the one of type 1 that slot 2 does not accept.
        Call(life::vnl_Script_crow_due, 2, view_, 6);
        EXPECT_EQ(Length(GlobalV("crows")), 1) << how;
        EXPECT_TRUE(Undefined(Pending(2)));
    }
}

TEST_F(CrowWarningTest, TwoSlotsWarningForOneMushroom) {
    const vnl::Local e = Mushroom(6, 800, 480);
    Call(life::vnl_Script_crow_warn_check, 0, 1, view_, -1);
    // A warning reserves nothing, so the second slot may settle on the same mushroom. The clash is
    // resolved only when the crows are due: the first spawn marks the target, and the second call
    // tests it again.
    Call(life::vnl_Script_crow_warn_check, 1, 1, view_, 6);
    ASSERT_TRUE(Same(Get(Pending(0), "mushroom"), e));
    ASSERT_TRUE(Same(Get(Pending(1), "mushroom"), e));
    Call(life::vnl_Script_crow_due, 0, view_, -1);
    Call(life::vnl_Script_crow_due, 1, view_, 6);
    EXPECT_EQ(Length(GlobalV("crows")), 1) << "the second finds it targeted and nothing else";
    EXPECT_TRUE(Undefined(Pending(1)));
}

TEST_F(CrowWarningTest, SummonLaunchesOneCrowAndTouchesNoTimer) {
    // The timers get recognisable values before the summon, so that a reset or a countdown by it
    // would show.
    SetGlobal("crow_timer", 1234);
    SetGlobal("experience_crow_timers", Builtin("array_create", 2, 77));
    EXPECT_EQ(Str(Call(life::vnl_Script_crow_summon)), "crow: no free mushroom");
    EXPECT_EQ(Length(GlobalV("crows")), 0);
    Mushroom(1, 800, 480);
    Call(life::vnl_Script_crow_warn_check, 0, 1, view_, -1);
    const vnl::Local w = Pending(0);
    Mushroom(6, 900, 480);
    EXPECT_EQ(Str(Call(life::vnl_Script_crow_summon)), "crow");
    EXPECT_EQ(Length(GlobalV("crows")), 1);
    EXPECT_EQ(GlobalN("crow_timer"), 1234);
    EXPECT_EQ(Number(At(GlobalV("experience_crow_timers"), 1)), 77);
    // The summoned crow may well take the mushroom that slot 0 warned about. Even then the warning
    // stays in its slot as the same record, and crow_due sorts it out later.
    EXPECT_TRUE(Same(Pending(0), w));
    EXPECT_TRUE(Undefined(Pending(1)));
}

}  // namespace crows_test
