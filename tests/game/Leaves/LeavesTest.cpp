// The falling leaves: the near zone, the leaf art read from synthetic strips,
// the frame lookups, the pose and yield, the tendril laid out to a leaf, and
// the step that makes, moves, lands, rots and absorbs leaves. The game, life
// and mycelium controller objects stand in a fixture room; the scripts are
// called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_hooks.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_leaves.h"
#include "runner/Code/Exception.h"
#include "runner/Code/RefCountedArray.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace life = scr_life;
namespace myc = obj_mycelium_controller;

// The controller is placed at (0, 480), and 480 is the ground line that the landing and absorbing
// tests count from.
constexpr int kObjGame = 1, kObjLife = 3, kObjController = 4;

// What myc_get_mycelium_hit answers (hit, x, y) and what it was asked, and
// the path the rasteriser was last handed.
struct HitSpy {
    // With hit left false a landing leaf finds no mycelium. A test sets hit, x and y before the
    // step that lands the leaf, because the answer is read at that moment.
    bool hit = false;
    double x = 0, y = 0;
    std::vector<std::array<double, 3>> asked;
} g_hit;
// Holds just the last path: the spy clears it on entry, so a test that expects no rasteriser call
// clears it by hand first.
std::vector<std::pair<double, double>> g_path;

class LeavesTest : public game_test::GameTest {
protected:
    // Stands in for the controller's lookup. The answer is a new struct on each call, built from
    // g_hit, so a caller that writes to its answer can't change the next one. The question is
    // logged only when all three arguments came.
    static RValue& SpyHit(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
        if (argc >= 3) g_hit.asked.push_back({RValue_AsReal(args[0]), RValue_AsReal(args[1]), RValue_AsReal(args[2])});
        vnl::Local r = Struct();
        Set(r, "hit", vnl::Local(vnl::Bool(g_hit.hit)));
        Set(r, "x", vnl::Local(g_hit.x));
        Set(r, "y", vnl::Local(g_hit.y));
        result = r;
        return result;
    }
    // The real rasteriser, with the path it was handed kept.
    static RValue& SpyRasterize(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
        g_path.clear();
        const RValue& p = *args[0];
        for (int i = 0; i < p.pRefArray->length; ++i) {
            // Each path item has to be a struct holding x and y, since both lookups are read
            // without a check.
            const RValue& pt = p.pRefArray->items[i];
            g_path.push_back({RValue_AsReal(pt.pObj->FindVariable("x")), RValue_AsReal(pt.pObj->FindVariable("y"))});
        }
        // The real script still makes the cells, so a test can check both the path handed in and
        // the strand that came out. When the caller leaves out the second argument, 2.56 is passed
        // in its place.
        result = vnl::CallScript(self, other, myc::vnl_Script_myc_rasterize_branch, vnl::Local(*args[0]),
                                 vnl::Local(argc > 1 ? *args[1] : RValue{{2.56}, 0, VALUE_NUMBER}));
        return result;
    }
    void SetUp() override {
        GameTest::SetUp();
        life::ResetLifeForTests();
        // Both spies are globals that outlive a fixture, so every test starts them anew.
        g_hit = HitSpy{};
        g_path.clear();
        game_ = std::make_unique<GameHarness>(
            std::vector<game_test::Placed>{{kObjGame}, {kObjLife}, {kObjController, 0, 480}},
            game_test::HarnessOptions{.graphics = true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        for (const char* flag : {"menu_open", "debug_open", "pause_open", "logo_open", "intro_active", "title_open"})
            SetGlobal(flag, vnl::Local(vnl::Bool(false)));
        // No camera: the view is the screen at (0, 0).
        Builtin("view_set_camera", {vnl::Local(0.0), vnl::Local(-1.0)});
        Call(life::vnl_Script_life_init);
        // Left undefined after the init so that tests run without leaf art unless they fake or
        // read some. Without art a leaf's own y is its bottom edge, which the absorbing tests
        // count on.
        SetGlobal("leaf_art", vnl::Local());
        SetGlobal("leaf_fg_art", vnl::Local());
        Wind(1, 1);
        // Replaces the method stored on the controller instance itself, so it goes away with the
        // instance and has to be set again for each harness.
        SetCtrl("myc_get_mycelium_hit", vnl::Method(Self(), SpyHit));
        myc::hook::ResetForTests();
    }
    // The harness is destroyed before the captured log is read, so an error reported while the
    // room is torn down fails the test too. The capture is declared before the harness for the
    // same reason: members are destroyed in reverse order.
    void TearDown() override {
        myc::hook::ResetForTests();
        life::ResetLifeForTests();
        game_.reset();
        EXPECT_EQ(capture_.Errors().find("ERROR"), std::string::npos) << capture_.Errors();
        GameTest::TearDown();
    }

    template <class... A>
    static vnl::Local Call(CompiledScriptFn fn, A&&... a) {
        // The harness's own instance is both self and other, so the scripts reach the controller
        // by object index or by an id handed to them.
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    template <class... A>
    static double CallN(CompiledScriptFn fn, A&&... a) {
        return Real(Call(fn, std::forward<A>(a)...));
    }
    static double Real(const vnl::Local& v) { return RValue_AsReal(&v); }
    static void SetGlobal(const char* name, const vnl::Local& v) { Builtin("variable_global_set", {Text(name), v}); }
    // Addressed by object index, which picks out the controller because the room holds a single
    // one.
    static void SetCtrl(const char* name, const vnl::Local& v) {
        Builtin("variable_instance_set", {vnl::Local(double(kObjController)), Text(name), v});
    }
    // A missing global comes back as undefined instead of a null pointer. For arrays and structs
    // the result refers to the same object, so a push or a field set through it changes the game's
    // own data.
    static vnl::Local G(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? vnl::Local(*v) : vnl::Local();
    }
    static double GN(const char* name) { return RValue_AsReal(Global(name)); }
    static void Set(const RValue& s, const char* name, const vnl::Local& v) {
        Builtin("variable_struct_set", {s, Text(name), v});
    }
    // A missing field gives NaN, which equals nothing, so a comparison fails on it instead of
    // taking it for 0.
    static double F(const RValue& s, const char* name) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return v != nullptr ? RValue_AsReal(v) : std::nan("");
    }
    static bool Has(const RValue& s, const char* name) {
        return vnl::Truth(Builtin("variable_struct_exists", {s, Text(name)}));
    }
    // Answers -1 for anything but an array, so an expected 0 means a list that exists and is
    // empty, not an undefined value.
    static int Len(const RValue& a) { return RValue_Kind(&a) == VALUE_ARRAY ? a.pRefArray->length : -1; }
    // The index is not checked: assert the length first. Structs inside the array are shared, so
    // the result can be compared by pObj and edited in place.
    static vnl::Local At(const RValue& a, int i) { return vnl::Local(a.pRefArray->items[i]); }
    static vnl::Local Struct() { return Builtin("@@NewVNLObject@@", {}); }
    static void Bal(const char* key, double v) { Set(G("balance"), key, vnl::Local(v)); }
    static void Vis(const char* key, double v) { Set(G("visual"), key, vnl::Local(v)); }
    static void Level(const char* id, double level) { Set(G("upgrade_levels"), id, vnl::Local(level)); }
    static void Wind(double dir, double speed) {
        SetGlobal("wind_dir", vnl::Local(dir));
        SetGlobal("wind_speed", vnl::Local(speed));
    }
    // Edges are offsets from the leaf's position with y growing downwards: y2 = 5 reaches 5 px
    // below it.
    static vnl::Local Box(double x1, double y1, double x2, double y2) {
        vnl::Local b = Struct();
        Set(b, "x1", vnl::Local(x1));
        Set(b, "y1", vnl::Local(y1));
        Set(b, "x2", vnl::Local(x2));
        Set(b, "y2", vnl::Local(y2));
        return b;
    }
    // Foreground art whose every frame is one box (no sprite).
    static void FakeFgArt(const vnl::Local& box) {
        vnl::Local art = Struct();
        Set(art, "rest", box);
        Set(art, "turned", box);
        // All 14 entries, rest and turned refer to the one box struct, so editing it through any
        // of them changes them all. A test that wants frames to differ builds its own art.
        Set(art, "turn", Builtin("array_create", {vnl::Local(14.0), box}));
        SetGlobal("leaf_fg_art", art);
    }
    // Sets the pose fields alone. A leaf that goes through the step also needs phase, drift, life,
    // landed and absorbing, which the callers add.
    static vnl::Local Leaf(double x, double y, double mirror = 0, double angle = 0) {
        vnl::Local l = Struct();
        Set(l, "x", vnl::Local(x));
        Set(l, "y", vnl::Local(y));
        Set(l, "mirror", vnl::Local(mirror));
        Set(l, "angle", vnl::Local(angle));
        return l;
    }
    // A strip sprite of w x h at the given index; alpha(x, y) per pixel, red.
    static void Strip(int index, int w, int h, const std::function<int(int, int)>& alpha) {
        // Four bytes a pixel, in a fixed buffer aligned to 1 byte so that rows follow each other
        // without gaps, as the surface copy reads them.
        const vnl::Local buf = Builtin("buffer_create", {vnl::Local(double(w) * h * 4), vnl::Local(0.0), vnl::Local(1.0)});
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int a = alpha(x, y);
                // Red, green, blue, alpha in that order. Where alpha is 0 the red is 0 too, so an
                // empty pixel is zero in all four bytes.
                for (int v : {a > 0 ? 200 : 0, 0, 0, a}) Builtin("buffer_write", {buf, vnl::Local(1.0), vnl::Local(double(v))});
            }
        }
        const vnl::Local surf = Builtin("surface_create", {vnl::Local(double(w)), vnl::Local(double(h))});
        Builtin("buffer_set_surface", {buf, surf, vnl::Local(0.0)});
        Builtin("buffer_delete", {buf});
        const vnl::Local spr = Builtin("sprite_create_from_surface",
                                       {surf, vnl::Local(0.0), vnl::Local(0.0), vnl::Local(double(w)), vnl::Local(double(h)),
                                        vnl::Local(vnl::Bool(false)), vnl::Local(vnl::Bool(false)), vnl::Local(0.0), vnl::Local(0.0)});
        Builtin("surface_free", {surf});
        // Overwrites the sprite at an index the game uses, so scripts that look it up by number
        // read the synthetic strip. The index must already be a sprite of the game.
        Builtin("sprite_assign", {vnl::Local(double(index)), spr});
    }
    // A sprite's pixel as drawn alone with the readers' copy blending: 0xAABBGGRR.
    static uint32_t SpritePixel(const RValue& spr, int x, int y) {
        const double w = Real(Builtin("sprite_get_width", {spr}));
        const double h = Real(Builtin("sprite_get_height", {spr}));
        const vnl::Local s = Builtin("surface_create", {vnl::Local(w), vnl::Local(h)});
        Builtin("surface_set_target", {s});
        Builtin("draw_clear_alpha", {vnl::Local(0.0), vnl::Local(0.0)});
        // Source times one plus target times (1 - source alpha): on the cleared surface this
        // leaves the sprite's colour and alpha as stored. Normal blending would multiply by alpha,
        // turning a red of 200 at alpha 128 into about 100.
        Builtin("gpu_set_blendmode_ext", {vnl::Local(2.0), vnl::Local(6.0)});
        // Drawn at its own origin, so the sprite's top left corner falls on pixel (0, 0) whatever
        // its offset, and x and y count from that corner.
        Builtin("draw_sprite", {spr, vnl::Local(0.0), Builtin("sprite_get_xoffset", {spr}), Builtin("sprite_get_yoffset", {spr})});
        Builtin("gpu_set_blendmode", {vnl::Local(0.0)});
        Builtin("surface_reset_target", {});
        const uint32_t p = GameHarness::Pixel(s, x, y);
        Builtin("surface_free", {s});
        return p;
    }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
};

TEST_F(LeavesTest, NearZoneWidensTheViewOnBothSides) {
    const auto zone = [] {
        const vnl::Local z = Call(life::vnl_Script_life_near_zone);
        return std::tuple{F(z, "x1"), F(z, "x2"), F(z, "w")};
    };
    // The default margin works out at 1.5 view widths a side: 1.5 x 1920 = 2880, so 0 - 2880 and
    // 1920 + 2880. With the camera at 1000 both ends shift by 1000 and the width stays.
    EXPECT_EQ(zone(), std::tuple(-2880.0, 4800.0, 1920.0)) << "no camera";
    const vnl::Local cam = Builtin("camera_create_view", {vnl::Local(1000.0), vnl::Local(0.0), vnl::Local(1920.0), vnl::Local(1080.0)});
    Builtin("view_set_camera", {vnl::Local(0.0), cam});
    EXPECT_EQ(zone(), std::tuple(-1880.0, 5800.0, 1920.0));
    Bal("life_near_screens", 0);
    EXPECT_EQ(zone(), std::tuple(1000.0, 2920.0, 1920.0)) << "read on every call";
    // The view lets go of the camera before it is destroyed, so nothing refers to a dead id.
    Builtin("view_set_camera", {vnl::Local(0.0), vnl::Local(-1.0)});
    Builtin("camera_destroy", {cam});
}

TEST_F(LeavesTest, ForegroundReaderAnchorsBoxesAndSprites) {
    // Two 20 x 16 frames: frame 0 transparent, frame 1 opaque over columns
    // 3..10 and rows 2..5 at alpha 128, with a stray pixel of alpha 127.
    Strip(67, 40, 16, [](int x, int y) {
        // Frame 1 starts at x = 20, so 23 to 30 are its columns 3 to 10. The stray pixel sits at
        // column 15, row 12: were alpha 127 counted as opaque, the box would stretch to it, so the
        // threshold is pinned between 127 and 128.
        if (x >= 23 && x <= 30 && y >= 2 && y <= 5) return 128;
        return x == 35 && y == 12 ? 127 : 0;
    });
    struct Want {
        bool hold;
        int frame;
        double x1, y1, x2, y2, ox, oy;
    };
    // An empty frame falls back to the whole 20 x 16 frame about its middle. Frame 1 has its
    // centre at (3 + 10) / 2 = 6.5 and (2 + 5) / 2 = 3.5, so x runs from 3 - 6.5 = -3.5 to 11 -
    // 6.5 = 4.5. The sprite origin is that centre rounded down plus the 2 px margin: 8 and 5. With
    // hold, frame 0's centre (10, 8) serves for frame 1 too: 3 - 10 = -7 and 11 - 10 = 1.
    for (const Want& w : {Want{false, 0, -10, -8, 10, 8, 12, 10}, Want{false, 1, -3.5, -1.5, 4.5, 2.5, 8, 5},
                          Want{true, 1, -7, -6, 1, -2, 12, 10}}) {
        SCOPED_TRACE(std::to_string(w.hold) + " " + std::to_string(w.frame));
        const vnl::Local frames = Call(life::vnl_Script_leaf_fg_art_read, vnl::Local(67.0), 2, vnl::Bool(w.hold));
        ASSERT_EQ(Len(frames), 2);
        const vnl::Local f = At(frames, w.frame);
        EXPECT_EQ(F(f, "x1"), w.x1);
        EXPECT_EQ(F(f, "y1"), w.y1);
        EXPECT_EQ(F(f, "x2"), w.x2);
        EXPECT_EQ(F(f, "y2"), w.y2);
        const vnl::Local spr(*f.pObj->FindVariable("sprite"));
        // The frame plus 2 px on each side: 20 + 4 by 16 + 4. The sprite keeps the whole frame and
        // is not cropped to the box.
        EXPECT_EQ(Real(Builtin("sprite_get_width", {spr})), 24);
        EXPECT_EQ(Real(Builtin("sprite_get_height", {spr})), 20);
        EXPECT_EQ(Real(Builtin("sprite_get_xoffset", {spr})), w.ox);
        EXPECT_EQ(Real(Builtin("sprite_get_yoffset", {spr})), w.oy);
        if (w.frame == 1) {
            // Sprite pixel (5, 4) is the opaque block's top left corner, column 3 and row 2, moved
            // by the margin. 0x80 is alpha 128 and 0xC8 is red 200.
            EXPECT_EQ(SpritePixel(spr, 2 + 3, 2 + 2), 0x800000C8u) << "colour and alpha kept, 2 px margin";
            EXPECT_EQ(SpritePixel(spr, 1, 1) >> 24, 0u);
        }
    }
    // The foreground art: rest is turn[0], turned is frame 13 at its own anchor.
    Strip(67, 14 * 20, 16, [](int x, int y) { return x % 20 < 4 + x / 20 && y < 8 ? 255 : 0; });
    Call(life::vnl_Script_leaf_fg_art_init);
    ASSERT_TRUE(vnl::Truth(Call(life::vnl_Script_leaf_fg_art_ready)));
    const vnl::Local art = G("leaf_fg_art");
    const vnl::Local turn(*art.pObj->FindVariable("turn"));
    ASSERT_EQ(Len(turn), 14);
    // Compared as objects, not by their numbers: rest is the very struct the turn begins with, so
    // a leaf that starts turning does not jump.
    EXPECT_EQ(art.pObj->FindVariable("rest")->pObj, turn.pRefArray->items[0].pObj);
    const vnl::Local turned(*art.pObj->FindVariable("turned"));
    EXPECT_NE(turned.pObj, turn.pRefArray->items[13].pObj);
    // Frame 13 is 17 columns wide, centred at 8, so its left edge is at -8. Inside the turn the
    // same frame hangs on frame 0's centre and starts at 0 - 1.5.
    EXPECT_EQ(F(turned, "x1"), -(17 - 1) / 2.0) << "its own centre";
    EXPECT_EQ(F(At(turn, 13), "x1"), -1.5) << "frame 0's centre";
}

TEST_F(LeavesTest, BackgroundReaderMakesWhiteSquaresOnce) {
    Strip(90, 24, 30, [](int, int) { return 200; });
    const vnl::Local shapes = Call(life::vnl_Script_leaf_art_read, vnl::Local(90.0), 1);
    ASSERT_EQ(Len(shapes), 1);
    const vnl::Local spr(*At(shapes, 0).pObj->FindVariable("shape"));
    // The square's side is the frame's width plus the margins, 24 + 4 = 28, and the height plays
    // no part. Origin 14 is its middle.
    EXPECT_EQ(Real(Builtin("sprite_get_width", {spr})), 28);
    EXPECT_EQ(Real(Builtin("sprite_get_height", {spr})), 28);
    EXPECT_EQ(Real(Builtin("sprite_get_xoffset", {spr})), 14);
    EXPECT_EQ(Real(Builtin("sprite_get_yoffset", {spr})), 14);
    // Two rows of top margin leave 26 of the 28 for the picture, so pixel row 27 shows frame row
    // 25 and the last four rows of the 30 are cut. This is where the height limit of width + 2
    // comes from.
    EXPECT_EQ(SpritePixel(spr, 2, 27), 0xC8FFFFFFu) << "white, alpha kept, row 25 still in";
    EXPECT_EQ(SpritePixel(spr, 27, 27) >> 24, 0u) << "the right margin";
    EXPECT_EQ(SpritePixel(spr, 1, 10) >> 24, 0u) << "the left margin";

    // A read that throws half-way stores nothing.
    {
        int calls = 0;
        // Returning false lets the real call run, so two sprites are made before the third attempt
        // throws. The script goes out of scope with the block, and the later init then runs
        // undisturbed.
        game_test::BuiltinScript failing({"sprite_create_from_surface"}, [&](const std::string&, int32_t, RValue*, RValue&) {
            if (++calls == 3) {
                const vnl::Local thrown(vnl::Bool(false));
                throw QXVNLException(&thrown);
            }
            return false;
        });
        EXPECT_ANY_THROW(Call(life::vnl_Script_leaf_art_init));
        EXPECT_EQ(calls, 3);
    }
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_leaf_art_ready)));
    // The global is set only once the whole art is built. If a part-built one were stored, the
    // ready check could pass and a lookup would reach for frames that don't exist.
    EXPECT_EQ(RValue_Kind(Global("leaf_art")), VALUE_UNDEFINED);

    int made = 0;
    game_test::BuiltinRecorder recorder({"sprite_create_from_surface"});
    Call(life::vnl_Script_leaf_art_init);
    made = int(recorder.Calls().size());
    // One sprite for each of the two faces and eight for each of the two change strips, 18 in all.
    EXPECT_EQ(made, 1 + 1 + 8 + 8);
    const vnl::Local art = G("leaf_art");
    ASSERT_TRUE(vnl::Truth(Call(life::vnl_Script_leaf_art_ready)));
    Call(life::vnl_Script_leaf_art_init);
    EXPECT_EQ(int(recorder.Calls().size()), made) << "built once";
    EXPECT_EQ(G("leaf_art").pObj, art.pObj);
    // The lookups pick out of it.
    vnl::Local leaf = Struct();
    // Looked up by identity: the result has to be the stored frame struct itself and not one that
    // looks alike.
    const auto pick = [&] { return Call(life::vnl_Script_leaf_art_frame, leaf).pObj; };
    const vnl::Local faces(*art.pObj->FindVariable("faces")), turns(*art.pObj->FindVariable("turns"));
    EXPECT_EQ(pick(), At(At(faces, 0), 0).pObj) << "no fields";
    Set(leaf, "face", vnl::Local(1.0));
    // A negative change_from means no change is under way, so the face's still frame is used.
    Set(leaf, "change_from", vnl::Local(-1.0));
    EXPECT_EQ(pick(), At(At(faces, 1), 0).pObj);
    Set(leaf, "change_from", vnl::Local(0.0));
    // The leaf's face is 1 at this point, yet the frame comes from turns[0]: a change under way
    // wins over the face, and the strip is chosen by the face it started from.
    Set(leaf, "change_frame", vnl::Local(7.0));
    EXPECT_EQ(pick(), At(At(turns, 0), 7).pObj);
}

TEST_F(LeavesTest, TheGamesLeafStripsFitTheReaders) {
    // Background frames taller than their width + 2 would lose rows.
    for (const auto& [sprite, frames] : std::vector<std::pair<double, double>>{{69, 1}, {64, 1}, {66, 8}, {65, 8}, {67, 14}}) {
        const double w = Real(Builtin("sprite_get_width", {vnl::Local(sprite)}));
        const double h = Real(Builtin("sprite_get_height", {vnl::Local(sprite)}));
        // The readers cut a strip into equal frames, so a width that doesn't divide evenly would
        // shift each frame a little further off.
        EXPECT_EQ(std::fmod(w, frames), 0) << sprite;
        // The foreground reader pads the real height instead of squaring by the width, so the
        // height limit doesn't apply to it.
        if (sprite != 67) {
            EXPECT_LE(h, w / frames + 2) << sprite;
        }
    }
    Call(life::vnl_Script_leaf_fg_art_init);
    const vnl::Local rest(*G("leaf_fg_art").pObj->FindVariable("rest"));
    const double fw = Real(Builtin("sprite_get_width", {vnl::Local(67.0)})) / 14;
    const double fh = Real(Builtin("sprite_get_height", {vnl::Local(67.0)}));
    // The anchor lies strictly inside the box from left to right, so the leaf turns about a point
    // within its picture.
    EXPECT_LT(F(rest, "x1"), 0);
    EXPECT_GT(F(rest, "x2"), 0);
    EXPECT_LE(F(rest, "x2") - F(rest, "x1"), fw);
    EXPECT_LE(F(rest, "y2") - F(rest, "y1"), fh);
    EXPECT_LT(F(rest, "x2") - F(rest, "x1"), fw) << "the leaf has transparent margins: not an empty frame's box";
}

TEST_F(LeavesTest, FaceFrameAndMirrorLookups) {
    // Wind to the left gives face 0, anything else face 1, and the flip swaps them. -0.000005 is
    // still taken as zero because the runtime compares numbers with a tolerance of 0.00001.
    for (const auto& [wind, flip, face] : std::vector<std::tuple<double, double, double>>{
             {0, 0, 1}, {-1, 0, 0}, {-0.000005, 0, 1}, {2, 0, 1}, {0, 1, 0}, {-1, 1, 1}}) {
        Vis("leaf_face_flip", flip);
        EXPECT_EQ(CallN(life::vnl_Script_leaf_face_for_wind, wind), face) << wind << " flip " << flip;
    }
    vnl::Local art = Struct();
    std::vector<vnl::Local> frames;
    vnl::Local turn = Builtin("array_create", {vnl::Local(0.0)});
    for (int i = 0; i < 14; ++i) {
        // The x1 of each box is only a label: 0 to 13 for the turn frames, -1 for rest and -2 for
        // turned. The lookup's x1 therefore names the frame it picked.
        frames.push_back(Box(i, 0, 0, 0));
        Builtin("array_push", {turn, frames.back()});
    }
    const vnl::Local rest = Box(-1, 0, 0, 0), turned = Box(-2, 0, 0, 0);
    Set(art, "rest", rest);
    Set(art, "turn", turn);
    Set(art, "turned", turned);
    SetGlobal("leaf_fg_art", art);
    vnl::Local leaf = Struct();
    const auto frame = [&] { return F(Call(life::vnl_Script_leaf_fg_frame, leaf), "x1"); };
    EXPECT_EQ(frame(), -1) << "no fields: rest";
    // Past the last frame the index is held at 13, and a fraction is rounded down: 2.7 gives frame
    // 2. A negative turn means the leaf is not turning, and then turned decides between the two
    // still frames.
    Set(leaf, "turn", vnl::Local(20.0));
    EXPECT_EQ(frame(), 13);
    Set(leaf, "turn", vnl::Local(2.7));
    EXPECT_EQ(frame(), 2);
    Set(leaf, "turn", vnl::Local(-1.0));
    Set(leaf, "turned", vnl::Local(vnl::Bool(true)));
    EXPECT_EQ(frame(), -2);
    Set(leaf, "turned", vnl::Local(vnl::Bool(false)));
    EXPECT_EQ(frame(), -1);
    // The answer is a sign for the horizontal scale, and a leaf with no mirror field counts as not
    // mirrored.
    EXPECT_EQ(CallN(life::vnl_Script_leaf_fg_mirror, Struct()), 1);
    Set(leaf, "mirror", vnl::Local(1.0));
    EXPECT_EQ(CallN(life::vnl_Script_leaf_fg_mirror, leaf), -1);
    Set(leaf, "mirror", vnl::Local(0.0));
    EXPECT_EQ(CallN(life::vnl_Script_leaf_fg_mirror, leaf), 1);
    EXPECT_FALSE(vnl::Truth(Call(life::vnl_Script_leaf_start_turn, leaf)));
    // The refused start must leave the leaf alone: a turn of 0 here would set the frames running.
    EXPECT_EQ(F(leaf, "turn"), -1);
    // Just a face equal to 0 within the tolerance takes the first pair, so 0.000001 does and 0.5
    // goes with face 1.
    for (const auto& [face, face_sprite, change_sprite] :
         std::vector<std::tuple<double, double, double>>{{0, 69, 66}, {0.000001, 69, 66}, {1, 64, 65}, {0.5, 64, 65}}) {
        EXPECT_EQ(Real(Call(life::vnl_Script_leaf_face_sprite, face)), face_sprite) << face;
        EXPECT_EQ(Real(Call(life::vnl_Script_leaf_change_sprite, face)), change_sprite) << face;
    }
}

TEST_F(LeavesTest, DropIsTheLowestTurnedCorner) {
    // The box is lopsided on purpose, 10 px to the left and 12 to the right, so that a wrong
    // turning direction or a forgotten mirror gives another number.
    FakeFgArt(Box(-10, -4, 12, 5));
    // Angles turn anticlockwise with y downwards, so a corner ends at y cos a - x sin a. At 30
    // degrees the lowest is (-10, 5): 4.330 + 5 = 9.330. At -30 it is (12, 5): 4.330 + 6 = 10.330.
    // Mirroring happens before the turn, so at 90 degrees the far side of 12 px points down
    // instead of the one of 10.
    for (const auto& [angle, mirror, drop] : std::vector<std::tuple<double, double, double>>{
             {0, 0, 5}, {0, 1, 5}, {30, 0, 9.330127}, {-30, 0, 10.330127}, {90, 0, 10}, {90, 1, 12}}) {
        EXPECT_NEAR(CallN(life::vnl_Script_leaf_fg_drop, Leaf(0, 0, mirror, angle)), drop, 1e-5) << angle << " " << mirror;
    }
    FakeFgArt(Box(-10, -9, 12, -3));
    // The drop may be negative: it is not held at 0, so such a leaf sinks until its lowest corner
    // meets the ground.
    EXPECT_NEAR(CallN(life::vnl_Script_leaf_fg_drop, Leaf(0, 0)), -3, 1e-9) << "a box wholly above";
}

TEST_F(LeavesTest, DecayAndFoodFollowTheUpgrades) {
    Level("unlock_absorption", 1);
    // The time is 1200 / (1 + 0.15 x level): level 1 gives 1200 / 1.15 = 1043.48 and level 6 gives
    // 1200 / 1.9 = 631.58.
    const double decay[] = {1200, 1043.478261, 923.076923, 827.586207, 750, 685.714286, 631.578947};
    // Works out at 2 plus half the level, rounded down, so every second level pays one more.
    const double food[] = {2, 2, 3, 3, 4, 4, 5};
    for (int level = 0; level <= 6; ++level) {
        Level("absorption_speed", level);
        Level("absorption_yield", level);
        EXPECT_NEAR(CallN(life::vnl_Script_leaf_decay_time), decay[level], 1e-5) << level;
        EXPECT_EQ(CallN(life::vnl_Script_leaf_food_value), food[level]) << level;
    }
    Bal("leaf_absorb_time", 10);
    // The speed level is still 6, so the formula alone would give 10 / 1.9 = 5.3. The result is
    // held at no less than 30.
    EXPECT_EQ(CallN(life::vnl_Script_leaf_decay_time), 30);
}

TEST_F(LeavesTest, TendrilApproachesThenWrapsTheLeaf) {
    SetCtrl("myc_rasterize_branch", vnl::Method(Self(), SpyRasterize));
    int draws = 0, chooses = 0;
    // Every random offset becomes 0 and the chosen side 1, so the path can be worked out by hand.
    // Returning true keeps the real generator from running, and the counts show how many draws the
    // path took.
    game_test::BuiltinScript script({"random_range", "choose"}, [&](const std::string& name, int32_t, RValue*, RValue& r) {
        if (name == "choose") {
            ++chooses;
            r = vnl::Local(1.0);
        } else {
            ++draws;
            r = vnl::Local(0.0);
        }
        return true;
    });
    const vnl::Local ctrl = Builtin("instance_find", {vnl::Local(double(kObjController)), vnl::Local(0.0)});
    struct Case {
        bool art;
        // cx is the wrap's centre, hw and hh its half width and height, n the points of the
        // approach and wn the steps of the wrap.
        double mirror, dist, turns;
        double cx, hw, hh;
        int n, wn;
    };
    // The leaf at (100, 470); the target 2 px below the surface (482) under the wrap's centre.
    for (const Case& c : {Case{true, 1, 35, 1.5, 103, 8, 5.5, 3, 30}, Case{true, 1, 49, 1.5, 103, 8, 5.5, 4, 30},
                          Case{false, 0, 35, 1.5, 100, 9, 7, 3, 30}, Case{false, 0, 35, 0, 100, 9, 7, 3, 8}}) {
        SCOPED_TRACE(c.dist + c.turns + c.art);
        if (c.art) {
            FakeFgArt(Box(-10, -4, 4, 5));
        } else {
            SetGlobal("leaf_fg_art", vnl::Local());
        }
        Vis("leaf_tendril_wrap_turns", c.turns);
        draws = chooses = 0;
        const vnl::Local leaf = Leaf(100, 470, c.mirror);
        // The start lies straight below the target, so the distance between them is dist alone and
        // the approach has no sideways part.
        const double sx = c.cx, sy = 482 + c.dist;
        // The fractions 0.5 and 0.7 are there to show that the first cell is rounded down to whole
        // pixels, not to the nearest.
        const vnl::Local cells = Call(life::vnl_Script_leaf_tendril_make, leaf, sx + 0.5, sy + 0.7, ctrl);
        EXPECT_EQ(draws, c.n);
        EXPECT_EQ(chooses, 1);
        // The start, the approach, then the wrap with both its ends, which is one point more than
        // its steps. Index n is therefore the last approach point and n + 1 the first of the wrap.
        ASSERT_EQ(int(g_path.size()), 1 + c.n + c.wn + 1);
        const double cy = 470 + (c.art ? 0.5 : 0);
        EXPECT_NEAR(g_path[size_t(c.n)].first, c.cx, 1e-9) << "approach ends under the centre";
        EXPECT_NEAR(g_path[size_t(c.n)].second, 482, 1e-9);
        EXPECT_NEAR(g_path[size_t(c.n) + 1].first, c.cx, 1e-6) << "wrap starts below the centre";
        // In the first case 470.5 + 5.5 = 476, so the strand crosses from 482 to the leaf's lower
        // edge before it winds.
        EXPECT_NEAR(g_path[size_t(c.n) + 1].second, cy + c.hh, 1e-6);
        if (c.turns == 0) {
            for (size_t j = size_t(c.n) + 1; j < g_path.size(); ++j) EXPECT_NEAR(g_path[j].first, c.cx, 1e-6) << j;
            // The radius shrinks from full size to 0.45 of it along the wrap. With no turns the
            // strand just rises towards the centre and stops below it, at 470 + 0.45 x 7 = 473.15.
            EXPECT_NEAR(g_path.back().second, cy + 0.45 * c.hh, 1e-6);
        } else {
            EXPECT_NEAR(g_path.back().second, cy - 0.45 * c.hh, 1e-6) << "1.5 turns end above the centre";
        }
        ASSERT_GT(Len(cells), 2);
        EXPECT_EQ(F(At(cells, 0), "x"), std::floor(sx + 0.5));
        EXPECT_EQ(F(At(cells, 0), "y"), std::floor(sy + 0.7));
        // The strand tapers to a width of 1 at its tip.
        EXPECT_EQ(F(At(cells, Len(cells) - 1), "w"), 1);
        EXPECT_EQ(F(At(cells, Len(cells) - 1), "x"), std::floor(g_path.back().first));
    }
    draws = chooses = 0;
    g_path.clear();
    // -4 is the runtime's value for no instance. The random draws are still made, so the numbers
    // that follow them in the game don't depend on whether a controller exists.
    const vnl::Local none = Call(life::vnl_Script_leaf_tendril_make, Leaf(100, 470), 100, 520, -4);
    EXPECT_EQ(Len(none), 0);
    EXPECT_TRUE(g_path.empty());
    EXPECT_EQ(draws, 3) << "the same draws without a controller";
    EXPECT_EQ(chooses, 1);
}

TEST_F(LeavesTest, LeavesAreMadeOnTimeAndFallInTheWind) {
    EXPECT_EQ(Len(G("leaves")), 0);
    EXPECT_EQ(GN("leaf_timer"), 2700);
    // Runs 2699 steps, one short of the first leaf: the timer falls by 1 a step and the leaf comes
    // when it runs out.
    for (int i = 1; i < 2700; ++i) Call(life::vnl_Script_leaves_step);
    EXPECT_EQ(Len(G("leaves")), 0);
    {
        game_test::BuiltinScript script({"random_range", "random", "irandom", "irandom_range"},
                                        [](const std::string& name, int32_t, RValue*, RValue& r) {
                                            // The answers are chosen by name only, so the same
                                            // value comes back whatever range was asked for. That
                                            // is how x starts at exactly 1000 and the phase at 90.
                                            r = vnl::Local(name == "random_range" ? 1000.0 : name == "random" ? 90.0 : 1.0);
                                            return true;
                                        });
        Call(life::vnl_Script_leaves_step);
    }
    ASSERT_EQ(Len(G("leaves")), 1);
    // The first wait is 2700 steps and each later one here is 675, a quarter of it.
    EXPECT_EQ(GN("leaf_timer"), 675);
    const vnl::Local leaf = At(G("leaves"), 0);
    const char* fields[] = {"x", "y", "phase", "mirror", "turn", "turn_timer", "turned", "turn_delay",
                            "angle", "hold_angle", "drift", "landed", "absorbing", "timer", "life"};
    const vnl::Local names = Builtin("variable_struct_get_names", {leaf});
    // Exactly these 15: total, grow_frames, tendril and sound join the struct only when a leaf
    // starts to be absorbed. A new field on every leaf has to be added to this list.
    ASSERT_EQ(Len(names), 15);
    for (const char* f : fields) EXPECT_TRUE(Has(leaf, f)) << f;
    EXPECT_NEAR(F(leaf, "drift"), 0.28, 1e-12);
    EXPECT_NEAR(F(leaf, "phase"), 93.4, 1e-12);
    EXPECT_NEAR(F(leaf, "angle"), 3.95, 0.005);
    EXPECT_NEAR(F(leaf, "x"), 1000.23, 0.005);
    // A new leaf is already moved in the step that makes it: it starts at -40 and falls 1.25. The
    // phase has likewise gone on once, from 90 to 93.4.
    EXPECT_NEAR(F(leaf, "y"), -38.75, 1e-12);
    EXPECT_EQ(F(leaf, "mirror"), 1);
    EXPECT_EQ(F(leaf, "life"), 240);
    // It lands about (480 + 40) / 1.25 steps after it was made and lies 240.
    int landedAt = 0;
    for (int i = 1; i < 675; ++i) {
        Call(life::vnl_Script_leaves_step);
        // The length is checked first because the list is empty again after the leaf has rotted,
        // and At would read past its end.
        if (landedAt == 0 && Len(G("leaves")) == 1 && vnl::Truth(vnl::Local(*At(G("leaves"), 0).pObj->FindVariable("landed"))))
            landedAt = i;
    }
    EXPECT_NEAR(landedAt, 415, 1);
    // Landing near step 415 plus a life of 240 ends at about 655, before the next leaf is due at
    // 675. The list is empty in between, and the one leaf found afterwards has to be the new one.
    EXPECT_EQ(Len(G("leaves")), 0) << "rotted away";
    EXPECT_EQ(GN("leaf_timer"), 1);
    Call(life::vnl_Script_leaves_step);
    ASSERT_EQ(Len(G("leaves")), 1) << "the next 675 frames later";
    EXPECT_EQ(F(At(G("leaves"), 0), "y"), -38.75);
    EXPECT_EQ(GN("leaf_timer"), 675);
}

TEST_F(LeavesTest, ALandingSetsTheLowestCornerOnTheGround) {
    FakeFgArt(Box(-8, -6, 8, 5));
    // With no sway and no spin the angle stays 0, so the drop is the box's plain 5 px and x
    // doesn't matter.
    Vis("leaf_sway", 0);
    Vis("leaf_spin_degrees", 0);
    // One step of falling takes y from 476.75 to 478. The box's bottom is then at 483, 3 px under
    // the ground, and landing puts y back to 480 - 5 = 475.
    const vnl::Local leaf = Leaf(300, 480 - 5 - 1.25 + 3);
    for (const char* f : {"phase", "drift", "life"}) Set(leaf, f, vnl::Local(0.0));
    Set(leaf, "life", vnl::Local(240.0));
    Set(leaf, "landed", vnl::Local(vnl::Bool(false)));
    Set(leaf, "absorbing", vnl::Local(vnl::Bool(false)));
    // The array refers to this same struct, so the checks below see what the step writes to it.
    Builtin("array_push", {G("leaves"), leaf});
    Wind(1, 0);
    Call(life::vnl_Script_leaves_step);
    EXPECT_TRUE(vnl::Truth(vnl::Local(*leaf.pObj->FindVariable("landed"))));
    EXPECT_NEAR(F(leaf, "y"), 475, 1e-9) << "an overshoot of 3 px lifted back";
    EXPECT_NEAR(F(leaf, "y") + CallN(life::vnl_Script_leaf_fg_drop, leaf), 480, 1e-9);
}

// A leaf about to land at (300, ~480), with no art (its position is its bottom).
class AbsorbTest : public LeavesTest {
protected:
    vnl::Local DropLeaf() {
        Vis("leaf_sway", 0);
        Wind(1, 0);
        // One step falls 1.25 to 480.25, past the ground line, so the very next step lands the
        // leaf. With no sway and no wind it lands at x = 300.
        const vnl::Local leaf = Leaf(300, 479);
        for (const char* f : {"phase", "drift", "timer"}) Set(leaf, f, vnl::Local(0.0));
        Set(leaf, "life", vnl::Local(240.0));
        Set(leaf, "landed", vnl::Local(vnl::Bool(false)));
        Set(leaf, "absorbing", vnl::Local(vnl::Bool(false)));
        Builtin("array_push", {G("leaves"), leaf});
        // Pushed far off so that no other leaf is made during the steps and the list's length
        // speaks for this one alone.
        SetGlobal("leaf_timer", vnl::Local(1e9));
        return leaf;
    }
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) Call(life::vnl_Script_leaves_step);
    }
};

TEST_F(AbsorbTest, WithoutAllThreeConditionsALeafRots) {
    // Round 0 lacks the upgrade, round 1 the mycelium nearby and round 2 the controller. The
    // controller comes last because destroying it can't be undone within the test.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        Level("unlock_absorption", missing == 0 ? 0 : 1);
        g_hit.hit = missing != 1;
        g_hit.x = 300;
        g_hit.y = 600;
        if (missing == 2) Builtin("instance_destroy", {vnl::Local(double(kObjController))});
        SetGlobal("food", vnl::Local(0.0));
        const vnl::Local leaf = DropLeaf();
        Steps(1);
        ASSERT_TRUE(vnl::Truth(vnl::Local(*leaf.pObj->FindVariable("landed"))));
        EXPECT_FALSE(vnl::Truth(vnl::Local(*leaf.pObj->FindVariable("absorbing"))));
        // Whether a leaf is absorbed is settled in the step it lands. Granting the upgrade and the
        // hit afterwards must not win it back, so it still rots and pays nothing.
        Level("unlock_absorption", 1);
        g_hit.hit = true;
        // The landing step takes nothing off the life of 240, so the leaf is still there after 239
        // more and goes with the next.
        Steps(239);
        EXPECT_EQ(Len(G("leaves")), 1);
        Steps(1);
        EXPECT_EQ(Len(G("leaves")), 0) << "gone on the 240th step";
        EXPECT_EQ(GN("food"), 0);
        EXPECT_EQ(Len(G("leaf_tendrils_out")), 0);
    }
}

TEST_F(AbsorbTest, AnAbsorbedLeafPaysOnceAndItsTendrilRetracts) {
    // The second number is the step that pays: the decay time rounded up, as 631.58 leaves 0.58 on
    // the timer after 631 steps.
    for (const auto& [level, steps] : std::vector<std::pair<double, int>>{{0, 1200}, {6, 632}}) {
        SCOPED_TRACE(level);
        Level("unlock_absorption", 1);
        Level("absorption_speed", level);
        // Both passes share one game, so everything the first one changed is set back here: the
        // spy, the hooks, the food and the retracting tendrils.
        g_hit = HitSpy{true, 320, 580, {}};
        myc::hook::ResetForTests();
        SetGlobal("food", vnl::Local(0.0));
        SetGlobal("leaf_tendrils_out", Builtin("array_create", {vnl::Local(0.0)}));
        const vnl::Local leaf = DropLeaf();
        Steps(1);
        ASSERT_EQ(g_hit.asked.size(), 1u);
        EXPECT_EQ(g_hit.asked[0][0], 300);
        // The question is asked at y = 544 with a reach of 110, so mycelium has to be near the
        // soil below the leaf and not the leaf itself.
        EXPECT_EQ(g_hit.asked[0][1], 480 + 64) << "one tile below the ground line";
        EXPECT_EQ(g_hit.asked[0][2], 110);
        g_hit.asked.clear();
        ASSERT_TRUE(vnl::Truth(vnl::Local(*leaf.pObj->FindVariable("absorbing"))));
        // The tendril's 120 grow frames are part of the decay time and not added to it: at level 6
        // the total stays 1200 / 1.9. The speed upgrade leaves the 120 as it is and shortens the
        // rest.
        const double total = level == 0 ? 1200 : 120 + 1200 / 1.9 - 120;
        // The landing step starts the timer without taking a frame off it, so exactly the full
        // count of steps remains.
        EXPECT_NEAR(F(leaf, "timer"), total, 1e-9);
        EXPECT_NEAR(F(leaf, "total"), total, 1e-9);
        EXPECT_EQ(F(leaf, "grow_frames"), 120);
        for (const char* f : {"total", "grow_frames", "tendril", "sound"}) EXPECT_TRUE(Has(leaf, f)) << f;
        // The tendril's strand sound: its grow frames, placed at the leaf.
        const vnl::Local sound(*leaf.pObj->FindVariable("sound"));
        EXPECT_EQ(F(sound, "total"), 120);
        // The sound begins to end 18 frames before the tendril has grown out.
        EXPECT_EQ(F(sound, "end_at"), 102);
        EXPECT_TRUE(vnl::Truth(vnl::Local(*sound.pObj->FindVariable("placed"))));
        EXPECT_EQ(F(sound, "x"), F(leaf, "x"));
        const vnl::Local tendril(*leaf.pObj->FindVariable("tendril"));
        ASSERT_EQ(RValue_Kind(&tendril), VALUE_ARRAY);
        EXPECT_GT(Len(tendril), 0) << "rasterised by the controller";
        Steps(steps - 1);
        EXPECT_EQ(GN("food"), 0);
        EXPECT_EQ(Len(G("leaves")), 1);
        Steps(1);
        EXPECT_EQ(GN("food"), 2) << "paid at step " << steps;
        EXPECT_EQ(Len(G("leaves")), 0);
        // Stepped past its end (frame 102) and stopped when the timer ran out.
        EXPECT_TRUE(vnl::Truth(vnl::Local(*sound.pObj->FindVariable("ended"))));
        EXPECT_TRUE(vnl::Truth(vnl::Local(*sound.pObj->FindVariable("done"))));
        // -1 means no voice is held any more, so no looping sound outlives the leaf.
        EXPECT_EQ(F(sound, "middle_voice"), -1);
        ASSERT_EQ(Len(G("leaf_tendrils_out")), 1);
        const vnl::Local rec = At(G("leaf_tendrils_out"), 0);
        // The record is made with 45 and already stepped once in the same step, which leaves 44.
        EXPECT_EQ(F(rec, "timer"), 44);
        EXPECT_EQ(F(rec, "total"), 45);
        // The retracting tendril uses the leaf's own cell array, so neither side may edit the
        // cells in place while the record lives.
        EXPECT_EQ(rec.pObj->FindVariable("cells")->pRefArray, tendril.pRefArray) << "shared, not copied";
        // More than the 44 frames left, so the record is gone, and a second payment would have
        // shown by then.
        Steps(100);
        EXPECT_EQ(GN("food"), 2) << "once";
        EXPECT_EQ(Len(G("leaf_tendrils_out")), 0);
    }
}

TEST_F(LeavesTest, LifeDrawDrawsNearLeavesWithTheirAlpha) {
    FakeFgArt(Box(-8, -6, 8, 6));
    // Only the rest frame gets a sprite, and its number is how the leaf's draw call is told from
    // all others life_draw makes.
    Set(G("leaf_fg_art"), "rest", [] {
        vnl::Local b = Box(-8, -6, 8, 6);
        Set(b, "sprite", vnl::Local(69.0));
        return b;
    }());
    struct Case {
        double x;
        bool landed, absorbing;
        double life, timer, total;
        bool drawn;
        double alpha, drawnX;
    };
    // Halves are rounded to the even number: 10.5 is drawn at 10 and 11.5 at 12. A lying leaf
    // fades over its last 60 steps, 30 / 60 = 0.5, but not below 0.15, where 5 / 60 would be 0.08.
    // The absorbed leaf fades by its timer and total, not by its life of 240. A leaf is drawn up
    // to 64 px outside the view at either side, that distance included.
    const Case cases[] = {
        {10.5, false, false, 240, 0, 0, true, 1, 10},  {11.5, true, false, 30, 0, 0, true, 0.5, 12},
        {500, true, false, 5, 0, 0, true, 0.15, 500},  {600, true, true, 240, 120, 1200, true, 1.0 / 3, 600},
        {-64, false, false, 240, 0, 0, true, 1, -64},  {-65, false, false, 240, 0, 0, false, 0, 0},
        {1920 + 64, false, false, 240, 0, 0, true, 1, 1984}, {1920 + 65, false, false, 240, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // A fresh list for each case, so that the count of draws belongs to a single leaf.
        SetGlobal("leaves", Builtin("array_create", {vnl::Local(0.0)}));
        vnl::Local leaf = Leaf(c.x, 470);
        Set(leaf, "landed", vnl::Local(vnl::Bool(c.landed)));
        Set(leaf, "absorbing", vnl::Local(vnl::Bool(c.absorbing)));
        Set(leaf, "life", vnl::Local(c.life));
        Set(leaf, "timer", vnl::Local(c.timer));
        Set(leaf, "total", vnl::Local(c.total));
        Builtin("array_push", {G("leaves"), leaf});
        game_test::BuiltinRecorder recorder({"draw_sprite_ext"});
        Call(life::vnl_Script_life_draw);
        int found = 0;
        for (const auto& call : recorder.Calls()) {
            if (call.numbers[0] != 69) continue;
            ++found;
            // In draw_sprite_ext the sprite is argument 0, x argument 2 and alpha argument 8.
            EXPECT_EQ(call.numbers[2], c.drawnX);
            EXPECT_NEAR(call.numbers[8], c.alpha, 1e-9);
        }
        EXPECT_EQ(found, c.drawn ? 1 : 0);
    }
}

}  // namespace
