// The explored box and the camera jumps: reach_expand, camera_bounds,
// camera_jump_to and the walk for the mycelium's farthest tip.
#include <gtest/gtest.h>

#include <string>

#include "game/scr_game/scr_game_camera.h"
#include "game/scr_visual/scr_visual.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"
#include "tests/game/PlayerInput.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace cam = scr_game::camera;

// Fixture that loads a game holding one camera controller and gives the scripts their inputs by
// hand: the box edges as globals, the world floor as a member of a world struct, and view size,
// position and drift as variables of the controller. Tests set these, call a camera script, then
// read the same places back.
class CameraTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // One instance of the forest controller's index (a stand-in object
        // until the controller lands); the test gives it the camera variables.
        game = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{cam::kObjForestController}});
        // A failed load ends SetUp here, and gtest then skips the test body, so no script runs
        // without a loaded game. The captured console output becomes the failure message.
        ASSERT_TRUE(game->Load()) << capture.Errors();
        vnl::CallScript(Self(), Self(), scr_visual::vnl_Script_visual_init);
        // The struct is made only once the game is loaded, since it comes from a runner builtin.
        // The fixture and the global both hold it, so members that Box sets later are seen by the
        // scripts.
        world = Struct();
        SetGlobal("world", world);
    }
    void TearDown() override {
        // Released before the harness goes. Left to the destructors it would go last, because
        // members are destroyed in reverse order of declaration and world is declared before game.
        world.Clear();
        game.reset();
        GameTest::TearDown();
    }
    // The global object serves as both self and other for the calls, so the scripts under test run
    // without an instance of their own.
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        // The index is looked up afresh on each call; a name that is not found fails the test and
        // is printed.
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    vnl::Local Struct() { return Builtin("@@NewVNLObject@@"); }
    void SetGlobal(const char* name, const vnl::Local& v) {
        Text n(name);
        Builtin("variable_global_set", n, v);
    }
    void SetMember(const vnl::Local& s, const char* name, const vnl::Local& v) {
        Text n(name);
        Builtin("variable_struct_set", s, n, v);
    }
    // Gives -1e300 when s is no struct, the member is missing or its value is not of kind
    // VALUE_NUMBER. No expected coordinate comes near that, so a wrong result shows up as a failed
    // comparison rather than a null dereference.
    static double Member(const RValue& s, const char* name) {
        const RValue* v = RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(name) : nullptr;
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -1e300;
    }
    static double GlobalNumber(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -1e300;
    }
    // Sets all five inputs together, so no edge carries over from an earlier case. Note the
    // argument order: both x edges, then both y edges, then the floor.
    void Box(double x1, double x2, double y1, double y2, double bottom) {
        SetGlobal("cam_box_x1", x1);
        SetGlobal("cam_box_x2", x2);
        SetGlobal("cam_box_y1", y1);
        SetGlobal("cam_box_y2", y2);
        SetMember(world, "bottom_y", bottom);
    }
    // The controller instance and one of its variables.
    CInstance* Controller() { return player_input::Find(cam::kObjForestController); }
    void SetOnController(const char* name, double v) {
        Text n(name);
        vnl::Local value = v;
        // The setter is addressed by instance id, so the id is read from the controller first and
        // passed through real. The controller must exist.
        vnl::Local id = Builtin("real", Builtin("variable_instance_get", Controller(), Text("id")));
        Builtin("variable_instance_set", id, n, value);
    }
    double OnController(const char* name) {
        Text n(name);
        vnl::Local id = Builtin("variable_instance_get", Controller(), Text("id"));
        vnl::Local v = Builtin("variable_instance_get", id, n);
        return RValue_Kind(&v) == VALUE_NUMBER ? v.val : -1e300;
    }
    // A growth of branches, each its points (x, y pairs) and box x edges.
    struct BranchSpec {
        std::vector<std::pair<double, double>> points;
        double bx1, bx2;
    };
    // Builds the nested arrays and structs from the outside in: each container is attached to its
    // parent before it is filled, so it can be reached from the global throughout. Structs are
    // shared by reference, so members set after the push still appear in the array. The edges bx1
    // and bx2 are taken as given, not worked out from the points, so a case must keep them
    // consistent.
    vnl::Local Growths(const std::vector<std::vector<BranchSpec>>& spec) {
        vnl::Local growths = Builtin("array_create", 0);
        SetGlobal("camera_test_growths", growths);  // held where the collector sees it
        growths = vnl::Local(*Global("camera_test_growths"));
        for (const auto& g : spec) {
            vnl::Local growth = Struct();
            Builtin("array_push", *Global("camera_test_growths"), growth);
            vnl::Local branches = Builtin("array_create", 0);
            SetMember(growth, "branches", branches);
            for (const BranchSpec& b : g) {
                vnl::Local branch = Struct();
                // The array is fetched through its owner for each push, so the element lands in
                // the array the growth really holds.
                Builtin("array_push", *growth.pObj->FindVariable("branches"), branch);
                SetMember(branch, "bx1", b.bx1);
                SetMember(branch, "bx2", b.bx2);
                SetMember(branch, "points", Builtin("array_create", 0));
                for (const auto& [x, y] : b.points) {
                    vnl::Local p = Struct();
                    Builtin("array_push", *branch.pObj->FindVariable("points"), p);
                    SetMember(p, "x", x);
                    SetMember(p, "y", y);
                }
            }
        }
        return vnl::Local(*Global("camera_test_growths"));
    }

    vnl::Local world;
    wad_test::ConsoleCapture capture;
    std::unique_ptr<GameHarness> game;
};

TEST_F(CameraTest, ReachExpandStaysInsideTheWorld) {
    struct Case {
        const char* what;
        double x, y;
        double x1, x2, y1, y2;
    };
    // Box 0..1000 x 100..500, bottom 2000, margin 640.
    for (const Case& c : {Case{"middle", 500, 300, -140, 1140, 0, 940},
                          {"near the top: y1 at most 0", 100, 50, -540, 1000, 0, 690},
                          {"above the world: y2 kept", 0, -300, -640, 1000, 0, 500},
                          {"near the bottom: y2 at most bottom_y", 1200, 1900, 0, 1840, 100, 2000},
                          {"below the world", 1200, 5000, 0, 1840, 100, 2000}}) {
        // Reset for each case, because the script widens the stored box in place. Middle case: 500
        // - 640 = -140 and 500 + 640 = 1140 pass the old x edges; 300 - 640 is cut to 0, and 300 +
        // 640 = 940 replaces 500.
        Box(0, 1000, 100, 500, 2000);
        vnl::CallScript(Self(), Self(), cam::vnl_Script_reach_expand, c.x, c.y);
        EXPECT_EQ(GlobalNumber("cam_box_x1"), c.x1) << c.what;
        EXPECT_EQ(GlobalNumber("cam_box_x2"), c.x2) << c.what;
        EXPECT_EQ(GlobalNumber("cam_box_y1"), c.y1) << c.what;
        EXPECT_EQ(GlobalNumber("cam_box_y2"), c.y2) << c.what;
    }
}

TEST_F(CameraTest, BoundsForWideNarrowAndLowBoxes) {
    struct Case {
        const char* what;
        double bx1, bx2, by1, by2, bottom, w, h;
        double x1, x2, y1, y2;
    };
    // The upper limits are the box edge less the view size: 3000 - 1000 = 2000 and 2000 - 500 =
    // 1500. The narrow box has its centre at 300, so both x limits are 300 - 500 = -200. In the
    // last case the floor of 1500 replaces 4000, giving 1500 - 500 = 1000.
    for (const Case& c : {Case{"box larger than the view", 0, 3000, 0, 2000, 5000, 1000, 500, 0, 2000, 0, 1500},
                          {"narrow box: centred", 100, 500, 0, 2000, 5000, 1000, 500, -200, -200, 0, 1500},
                          {"low box: pinned to its top", 0, 3000, 300, 600, 5000, 1000, 500, 0, 2000, 300, 300},
                          {"y2 beyond bottom_y is cut", 0, 3000, 0, 4000, 1500, 1000, 500, 0, 2000, 0, 1000}}) {
        Box(c.bx1, c.bx2, c.by1, c.by2, c.bottom);
        vnl::Local b = vnl::CallScript(Self(), Self(), cam::vnl_Script_camera_bounds, c.w, c.h);
        EXPECT_EQ(Member(b, "x1"), c.x1) << c.what;
        EXPECT_EQ(Member(b, "x2"), c.x2) << c.what;
        EXPECT_EQ(Member(b, "y1"), c.y1) << c.what;
        EXPECT_EQ(Member(b, "y2"), c.y2) << c.what;
    }
}

TEST_F(CameraTest, JumpToClampsAndStopsTheDrift) {
    ASSERT_NE(Controller(), nullptr);
    Box(0, 3000, 0, 2000, 5000);
    SetOnController("camera_width", 1000);
    SetOnController("camera_height", 500);
    struct Case {
        double x, y, cx, cy;
    };
    // The target is put at the view's centre: 1500 - 500 = 1000 and 800 - 250 = 550. The other two
    // targets overshoot and end on the lower and upper limits.
    for (const Case& c : {Case{1500, 800, 1000, 550}, {-400, -400, 0, 0}, {9000, 9000, 2000, 1500}}) {
        // A drift is set anew before each jump; otherwise the zeros left by the previous case
        // would satisfy the checks below.
        SetOnController("camera_vx", 7);
        SetOnController("camera_vy", -3);
        vnl::CallScript(Self(), Self(), cam::vnl_Script_camera_jump_to, c.x, c.y);
        EXPECT_EQ(OnController("camera_x"), c.cx) << c.x;
        EXPECT_EQ(OnController("camera_y"), c.cy) << c.y;
        EXPECT_EQ(OnController("camera_vx"), 0);
        EXPECT_EQ(OnController("camera_vy"), 0);
    }
}

// The room holds only the camera controller, so there is no tip to find. The edge jump must then
// leave both position and drift alone, which the nonzero 123 and 7 make visible.
TEST_F(CameraTest, NoMyceliumControllerNoTipAndNoJump) {
    Box(0, 3000, 0, 2000, 5000);
    SetOnController("camera_width", 1000);
    SetOnController("camera_height", 500);
    SetOnController("camera_x", 123);
    SetOnController("camera_vx", 7);
    vnl::Local tip = vnl::CallScript(Self(), Self(), cam::vnl_Script_mycelium_extreme_tip, 1);
    EXPECT_EQ(RValue_Kind(&tip), VALUE_UNDEFINED);
    vnl::CallScript(Self(), Self(), cam::vnl_Script_camera_jump_edge, 1);
    EXPECT_EQ(OnController("camera_x"), 123);
    EXPECT_EQ(OnController("camera_vx"), 7);
}

TEST_F(CameraTest, ExtremeTipWalk) {
    struct Case {
        const char* what;
        std::vector<std::vector<BranchSpec>> growths;
        double dir;
        double x, y;  // y < -1e299: undefined
    };
    // Each case lists growths, then branches, then points with the branch's two edges. Dir 1 looks
    // for the largest x and -1 for the smallest; with 0 no later point beats the first, so (8, 9)
    // stays although 99 follows. Branches without points are passed over.
    const std::vector<Case> cases = {
        {"no growths", {}, 1, 0, -1e300},
        {"growths without points", {{BranchSpec{{}, 0, 0}}}, -1, 0, -1e300},
        {"rightmost", {{BranchSpec{{{10, 1}, {50, 2}, {30, 3}}, 10, 50}}, {BranchSpec{{{70, 4}}, 70, 70}}}, 1, 70, 4},
        // The second branch's bx2 (60) lies beyond the best (50) on the wrong
        // side, its bx1 (-100) beyond it leftwards: skipping on bx2 would miss -100.
        {"leftmost with the box edge on the dir side",
         {{BranchSpec{{{50, 1}}, 50, 50}, BranchSpec{{{60, 2}, {-100, 3}}, -100, 60}}},
         -1,
         -100,
         3},
        {"a tie keeps the first point", {{BranchSpec{{{-5, 1}, {-5, 2}}, -5, -5}, BranchSpec{{{-5, 3}}, -5, -5}}},
         -1, -5, 1},
        {"dir 0: the first point", {{BranchSpec{{}, 0, 0}, BranchSpec{{{8, 9}, {99, 1}}, 8, 99}}}, 0, 8, 9},
    };
    for (const Case& c : cases) {
        vnl::Local growths = Growths(c.growths);
        vnl::Local dir = c.dir;
        // The walk is called directly with the built array, so it needs no mycelium controller in
        // the room.
        vnl::Local tip = cam::ExtremeTip(Self(), Self(), growths, dir);
        // The -1e300 used as y in the first two cases selects this check; real coordinates go to
        // the other.
        if (c.y < -1e299) {
            EXPECT_EQ(RValue_Kind(&tip), VALUE_UNDEFINED) << c.what;
        } else {
            EXPECT_EQ(Member(tip, "x"), c.x) << c.what;
            EXPECT_EQ(Member(tip, "y"), c.y) << c.what;
        }
    }
}

}  // namespace
