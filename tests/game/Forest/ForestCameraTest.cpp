// The forest controller's camera: Create's view and camera, the refit to the
// display's sizes, scrolling by keys and screen edges with its easing and
// bounds, the shake, and the order and gating of the per-frame steps.
#include <functional>
#include <map>

#include "tests/game/Forest/ForestFixture.h"

namespace forest_test {
namespace {

constexpr int kVkShift = 16, kVkLeft = 37, kVkRight = 39, kVkDown = 40, kVkD = 68;

class ForestCameraTest : public ForestTest {
public:
    // With graphics the mouse can rest in the middle of the GUI (where a
    // case does not move it); without, the GUI is empty and the mouse sits
    // in its corner bands, so those cases hold the bands with a menu open
    // (the keys still scroll) and drive the camera by keys alone.
    void Begin(bool graphics) {
        Start({.graphics = graphics});
        Play();
        OpenBox();
        if (graphics) {
            MouseAtGui(960, 540);
        } else {
            SetGlobal("menu_open", true);
        }
    }
    // Puts the mouse, from the next frame on, at the window position that
    // the GUI reads as (gx, gy) or just past it.
    void MouseAtGui(double gx, double gy) {
        MouseAtWindow(int(std::ceil(gx / GuiScaleX())), int(std::ceil(gy / GuiScaleY())));
    }
    void MouseAtWindow(int wx, int wy) {
        game_test::FrameInput in;
        in.mouse = std::pair<int, int>{wx, wy};
        game->Input(in);
    }
    double GuiScaleX() { return Builtin("display_get_gui_width").val / double(Builtin("window_get_width").val); }
    double GuiScaleY() { return Builtin("display_get_gui_height").val / double(Builtin("window_get_height").val); }
    double MouseGuiX() { return Builtin("device_mouse_x_to_gui", 0).val; }
    // The camera at rest at a known place.
    void Rest(double x, double y) {
        SetVar("camera_x", x);
        SetVar("camera_y", y);
        SetVar("camera_vx", 0);
        SetVar("camera_vy", 0);
    }
    void Hold(std::vector<int> keys) {
        game_test::FrameInput in;
        in.keysDown = std::move(keys);
        game->Input(in);
    }
    void Release(std::vector<int> keys) {
        game_test::FrameInput in;
        in.keysUp = std::move(keys);
        game->Input(in);
    }
    // camera_vx after each of n frames.
    std::vector<double> Velocities(int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            game->Step(1);
            v.push_back(Num("camera_vx"));
        }
        return v;
    }
};

TEST_F(ForestCameraTest, CreateMakesViewZeroShowItsOwnCameraAtTheStart) {
    Begin(false);
    // Create ran in Load; nothing has stepped since.
    const vnl::Local cam = Var("forest_camera");
    EXPECT_TRUE(vnl::Truth(Builtin("view_get_visible", 0)));
    EXPECT_EQ(Builtin("view_get_camera", 0).val, cam.val);
    EXPECT_EQ(Builtin("camera_get_view_width", cam).val, 1920);
    EXPECT_EQ(Builtin("camera_get_view_height", cam).val, 1080);
    EXPECT_EQ(Builtin("camera_get_view_border_x", cam).val, -1);
    EXPECT_EQ(Builtin("camera_get_view_border_y", cam).val, -1);
    EXPECT_EQ(Builtin("view_get_wport", 0).val, GlobalNum("surf_w"));
    EXPECT_EQ(Builtin("view_get_hport", 0).val, GlobalNum("surf_h"));
    EXPECT_EQ(Num("surface_height"), 480);
    EXPECT_EQ(Num("chunk_width"), 1024);
    EXPECT_EQ(Num("camera_speed"), 18);
    EXPECT_EQ(Num("camera_edge_margin"), 40);
    EXPECT_EQ(Num("parallax_layer2"), 0.12);
    EXPECT_EQ(Num("parallax_layer3"), 0.24);
    EXPECT_EQ(Num("parallax_layer4"), 0.42);
    EXPECT_EQ(Length(Var("bush_parts")), 7);
    EXPECT_EQ(Length(Var("plant_parts")), 16);
    EXPECT_EQ(Length(Var("decor_tree_parts")), 10);
    EXPECT_EQ(Length(Var("stump_parts")), 4);
    const vnl::Local starts = Var("start_stumps");
    ASSERT_EQ(Length(starts), 1);
    EXPECT_TRUE(Same(vnl::Item(starts, 0), Var("start_stump")));
    // The instance's own position mirrors the camera.
    EXPECT_EQ(Num("x"), Num("camera_x"));
    EXPECT_EQ(Num("y"), Num("camera_y"));
}

TEST_F(ForestCameraTest, CreateStartsTheCameraCentredOnTheStartPoint) {
    Begin(false);
    // A second Create on the same instance (its first camera freed first),
    // with the start point moved: the camera's first place, before any Step.
    game_test::BuiltinRecorder recorder({"camera_create_view"});
    Builtin("camera_destroy", Var("forest_camera"));
    SetGlobal("start_x", 5000);
    fc::vnl_Object_obj_forest_controller_Create_0(Controller(), Controller());
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_EQ(recorder.Calls()[0].numbers, (std::vector<double>{4040, 0, 1920, 1080, 0, -4, -1, -1, -1, -1}));
    EXPECT_EQ(Num("camera_x"), 4040);
    EXPECT_EQ(Num("camera_view_x"), 4040);
    EXPECT_EQ(Num("x"), 4040);
    EXPECT_FALSE(Undefined(Var("surface_chunks")));
    EXPECT_EQ(Length(Builtin("variable_struct_get_names", Var("surface_chunks"))), 0);
}

TEST_F(ForestCameraTest, CleanUpFreesTheCameraOnce) {
    Begin(false);
    game_test::BuiltinRecorder recorder({"camera_destroy"});
    const double cam = Num("forest_camera");
    fc::vnl_Object_obj_forest_controller_CleanUp_0(Controller(), Controller());
    fc::vnl_Object_obj_forest_controller_CleanUp_0(Controller(), Controller());
    ASSERT_EQ(recorder.Calls().size(), 1u);
    EXPECT_EQ(recorder.Calls()[0].numbers[0], cam);
    EXPECT_EQ(Num("forest_camera"), -4);
    EXPECT_EQ(Builtin("camera_get_view_width", cam).val, -1) << "the camera is gone";
}

TEST_F(ForestCameraTest, ScrollingSequences) {
    Begin(true);
    struct Case {
        const char* name;
        std::function<void(ForestCameraTest&)> setup;
        std::vector<std::pair<int, double>> vx;  // (frame, camera_vx after it), frames from 1
    };
    const std::vector<Case> cases = {
        {"Right from rest", [](ForestCameraTest& t) { t.Hold({kVkRight}); },
         {{1, 1.8}, {2, 3.42}, {3, 4.878}, {42, 18}}},
        {"Right and D together are no faster", [](ForestCameraTest& t) { t.Hold({kVkRight, kVkD}); },
         {{1, 1.8}, {2, 3.42}, {42, 18}}},
        {"Left and Right cancel", [](ForestCameraTest& t) { t.Hold({kVkLeft, kVkRight}); }, {{1, 0}, {10, 0}}},
        {"Right with the mouse in the left band", [](ForestCameraTest& t) {
             t.MouseAtGui(10, 540);
             t.Hold({kVkRight});
         },
         {{1, 0}, {10, 0}}},
        {"Shift and a key: 54", [](ForestCameraTest& t) { t.Hold({kVkShift, kVkRight}); },
         {{1, 5.4}, {80, 54}}},
        {"Shift with the mouse alone: 18", [](ForestCameraTest& t) {
             t.Hold({kVkShift});
             t.MouseAtGui(1910, 540);
         },
         {{1, 1.8}, {42, 18}}},
        {"the left band", [](ForestCameraTest& t) { t.MouseAtGui(10, 540); }, {{1, -1.8}}},
        {"the right band", [](ForestCameraTest& t) { t.MouseAtGui(1910, 540); }, {{1, 1.8}}},
        {"title open: no scrolling", [](ForestCameraTest& t) {
             t.SetGlobal("title_open", true);
             t.Hold({kVkRight});
         },
         {{1, 0}, {20, 0}}},
        {"cinematic showing: no scrolling", [](ForestCameraTest& t) {
             t.ShowCinematic();
             t.Hold({kVkRight});
         },
         {{1, 0}, {20, 0}}},
        {"a menu: the keys still scroll", [](ForestCameraTest& t) {
             t.SetGlobal("menu_open", true);
             t.Hold({kVkRight});
         },
         {{1, 1.8}}},
        {"a menu: the bands do not", [](ForestCameraTest& t) {
             t.SetGlobal("menu_open", true);
             t.MouseAtGui(10, 540);
         },
         {{1, 0}, {5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rest(0, 100);
        c.setup(*this);
        int frame = 0;
        for (const auto& [at, want] : c.vx) {
            while (frame < at) {
                game->Step(1);
                ++frame;
            }
            EXPECT_NEAR(Num("camera_vx"), want, 1e-9) << "frame " << at;
            if (at == 42 && want == 18) {
                EXPECT_EQ(Num("camera_vx"), 18) << "snapped exactly";
            }
        }
        // Back to nothing held, the mouse in the middle, the flags cleared.
        Release({kVkShift, kVkLeft, kVkRight, kVkD});
        SetGlobal("title_open", false);
        SetGlobal("menu_open", false);
        EndCinematic();
        MouseAtGui(960, 540);
        game->Step(1);
    }
}

TEST_F(ForestCameraTest, EdgeBandsCoverTheirMarginInsideTheGuiOnly) {
    Begin(true);
    ASSERT_EQ(Builtin("display_get_gui_width").val, 1920);
    ASSERT_EQ(Builtin("window_get_width").val, 1024) << "the window positions below map to these GUI x";
    // (window x, the GUI x it reads as, the scroll direction it gives).
    struct Band {
        int wx;
        double gx;
        int dir;
    };
    for (const Band& b : {Band{0, 0, -1}, {21, 39, -1}, {22, 41, 0}, {1003, 1880, 0}, {1004, 1882, 1},
                          {1023, 1918, 1}, {-3, -6, 0}, {1030, 1931, 0}}) {
        SCOPED_TRACE("window x " + std::to_string(b.wx));
        Rest(0, 100);
        MouseAtWindow(b.wx, 360);
        game->Step(1);
        ASSERT_EQ(MouseGuiX(), b.gx);
        EXPECT_NEAR(Num("camera_vx"), 1.8 * b.dir, 1e-9);
    }
}

TEST_F(ForestCameraTest, ReleasingGlidesAboutOneHundredSixtyPixels) {
    Begin(true);
    Rest(0, 100);
    Hold({kVkRight});
    game->Step(60);
    ASSERT_EQ(Num("camera_vx"), 18);
    Release({kVkRight});
    const double from = Num("camera_x");
    const std::vector<double> v = Velocities(42);
    EXPECT_GT(v[40], 0);
    EXPECT_EQ(v[41], 0);
    EXPECT_NEAR(v[0], 16.2, 1e-9);
    EXPECT_NEAR(Num("camera_x") - from, 160, 1);
}

TEST_F(ForestCameraTest, TitleOrCinematicEasesAMovingCameraToAStop) {
    Begin(true);
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "title" : "cinematic");
        Rest(0, 100);
        Hold({kVkRight});
        game->Step(60);
        if (which == 0) {
            SetGlobal("title_open", true);
        } else {
            ShowCinematic();
        }
        const std::vector<double> v = Velocities(42);
        EXPECT_NEAR(v[0], 16.2, 1e-9) << "eases, does not halt";
        EXPECT_EQ(v[41], 0);
        Release({kVkRight});
        SetGlobal("title_open", false);
        EndCinematic();
        game->Step(1);
    }
}

TEST_F(ForestCameraTest, ABoundStopsItsOwnAxisOnly) {
    Begin(false);
    // x may go up to 2000 - 1920 = 80; y is free.
    SetGlobal("cam_box_x2", 2000);
    Rest(70, 100);
    SetVar("camera_vx", 18);
    SetVar("camera_vy", 18);
    Hold({kVkRight, kVkDown});
    game->Step(1);
    EXPECT_EQ(Num("camera_x"), 80);
    EXPECT_EQ(Num("camera_vx"), 0);
    EXPECT_EQ(Num("camera_vy"), 18);
    EXPECT_EQ(Num("camera_y"), 118);
}

TEST_F(ForestCameraTest, ShakeMovesOnlyTheShownViewWithinTheBounds) {
    Begin(false);
    // The cinematic's shake changes from frame to frame; each frame's view is
    // checked against that frame's [dx, dy]. At the bound (x at most 2000 -
    // 1920 = 80) a shake outward is cut off and one inward is kept; a dozen
    // frames see both signs.
    struct Case {
        const char* name;
        double x2box, cameraX, shakeK;
    };
    for (const Case& c : {Case{"inside: floor(x + shake)", 1e7, 100.5, 1}, Case{"at the bound", 2000, 80, 4}}) {
        SCOPED_TRACE(c.name);
        SetGlobal("cam_box_x2", c.x2box);
        ShowCinematic(c.shakeK);
        bool outward = false, inward = false;
        for (int frame = 0; frame < 12; ++frame) {
            Rest(c.cameraX, 100);
            game->Step(1);
            const auto [sx, sy] = Shake();
            EXPECT_EQ(Num("camera_x"), c.cameraX) << "the shake is not stored";
            double viewX = std::floor(c.cameraX + sx);
            if (c.x2box < 1e6 && viewX > 80) viewX = 80;
            (sx > 0 ? outward : inward) = true;
            EXPECT_EQ(Num("camera_view_x"), viewX) << frame;
            EXPECT_EQ(Num("camera_view_y"), std::floor(100 + sy)) << frame;
            const vnl::Local cam = Var("forest_camera");
            EXPECT_EQ(Builtin("camera_get_view_x", cam).val, viewX);
            EXPECT_EQ(Builtin("camera_get_view_y", cam).val, std::floor(100 + sy));
            EXPECT_EQ(Num("x"), c.cameraX);
        }
        EXPECT_TRUE(outward && inward);
    }
    EndCinematic();
}

TEST_F(ForestCameraTest, RefitKeepsTheCentreAndResizesThePort) {
    Begin(false);
    Rest(0, 100);
    SetGlobal("view_w", 2560);
    Hold({kVkRight});  // the refit comes before this frame's scrolling
    game->Step(1);
    EXPECT_NEAR(Num("camera_x"), -320 + 1.8, 1e-9);
    EXPECT_EQ(Num("camera_width"), 2560);
    EXPECT_EQ(Builtin("camera_get_view_width", Var("forest_camera")).val, 2560);
    Release({kVkRight});

    // Only the surface: the port follows, the camera stays.
    Rest(500, 100);
    SetGlobal("surf_w", 1000);
    SetGlobal("surf_h", 600);
    game->Step(1);
    EXPECT_EQ(Builtin("view_get_wport", 0).val, 1000);
    EXPECT_EQ(Builtin("view_get_hport", 0).val, 600);
    EXPECT_EQ(Num("camera_x"), 500);
    EXPECT_EQ(Num("camera_y"), 100);
}

TEST_F(ForestCameraTest, StepRunsWeatherLeavesAndStonesUnderTheirOwnConditions) {
    Begin(false);
    SetGlobal("menu_open", false);
    std::vector<std::pair<std::string, std::vector<double>>> calls;
    si::SetHookForTests([&](const char* name, const std::vector<double>& args) {
        const std::string n = name;
        if (n == "weather_step" || n == "backdrop_leaves_step" || n == "stones_step") calls.emplace_back(n, args);
    });
    struct Case {
        const char* name;
        std::map<std::string, bool> flags;
        std::vector<std::string> want;
    };
    const std::vector<std::string> all = {"weather_step", "backdrop_leaves_step", "stones_step"};
    const std::vector<std::string> leavesOnly = {"backdrop_leaves_step"};
    for (const Case& c : {
             Case{"playing", {}, all},
             Case{"title", {{"title_open", true}}, leavesOnly},
             Case{"intro", {{"intro_active", true}}, leavesOnly},
             Case{"menu", {{"menu_open", true}}, {}},
             Case{"debug panel", {{"debug_open", true}}, {}},
             Case{"pause", {{"pause_open", true}}, {}},
             Case{"logo", {{"logo_open", true}}, {}},
         }) {
        SCOPED_TRACE(c.name);
        for (const auto& [flag, on] : c.flags) SetGlobal(flag.c_str(), vnl::Bool(on));
        calls.clear();
        game->Step(1);
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.first);
        EXPECT_EQ(names, c.want);
        for (const auto& [flag, on] : c.flags) SetGlobal(flag.c_str(), vnl::Bool(false));
    }

    // While the cinematic shows (and shakes the view) it holds the weather,
    // the leaves and the stones.
    Rest(100.5, 40.25);
    ShowCinematic(4);
    calls.clear();
    game->Step(1);
    EXPECT_TRUE(calls.empty());
    const auto [sx, sy] = Shake();
    ASSERT_NE(Num("camera_view_x"), Num("camera_x"));
    EXPECT_EQ(Num("camera_view_x"), std::floor(Num("camera_x") + sx));
    EXPECT_EQ(Num("camera_view_y"), std::floor(Num("camera_y") + sy));
    EndCinematic();
}

}  // namespace
}  // namespace forest_test
