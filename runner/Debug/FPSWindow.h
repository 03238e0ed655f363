// The frame-rate window ("FPS"): the frame's timing blocks as coloured bars
// in its title bar (also while it is collapsed) and as a scrolling history
// plot of frame time, optionally one line per block stacked.
//
// Main thread only, inside the overlay's UI frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "runner/Debug/DebugWindow.h"

// A ring of plot points: appends until full, then overwrites the oldest
// point (at offset), which moves on by one.
struct VNPlotRing {
    explicit VNPlotRing(int32_t ringCapacity = 2000) : capacity(ringCapacity) { points.reserve(size_t(ringCapacity)); }
    void Add(float x, float y);
    int32_t capacity;
    int32_t offset = 0;
    std::vector<ImVec2> points;
};

// The width left of the title-bar graph for a title of titleWidth pixels:
// rounded up to the multiple of 75 above it.
int32_t FPSWindow_TitleArea(int32_t titleWidth);

class VNFPSWindow final : public VNDebugWindowBase {
public:
    VNFPSWindow();
    void Draw() override;

    std::vector<VNPlotRing> history;
    int32_t historyBlockCount = 0;
    double yMaximum = 0;
    float time = 0;
    float historyLength = 10.0f;
    bool stacked = false;
    int32_t framesToSkip = 5;
    int32_t colormap = -1;

    // The title of the last drawn frame.
    char title[256] = {};
    // Where the last drawn title-bar graph went (screen pixels).
    struct TitleGraph {
        int32_t left = 0, width = 0;
        float top = 0, height = 0;
    } lastGraph;

private:
    // The renderer's running counters at the previous draw: their growth
    // since then is the frame's texture swaps and vertex batches.
    uint32_t lastTextureBinds_ = 0, lastDrawCalls_ = 0;
};
