// Cameras applied to the renderer: a marker in the room lands on the pixel
// the camera's rectangle puts it on, read back top row first.
#include <cstring>

#include "GraphicsTestSupport.h"
#include "runner/Graphics/Camera.h"

namespace camera_pixel_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Rgba;
using graphics_test::Vertex16;
using graphics_test::kSize;

class CameraPixelTest : public graphics_test::RendererTest {
protected:
    void TearDown() override {
        Graphics::SetViewAreaRoomSize(0, 0);
        graphics_test::RendererTest::TearDown();
    }
    // A one-pixel marker at room (x, y).
    static void Marker(float x, float y) {
        auto* v = static_cast<Vertex16*>(Graphics::AllocVerts(4, nullptr, 16, 6));
        const uint32_t c = Rgba(255, 0, 0, 255);
        const Vertex16 q[6] = {{x, y, 0, c},     {x + 1, y, 0, c},     {x, y + 1, 0, c},
                               {x + 1, y, 0, c}, {x + 1, y + 1, 0, c}, {x, y + 1, 0, c}};
        std::memcpy(v, q, sizeof q);
    }
    void ExpectMarkerAt(int x, int y, const char* what) {
        graphics_test::ExpectNear(ReadPixel(x, y), {255, 0, 0, 255}, 1, what);
        graphics_test::ExpectNear(ReadPixel(x, kSize - 1 - y), {0, 0, 0, 255}, 1, what);
    }
};

TEST_F(CameraPixelTest, AMarkerLandsWhereTheCameraRectanglePutsIt) {
    CCamera camera;
    camera.viewWidth = kSize;
    camera.viewHeight = kSize;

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
    EXPECT_FALSE(camera.Is2D());
    Marker(10, 20);
    ExpectMarkerAt(10, 20, "3D camera on a rectangle");
}

TEST_F(CameraPixelTest, RectangleViewsDrawThroughTheDefaultCamera) {
    g_CameraManager.DestroyAll();
    Camera_ResetRectCache();
    defaultCameraId = g_CameraManager.CreateCamera()->id;
    // The lower-right quarter over the whole screen, twice (the second from
    // the cache).
    for (int pass = 0; pass < 2; ++pass) {
        ClearBackBuffer(0, 0, 0, 1);
        Camera_ApplyRectView(kSize / 2, kSize / 2, kSize / 2, kSize / 2, 0);
        Marker(kSize / 2 + 5, kSize / 2 + 10);
        graphics_test::ExpectNear(ReadPixel(10, 20), {255, 0, 0, 255}, 1, "quarter view");
        graphics_test::ExpectNear(ReadPixel(11, 21), {255, 0, 0, 255}, 1, "one room pixel is two");
        graphics_test::ExpectNear(ReadPixel(12, 22), {0, 0, 0, 255}, 1, "quarter view, outside");
    }
    EXPECT_EQ(Camera_RectCacheMisses(), 1);
    float area[5];
    Graphics::GetViewArea(area);
    EXPECT_FLOAT_EQ(area[0], kSize / 2);
    EXPECT_FLOAT_EQ(area[2], kSize / 2);
    g_CameraManager.DestroyAll();
    defaultCameraId = -1;
    Camera_ResetRectCache();
}

}  // namespace
}  // namespace camera_pixel_test
