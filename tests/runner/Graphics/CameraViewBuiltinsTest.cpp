// The camera and view builtins: creation defaults, matrices through
// scripts (the projection comes back mirrored), the copy's error order,
// script checks, argument counts, and the view rows with their index rule
// and rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/CameraViewBuiltins.h"
#include "runner/Room/Room.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace camera_view_builtins_test {
namespace {

// Calls the camera and view builtins by name through the function table, as a script would, and
// checks the returned value, the last error text and the camera or room behind them. SetUp fills
// the table with the camera builtins, empties the manager and takes away the running room, so a
// test that needs a room supplies its own. Call clears the error text first, which makes Error()
// speak for the latest call alone. Results come back as references to values that calls_ holds, so
// they are good until TearDown clears it, and CopyOf makes a value that can be passed on as an
// argument.
class CameraViewBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Function_FreeTable();
        Builtins_RegisterCameras();
        g_CameraManager.DestroyAll();
        defaultCameraId = -1;
        savedSuppressed_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = 0;
        savedRoom_ = g_RunRoom;
        g_RunRoom = nullptr;
    }
    void TearDown() override {
        calls_.Clear();
        g_CameraManager.DestroyAll();
        defaultCameraId = -1;
        g_ErrorsSuppressed = savedSuppressed_;
        g_ErrorNotedWhileSuppressed = 0;
        g_RunRoom = savedRoom_;
        Function_FreeTable();
    }
    const RValue& Call(const char* name, std::vector<RValue> args) {
        g_LastErrorMessage[0] = 0;
        return calls_.Call(name, std::move(args));
    }
    // Converts the result at once, so it suits builtins that return a number; tests that need an
    // array or a reference use Call and look at the kind.
    double N(const char* name, std::vector<RValue> args) { return RValue_AsReal(&Call(name, std::move(args))); }
    static std::string Error() { return g_LastErrorMessage; }
    static RValue CopyOf(const RValue& v) {
        RValue c;
        RValue_CopyInit(&c, &v);
        return c;
    }
    int32_t NewView() { return int32_t(N("camera_create_view", {Num(0), Num(0), Num(640), Num(360)})); }

    BuiltinCalls calls_;
    uint8_t savedSuppressed_ = 0;
    CRoom* savedRoom_ = nullptr;
};

TEST_F(CameraViewBuiltinsTest, CreateViewDefaults) {
    const int32_t cam = NewView();
    ASSERT_NE(g_CameraManager.GetCamera(cam), nullptr);
    struct Case {
        const char* getter;
        double want;
    } cases[] = {{"camera_get_view_x", 0},        {"camera_get_view_width", 640},   {"camera_get_view_height", 360},
                 {"camera_get_view_speed_x", -1}, {"camera_get_view_speed_y", -1},  {"camera_get_view_border_x", 0},
                 {"camera_get_view_border_y", 0}, {"camera_get_view_angle", 0},     {"camera_get_view_target", -1}};
    for (const Case& c : cases) EXPECT_EQ(N(c.getter, {Num(cam)}), c.want) << c.getter;
    // Optional arguments are read when passed.
    const int32_t full = int32_t(N("camera_create_view",
                                   {Num(10), Num(20), Num(100), Num(50), Num(30), Num(3), Num(4), Num(5), Num(6), Num(7)}));
    // The arguments after the rectangle are angle, target, x speed, y speed, x border and y
    // border. The call passes a different number for each, so a swapped pair would show: the y
    // speed is the eighth argument, 5, and the y border the tenth, 7.
    EXPECT_EQ(N("camera_get_view_angle", {Num(full)}), 30);
    EXPECT_EQ(N("camera_get_view_speed_y", {Num(full)}), 5);
    EXPECT_EQ(N("camera_get_view_border_y", {Num(full)}), 7);
    // The target comes back as an instance reference, also for an object index.
    const RValue& target = Call("camera_get_view_target", {Num(full)});
    ASSERT_EQ(RValue_Kind(&target), VALUE_REF);
    EXPECT_EQ(uint32_t(uint64_t(target.v64) >> 32), kRefTypeInstance);
    EXPECT_EQ(int32_t(target.v64 & 0xFFFFFFFF), 3);
    // A new camera looks at the rectangle's centre.
    const float* m = g_CameraManager.GetCamera(cam)->viewMat;
    // Positions are row vectors, so x' = x * m[0] + y * m[4] + m[12]. The centre of the 640 x 360
    // rectangle is (320, 180) and must land on the origin.
    EXPECT_NEAR(320 * m[0] + 180 * m[4] + m[12], 0, 1e-3);
    EXPECT_NEAR(320 * m[1] + 180 * m[5] + m[13], 0, 1e-3);
    EXPECT_EQ(N("camera_create_view", {Num(0), Num(0), Num(1)}), -1);
    EXPECT_EQ(Error(), "camera_create_view() - must have at least 4 arguments");
}

TEST_F(CameraViewBuiltinsTest, ProjectionGetThenSetMirrorsIt) {
    const int32_t cam = NewView();
    float before[16];
    // Copied out because the setter below overwrites the camera's own matrix.
    std::copy(g_CameraManager.GetCamera(cam)->projMat, g_CameraManager.GetCamera(cam)->projMat + 16, before);
    const RValue& got = Call("camera_get_proj_mat", {Num(cam)});
    ASSERT_EQ(RValue_Kind(&got), VALUE_ARRAY);
    ASSERT_EQ(got.pRefArray->length, 16);
    Call("camera_set_proj_mat", {Num(cam), CopyOf(got)});
    EXPECT_EQ(Error(), "");
    const float* after = g_CameraManager.GetCamera(cam)->projMat;
    // Entries 1, 5, 9 and 13, the column that gives y, change sign and the other twelve stay.
    // Getting and setting a projection is therefore not neutral: a script that does it once flips
    // the picture vertically.
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(after[k], (k % 4 == 1) ? -before[k] : before[k]) << k;
}

TEST_F(CameraViewBuiltinsTest, ViewMatFollowsANewPositionAtOnce) {
    const int32_t cam = NewView();
    Call("camera_set_view_pos", {Num(cam), Num(100), Num(40)});
    // Nothing updates the camera between the two calls, so the position change has to reach the
    // matrix by itself. The centre moves to (100 + 320, 40 + 180).
    const RValue& m = Call("camera_get_view_mat", {Num(cam)});
    ASSERT_EQ(RValue_Kind(&m), VALUE_ARRAY);
    // The view's centre (420, 220) goes to the origin.
    const RValue* e = m.pRefArray->items;
    const double x = 420 * e[0].val + 220 * e[4].val + e[12].val;
    const double y = 420 * e[1].val + 220 * e[5].val + e[13].val;
    EXPECT_NEAR(x, 0, 1e-3);
    EXPECT_NEAR(y, 0, 1e-3);
    // A matrix set by script stays until the camera is rebuilt.
    Call("camera_set_view_mat", {Num(cam), CopyOf(m)});
    EXPECT_EQ(Error(), "");
}

TEST_F(CameraViewBuiltinsTest, MatrixSetterErrors) {
    const int32_t cam = NewView();
    Call("camera_set_view_mat", {Num(cam), Num(3)});
    EXPECT_EQ(Error(), "camera_set_view_mat() - array invalid (has it been created properly?)");
    const RValue& m = Call("camera_get_view_mat", {Num(cam)});
    RValue shortArray = CopyOf(m);
    // The copy shares its array with m, so shortening it here changes m as well. The length is set
    // back to 16 through m once the error has been checked.
    shortArray.pRefArray->length = 15;
    Call("camera_set_proj_mat", {Num(cam), shortArray});
    EXPECT_EQ(Error(), "camera_set_proj_mat() - must be 16 entries in array");
    const_cast<RValue&>(m).pRefArray->length = 16;
    Call("camera_set_view_mat", {Num(cam)});
    EXPECT_EQ(Error(), "camera_set_view_mat() - wrong number of arguments");
    // A missing camera ends the builtin silently.
    Call("camera_set_view_mat", {Num(cam + 100), Num(3)});
    // The 3 is not an array either, yet no error appears: the camera is looked up before the
    // matrix argument is examined.
    EXPECT_EQ(Error(), "");
    // NaN and infinite entries are refused; the camera keeps its matrices.
    float view[16], proj[16];
    std::memcpy(view, g_CameraManager.GetCamera(cam)->viewMat, sizeof view);
    std::memcpy(proj, g_CameraManager.GetCamera(cam)->projMat, sizeof proj);
    // Builds an identity matrix, whose ones are at 0, 5, 10 and 15, with a single entry replaced.
    // The error must name exactly that entry.
    auto matrixWith = [](int32_t at, double bad) {
        double entries[16];
        for (int32_t k = 0; k < 16; ++k) entries[k] = k % 5 == 0 ? 1.0 : 0.0;
        entries[at] = bad;
        RValue a;
        RValue_InitUndefined(&a);
        Array_CreateFromReals(&a, 16, entries);
        return a;
    };
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        Call("camera_set_view_mat", {Num(cam), matrixWith(5, bad)});
        EXPECT_EQ(Error(), "camera_set_view_mat() - entry 5 of the matrix is not a finite number") << bad;
        Call("camera_set_proj_mat", {Num(cam), matrixWith(0, bad)});
        EXPECT_EQ(Error(), "camera_set_proj_mat() - entry 0 of the matrix is not a finite number") << bad;
    }
    // Compared byte for byte, since a setter that stored entries while still checking them would
    // leave the first ones changed.
    EXPECT_EQ(std::memcmp(view, g_CameraManager.GetCamera(cam)->viewMat, sizeof view), 0);
    EXPECT_EQ(std::memcmp(proj, g_CameraManager.GetCamera(cam)->projMat, sizeof proj), 0);
}

TEST_F(CameraViewBuiltinsTest, CopyTransformsErrorsInOrderThenCopies) {
    const int32_t a = NewView();
    const int32_t b = int32_t(N("camera_create_view", {Num(5), Num(6), Num(70), Num(80), Num(15)}));
    struct Case {
        int32_t to, from;
        const char* error;
    } cases[] = {
        {999, 998, "camera_copy_transforms() - camera to copy to doesn't exist"},
        {a, 998, "camera_copy_transforms() - camera to copy from doesn't exist"},
        {a, a, "camera_copy_transforms() - source and destination cameras are the same"},
    };
    // Each row satisfies the checks before the one it is about: both ids are missing in the first,
    // where the destination is reported, and the last uses one existing camera twice.
    for (const Case& c : cases) {
        Call("camera_copy_transforms", {Num(c.to), Num(c.from)});
        EXPECT_EQ(Error(), c.error);
    }
    // Camera b has no target, so if the copy took the target along, a would end with -1 and not 7.
    Call("camera_set_view_target", {Num(a), Num(7)});
    Call("camera_copy_transforms", {Num(a), Num(b)});
    EXPECT_EQ(Error(), "");
    EXPECT_EQ(N("camera_get_view_x", {Num(a)}), 5);
    EXPECT_EQ(N("camera_get_view_height", {Num(a)}), 80);
    EXPECT_EQ(N("camera_get_view_angle", {Num(a)}), 15);
    const CCamera* ca = g_CameraManager.GetCamera(a);
    const CCamera* cb = g_CameraManager.GetCamera(b);
    for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(ca->viewMat[k], cb->viewMat[k]);
    EXPECT_EQ(ca->followTarget, 7) << "the target is not copied";
}

TEST_F(CameraViewBuiltinsTest, ScriptsArgumentCountsAndMissingCameras) {
    const int32_t cam = NewView();
    Call("camera_set_begin_script", {Num(cam), Str("abc")});
    EXPECT_EQ(Error(), "camera_set_begin_script :: invalid script reference");
    Call("camera_set_end_script", {Num(cam), Num(100004)});
    EXPECT_EQ(Error(), "");
    // A number is accepted as it is and comes back unchanged, unlike the text above, which is
    // refused.
    EXPECT_EQ(N("camera_get_end_script", {Num(cam)}), 100004);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    } cases[] = {
        {"camera_apply", {}, "camera_apply() - wrong number of arguments"},
        {"camera_create", {Num(1)}, "camera_create() - doesn't take any arguments"},
        {"camera_set_view_pos", {Num(cam), Num(1)}, "camera_set_view_pos() - wrong number of arguments"},
        {"camera_get_view_x", {Num(cam + 50)}, ""},  // no camera: silent
        {"camera_destroy", {Num(cam + 50)}, ""},
    };
    for (Case& c : cases) {
        // Both the failed calls and the silent ones give -1, so the error text is what tells a
        // wrong call from a missing camera.
        EXPECT_EQ(N(c.name, c.args), -1) << c.name;
        EXPECT_EQ(Error(), c.error) << c.name;
    }
    // Apply makes the camera active; destroying it leaves none active.
    Call("camera_apply", {Num(cam)});
    EXPECT_EQ(N("camera_get_active", {}), cam);
    Call("camera_destroy", {Num(cam)});
    EXPECT_EQ(N("camera_get_active", {}), -1);
    EXPECT_EQ(g_CameraManager.GetCamera(cam), nullptr);
    // The default camera is reported only while it exists.
    const int32_t other = NewView();
    Call("camera_set_default", {Num(other)});
    EXPECT_EQ(N("camera_get_default", {}), other);
    Call("camera_destroy", {Num(other)});
    EXPECT_EQ(N("camera_get_default", {}), -1);
}

TEST_F(CameraViewBuiltinsTest, ViewRowsIndexRuleRoundingAndNoRoom) {
    // Without a room this getter answers 0, while the two below answer -1.
    EXPECT_EQ(N("view_get_camera", {Num(0)}), 0) << "no room";
    EXPECT_EQ(N("view_get_visible", {Num(0)}), -1) << "no room";
    EXPECT_EQ(N("view_get_xport", {Num(0)}), -1) << "no room";
    Call("view_set_xport", {Num(0), Num(5)});  // nothing without a room
    CRoom room;
    // The room lives on the stack and is destroyed when the test body ends, before TearDown runs.
    // That is why the pointer is cleared on the last line.
    g_RunRoom = &room;
    room.views[0].portX = 12;
    room.views[3].portX = 40;
    // Views 0 and 3 hold different ports, 12 and 40, so the results show which row was read.
    // Indices too high and below zero both end at view 0.
    EXPECT_EQ(N("view_get_xport", {Num(9)}), 12) << "an index above 7 reads view 0";
    EXPECT_EQ(N("view_get_xport", {Num(-1)}), 12);
    EXPECT_EQ(N("view_get_xport", {Num(3)}), 40);
    struct Case {
        double value;
        int32_t want;
    } rounding[] = {{10.5, 10}, {11.5, 12}, {-2.5, -2}, {7.4, 7}};
    // Halves go to the even neighbour: 10.5 gives 10 but 11.5 gives 12, and -2.5 gives -2. Adding
    // 0.5 and truncating would give 11 for the first.
    for (const Case& c : rounding) {
        Call("view_set_wport", {Num(2), Num(c.value)});
        EXPECT_EQ(room.views[2].portWidth, c.want) << c.value;
    }
    Call("view_set_camera", {Num(1), Num(4.5)});
    EXPECT_EQ(room.views[1].cameraId, 4);
    // The stored flag is 1 or 0: 0.6 counts as visible and 0.4 does not.
    Call("view_set_visible", {Num(1), Num(0.6)});
    EXPECT_EQ(room.views[1].visible, 1);
    Call("view_set_visible", {Num(1), Num(0.4)});
    EXPECT_EQ(room.views[1].visible, 0);
    Call("view_set_surface_id", {Num(5), Ref(0x08000004, 17)});
    const RValue& surface = Call("view_get_surface_id", {Num(5)});
    ASSERT_EQ(RValue_Kind(&surface), VALUE_REF);
    // The whole reference is kept, type word and index, so the getter returns what the script
    // passed.
    EXPECT_EQ(uint32_t(uint64_t(surface.v64) >> 32), 0x08000004u);
    EXPECT_EQ(int32_t(surface.v64 & 0xFFFFFFFF), 17);
    Call("view_set_surface_id", {Num(5), Num(3)});
    EXPECT_EQ(room.views[5].surfaceId, 3) << "a number is taken as the surface index";
    g_RunRoom = nullptr;
}

}  // namespace
}  // namespace camera_view_builtins_test
