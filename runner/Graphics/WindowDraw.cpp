/*
 * Draws over the frame in window pixels by swapping the matrices and viewport for window-sized
 * ones and putting the saved ones back afterwards. The batch is flushed at both ends of that
 * scope, so vertices are drawn under the state they were meant for. The virtual keys use the scope
 * themselves and go out as one batch of triangles.
 */
#include "runner/Graphics/WindowDraw.h"

#include <cstdint>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_VirtualKeys.h"
#include "runner/IO/Quor_GUI.h"

namespace window_draw {
float g_saved[3][16];
int g_viewport[4];
// The scope does not nest: a second begin does nothing, and the first end closes it.
bool g_open = false;

// The renderer's 24-byte coloured vertex.
struct Vertex {
    // Field order must match the batcher's 24-byte layout: texture coordinates at 0, colour at 8,
    // position at 12.
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24);
}  // namespace window_draw

void DebugOverlay_BeginWindowDraw() {
    using namespace window_draw;
    if (g_open) return;
    Graphics::Flush();
    for (int t = 0; t < 3; ++t) Graphics::GetMatrix(t, g_saved[t]);
    Graphics::GetViewport(&g_viewport[0], &g_viewport[1], &g_viewport[2], &g_viewport[3]);
    g_open = true;
    const float w = static_cast<float>(GR_Window_GetWidth()), h = static_cast<float>(GR_Window_GetHeight());
    // Window pixels to clip space, top row first, depth kept in 0..1.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // In an 800 x 600 window, (0, 0) maps to (-1, 1) and (800, 600) to (1, -1). A window without
    // area leaves it all zero instead of dividing by zero.
    float projection[16] = {0};
    if (w > 0 && h > 0) {
        projection[0] = 2.0f / w;
        projection[5] = -2.0f / h;
        projection[10] = 1.0f;
        projection[12] = -1.0f;
        projection[13] = 1.0f;
        projection[15] = 1.0f;
    }
    Graphics::SetViewport(0, 0, static_cast<int>(w), static_cast<int>(h));
    Graphics::SetMatrices(identity, identity, projection);
}

void DebugOverlay_EndWindowDraw() {
    using namespace window_draw;
    if (!g_open) return;
    Graphics::Flush();
    Graphics::SetMatrices(g_saved[2], g_saved[0], g_saved[1]);
    Graphics::SetViewport(g_viewport[0], g_viewport[1], g_viewport[2], g_viewport[3]);
    g_open = false;
}

void IO_DrawVirtualKeys() {
    using window_draw::Vertex;
    const int32_t count = IO_VirtualKey_Count();
    int32_t n = 0;
    // Counted first, as the reservation needs the exact vertex total; the fill loop must apply the
    // same test.
    for (int32_t i = 0; i < count; ++i)
        if ((IO_VirtualKey_Entry(i)->flags & kVirtualKeyVisible) != 0) ++n;
    if (n == 0) return;
    const float ww = static_cast<float>(GR_Window_GetWidth()), wh = static_cast<float>(GR_Window_GetHeight());
    const float gw = g_Gui.width > 0 ? static_cast<float>(g_Gui.width) : ww;
    const float gh = g_Gui.height > 0 ? static_cast<float>(g_Gui.height) : wh;
    if (!(gw > 0) || !(gh > 0)) return;
    DebugOverlay_BeginWindowDraw();
    // Untextured: the 24-byte format samples the white texture.
    auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, g_WhiteDeviceTexture, 24, 6 * n));
    if (v != nullptr) {
        float left, top, right, bottom;
        GR_Window_GetAppSurfaceRect(&left, &top, &right, &bottom);
        const float ox = left, oy = top;
        // The margin is taken off both sides. With a window 1000 wide, left 100 and a GUI width of
        // 400, x 100 becomes 100 / 400 * 800 + 100 = 300.
        const float dw = ww - 2 * ox, dh = wh - 2 * oy;
        for (int32_t i = 0; i < count; ++i) {
            const VirtualKeyEntry& e = *IO_VirtualKey_Entry(i);
            if ((e.flags & kVirtualKeyVisible) == 0) continue;
            const float sx1 = static_cast<float>(e.x1) / gw * dw + ox, sx2 = static_cast<float>(e.x2) / gw * dw + ox;
            const float sy1 = static_cast<float>(e.y1) / gh * dh + oy, sy2 = static_cast<float>(e.y2) / gh * dh + oy;
            // Corners in the order 0, 1, 2, 2, 3, 0, the repeated shape the batcher can reduce to
            // four vertices.
            const float xs[6] = {sx1, sx2, sx2, sx2, sx1, sx1};
            const float ys[6] = {sy1, sy1, sy2, sy2, sy2, sy1};
            for (int32_t k = 0; k < 6; ++k) *v++ = Vertex{0.0f, 0.0f, 0xFFFFFFFFu, xs[k], ys[k], 0.5f};
        }
    }
    DebugOverlay_EndWindowDraw();
}
