/*
 * Saves the three source matrices and the viewport, switches to a projection in window pixels, and
 * restores the saved state at the end; g_open pairs the two calls.
 */
#include "runner/IO/DebugOverlayInput.h"

#include "runner/Graphics/Graphics.h"
#include "runner/IO/GR_Window.h"

namespace debug_overlay_input {
float g_saved[3][16];
int g_viewport[4];
bool g_open = false;
}  // namespace debug_overlay_input

void DebugOverlay_BeginWindowDraw() {
    using namespace debug_overlay_input;
    // A nested begin is ignored, so it cannot overwrite the saved state with the overlay's own.
    if (g_open) return;
    Graphics::Flush();
    for (int t = 0; t < 3; ++t) Graphics::GetMatrix(t, g_saved[t]);
    Graphics::GetViewport(&g_viewport[0], &g_viewport[1], &g_viewport[2], &g_viewport[3]);
    g_open = true;
    const float w = static_cast<float>(GR_Window_GetWidth()), h = static_cast<float>(GR_Window_GetHeight());
    // Window pixels to clip space, top row first, depth kept in 0..1.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16] = {0};
    // A window 800 wide maps x 400 to 400 x 2 / 800 - 1 = 0, the centre. An empty window keeps the
    // zero matrix, which avoids dividing by zero.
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
    using namespace debug_overlay_input;
    if (!g_open) return;
    Graphics::Flush();
    Graphics::SetMatrices(g_saved[2], g_saved[0], g_saved[1]);
    Graphics::SetViewport(g_viewport[0], g_viewport[1], g_viewport[2], g_viewport[3]);
    g_open = false;
}
