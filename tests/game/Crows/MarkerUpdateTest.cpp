// The stored animal markers from frame to frame: fading in and out, the
// drift of a vanished animal's marker, warnings that are discarded or taken
// over by their crow, the frozen state while the UI blocks; then the
// placement on the inner rectangle and the recorded drawing.
#include <cmath>

#include "game/scr_life/scr_life_crows.h"
#include "runner/Run/FrameTick.h"
#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace crows_test {
namespace life = scr_life;
using squirrels_test::SquirrelTest;

class MarkerUpdateTest : public SquirrelTest {
protected:
    // One frame of 1/60 s, as the runner measures it (whole microseconds).
    static constexpr int64_t kFrameUs = 16667;
    // How far alpha moves in one update: 0.016667 / 0.35 is about 0.0476. Twenty steps reach
    // 0.952, and the 21st passes 1 because 21 * 16667 is 350007 microseconds, just over the fade
    // time.
    static constexpr double kStep = kFrameUs / 1e6 / 0.35;

    void SetUp() override {
        SquirrelTest::SetUp();
        for (const char* a : {"animals", "boars", "squirrels", "crows", "animal_markers"}) SetGlobal(a, Array());
        SetGlobal("crow_pending", Builtin("array_create", 3, vnl::Local()));
        // The tests call the update script directly, so the frame time it reads is set by hand and
        // must be put back afterwards.
        savedDelta_ = g_FrameTiming.deltaTime;
        g_FrameTiming.deltaTime = kFrameUs;
        hh_ = CallN(life::vnl_Script_hedgehog_frame_h);
        hw_ = CallN(life::vnl_Script_hedgehog_frame_w);
    }
    void TearDown() override {
        g_FrameTiming.deltaTime = savedDelta_;
        // Tests change the pause flag and the fade time. Resetting them here also covers a test
        // that an ASSERT ended early.
        SetGlobal("pause_open", vnl::Bool(false));
        Vis("animal_marker_fade_seconds", 0.35);
        SquirrelTest::TearDown();
    }
    // A hedgehog whose box centre is at (x, y).
    vnl::Local Hog(double x, double y, double frame = 2) {
        vnl::Local a = Struct();
        Set(a, "x", x);
        // The animal's y is its foot line, so half the frame height is added to put the box centre
        // on the y asked for.
        Set(a, "y", y + hh_ / 2);
        Set(a, "dir", 1);
        Set(a, "frame", frame);
        Push(GlobalV("animals"), a);
        return a;
    }
    void MoveHog(const vnl::Local& a, double x, double y) {
        Set(a, "x", x);
        Set(a, "y", y + hh_ / 2);
    }
    static void Update(int frames = 1, double vx = 0, double vy = 0, double vw = 1920, double vh = 1080) {
        for (int i = 0; i < frames; ++i) Call(life::vnl_Script_animal_markers_update, vx, vy, vw, vh);
    }
    static vnl::Local Markers() { return GlobalV("animal_markers"); }
    static vnl::Local Marker(int i) { return At(Markers(), i); }
    static double Alpha(int i) { return Field(Marker(i), "alpha"); }

    int64_t savedDelta_ = 0;
    double hh_ = 0, hw_ = 0;
};

TEST_F(MarkerUpdateTest, FadesInOutOfViewAndOutInViewStayingStored) {
    const vnl::Local hog = Hog(3000, 500);
    Update();
    ASSERT_EQ(Length(Markers()), 1);
    EXPECT_TRUE(Same(Get(Marker(0), "src"), hog));
    EXPECT_NEAR(Alpha(0), kStep, 1e-12);
    // This makes 20 updates in all, for an alpha of 20 * 0.0476 = 0.952. The next step would
    // overshoot, and alpha must stop at exactly 1.
    Update(19);
    EXPECT_LT(Alpha(0), 1) << "20 frames are not enough";
    Update();
    EXPECT_EQ(Alpha(0), 1) << "full after 21 frames of 1/60 s";
    // Into the view: the movement is recorded and the marker fades out.
    MoveHog(hog, 900, 480);
    Update();
    // The velocity is the plain difference between two updates, in pixels per update and not per
    // second: 900 - 3000 = -2100 and 480 - 500 = -20.
    EXPECT_EQ(Field(Marker(0), "vx"), -2100);
    EXPECT_EQ(Field(Marker(0), "vy"), -20);
    EXPECT_EQ(Field(Marker(0), "x"), 900);
    EXPECT_NEAR(Alpha(0), 1 - kStep, 1e-12);
    // Nine more steps than the fade needs, so alpha must be held at 0 and not go below it.
    Update(30);
    ASSERT_EQ(Length(Markers()), 1) << "a live marker stays stored while transparent";
    EXPECT_EQ(Alpha(0), 0);
    EXPECT_FALSE(Truth(Get(Marker(0), "gone")));
}

TEST_F(MarkerUpdateTest, BoxTouchingTheViewEdgeIsOutOfView) {
    // The view at (1000, -200): x and y are view-relative.
    struct Case { double sx, sy; bool out; };
    // The box is one frame wide and high around its centre. At -hw_ / 2 its right side lies
    // exactly on the view's left edge, which still counts as outside; one pixel further in and it
    // overlaps the view.
    const Case cases[] = {{-hw_ / 2, 500, true},         {-hw_ / 2 + 1, 500, false},
                          {1920 + hw_ / 2, 500, true},   {1920 + hw_ / 2 - 1, 500, false},
                          {960, -hh_ / 2, true},         {960, 1080 + hh_ / 2, true},
                          {960, 1080 + hh_ / 2 - 1, false}};
    for (const Case& c : cases) {
        SetGlobal("animals", Array());
        SetGlobal("animal_markers", Array());
        Hog(1000 + c.sx, -200 + c.sy);
        Update(1, 1000, -200);
        ASSERT_EQ(Length(Markers()), 1);
        // A new marker starts out transparent, so a single update tells the two apart: alpha is
        // kStep when out of view and stays 0 when in view.
        EXPECT_EQ(Alpha(0) > 0, c.out) << c.sx << " " << c.sy;
    }
}

TEST_F(MarkerUpdateTest, VanishedAnimalDriftsFollowsThenFadesAndIsDropped) {
    const vnl::Local hog = Hog(3000, 500, 6);
    // 21 updates bring the marker to full alpha, and the steady movement leaves a last recorded
    // velocity of (5, -2) for the drift to go on with.
    for (int i = 1; i <= 21; ++i) {
        MoveHog(hog, 3000 + 5 * i, 500 - 2 * i);
        Update();
    }
    ASSERT_EQ(Alpha(0), 1);
    // This handle keeps the record readable however the array changes, so its fields can be
    // followed while its animal is gone.
    const vnl::Local m = Marker(0);
    SetGlobal("animals", Array());
    const double x0 = Field(m, "x"), y0 = Field(m, "y");
    // follow 3.5 s counts down by 1/60 s: positive for 209 frames.
    for (int k = 1; k <= 209; ++k) Update();
    // After 209 updates the follow time is 3.5 - 209 * 0.016667, about 0.0166 s and still
    // positive. The 210th takes it just below 0, which is why the single update further down
    // begins the fade.
    EXPECT_TRUE(Truth(Get(m, "gone")));
    EXPECT_EQ(Field(m, "x"), x0 + 5 * 209);
    EXPECT_EQ(Field(m, "y"), y0 - 2 * 209);
    // The walk goes on without an animal to copy from: 6 + 0.25 * 209 = 58.25, which wraps over 8
    // frames to 2.25.
    EXPECT_NEAR(Field(m, "frame"), std::fmod(6 + 0.25 * 209, 8), 1e-9) << "0.25 frames an update, 8 frames";
    EXPECT_EQ(Field(m, "alpha"), 1) << "opaque while following";
    EXPECT_GT(Field(m, "follow"), 0);
    Update();
    EXPECT_NEAR(Field(m, "alpha"), 1 - kStep, 1e-12) << "follow spent: fading";
    // With the update before, this makes 20 fading steps and leaves a little alpha. The 21st
    // reaches 0, and by then the follow time is spent as well, so the marker goes.
    Update(19);
    ASSERT_EQ(Length(Markers()), 1);
    Update();
    EXPECT_EQ(Length(Markers()), 0) << "dropped once transparent";
}

TEST_F(MarkerUpdateTest, VanishedAnimalInViewIsKeptForItsFollowTime) {
    Hog(900, 500);
    // The animal stands still in view, so its marker has alpha 0 and no velocity. It therefore
    // stays in view after the animal is gone, and nothing but the follow time keeps it stored.
    Update(3);
    SetGlobal("animals", Array());
    for (int k = 1; k <= 209; ++k) Update();
    ASSERT_EQ(Length(Markers()), 1) << "transparent all along, kept while follow lasts";
    EXPECT_EQ(Alpha(0), 0);
    // The 210th update spends the follow time. Alpha is already 0, so the marker is dropped in the
    // same update with no fade in between.
    Update();
    EXPECT_EQ(Length(Markers()), 0);
}

TEST_F(MarkerUpdateTest, WarningDiscardedFadesAtOnceOrTakenOverFollowsItsCrow) {
    for (const bool arrives : {false, true}) {
        SetGlobal("animal_markers", Array());
        SetGlobal("crows", Array());
        vnl::Local warning = Struct();
        Set(warning, "x", 3000);
        Set(warning, "y", -300);
        Set(warning, "dir", 1);
        Builtin("array_set", GlobalV("crow_pending"), 0, warning);
        Update(21);
        ASSERT_EQ(Length(Markers()), 1);
        const vnl::Local m = Marker(0);
        ASSERT_TRUE(Truth(Get(m, "warn")));
        ASSERT_EQ(Alpha(0), 1);
        const double x = Field(m, "x"), y = Field(m, "y");
        // The slot is emptied in both rounds, and what happens next depends on the marker. If its
        // src still is the warning, it counts as vanished; if it was pointed at a crow, it lives
        // on.
        Builtin("array_set", GlobalV("crow_pending"), 0, vnl::Local());
        if (!arrives) {
            Update();
            EXPECT_LE(Field(m, "follow"), 0) << "no follow time for a warning";
            EXPECT_EQ(Field(m, "x"), x) << "a discarded warning stops";
            EXPECT_EQ(Field(m, "y"), y);
            EXPECT_NEAR(Field(m, "alpha"), 1 - kStep, 1e-12);
            Update(19);
            ASSERT_EQ(Length(Markers()), 1);
            Update();
            EXPECT_EQ(Length(Markers()), 0);
            continue;
        }
        // The arriving crow takes the marker over, as crow_due does.
        vnl::Local crow = Struct();
        Set(crow, "x", 2950);
        Set(crow, "y", -250);
        Set(crow, "dir", 1);
        Set(crow, "frame", 3);
        Push(GlobalV("crows"), crow);
        // Markers are matched to animals by src. Pointing this one at the crow and clearing warn
        // makes the next update go on with the same marker, where it would otherwise fade this one
        // out and add a second for the crow.
        Set(m, "src", crow);
        Set(m, "warn", vnl::Bool(false));
        Update(5);
        ASSERT_EQ(Length(Markers()), 1);
        EXPECT_TRUE(Same(Marker(0), m));
        EXPECT_EQ(Alpha(0), 1) << "no fade on the take-over";
        EXPECT_EQ(Field(m, "x"), 2950);
        EXPECT_FALSE(Truth(Get(m, "gone")));
        SetGlobal("crows", Array());
        Update();
        // The follow time starts at the full 3.5 s, and the first update without the crow already
        // takes off one frame, leaving 3.483333. A marker still treated as a warning would have
        // had none.
        EXPECT_NEAR(Field(m, "follow"), 3.5 - kFrameUs / 1e6, 1e-9) << "an ordinary marker once its crow is gone";
    }
}

TEST_F(MarkerUpdateTest, BlockedUiFreezesMotionAndFollowButFadesAndStores) {
    const vnl::Local stay = Hog(3000, 500);
    const vnl::Local leave = Hog(-1000, 500);
    for (int i = 1; i <= 10; ++i) {
        MoveHog(stay, 3000 + 5 * i, 500);
        MoveHog(leave, -1000 + 5 * i, 500);
        Update();
    }
    // Index 1 is the second hedgehog made. The update that follows marks it gone and lets it drift
    // once, so both a live and a vanished marker are in motion when the UI blocks.
    Builtin("array_delete", GlobalV("animals"), 1, 1);
    MoveHog(stay, 3055, 500);
    Update();
    const vnl::Local a = Marker(0), b = Marker(1);
    ASSERT_TRUE(Truth(Get(b, "gone")));
    const double ax = Field(a, "x"), bx = Field(b, "x"), bFollow = Field(b, "follow"), bFrame = Field(b, "frame");
    const double aAlpha = Field(a, "alpha");
    SetGlobal("pause_open", vnl::Bool(true));
    // This puts the animal inside the view, but its marker must not follow while blocked. The fade
    // goes by the marker's frozen place out of view, so alpha still rises.
    MoveHog(stay, 900, 500);
    const vnl::Local fresh = Hog(-3000, 100);
    Update();
    EXPECT_EQ(Field(a, "x"), ax) << "a known marker keeps its place";
    EXPECT_EQ(Field(a, "vx"), 5);
    EXPECT_NEAR(Field(a, "alpha"), aAlpha + kStep, 1e-12) << "fades go on";
    EXPECT_EQ(Field(b, "x"), bx) << "no drift";
    EXPECT_EQ(Field(b, "follow"), bFollow);
    EXPECT_EQ(Field(b, "frame"), bFrame);
    ASSERT_EQ(Length(Markers()), 3) << "a new animal is still stored";
    EXPECT_TRUE(Same(Get(Marker(2), "src"), fresh));
    SetGlobal("pause_open", vnl::Bool(false));
    // Once unblocked, the live marker jumps straight to its animal. The vanished one drifts by a
    // single step of 5, so the blocked frame is not made up for.
    Update();
    EXPECT_EQ(Field(a, "x"), 900);
    EXPECT_EQ(Field(b, "x"), bx + 5);
}

TEST_F(MarkerUpdateTest, MissingGlobalAndTinyFadeTime) {
    // The update must cope with a marker global that is no array and store a new one in its place.
    SetGlobal("animal_markers", vnl::Local());
    Hog(3000, 500);
    Vis("animal_marker_fade_seconds", 0);
    Update();
    ASSERT_EQ(Length(Markers()), 1);
    EXPECT_EQ(Alpha(0), 1) << "a fade time of 0 counts as 0.01 s, less than a frame";
}

// The drawing: one hedgehog marker at a view-space point, fully opaque, drawn
// in a view at (500, 300).
class MarkerDrawTest : public MarkerUpdateTest {
protected:
    std::vector<game_test::BuiltinCall> Draw(double sx, double sy, double vw = 1920, double vh = 1080, double frame = 2) {
        SetGlobal("animals", Array());
        SetGlobal("animal_markers", Array());
        Hog(500 + sx, 300 + sy, frame);
        Update(1, 500, 300, vw, vh);
        // A single update leaves alpha at one step, or at 0 for a point inside the view, which
        // might not be drawn at all. Setting it to 1 lets placement be tested for points in view
        // too.
        Set(Marker(0), "alpha", 1);
        // Recording starts after the update, so the list holds just what the draw script calls.
        game_test::BuiltinRecorder rec({"draw_triangle", "draw_circle", "draw_sprite_part_ext", "draw_set_alpha",
                                        "draw_set_colour"});
        Call(life::vnl_Script_animal_markers_draw, 500, 300, vw, vh);
        return rec.Calls();
    }
    // The pointer leads into the given list and is good only as long as that list lives, so
    // callers keep it in a variable. It is null when there was no such call.
    static const game_test::BuiltinCall* First(const std::vector<game_test::BuiltinCall>& calls, const char* name) {
        for (const auto& c : calls)
            if (c.name == name) return &c;
        return nullptr;
    }
};

TEST_F(MarkerDrawTest, PlacementOnTheInnerRectangle) {
    struct Case { double sx, sy, vw, vh, px, py, dir; };
    // The marker lies on the line from the view's centre to the animal, stopped at x 76 or 1844
    // and y 130 or 880. For (2400, 1500) the line runs (1440, 960) from (960, 540); the lower edge
    // stops it at 340 / 960 of the way, so x is 960 + 510 = 1470.
    const Case cases[] = {
        {6000, 540, 1920, 1080, 1844, 540, 0},       {960, 5000, 1920, 1080, 960, 880, 270},
        {960, -5000, 1920, 1080, 960, 130, 90},      {-6000, 540, 1920, 1080, 76, 540, 180},
        {2400, 1500, 1920, 1080, 1470, 880, 326.30993247402023},
        {960, 540, 1920, 1080, 960, 540, 0},
        // Views too small for the rectangle: the marker sits at the centre.
        {3000, 100, 100, 200, 50, 100, 0},
        {960, 3000, 1920, 300, 960, 150, 270}};
    for (const Case& c : cases) {
        const auto calls = Draw(c.sx, c.sy, c.vw, c.vh);
        const game_test::BuiltinCall* disc = First(calls, "draw_circle");
        const game_test::BuiltinCall* tri = First(calls, "draw_triangle");
        ASSERT_NE(disc, nullptr) << c.sx << " " << c.sy;
        ASSERT_NE(tri, nullptr);
        EXPECT_NEAR(disc->numbers[0], c.px, 1e-6) << c.sx << " " << c.sy << " " << c.vw << "x" << c.vh;
        EXPECT_NEAR(disc->numbers[1], c.py, 1e-6) << c.sx << " " << c.sy << " " << c.vw << "x" << c.vh;
        EXPECT_EQ(disc->numbers[2], 46);
        // The pointer's first corner is its tip. Screen y grows downwards while the angle counts
        // anticlockwise, hence the minus sign. The next line adds 360 so that -33.69 compares
        // equal to 326.31.
        const double tipDir = std::atan2(-(tri->numbers[1] - c.py), tri->numbers[0] - c.px) * 180 / M_PI;
        EXPECT_NEAR(std::fmod(tipDir + 360, 360), std::fmod(c.dir + 360, 360), 1e-4) << c.sx << " " << c.sy;
        EXPECT_NEAR(std::hypot(tri->numbers[0] - c.px, tri->numbers[1] - c.py), 64, 1e-4);
    }
    // The pointer's corners, straight right.
    const auto calls = Draw(6000, 540);
    const auto& t = First(calls, "draw_triangle")->numbers;
    // The tip is 64 pixels from the centre: 1844 + 64 = 1908. The other corners are 50 pixels out,
    // 16 degrees to either side: 50 * cos 16 = 48.06 and 50 * sin 16 = 13.78.
    const double want[] = {1908, 540, 1892.06, 526.22, 1892.06, 553.78};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t[i], want[i], 0.005) << i;
    EXPECT_EQ(First(calls, "draw_triangle")->args[6], "false") << "filled";
}

TEST_F(MarkerDrawTest, LayersFrameScaleColumnAndEndState) {
    const double fw = Number(Builtin("sprite_get_width", 63)) / 8, fh = Number(Builtin("sprite_get_height", 63));
    // One scale serves both directions, so the frame keeps its proportions. Its longer side
    // becomes 78.2 pixels, which fits the disc's diameter of 92.
    const double s = 78.2 / std::max(fw, fh);
    struct Case { double frame, column; };
    // The column is the frame cut to a whole number and held within 0 to 7: 6.7 gives 6, 8 and 11
    // give 7, and -1 gives 0.
    for (const Case c : {Case{2, 2}, {6.7, 6}, {8, 7}, {11, 7}, {-1, 0}}) {
        const auto calls = Draw(6000, 540, 1920, 1080, c.frame);
        std::vector<std::string> order;
        for (const auto& call : calls)
            if (call.name != "draw_set_alpha" && call.name != "draw_set_colour") order.push_back(call.name);
        ASSERT_EQ(order, (std::vector<std::string>{"draw_triangle", "draw_circle", "draw_sprite_part_ext",
                                                   "draw_circle", "draw_circle"}));
        const game_test::BuiltinCall* tri = First(calls, "draw_triangle");
        EXPECT_EQ(tri->colour, 14873582u);
        EXPECT_EQ(tri->alpha, 1);
        const game_test::BuiltinCall* disc = First(calls, "draw_circle");
        EXPECT_EQ(disc->colour, 1185298u);
        EXPECT_NEAR(disc->alpha, 0.92, 1.0 / 255) << "the draw alpha is kept in 8 bits";
        EXPECT_EQ(disc->args[3], "false") << "filled";
        const game_test::BuiltinCall* art = First(calls, "draw_sprite_part_ext");
        const auto& n = art->numbers;
        EXPECT_EQ(n[0], 63);
        EXPECT_NEAR(n[2], c.column * fw, 1e-9) << c.frame;
        EXPECT_NEAR(n[4], fw, 1e-9);
        EXPECT_EQ(n[5], fh);
        // The hedgehog's dir 1 gives mirror -1: centred on the marker.
        EXPECT_NEAR(n[6], 1844 + fw * s * 0.5, 1e-9);
        EXPECT_NEAR(n[7], 540 - fh * s * 0.5, 1e-9);
        // A negative x scale draws leftwards from the given x. The start therefore lies half a
        // drawn width to the right of 1844, and the picture still ends up centred.
        EXPECT_NEAR(n[8], -s, 1e-9);
        EXPECT_NEAR(n[9], s, 1e-9);
        EXPECT_EQ(n[10], 16777215);
        EXPECT_EQ(n[11], 1);
        std::vector<const game_test::BuiltinCall*> circles;
        for (const auto& call : calls)
            if (call.name == "draw_circle") circles.push_back(&call);
        // Circle 0 is the filled disc. The two outlines have radii 46 and 45 and together make a
        // rim two pixels wide on the disc's edge.
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(circles[i]->numbers[2], 47 - i);
            EXPECT_EQ(circles[i]->colour, 14873582u);
            EXPECT_EQ(circles[i]->alpha, 1);
            EXPECT_EQ(circles[i]->args[3], "true") << "outlines";
        }
    }
    // A half-faded marker scales the alphas; colour white and alpha 1 after,
    // also with nothing to draw.
    for (const bool any : {true, false}) {
        SetGlobal("animals", Array());
        SetGlobal("animal_markers", Array());
        if (any) {
            Hog(6500, 840);
            Update(1, 500, 300);
            // One step short of a half, because the draw call moves the fade on by kStep before it
            // draws. The disc's alpha then comes to 0.92 * 0.5 = 0.46.
            Set(Marker(0), "alpha", 0.5 - kStep);
        }
        // Colour and alpha start at values other than white and 1, so the final checks pass only
        // if the draw script sets them itself, even with an empty marker list.
        Builtin("draw_set_colour", 255);
        Builtin("draw_set_alpha", 0.3);
        game_test::BuiltinRecorder rec({"draw_circle"});
        Call(life::vnl_Script_animal_markers_draw, 500, 300, 1920, 1080);
        ASSERT_EQ(rec.Calls().size(), any ? 3u : 0u);
        if (any) {
            EXPECT_NEAR(rec.Calls()[0].alpha, 0.92 * 0.5, 1.0 / 255);
        }
        EXPECT_EQ(Number(Builtin("draw_get_colour")), 16777215);
        EXPECT_EQ(Number(Builtin("draw_get_alpha")), 1);
    }
}

}  // namespace crows_test
