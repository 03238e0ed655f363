// The overlay's texture window (any texture with its facts, a checkerboard
// under it, an alpha view and a zoom tooltip) and texture-group window
// (every group's status with load and unload buttons). Main thread only,
// inside the overlay's UI frame.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Debug/DebugWindow.h"

struct ImDrawList;
struct ImDrawCmd;

class VNTextureView final : public VNDebugWindowBase {
public:
    VNTextureView();
    void Draw() override;

    // Draw-list callbacks (user data: the window), run by the renderer back
    // end between the window's draw commands. Each first flushes the vertex
    // batch, so what was drawn before keeps the states it was drawn with.
    // Point sampling: sampler states 0 and 1 of stage 0 saved, then 0.
    static void SetPointSampling(const ImDrawList* list, const ImDrawCmd* command);
    // Saves render states 6, 34, 7, 35 (source, source alpha, destination and
    // destination alpha blend).
    static void SaveBlend(const ImDrawList* list, const ImDrawCmd* command);
    // Blend zero, zero, source alpha, one: drawn over white, the texture
    // shows its alpha as grey levels.
    static void SetAlphaBlend(const ImDrawList* list, const ImDrawCmd* command);
    static void RestoreBlend(const ImDrawList* list, const ImDrawCmd* command);
    static void RestoreSampler(const ImDrawList* list, const ImDrawCmd* command);

    // The zoom tooltip's region of a displayed image of size (w, h) around
    // the mouse at (mx, my) relative to the image's corner: its corner and
    // side in displayed pixels, kept inside the image, and the side it is
    // shown at.
    struct ZoomRegion {
        float x, y, side, shownSide;
    };
    static ZoomRegion Zoom(int32_t zoom, float w, float h, float mx, float my);
    // The displayed image width for an available width: the largest power of
    // two below it (512 gives 256, 513 gives 512).
    static int32_t ImageWidth(float available);

    int32_t textureIndex = 0;
    bool grid = true;
    bool alphaView = false;
    bool zoomTooltip = true;
    uint32_t savedBlend[4] = {0, 0, 0, 0};
    uint32_t savedSampler[2] = {0, 0};
    float dark[3] = {0.125f, 0.125f, 0.125f};
    float light[3] = {0.5f, 0.5f, 0.5f};
    int32_t zoom = 1;

private:
    // The image (checkerboard of square side, white under the alpha view,
    // the texture's uv0..uv1) over the rectangle, with the callbacks.
    void DrawImage(ImDrawList* list, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                   float v1, void* texture, float square);
};

class VNTextureGroupView final : public VNDebugWindowBase {
public:
    VNTextureGroupView();
    void Draw() override;
    // One byte per texture group, new entries on.
    std::vector<uint8_t> prefetch;
    // The group indices given a row in the last frame drawn.
    std::vector<int32_t> shownGroups;
};

// The texture group status as the window names it.
const char* TextureGroupView_StatusName(int32_t status);
