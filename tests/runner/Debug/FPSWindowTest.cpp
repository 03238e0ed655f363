// The frame-rate window: its first five frames, the title-bar block graph
// (expanded and collapsed), the history rings and the plot they feed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/FPSWindow.h"
#include "runner/Debug/PlotLayer.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Option/Options.h"
#include "support/ImGuiFrame.h"
#include "tests/runner/Debug/DrawListProbe.h"

namespace {

// Drives the frame-rate window through real UI frames and checks it in three ways: its own fields,
// the vertices it drew, and the plot calls recorded by the plot layer. A test fills the global
// overlay state with timing blocks, runs a frame through the fixture, then reads the results. The
// overlay state, the renderer's counters, the window flags and the plot records are globals, so
// the fixture restores or resets them around each test. Block times are absolute microseconds
// counted from the frame start below.
constexpr int64_t kFrameStart = 5'000'000;
// ImGui packs a colour with alpha in the high byte, then blue, green and red, so 0xFF0000FF is
// opaque red and 0xFF00FFFF is yellow.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kYellow = 0xFF00FFFFu;

struct Block {
    int64_t start, end;  // µs after the frame start
    uint32_t colour;
    const char* name;
};

class FPSWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Everything is saved before the first change below, because TearDown writes the saved
        // copies back unconditionally.
        saved = std::make_unique<DebugOverlayState>(g_DebugOverlay);
        savedCounters[0] = g_Batch.textureBinds;
        savedCounters[1] = g_Batch.drawCalls;
        flags[0] = g_DebugOverlayFlags[0];
        flags[1] = g_DebugOverlayFlags[1];
        g_DebugOverlayFlags[0] = kDebugOverlayShown | kDebugWindowFps;
        g_DebugOverlayFlags[1] = 0;
        // The graph's full width stands for this many microseconds, so a block of 33,333 fills
        // half of it.
        g_DebugOverlay.frameTimeScale = 66666.664f;
        g_DebugOverlay.frameStartTime = kFrameStart;
        g_DebugOverlay.realFrameRate = 30.0f;
        VNPlot::ResetForTests();
    }
    void TearDown() override {
        g_DebugOverlay = *saved;
        g_Batch.textureBinds = savedCounters[0];
        g_Batch.drawCalls = savedCounters[1];
        g_DebugOverlayFlags[0] = flags[0];
        g_DebugOverlayFlags[1] = flags[1];
        VNPlot::ResetForTests();
    }
    // "Total" over the whole frame, then the given blocks.
    void SetBlocks(const std::vector<Block>& blocks, int64_t total = 34'000) {
        // The count includes the "Total" entry, which takes index 0; the caller's blocks therefore
        // start at index 1, and an empty list still leaves one block.
        g_DebugOverlay.blockCount = int32_t(blocks.size() + 1);
        g_DebugOverlay.blocks[0] = {kFrameStart, kFrameStart + total, kTimingColourTotal, "Total"};
        for (size_t i = 0; i < blocks.size(); ++i)
            g_DebugOverlay.blocks[i + 1] = {kFrameStart + blocks[i].start, kFrameStart + blocks[i].end,
                                            blocks[i].colour, blocks[i].name};
    }
    // Runs one complete UI frame. Visibility is read from the flags before drawing and
    // synchronised back after rendering, and a hidden window draws nothing. The returned data
    // belongs to ImGui and must be read before the next frame starts.
    ImDrawData* Frame() {
        frame.Frame();
        window.LoadVisibility();
        if (window.visible) {
            window.PreDraw();
            window.Draw();
            window.PostDraw();
        }
        ImDrawData* data = frame.Render();
        window.SyncVisibility();
        return data;
    }
    ImDrawData* SkipAndFrame() {
        // Clearing the counter lets the window draw at once instead of sitting out its first five
        // frames.
        window.framesToSkip = 0;
        return Frame();
    }

    std::unique_ptr<DebugOverlayState> saved;
    uint32_t savedCounters[2] = {};
    uint32_t flags[2] = {};
    ImGuiFrame frame;
    VNFPSWindow window;
};

TEST(FPSWindowTitle, TheTitleAreaRoundsUpToTheNextMultipleOf75) {
    const struct {
        // The area is strictly wider than the title, so an exact multiple moves up a whole step:
        // 74 gives 75, but 75 gives 150.
        int32_t width, area;
    } cases[] = {{0, 75}, {70, 75}, {74, 75}, {75, 150}, {76, 150}, {149, 150}, {150, 225}};
    for (const auto& c : cases) EXPECT_EQ(FPSWindow_TitleArea(c.width), c.area) << c.width;
}

TEST(FPSWindowRing, AFullRingOverwritesItsOldestPointAndMovesOn) {
    VNPlotRing ring;
    // The first 2,000 points fill the ring; the last three overwrite slots 0 to 2, which leaves
    // slot 3 as the oldest.
    for (int i = 0; i < 2003; ++i) ring.Add(float(i), float(-i));
    ASSERT_EQ(ring.points.size(), 2000u);
    EXPECT_EQ(ring.offset, 3);
    EXPECT_EQ(ring.points[0].x, 2000.0f);
    EXPECT_EQ(ring.points[2].x, 2002.0f);
    EXPECT_EQ(ring.points[3].x, 3.0f) << "the oldest point sits at the offset";
    // The offset stands at 3, and 3 + 1,997 = 2,000 brings it back to slot 0.
    for (int i = 0; i < 1997; ++i) ring.Add(0, 0);
    EXPECT_EQ(ring.offset, 0) << "wraps round";
}

TEST_F(FPSWindowTest, NothingIsDrawnForTheFirstFiveFrames) {
    SetBlocks({{0, 1000, kRed, "Update"}});
    for (int i = 0; i < 5; ++i) {
        ImDrawData* data = Frame();
        EXPECT_EQ(data->TotalVtxCount, 0) << "frame " << i;
        EXPECT_TRUE(window.history.empty());
    }
    Frame();  // the sixth: the window begins (the UI library shows it from its next frame)
    // One ring for "Total" and one for the single block.
    ASSERT_EQ(window.history.size(), 2u);
    EXPECT_EQ(window.history[0].points.size(), 1u);
    EXPECT_GT(Frame()->TotalVtxCount, 0);
}

TEST_F(FPSWindowTest, A33msBlockFillsAboutHalfTheTitleGraphExpandedOrCollapsed) {
    for (bool collapsed : {false, true}) {
        // The first flag word shows the window; the same bit in the second word collapses it.
        g_DebugOverlayFlags[1] = collapsed ? kDebugWindowFps : 0u;
        SetBlocks({{0, 33'333, kRed, "Update"}});
        ImDrawData* data = SkipAndFrame();
        data = Frame();  // the window's size settles after its first frame
        const VNFPSWindow::TitleGraph g = window.lastGraph;
        ASSERT_GT(g.width, 100) << collapsed;
        const draw_probe::Extent red = draw_probe::ExtentOfColour(data, kRed);
        ASSERT_TRUE(red.any) << collapsed;
        EXPECT_NEAR(red.minX, float(g.left), 1.0f);
        EXPECT_NEAR(red.maxX, float(g.left) + float(g.width) / 2, 1.5f) << "block colour up to the middle";
        EXPECT_FLOAT_EQ(red.minY, g.top);
        EXPECT_FLOAT_EQ(red.maxY, g.top + g.height);
        // The five quarter marks, white, across the same rows.
        for (int k = 0; k <= 4; ++k) {
            // The quarter is an integer division, so with a width of 410 the marks sit 102 pixels
            // apart and the last falls 2 pixels short of the right edge.
            const float x = float(g.left + k * (g.width / 4));
            bool mark = false;
            for (const ImVec2& p : draw_probe::VerticesOfColour(data, IM_COL32_WHITE))
                mark |= p.x > x - 1.5f && p.x < x + 1.5f && p.y >= g.top - 1 && p.y <= g.top + g.height + 1;
            EXPECT_TRUE(mark) << "mark " << k << (collapsed ? " collapsed" : " expanded");
        }
        EXPECT_EQ(VNPlot::LastPlot("##Scrolling") != nullptr, !collapsed) << "the plot only when expanded";
        EXPECT_EQ((g_DebugOverlayFlags[1] & kDebugWindowFps) != 0, collapsed);
        VNPlot::ResetForTests();
    }
}

TEST_F(FPSWindowTest, TheTitleCountsTheFramesRendererWorkAndTheGraphStartsAfterIt) {
    SetBlocks({{0, 1000, kRed, "Update"}});
    SkipAndFrame();
    // The renderer's work since the previous draw: the frame's counts.
    g_Batch.textureBinds += 7;
    g_Batch.drawCalls += 3;
    g_DebugOverlay.realFrameRate = 59.9f;
    // The frame is run by hand instead of through Frame(), because measuring text and looking up
    // the window must happen before the frame is rendered.
    frame.Frame();
    window.PreDraw();
    window.Draw();
    // ImGui takes a window's identity from "###FPS" alone, so the changing numbers before it do
    // not create a new window. The rate is cut, not rounded: 59.9 shows as 59.
    const char* title = "FPS - tswaps=7, vbatches=3, 59fps###FPS";
    // Passing false measures the whole string, including the hidden "###FPS" part, and the graph's
    // position depends on that full width.
    const int32_t titleWidth = int32_t(ImGui::CalcTextSize(title, nullptr, false).x);
    EXPECT_STREQ(window.title, title);
    ImGui::Begin("###FPS");  // the same window again: its place
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImGui::End();
    frame.Render();
    EXPECT_EQ(window.lastGraph.left, int32_t(pos.x) + FPSWindow_TitleArea(titleWidth));
    EXPECT_EQ(window.lastGraph.width, int32_t(size.x) - 75 - FPSWindow_TitleArea(titleWidth));
    EXPECT_NEAR(size.x, 1024 * 0.8f, 1.0f) << "first size: 0.8 of the display";

    Frame();
    EXPECT_STREQ(window.title, "FPS - tswaps=0, vbatches=0, 59fps###FPS");
}

TEST_F(FPSWindowTest, RingsFollowTheBlockSumsAndARingOfTwoThousandWraps) {
    // The second block lasts 3,000 µs, so the running sums are 2,000 and 5,000, stored in seconds
    // as 0.002 and 0.005. Ring 0 takes the 6,000 µs total instead.
    SetBlocks({{0, 2000, kRed, "Update"}, {2000, 5000, kYellow, "Draw"}}, 6000);
    SkipAndFrame();
    ASSERT_EQ(window.history.size(), 3u);
    EXPECT_FLOAT_EQ(window.history[0].points[0].y, 0.006f);
    EXPECT_FLOAT_EQ(window.history[1].points[0].y, 0.002f);
    EXPECT_FLOAT_EQ(window.history[2].points[0].y, 0.005f) << "block 2 ends at the sum of blocks 1 and 2";
    EXPECT_FLOAT_EQ(window.history[0].points[0].x, 1.0f / 60.0f);

    // Full rings: the next point overwrites the oldest, and the plot starts
    // from the new oldest one.
    for (VNPlotRing& ring : window.history) {
        ring.points.clear();
        ring.offset = 0;
        for (int i = 0; i < 2000; ++i) ring.Add(float(i), 0.001f);
    }
    // The clock continues just after the newest x, 1999. The next frame adds a point at 2000 +
    // 1/60 over slot 0, so the oldest remaining x is 1.
    window.time = 2000;
    Frame();
    EXPECT_EQ(window.history[0].points.size(), 2000u);
    EXPECT_EQ(window.history[0].offset, 1);
    const VNPlot::PlotRecord* r = VNPlot::LastPlot("##Scrolling");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->lines.size(), 1u);
    EXPECT_EQ(r->lines[0].label, "FrameTime");
    ASSERT_EQ(r->lines[0].points.size(), 2000u);
    EXPECT_FLOAT_EQ(r->lines[0].points.front().x, 1.0f);
    EXPECT_FLOAT_EQ(r->lines[0].points.back().x, 2000.0f + 1.0f / 60.0f);
    EXPECT_DOUBLE_EQ(r->xMax, double(window.time));
    EXPECT_DOUBLE_EQ(r->xMin, double(window.time) - 10.0);
    window.historyLength = 1.0f;
    Frame();
    EXPECT_DOUBLE_EQ(VNPlot::LastPlot("##Scrolling")->xMin, double(window.time) - 1.0) << "History 1: the last second";
}

TEST_F(FPSWindowTest, AFrameWithOneBlockFewerRemakesTheRings) {
    SetBlocks({{0, 1000, kRed, "Update"}, {1000, 2000, kYellow, "Draw"}});
    SkipAndFrame();
    Frame();
    ASSERT_EQ(window.history.size(), 3u);
    EXPECT_EQ(window.history[0].points.size(), 2u);
    SetBlocks({{0, 1000, kRed, "Update"}});
    Frame();
    ASSERT_EQ(window.history.size(), 2u);
    // This count includes "Total", so it matches the number of rings.
    EXPECT_EQ(window.historyBlockCount, 2);
    EXPECT_EQ(window.history[0].points.size(), 1u) << "the plot restarts";
}

TEST_F(FPSWindowTest, TheYMaximumOnlyGrowsAndIgnoresFramesOf30thOfASecondOrMore) {
    const struct {
        int64_t microseconds;
        double yMaximum;
    } frames[] = {{0, 0.0}, {5000, 0.01}, {20000, 0.1}, {5000, 0.1}, {40000, 0.1}, {700, 0.1}};
    window.framesToSkip = 0;
    for (const auto& f : frames) {
        SetBlocks({{0, f.microseconds, kRed, "Update"}}, 50'000);
        Frame();
        EXPECT_DOUBLE_EQ(window.yMaximum, f.yMaximum) << f.microseconds;
    }
    EXPECT_DOUBLE_EQ(VNPlot::LastPlot("##Scrolling")->yMax, 0.1);
    window.yMaximum = 0;
    SetBlocks({{0, 40000, kRed, "Update"}}, 50'000);
    Frame();
    EXPECT_DOUBLE_EQ(window.yMaximum, 0.0) << "a slow first frame sets nothing";
}

TEST_F(FPSWindowTest, StackedAddsOneLinePerBlockInItsColourAndTheColormapIsMadeOnce) {
    SetBlocks({{0, 1000, kRed, "Update"}, {1000, 2000, kYellow, "Draw"}});
    window.stacked = true;
    SkipAndFrame();
    Frame();  // the window's first frame is hidden by the UI library
    const VNPlot::PlotRecord* r = VNPlot::LastPlot("##Scrolling");
    ASSERT_NE(r, nullptr);
    // Two block lines come first and the frame time last; "Total" gets no line of its own.
    ASSERT_EQ(r->lines.size(), 3u);
    EXPECT_EQ(r->lines[0].label, "Update");
    EXPECT_EQ(r->lines[0].colour, kRed);
    EXPECT_EQ(r->lines[1].label, "Draw");
    EXPECT_EQ(r->lines[1].colour, kYellow);
    EXPECT_EQ(r->lines[2].label, "FrameTime");
    EXPECT_EQ(r->lines[2].colour, IM_COL32_WHITE);
    const int colormap = window.colormap;
    ASSERT_GE(colormap, 0);

    // A new block set remakes the rings but keeps the first colormap.
    SetBlocks({{0, 1000, kGreen, "IO&Quor"}, {1000, 2000, kRed, "Update"}, {2000, 3000, kYellow, "Draw"}});
    Frame();
    EXPECT_EQ(window.colormap, colormap);
    r = VNPlot::LastPlot("##Scrolling");
    ASSERT_EQ(r->lines.size(), 4u);
    // Block 1 is now green, yet its line keeps the red that the colormap stored for that position.
    EXPECT_EQ(r->lines[0].colour, kRed) << "colours of the frame the colormap was made in";

    window.stacked = false;
    Frame();
    r = VNPlot::LastPlot("##Scrolling");
    ASSERT_EQ(r->lines.size(), 1u);
    EXPECT_EQ(r->lines[0].label, "FrameTime");
}

}  // namespace
