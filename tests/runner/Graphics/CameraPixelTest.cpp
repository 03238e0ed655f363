// Cameras applied to the renderer: a marker in the room lands on the pixel
// the camera's rectangle puts it on, read back top row first.
#include <cstring>
#include <string>
#include <vector>

#include "GraphicsTestSupport.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Variable/ObjectTable.h"

namespace camera_pixel_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Rgba;
using graphics_test::Vertex16;
using graphics_test::kSize;

// Adds a marker and a two-sided pixel check to the renderer fixture. Tests build or apply a camera
// first, then draw the marker, then read back, since the marker is given in room coordinates and
// lands where the applied camera puts it.
class CameraPixelTest : public graphics_test::RendererTest {
protected:
    void TearDown() override {
        // The view area's room size is state of Graphics, not of the fixture, so it is cleared
        // before the base class tears down.
        Graphics::SetViewAreaRoomSize(0, 0);
        graphics_test::RendererTest::TearDown();
    }
    // A one-pixel marker at room (x, y).
    static void Marker(float x, float y) {
        // Six vertices of 16 bytes: three floats of position and one packed colour.
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        const uint32_t c = Rgba(255, 0, 0, 255);
        // Two triangles that share a diagonal and together cover the cell from (x, y) to (x + 1, y
        // + 1).
        const Vertex16 q[6] = {{x, y, 0, c},     {x + 1, y, 0, c},     {x, y + 1, 0, c},
                               {x + 1, y, 0, c}, {x + 1, y + 1, 0, c}, {x, y + 1, 0, c}};
        std::memcpy(v, q, sizeof q);
    }
    void ExpectMarkerAt(int x, int y, const char* what) {
        graphics_test::ExpectNear(ReadPixel(x, y), {255, 0, 0, 255}, 1, what);
        // The mirrored row must be black, which catches a picture drawn upside down. With 64 rows,
        // y 20 mirrors to 43; an even size means no row is its own mirror.
        graphics_test::ExpectNear(ReadPixel(x, kSize - 1 - y), {0, 0, 0, 255}, 1, what);
    }
};

TEST_F(CameraPixelTest, AMarkerLandsWhereTheCameraRectanglePutsIt) {
    CCamera camera;
    camera.viewWidth = kSize;
    camera.viewHeight = kSize;

    // The build functions take the centre of the view, not its corner: centre 32 with size 64
    // spans 0 to 64.
    camera.Build2DView(kSize / 2, kSize / 2);
    camera.Apply();
    Marker(10, 20);
    ExpectMarkerAt(10, 20, "2D camera");

    // Rotated 90 degrees: the view's up is (-1, 0), so screen x is room y and
    // screen y is 64 - room x; the marker's cell [10, 11] x [20, 21] covers
    // pixel (20, 53).
    ClearBackBuffer(0, 0, 0, 1);
    camera.angle = 90;
    camera.Build2DView(kSize / 2, kSize / 2);
    camera.Apply();
    Marker(10, 20);
    graphics_test::ExpectNear(ReadPixel(20, 53), {255, 0, 0, 255}, 1, "rotated 90");
    // Checks the spot the marker had without rotation, so an ignored angle would fail here.
    graphics_test::ExpectNear(ReadPixel(10, 20), {0, 0, 0, 255}, 1, "rotated 90, unrotated spot");

    // The same rectangle seen in perspective: at z 0 it fills the screen.
    ClearBackBuffer(0, 0, 0, 1);
    camera.angle = 0;
    camera.Build3DView(kSize / 2, kSize / 2);
    camera.Apply();
    Marker(10, 20);
    ExpectMarkerAt(10, 20, "3D camera");

    // A 3D camera pointed at a rectangle stays 3D and shows it the same way.
    ClearBackBuffer(0, 0, 0, 1);
    Camera_SetFromRect(0, 0, kSize, kSize, 0, &camera);
    // Camera_SetFromRect moves the camera but must keep the projection kind that Build3DView gave
    // it.
    EXPECT_FALSE(camera.Is2D());
    Marker(10, 20);
    ExpectMarkerAt(10, 20, "3D camera on a rectangle");
}

TEST_F(CameraPixelTest, RectangleViewsDrawThroughTheDefaultCamera) {
    g_CameraManager.DestroyAll();
    // The rectangle cache is emptied so that the miss count checked at the end belongs to this
    // test.
    Camera_ResetRectCache();
    defaultCameraId = g_CameraManager.CreateCamera()->id;
    // The lower-right quarter over the whole screen, twice (the second from
    // the cache).
    for (int pass = 0; pass < 2; ++pass) {
        ClearBackBuffer(0, 0, 0, 1);
        Camera_ApplyRectView(kSize / 2, kSize / 2, kSize / 2, kSize / 2, 0);
        // Room (37, 42) is (5, 10) from the view's corner at (32, 32). The view is 32 wide on 64
        // pixels, so this doubles to (10, 20), and the marker covers pixels 10 to 11 by 20 to 21.
        Marker(kSize / 2 + 5, kSize / 2 + 10);
        graphics_test::ExpectNear(ReadPixel(10, 20), {255, 0, 0, 255}, 1, "quarter view");
        graphics_test::ExpectNear(ReadPixel(11, 21), {255, 0, 0, 255}, 1, "one room pixel is two");
        graphics_test::ExpectNear(ReadPixel(12, 22), {0, 0, 0, 255}, 1, "quarter view, outside");
    }
    // Two identical calls, one miss: the second pass found its camera data in the cache yet drew
    // the same picture.
    EXPECT_EQ(Camera_RectCacheMisses(), 1);
    float area[5];
    Graphics::GetViewArea(area);
    // Elements 0 and 2 are the left edge and the width of the rectangle last applied, both 32
    // here.
    EXPECT_FLOAT_EQ(area[0], kSize / 2);
    EXPECT_FLOAT_EQ(area[2], kSize / 2);
    g_CameraManager.DestroyAll();
    // The id goes back to -1 because the camera it named has just been destroyed.
    defaultCameraId = -1;
    Camera_ResetRectCache();
}

TEST_F(CameraPixelTest, ASurfaceTargetRestoresTheActiveCameraUnlessItWasDestroyed) {
    Graphics::ResetRenderTargets();
    g_CameraManager.DestroyAll();
    CCamera* camera = g_CameraManager.CreateCamera();
    const int32_t s = GR_Surface_Create(16, 16, -1, 6);
    ASSERT_GE(s, 0);
    // The destroying pass has to come last, since both passes use the same camera.
    for (bool destroy : {false, true}) {
        g_CameraManager.SetActiveCamera(camera->id);
        ASSERT_TRUE(GR_Surface_SetTarget(s, -1));
        // Clears the active camera while the surface is the target, so finding it active
        // afterwards can be put down to the reset.
        g_CameraManager.SetActiveCamera(-1);
        if (destroy) g_CameraManager.DestroyCamera(camera->id);
        ASSERT_TRUE(GR_Surface_ResetTarget());
        // After the destroying pass the pointer is stale, but then it is neither compared nor
        // dereferenced: null is expected instead.
        EXPECT_EQ(g_CameraManager.GetActiveCamera(), destroy ? nullptr : camera) << destroy;
    }
    GR_Surface_FreeAll();
    Graphics::ResetRenderTargets();
    g_CameraManager.DestroyAll();
}

// A surface target inside a view's drawing switches to the surface camera:
// whatever applies the active camera then draws with the surface's own
// projection. Each reset gives the camera before it back.
TEST_F(CameraPixelTest, SurfaceTargetsDrawThroughTheSurfaceCamera) {
    Graphics::ResetRenderTargets();
    g_CameraManager.DestroyAll();
    Camera_ResetRectCache();
    CCamera* view = g_CameraManager.CreateCamera();
    // The view starts at (100, 50), so small coordinates such as (3, 5) lie outside it. A surface
    // marker drawn through this camera by mistake would miss its pixel.
    view->viewX = 100, view->viewY = 50, view->viewWidth = kSize, view->viewHeight = kSize;
    view->Build2DView(100 + kSize / 2, 50 + kSize / 2);
    g_CameraManager.SetActiveCamera(view->id);
    view->Apply();
    const int32_t outer = GR_Surface_Create(16, 16, -1, 6), inner = GR_Surface_Create(8, 8, -1, 6);
    ASSERT_GE(inner, 0);
    auto surfacePixel = [](int32_t s, int x, int y) {
        // Vertices still waiting in the batch must reach the surface before it is read.
        Graphics::Flush();
        uint8_t* p = Graphics::ReadSurfaceRect(GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(s)), x, y, 1, 1);
        // A failed read becomes -1 in the four channels, far enough from any byte value to fail
        // the comparison.
        const Pixel got = p != nullptr ? Pixel{p[0], p[1], p[2], p[3]} : Pixel{-1, -1, -1, -1};
        // The buffer from ReadSurfaceRect belongs to the caller, so the values are copied out
        // before it is freed.
        VN_FREE(p);
        return got;
    };
    // As a display layer or a camera helper would: apply the active camera.
    auto applyActive = [] {
        CCamera* active = g_CameraManager.GetActiveCamera();
        // A failed ASSERT inside a lambda leaves the lambda, not the test, but it does keep Apply
        // from running on null.
        ASSERT_NE(active, nullptr);
        active->Apply();
    };

    ASSERT_TRUE(GR_Surface_SetTarget(outer, -1));
    EXPECT_NE(g_CameraManager.GetActiveCamera(), view);
    applyActive();
    Marker(3, 5);
    // Set while outer is still the target, so the targets nest and the two resets below unwind
    // them in reverse order.
    ASSERT_TRUE(GR_Surface_SetTarget(inner, -1));
    applyActive();
    Marker(6, 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    applyActive();  // the surface camera looks at the outer surface again
    // (12, 9) lies outside the 8 x 8 inner surface, so it shows up only if both target and
    // projection are back to outer.
    Marker(12, 9);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), view);
    // No Apply comes first: the last reset must have restored the view's projection as well as its
    // pointer. Room (110, 60) less the origin (100, 50) is pixel (10, 10).
    Marker(110, 60);  // through the view's camera again

    graphics_test::ExpectNear(surfacePixel(outer, 3, 5), {255, 0, 0, 255}, 1, "outer");
    graphics_test::ExpectNear(surfacePixel(outer, 12, 9), {255, 0, 0, 255}, 1, "outer after the inner reset");
    graphics_test::ExpectNear(surfacePixel(outer, 6, 1), {0, 0, 0, 0}, 1, "the inner marker stays inner");
    graphics_test::ExpectNear(surfacePixel(inner, 6, 1), {255, 0, 0, 255}, 1, "inner");
    ExpectMarkerAt(10, 10, "the view after the resets");

    GR_Surface_FreeAll();
    Graphics::ResetRenderTargets();
    g_CameraManager.DestroyAll();
    Camera_ResetRectCache();
}

// The scripts of the display-layer test record what the renderer held when
// they ran.
std::vector<std::string>& Trace() {
    // The scripts are plain functions with nowhere to carry state, so they share this list; the
    // test clears it before each part.
    static std::vector<std::string> t;
    return t;
}
// The two scripts leave the result as they got it; what counts is when they run.
RValue& BeginScript(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    Trace().push_back("begin");
    return result;
}
RValue& EndScript(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    Trace().push_back("end");
    return result;
}

TEST_F(CameraPixelTest, DisplayLayersTakeThePortViewportAndTheCameraOverTheirOwnRectangle) {
    g_CameraManager.DestroyAll();
    Camera_ResetRectCache();
    Trace().clear();
    CRoom room;
    // Points the global at a local room, so it has to be reset before the test returns.
    g_RunRoom = &room;
    g_CameraManager.RoomStart();
    CCamera* camera = g_CameraManager.CreateCamera();
    camera->viewX = 100;
    camera->viewY = 50;
    camera->viewWidth = 32;
    camera->viewHeight = 16;
    camera->dirty = 1;
    RValue begin, end;
    RValue_NewMethod(&begin, BeginScript, nullptr);
    RValue_NewMethod(&end, EndScript, nullptr);
    camera->SetBeginScript(&begin);
    camera->SetEndScript(&end);
    g_CameraManager.activeCamera = camera;
    CLayer layer;
    layer.kind = kLayerKindUiView;
    room.views[2].portX = 8;
    room.views[2].portY = 4;
    room.views[2].portWidth = 40;
    room.views[2].portHeight = 20;
    // Picks views[2], the one view given a port above. Its odd numbers cannot be mistaken for the
    // full-screen viewport.
    g_LayerDrawView = 2;
    int v[4];
    for (uint8_t viewsEnabled : {uint8_t(0), uint8_t(1)}) {
        room.viewsEnabled = viewsEnabled;
        Trace().clear();
        // Both passes start from the full viewport, so whatever is read after the begin call is
        // that call's doing.
        Graphics::SetViewport(0, 0, kSize, kSize);
        CLayerManager::BeginDisplayLayerDraw(&layer);
        Graphics::GetViewport(&v[0], &v[1], &v[2], &v[3]);
        if (viewsEnabled != 0) {
            EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{8, 4, 40, 20})) << "the port";
            EXPECT_FLOAT_EQ(camera->viewX, 0) << "the camera over (0, 0, its size)";
            EXPECT_FLOAT_EQ(camera->viewWidth, 32);
        } else {
            EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, kSize, kSize})) << "left alone";
            // With views disabled neither the viewport nor the camera moves, though the scripts
            // still run, as the trace check below shows.
            EXPECT_FLOAT_EQ(camera->viewX, 100);
        }
        CLayerManager::EndDisplayLayerDraw(&layer);
        Graphics::GetViewport(&v[0], &v[1], &v[2], &v[3]);
        EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, kSize, kSize})) << int(viewsEnabled);
        // One begin and one end, in that order, with views on or off.
        EXPECT_EQ(Trace(), (std::vector<std::string>{"begin", "end"})) << int(viewsEnabled);
        // In the enabled pass this undoes the move to (0, 0); in the disabled pass the camera was
        // at 100 throughout.
        EXPECT_FLOAT_EQ(camera->viewX, 100) << "pointed back at the saved view";
        EXPECT_FLOAT_EQ(camera->viewY, 50);
        EXPECT_FLOAT_EQ(camera->viewHeight, 16);
    }
    // Other kinds are left alone.
    Trace().clear();
    layer.kind = kLayerKindRoom;
    CLayerManager::BeginDisplayLayerDraw(&layer);
    CLayerManager::EndDisplayLayerDraw(&layer);
    EXPECT_TRUE(Trace().empty());

    g_LayerDrawView = 0;
    // The cameras go first, while the method objects their scripts were set from still exist.
    g_CameraManager.DestroyAll();
    Camera_ResetRectCache();
    g_RunRoom = nullptr;
    for (QXObjectBase* o : {begin.pObj, end.pObj}) {
        // Taken out of the object table before the delete, so the table is not left with a pointer
        // to freed memory.
        ObjectTable_Remove(o);
        delete o;
    }
}

}  // namespace
}  // namespace camera_pixel_test
