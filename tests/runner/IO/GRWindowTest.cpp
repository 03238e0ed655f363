// The window state and the window-to-room mappings: letterbox offsets and
// the application-surface rectangle, the view-port search with its top view,
// surface views and no-room paths, a rotated camera, the cursor table, size
// requests and monitor choice. Ports are filled directly, as the room draw
// fills them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDrawState.h"
#include "runner/StartUp.h"
#include "runner/Win32/OS_Services.h"
#include "runner/Win32/Win32_Window.h"

namespace gr_window_test {

// The mappings under test read global state, so the fixture saves it, sets a plain starting point
// and puts it back. A test describes its layout with Surface, Port and EnterRoom, then calls the
// mapping functions and compares the coordinates with values worked out by hand. Ports made by
// hand may need GR_View_ComputePortScale after them, since the mapping also uses the port scale.
// Cameras come in only through the lookup that a test installs.
class WindowMapping : public ::testing::Test {
protected:
    void SetUp() override {
        savedSurface[0] = g_ApplicationSurfaceWidth, savedSurface[1] = g_ApplicationSurfaceHeight;
        savedBack[0] = g_BackBufferWidth, savedBack[1] = g_BackBufferHeight;
        savedOptions = g_OptionBits;
        savedPending = g_FramePacing.resetPending;
        GUI_Reset();
        GR_Window_ResetState();
        Window_ClearPointers();
        IO_Init();
        // Surface, back buffer and client all have one size, so the scale is 1 and there are no
        // bars until a test changes that.
        Surface(640, 480, 640, 480, 640, 480);
    }
    void TearDown() override {
        // The room is a member of the fixture, so the global pointer must not outlive it.
        g_RunRoom = nullptr;
        GR_View_SetCameraLookup(nullptr);
        GR_Window_ResetState();
        GUI_Reset();
        IO_End();
        GR_Window_SetFallbackClientSize(0, 0);
        g_ApplicationSurfaceWidth = savedSurface[0], g_ApplicationSurfaceHeight = savedSurface[1];
        g_BackBufferWidth = savedBack[0], g_BackBufferHeight = savedBack[1];
        g_OptionBits = savedOptions;
        g_FramePacing.resetPending = savedPending;
    }
    // Takes the application surface, the back buffer and the client size, in that order. They are
    // separate because the tests let them disagree, as they do in the middle of a resize.
    static void Surface(int32_t sw, int32_t sh, uint32_t bw, uint32_t bh, int32_t cw, int32_t ch) {
        g_ApplicationSurfaceWidth = sw, g_ApplicationSurfaceHeight = sh;
        g_BackBufferWidth = bw, g_BackBufferHeight = bh;
        GR_Window_SetFallbackClientSize(cw, ch);
    }
    // The view has the port's size and starts at (0, 0), so mapping from port to view only takes
    // off the port's position. A surface of -1 means the screen, and the slot number also serves
    // as the camera id.
    static void Port(int32_t slot, float x, float y, float w, float h, int32_t surface = -1) {
        GR_View_SetPort(slot, x, y, w, h, 0, 0, w, h, 0, surface, slot);
    }
    void EnterRoom(int32_t w, int32_t h) {
        room.width = w, room.height = h;
        g_RunRoom = &room;
    }
    int32_t savedSurface[2];
    uint32_t savedBack[2];
    uint64_t savedOptions;
    int32_t savedPending;
    CRoom room;
};

TEST_F(WindowMapping, LetterboxAndApplicationSurfaceRectangle) {
    Surface(800, 600, 1000, 600, 1000, 600);
    float ox, oy, l, t, r, b;
    GR_Window_GetLetterbox(&ox, &oy);
    EXPECT_EQ(ox, 0.0f) << "off without keep-aspect";
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{0, 0, 1000, 600}));

    g_AppSurface.keepAspect = true;
    GR_Window_GetLetterbox(&ox, &oy);
    // The width would allow a scale of 1000 / 800 = 1.25, but the height only 600 / 600 = 1. The
    // smaller one wins, so the picture is 800 wide and (1000 - 800) / 2 = 100 is left on each
    // side.
    EXPECT_EQ(ox, 100.0f);
    EXPECT_EQ(oy, 0.0f);
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{100, 0, 900, 600}));

    Surface(800, 600, 800, 1000, 800, 1000);  // taller: bars above and below
    GR_Window_GetLetterbox(&ox, &oy);
    EXPECT_EQ(oy, 200.0f);
    GR_Window_GetAppSurfaceRect(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{0, 200, 800, 800}));

    float rx, ry;
    GR_Window_ToRoomCoords(50, 250, &rx, &ry, true);
    EXPECT_EQ(rx, 50.0f) << "no room: less the offsets";
    EXPECT_EQ(ry, 50.0f);
}

TEST_F(WindowMapping, GuiAndRoomToWindowReadTheApplicationSurfaceRectangle) {
    // The back buffer has not followed a client resize yet: the rectangle is
    // the back buffer's, letterboxed.
    Surface(800, 600, 1000, 600, 1200, 700);
    g_AppSurface.keepAspect = true;
    float l, t, r, b;
    // Read from the 1200x700 client, the picture would be 933.3 wide and start at 133.3; the
    // expected 100 shows that the back buffer is used.
    GUI_ApplicationPosition(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{100, 0, 900, 600}));

    // The translation moves the room's centre (400, 300) to the origin. Room x 0 thus becomes
    // -400, adding half the width of 800 gives 0, and the rectangle's left edge brings it to 100.
    float saved[16], view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -400, -300, 0, 1};
    Graphics::GetMatrix(Graphics::kMatrixView, saved);
    Graphics::SetMatrix(Graphics::kMatrixView, view);
    EXPECT_EQ(Room_ToWindowX(0, 0), 100.0f);
    EXPECT_EQ(Room_ToWindowY(800, 600), 600.0f);
    Surface(800, 600, 801, 601, 801, 601);  // odd sizes: the half sizes in whole pixels
    g_AppSurface.keepAspect = false;
    EXPECT_EQ(Room_ToWindowX(0, 0), 0.0f);
    EXPECT_EQ(Room_ToWindowY(0, 0), 0.0f);
    // The matrix is global graphics state that TearDown does not restore, so the test does it
    // here.
    Graphics::SetMatrix(Graphics::kMatrixView, saved);
}

TEST_F(WindowMapping, TheHighestVisibleScreenViewWins) {
    EnterRoom(2000, 2000);
    Port(0, 0, 0, 640, 480);
    // Port 1 covers the upper right quarter of port 0, so points there lie in both ports.
    Port(1, 320, 0, 320, 240);
    GR_View_ComputePortScale();
    EXPECT_EQ(g_ViewPortScaleX, 1.0f);
    // At (400, 100) port 1 wins and the room point is (400 - 320, 100) = (80, 100). The point
    // (400, 300) lies below port 1, which ends at y 240, so it falls to port 0.
    const struct {
        float x, y;
        int32_t view;
        float rx, ry;
    } cases[] = {{400, 100, 1, 80, 100}, {100, 100, 0, 100, 100}, {400, 300, 0, 400, 300}};
    for (const auto& c : cases) {
        EXPECT_EQ(GR_Window_ViewAtPoint(c.x, c.y), c.view) << c.x << "," << c.y;
        // Starts at a value that no case expects, so an output left unwritten shows up as a
        // failure.
        float rx = -1, ry = -1;
        GR_Window_ToRoomCoords(c.x, c.y, &rx, &ry, false);
        EXPECT_EQ(rx, c.rx) << c.x << "," << c.y;
        EXPECT_EQ(ry, c.ry);
    }
    float vx, vy;
    EXPECT_EQ(GR_Window_ViewRecordAtPoint(400, 100, &vx, &vy, false), &g_ViewPorts[1]);

    Port(1, 320, 0, 320, 240, 5);  // now draws to a surface
    EXPECT_EQ(GR_Window_ViewAtPoint(400, 100), 0) << "a surface view never maps the mouse";
    Port(2, 0, 0, 10, 10);
    GR_View_ClearPort(0);
    GR_View_ClearPort(2);
    // Port 1 still counts although it draws to a surface, so a count above zero does not mean that
    // there is a screen view to map through.
    EXPECT_EQ(g_ViewPortsActive, 1);

    // No screen view left: the room's size over the client.
    float rx, ry;
    // The point is half way across the 640x480 client, and half of the 2000x2000 room is (1000,
    // 1000).
    GR_Window_ToRoomCoords(320, 240, &rx, &ry, false);
    EXPECT_EQ(rx, 1000.0f);
    EXPECT_EQ(ry, 1000.0f);
    EXPECT_EQ(GR_Window_ViewAtPoint(320, 240), -1);

    g_RunRoom = nullptr;
    EXPECT_EQ(GR_Window_ViewAtPoint(100, 100), -1) << "no room";
}

TEST_F(WindowMapping, UnusableFactorsMapAsWithNoRoom) {
    EnterRoom(100, 100);
    Surface(800, 600, 1000, 600, 200, 600);  // client no wider than 2 x ox
    g_AppSurface.keepAspect = true;
    Port(0, 0, 0, 800, 600);
    float rx = -7, ry = -7;
    // The back buffer gives ox = (1000 - 800) / 2 = 100, and taking 100 from both sides of the 200
    // wide client leaves nothing to divide by. The mapping then only takes off the offsets: 150 -
    // 100 = 50 and 30 - 0 = 30.
    GR_Window_ToRoomCoords(150, 30, &rx, &ry, true);
    EXPECT_EQ(rx, 50.0f);
    EXPECT_EQ(ry, 30.0f);

    g_AppSurface.keepAspect = false;
    // Zeroed by hand to reach the case where the port scale cannot be divided by.
    g_ViewPortScaleX = 0;
    float vx = -7, vy = -7;
    EXPECT_FALSE(GR_View_WindowToView(0, 10, 10, &vx, &vy, false));
    EXPECT_EQ(vx, -7.0f) << "nothing written";
    Port(3, 0, 0, 0, 10);
    EXPECT_FALSE(GR_View_WindowToView(3, 10, 10, &vx, &vy, false)) << "a zero port";
    EXPECT_FALSE(GR_View_WindowToView(40, 10, 10, &vx, &vy, false));
    EXPECT_DOUBLE_EQ(GR_Window_GetViewMouseX(5), 0.0) << "an inactive view reads the unmapped mouse";
    EXPECT_EQ(GR_Window_GetMouseRoomX(10), 0.0);
}

// A camera lookup that knows camera 0 only and returns false for others. The two matrices are not
// inverses of each other: inv serves the window-to-room checks and vp the room-to-port check, so
// each direction is tested by itself.
bool RotatedCamera(int32_t camera, float vp[16], float inv[16]) {
    if (camera != 0) return false;
    for (int k = 0; k < 16; ++k) vp[k] = inv[k] = 0;
    // Inverse: NDC turned a quarter and scaled by 100 about (500, 300).
    inv[4] = -100, inv[12] = 500, inv[1] = 100, inv[13] = 300, inv[10] = inv[15] = 1;
    // Forward: room (0..640, 0..480) to NDC.
    vp[0] = 1.0f / 320, vp[12] = -1, vp[5] = 1.0f / 240, vp[13] = -1, vp[10] = vp[15] = 1;
    return true;
}

TEST_F(WindowMapping, CameraMatricesMapBothWays) {
    EnterRoom(2000, 2000);
    Port(0, 0, 0, 640, 480);
    GR_View_SetCameraLookup(RotatedCamera);
    float rx, ry;
    // In the 640x480 port the point is 480 / 640 * 2 - 1 = 0.5 across and 120 / 480 * 2 - 1 = -0.5
    // down. The inverse turns that into x = -100 * -0.5 + 500 = 550 and y = 100 * 0.5 + 300 = 350.
    GR_Window_ToRoomCoords(480, 120, &rx, &ry, true);
    EXPECT_EQ(rx, 550.0f);
    EXPECT_EQ(ry, 350.0f);
    GR_Window_ToRoomCoords(480, 120, &rx, &ry, false);
    EXPECT_EQ(rx, 480.0f) << "without the camera: port space";

    float px, py;
    // Forward, x is 160 / 320 - 1 = -0.5, a quarter of the way across 640, which is 160. In the
    // same way y is 360 / 240 - 1 = 0.5, three quarters of 480, which is 360.
    GR_View_RoomToPort(0, 160, 360, &px, &py);
    EXPECT_EQ(px, 160.0f);
    EXPECT_EQ(py, 360.0f);
    GR_View_RoomToPort(6, 10.6f, 2.2f, &px, &py);
    EXPECT_EQ(px, 11.0f) << "an inactive view rounds the point";
    EXPECT_EQ(py, 2.0f);

    IO_OnMouseMove(480, 120);
    IO_StartFrame();
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 550.0) << "mouse_x through the camera";
    EXPECT_EQ(GR_Window_GetViewMouseY(0), 350.0);
    g_RunRoom = nullptr;
    EXPECT_EQ(GR_Window_GetMouseRoomX(0), 480.0) << "no room: the window position";
}

// The cameras' own matrices: a view of (100, 50, 320, 240) shown in a
// 640x480 port maps the port's corners and centre onto the view.
TEST_F(WindowMapping, RealCameraMatricesMapPortPointsIntoTheView) {
    EnterRoom(2000, 2000);
    GR_View_SetCameraLookup(Camera_GetWindowMatrices);
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 100, camera->viewY = 50, camera->viewWidth = 320, camera->viewHeight = 240;
    // The matrices are built from the view fields, so this must follow the assignments above.
    camera->Rebuild();
    // The port names the camera by the id the manager gave it, which need not equal the slot. The
    // port is twice the view's size, so window point (320, 240) maps to (100 + 160, 50 + 120) =
    // (260, 170).
    GR_View_SetPort(0, 0, 0, 640, 480, 100, 50, 320, 240, 0, -1, camera->id);
    struct Case { float wx, wy, rx, ry; };
    for (const Case& c : {Case{0, 0, 100, 50}, Case{320, 240, 260, 170}, Case{640, 480, 420, 290}}) {
        float rx, ry;
        GR_Window_ToRoomCoords(c.wx, c.wy, &rx, &ry, true);
        // The point passes through floating-point matrices, so a difference of up to one pixel is
        // accepted.
        EXPECT_NEAR(rx, c.rx, 1.0f) << c.wx << "," << c.wy;
        EXPECT_NEAR(ry, c.ry, 1.0f) << c.wx << "," << c.wy;
    }
    float rx, ry;
    GR_View_SetCameraLookup(nullptr);
    GR_Window_ToRoomCoords(320, 240, &rx, &ry, true);
    EXPECT_NE(rx, 260.0f) << "without the lookup the camera is not used";
    // The manager is global and TearDown does not empty it, so the camera would otherwise stay for
    // later tests.
    g_CameraManager.DestroyAll();
}

// Room to window is the inverse of window to room, through the camera, the
// port, the surface's 2x scale and the letterbox (80 pixels left and right).
TEST_F(WindowMapping, RoomToWindowInvertsWindowToRoom) {
    Surface(320, 240, 800, 480, 800, 480);
    g_AppSurface.keepAspect = true;
    EnterRoom(2000, 2000);
    GR_View_SetCameraLookup(Camera_GetWindowMatrices);
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 100, camera->viewY = 50, camera->viewWidth = 320, camera->viewHeight = 240;
    camera->Rebuild();
    GR_View_SetPort(0, 0, 0, 320, 240, 100, 50, 320, 240, 0, -1, camera->id);
    GR_View_ComputePortScale();
    // For (260, 170) the port point is (160, 120); doubled, with the 80 pixel bar added to x, it
    // becomes (400, 240). For (260.4, 169.6) the expected result is the same, which shows that
    // rounding comes before doubling: 119.6 * 2 = 239.2 would otherwise give 239.
    struct Case { float x, y; int32_t wx, wy; };
    for (const Case& c : {Case{100, 50, 80, 0}, Case{260, 170, 400, 240}, Case{419, 289, 718, 478},
                          Case{260.4f, 169.6f, 400, 240}}) {
        int32_t wx = 0, wy = 0;
        GR_View_RoomToWindow(0, c.x, c.y, &wx, &wy);
        EXPECT_EQ(wx, c.wx) << c.x << "," << c.y;
        EXPECT_EQ(wy, c.wy) << c.x << "," << c.y;
        float rx, ry;
        GR_Window_ToRoomCoords(float(wx), float(wy), &rx, &ry, true);
        // One window step is half a room unit here, so a whole room point survives the round trip
        // exactly; a fractional one comes back rounded.
        EXPECT_EQ(rx, std::nearbyint(c.x));
        EXPECT_EQ(ry, std::nearbyint(c.y));
    }
    // A view without a port, or a hostile point: the point rounded, or held
    // at the pixel range.
    int32_t wx = 0, wy = 0;
    GR_View_RoomToWindow(5, 10.6f, 2.2f, &wx, &wy);
    EXPECT_EQ(wx, 11);
    EXPECT_EQ(wy, 2);
    // A float this large does not fit in an int32_t, and converting it directly would be
    // undefined, so the result is held at the nearest limit. The NaN below ends at INT32_MIN.
    GR_View_RoomToWindow(-1, 1e20f, -1e20f, &wx, &wy);
    EXPECT_EQ(wx, INT32_MAX);
    EXPECT_EQ(wy, INT32_MIN);
    GR_View_RoomToWindow(0, 1e20f, std::nanf(""), &wx, &wy);
    EXPECT_EQ(wy, INT32_MIN);
    g_CameraManager.DestroyAll();
}

TEST_F(WindowMapping, CursorTableAndTheLockedMouse) {
    // Each row pairs a cursor constant with its expected index. Several constants share one, such
    // as -12 and -21 with index 10, and -1 as the index means the constant has no entry, as with
    // -20 and 5.
    const int32_t table[][2] = {{0, 0},    {-2, 0},   {-1, 1},   {-5, 1},   {-3, 2},   {-4, 3},  {-6, 4},
                                {-7, 5},   {-8, 6},   {-9, 7},   {-10, 8},  {-11, 9},  {-12, 10}, {-21, 10},
                                {-13, 11}, {-18, 11}, {-19, 12}, {-22, 14}, {-20, -1}, {5, -1}};
    for (const auto& row : table) EXPECT_EQ(GR_Window_CursorIndexFor(row[0]), row[1]) << row[0];

    // The option is a bit number in a 64-bit word, hence the 1ull. TearDown puts the old bits
    // back.
    g_OptionBits |= 1ull << kOptionShowCursor;
    GR_Window_SetCursor(-3);
    EXPECT_EQ(g_GRWindow.cursorIndex, 2);
    GR_Window_SetCursor(-20);
    // The constant is stored as given even when no cursor belongs to it, so reading it back gives
    // -20 while the screen keeps the cursor of -3.
    EXPECT_EQ(GR_Window_GetCursor(), -20);
    EXPECT_EQ(g_GRWindow.cursorIndex, 2) << "an unknown constant changes nothing on screen";

    GR_Window_SetCursor(-12);
    GR_Window_SetMouseLocked(true);
    EXPECT_TRUE(GR_Window_GetMouseLocked());
    EXPECT_EQ(g_GRWindow.cursorIndex, 1) << "none while locked";
    // While the mouse is locked this only replaces the stored constant. Unlocking then shows index
    // 3, for -4, and not 10, for the -12 set before the lock.
    GR_Window_SetCursor(-4);
    EXPECT_EQ(g_GRWindow.cursorIndex, 1);
    GR_Window_SetMouseLocked(false);
    EXPECT_EQ(g_GRWindow.cursorIndex, 3) << "the stored constant's cursor after";
}

TEST_F(WindowMapping, SizeRequestsColourAndCaption) {
    GR_Window_SetFallbackClientSize(640, 480);
    // The two requests that do nothing have to come first: a valid one sets sizeRequested, and the
    // check could no longer tell them apart.
    GR_Window_SetSize(0, 100);
    GR_Window_SetSize(640, 480);
    EXPECT_FALSE(g_GRWindow.sizeRequested) << "zero and the current size do nothing";
    GR_Window_SetSize(800, 20000);
    EXPECT_TRUE(g_GRWindow.sizeRequested);
    EXPECT_TRUE(g_GRWindow.changePending);
    EXPECT_EQ(g_FramePacing.resetPending, 1) << "the next frame resets";
    EXPECT_EQ(g_GRWindow.requestedWidth, 800);
    EXPECT_EQ(g_GRWindow.requestedHeight, kGRMaxTextureSize) << "clamped to the largest texture";

    GR_Window_SetColour(0x123456);
    // The stored colour gets full alpha in its top byte, and reading it back takes that byte off
    // again.
    EXPECT_EQ(g_GRWindow.colour, 0xFF123456u);
    EXPECT_EQ(GR_Window_GetColour(), 0x123456u);
    // A null caption is kept as empty text, so the getter gives "" and not null.
    GR_Window_SetCaption(nullptr);
    EXPECT_STREQ(GR_Window_GetCaption(), "");
}

TEST(WindowMonitors, ChooseByOverlapThenDistance) {
    // Fills the second rectangle of a monitor and leaves the first at zero, so the choice below
    // must rest on the second one.
    auto mon = [](double l, double t, double r, double b) { return GRMonitor{{0, 0, 0, 0}, {l, t, r, b}}; };
    const GRMonitor two[] = {mon(0, 0, 1920, 1080), mon(1920, 0, 3840, 1080)};
    // At x 1800 the window has 120 pixels on the first monitor and 520 on the second. At 1600 it
    // has 320 on each, and a tie keeps the lower index. At 3840 it only touches the second
    // monitor's edge, and an overlap of zero width is still accepted, so -1 takes a real gap with
    // nearest off.
    const struct {
        int32_t x, y, w, h;
        bool nearest;
        int32_t expect;
    } cases[] = {
        {100, 100, 640, 480, false, 0},    // inside the first
        {1800, 0, 640, 480, false, 1},     // mostly on the second
        {1600, 0, 640, 480, false, 0},     // an equal split: the first
        {3840, 0, 100, 100, false, 1},     // touching counts
        {5000, 2000, 10, 10, false, -1},   // apart, overlap mode
        {5000, 2000, 10, 10, true, 1},     // apart, the nearest
        {-900, -900, 10, 10, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GR_Window_ChooseMonitor(c.x, c.y, c.w, c.h, 2, two, c.nearest), c.expect) << c.x << "," << c.y;
    }
    // The count decides, not the array: with 0 the result is -1 even though nearest is on and two
    // monitors are passed.
    EXPECT_EQ(GR_Window_ChooseMonitor(0, 0, 10, 10, 0, two, true), -1) << "no monitors";
}

}  // namespace gr_window_test
