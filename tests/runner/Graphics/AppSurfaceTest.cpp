// The application surface: made, resized and freed at frame start, sized
// from the room's views, and copied into the window letterboxed.
#include <cstring>

#include "GraphicsTestSupport.h"
#include "runner/Code/Error.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Room/Room.h"
#include "runner/StartUp.h"

// Checks the rectangle arithmetic on its own, then drives the surface through global state: the
// enable flag, the surface id and size, the pending resize and the drawing size. Resizes take two
// steps: a request is recorded by surface_resize or by Room_UpdateAppSurfaceSize, and
// AppSurface_FrameStart carries it out. The tests therefore look at the state both before and
// after a frame start. Because that state is global, the fixture resets it on both sides of a
// test. The last test reads back pixels to see where the copy lands.
void Surface_RecordPendingResize(int32_t width, int32_t height);

namespace app_surface_test {
namespace {

using graphics_test::kSize;
using graphics_test::Rgba;
using graphics_test::Vertex16;

// With the aspect kept, the scale is the smaller of the two ratios and the spare space is halved.
// 640 x 480 in 1280 x 720 has ratios 2 and 1.5, so the picture is 960 x 720 and x is (1280 - 960)
// / 2 = 160. In the second case the ratios are 1 and about 1.42, which leaves (1024 - 720) / 2 =
// 152 above.
TEST(AppSurfaceRect, Letterbox) {
    struct Case {
        float sw, sh, w, h;
        bool keep;
        float x, y, rw, rh;
    } cases[] = {
        {640, 480, 1280, 720, true, 160, 0, 960, 720},
        {1280, 720, 1280, 1024, true, 0, 152, 1280, 720},
        {640, 480, 1280, 960, true, 0, 0, 1280, 960},  // same aspect: the whole window
        {640, 480, 1280, 720, false, 0, 0, 1280, 720},
    };
    for (const Case& c : cases) {
        float r[4];
        AppSurface_TargetRect(c.sw, c.sh, 0, 0, c.w, c.h, c.keep, r);
        EXPECT_FLOAT_EQ(r[0], c.x) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r[1], c.y) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r[2], c.rw) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r[3], c.rh) << c.sw << "x" << c.sh << " in " << c.w << "x" << c.h;
    }
}

class AppSurfaceTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        Graphics::ResetRenderTargets();
        GUI_Reset();
        AppSurface_Reset();
        // No id and a size of -1 mean that no surface exists yet, which the first frame start in a
        // test relies on to make one.
        g_ApplicationSurface = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = -1;
        GR_Surface_SetApplicationSurface(kNoApplicationSurface);
        GR_Surface_ClearPendingResize();
    }
    void TearDown() override {
        // Surfaces go while the renderer is still up; the base class is torn down last.
        GR_Surface_FreeAll();
        GR_Surface_ClearPendingResize();
        g_ApplicationSurface = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = -1;
        GUI_Reset();
        AppSurface_Reset();
        // RoomViewsSizeTheDrawing points this at a room on its own stack, so the pointer must not
        // outlive that test.
        g_RunRoom = nullptr;
        g_CameraManager.DestroyAll();
        // The cameras are gone, so a remembered id would name none.
        defaultCameraId = -1;
        Camera_ResetRectCache();
        Graphics::ResetRenderTargets();
        RendererTest::TearDown();
    }
    // application_surface_enable as the builtin does it.
    static void Enable(bool on) {
        // The size is saved before the flag changes, and only when leaving the enabled state or
        // enabling twice. Turning it on from off skips the save, since by then the globals hold
        // the window's size and would overwrite the one to restore.
        if (g_AppSurface.enabled) {
            g_AppSurface.savedWidth = g_ApplicationSurfaceWidth;
            g_AppSurface.savedHeight = g_ApplicationSurfaceHeight;
        }
        g_AppSurface.enabled = on;
    }
    static int32_t SurfaceWidth() {
        const SurfaceRecord* r = GR_Surface_Get(g_ApplicationSurface);
        return r != nullptr ? r->width : -1;
    }
};

TEST_F(AppSurfaceTest, FrameStartMakesResizesFreesAndRestores) {
    AppSurface_FrameStart();
    ASSERT_TRUE(GR_Surface_Exists(g_ApplicationSurface)) << "made at the window size on the first frame";
    EXPECT_EQ(SurfaceWidth(), kSize);
    EXPECT_EQ(g_AppSurfaceDrawingWidth, kSize);
    const int32_t id = g_ApplicationSurface;

    Surface_RecordPendingResize(40, 30);
    EXPECT_EQ(SurfaceWidth(), kSize) << "surface_resize waits for the next frame";
    AppSurface_FrameStart();
    // The resize keeps the id, so code holding it still names the surface.
    EXPECT_EQ(g_ApplicationSurface, id);
    EXPECT_EQ(SurfaceWidth(), 40);
    EXPECT_EQ(GR_Surface_GetHeight(id), 30);
    EXPECT_EQ(g_ApplicationSurfaceWidth, 40);

    // Saves 40 x 30, which the second Enable leaves alone and the frame start after it brings
    // back.
    Enable(false);
    AppSurface_FrameStart();
    EXPECT_EQ(g_ApplicationSurface, kNoApplicationSurface);
    EXPECT_FALSE(GR_Surface_Exists(id)) << "freed in the first disabled frame";
    EXPECT_EQ(g_ApplicationSurfaceWidth, kSize) << "disabled, the size is the window's";

    Enable(true);
    AppSurface_FrameStart();
    ASSERT_TRUE(GR_Surface_Exists(g_ApplicationSurface));
    EXPECT_EQ(SurfaceWidth(), 40) << "enabling again restores the size it had";
    EXPECT_EQ(g_ApplicationSurfaceHeight, 30);
}

TEST_F(AppSurfaceTest, RoomViewsSizeTheDrawing) {
    CRoom room;
    g_RunRoom = &room;
    room.viewsEnabled = 1;
    for (RoomView& v : room.views) v.visible = 0;
    Room_UpdateAppSurfaceSize();
    EXPECT_EQ(g_AppSurfaceDrawingWidth, 8) << "all views invisible";
    EXPECT_EQ(g_AppSurfaceDrawingHeight, 8);

    room.views[0] = RoomView{};
    room.views[0].visible = 1;
    room.views[0].portWidth = 30;
    room.views[0].portHeight = 20;
    room.views[3].visible = 1;
    room.views[3].portX = 30;
    room.views[3].portY = 5;
    room.views[3].portWidth = 18;
    room.views[3].portHeight = 10;
    // View 3 ends at 30 + 18 = 48 across and 5 + 10 = 15 down; view 0 ends at 30 and 20. The
    // furthest edges give 48 x 20.
    Room_UpdateAppSurfaceSize();
    EXPECT_EQ(g_AppSurfaceDrawingWidth, 48);
    EXPECT_EQ(g_AppSurfaceDrawingHeight, 20);
    int32_t pw = 0, ph = 0;
    EXPECT_TRUE(GR_Surface_GetPendingResize(&pw, &ph)) << "the surface follows at the next frame";
    EXPECT_EQ(pw, 48);
    EXPECT_EQ(ph, 20);
    int32_t rw = 0, rh = 0;
    Graphics::GetRenderSize(&rw, &rh);
    EXPECT_EQ(rw, 48);

    // Without this the request from the first call would still be pending, and the check below
    // could not tell whether the second call made one.
    GR_Surface_ClearPendingResize();
    Room_UpdateAppSurfaceSize();
    EXPECT_FALSE(GR_Surface_GetPendingResize(&pw, &ph)) << "the same size changes nothing";

    // With views off the room's own size counts. Width and height are clamped separately, so 24
    // stays although the width is cut.
    room.viewsEnabled = 0;
    room.width = 100000;
    room.height = 24;
    Room_UpdateAppSurfaceSize();
    EXPECT_EQ(g_AppSurfaceDrawingWidth, g_MaxTextureSize) << "clamped to the largest texture";
    EXPECT_EQ(g_AppSurfaceDrawingHeight, 24);
    // The calls above changed the render size; this puts the window's back.
    Graphics::SetRenderSize(kSize, kSize);
}

TEST_F(AppSurfaceTest, DrawToWindowLetterboxesThePicture) {
    // A 32 x 16 surface, red on its top half and green below, copied into
    // the 64 x 64 window with the aspect kept: rows 16 to 47.
    const int32_t s = GR_Surface_Create(32, 16, -1, 6);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(s, -1));
    auto fill = [](float y0, float y1, uint32_t c) {
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        const Vertex16 q[6] = {{0, y0, 0, c}, {32, y0, 0, c}, {0, y1, 0, c},
                               {32, y0, 0, c}, {32, y1, 0, c}, {0, y1, 0, c}};
        std::memcpy(v, q, sizeof q);
    };
    fill(0, 8, Rgba(255, 0, 0, 255));
    fill(8, 16, Rgba(0, 255, 0, 255));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    Graphics::SetViewArea(0, 0, kSize, kSize, 0);
    RenderStateManager::SetRenderState(12, 1);  // blending on: the copy turns it off and back on

    // The scale is min(64 / 32, 64 / 16) = 2, so the picture is 64 x 32 and starts at row 16. Red
    // meets green at row 16 + 8 * 2 = 32, which puts rows 20 and 40 well inside the two colours
    // and rows 10 and 52 in the bars.
    AppSurface_DrawToWindow(s, 0, 0, kSize, kSize, true, true);
    graphics_test::ExpectNear(ReadPixel(32, 10), {0, 0, 0, 255}, 1, "above the picture");
    graphics_test::ExpectNear(ReadPixel(32, 20), {255, 0, 0, 255}, 1, "top half");
    graphics_test::ExpectNear(ReadPixel(32, 40), {0, 255, 0, 255}, 1, "bottom half");
    graphics_test::ExpectNear(ReadPixel(32, 52), {0, 0, 0, 255}, 1, "below the picture");
    EXPECT_EQ(RenderStateManager::GetRenderState(12), 1u);

    ClearBackBuffer(0, 0, 0, 1);
    // Stretched, the height grows fourfold and the colours still meet at row 32, but rows 10 and
    // 52 now lie inside the picture.
    AppSurface_DrawToWindow(s, 0, 0, kSize, kSize, false, true);
    graphics_test::ExpectNear(ReadPixel(32, 10), {255, 0, 0, 255}, 1, "stretched over the window");
    graphics_test::ExpectNear(ReadPixel(32, 52), {0, 255, 0, 255}, 1, "stretched over the window");

    // The stretched copy left row 10 red, so the window is cleared first; otherwise black there
    // would not show that the freed id was skipped.
    ClearBackBuffer(0, 0, 0, 1);
    GR_Surface_Free(s, true);
    AppSurface_DrawToWindow(s, 0, 0, kSize, kSize, false, true);
    graphics_test::ExpectNear(ReadPixel(32, 10), {0, 0, 0, 255}, 1, "a missing surface is not copied");
    RenderStateManager::SetRenderState(12, 0);
}

}  // namespace
}  // namespace app_surface_test
