// The audio and memory windows: the sources table's rows and colours, the
// main-mix limits, and the memory histories with the graph's moving range.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Debug/AudioWindow.h"
#include "runner/Debug/MemoryWindow.h"
#include "runner/Debug/PlotLayer.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Option/Options.h"
#include "support/ImGuiFrame.h"
#include "tests/runner/Debug/DrawListProbe.h"

namespace audio_memory_windows_test {
namespace {

// Runs the memory and audio windows through real ImGui frames and checks what they leave behind:
// their history vectors, the row list of the sources table, the collector's globals and the plots
// VNPlot recorded. The fixture's Frame drives one window through a whole frame, and tests then
// look plots up by title with LastPlot. Overlay flags, plot records, collector settings and
// main-mix state are process-wide, so the fixture or the test itself saves and resets them. Some
// checks need two frames, because a window that ImGui meets for the first time is not fully laid
// out yet.
class AudioMemoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        flags[0] = g_DebugOverlayFlags[0];
        flags[1] = g_DebugOverlayFlags[1];
        // Word 0 holds the shown windows. Word 1 holds the minimised ones, so zero starts both
        // windows open.
        g_DebugOverlayFlags[0] = kDebugOverlayShown | kDebugWindowAudio | kDebugWindowMemory;
        g_DebugOverlayFlags[1] = 0;
        // A record left by an earlier test would defeat the checks that expect LastPlot to return
        // null.
        VNPlot::ResetForTests();
    }
    void TearDown() override {
        g_DebugOverlayFlags[0] = flags[0];
        g_DebugOverlayFlags[1] = flags[1];
        VNPlot::ResetForTests();
    }
    // height: when given, the window is made that tall first (room for every
    // plot).
    ImDrawData* Frame(VNDebugWindowBase& window, float height = 0) {
        frame.Frame();
        // ImGui ignores a size set by name while no window of that name exists, so the height
        // takes hold only after a frame that has created the window.
        if (height > 0) ImGui::SetWindowSize(window.name.c_str(), ImVec2(600, height));
        window.LoadVisibility();
        if (window.visible) {
            window.PreDraw();
            window.Draw();
        }
        // ImGui keeps the returned draw data valid only until the next frame starts, so read it
        // before calling Frame again.
        ImDrawData* data = frame.Render();
        window.SyncVisibility();
        return data;
    }
    uint32_t flags[2] = {};
    ImGuiFrame frame;
};

TEST_F(AudioMemoryWindowTest, MemoryHistoriesHoldAtMost999AndDropTheirOldestTogether) {
    VNMemoryView view;
    for (int i = 0; i < 997; ++i) {
        // Each value equals its index, so the front element later tells how many entries were
        // dropped.
        view.inUseHistory.push_back(i);
        view.freeHistory.push_back(i);
        view.touchedHistory.push_back(i);
        view.collectedHistory.push_back(i);
    }
    // One sample is added per frame: 997 becomes 998, then 999. The third and fourth frames each
    // add one and drop one, which leaves 2 at the front.
    const size_t sizes[] = {998, 999, 999, 999};
    for (size_t expected : sizes) {
        Frame(view);
        EXPECT_EQ(view.inUseHistory.size(), expected);
        EXPECT_EQ(view.freeHistory.size(), expected);
        EXPECT_EQ(view.touchedHistory.size(), expected);
        EXPECT_EQ(view.collectedHistory.size(), expected);
    }
    EXPECT_DOUBLE_EQ(view.inUseHistory.front(), 2.0) << "two frames past the cap: two oldest gone";
    EXPECT_DOUBLE_EQ(view.freeHistory.front(), 2.0);
    EXPECT_EQ(view.touchedHistory.front(), 2);
    EXPECT_EQ(view.collectedHistory.front(), 2);
    EXPECT_EQ(view.frameCounter, 4);
}

TEST_F(AudioMemoryWindowTest, TheMemoryGraphsXRangeMovesOnByOneEachFrame) {
    VNMemoryView view;
    view.inUseHistory.assign(998, 1.0);
    view.freeHistory.assign(998, 1.0);
    view.touchedHistory.assign(998, 1);
    view.collectedHistory.assign(998, 1);
    Frame(view, 1400);
    // The frame above created the window and also added a sample. Cutting back to 998 means the
    // first checked frame brings the histories to 999.
    view.inUseHistory.resize(998);
    view.freeHistory.resize(998);
    view.touchedHistory.resize(998);
    view.collectedHistory.resize(998);
    // With the counter at 1500 the left edge is expected at 500, and both move on by one per
    // frame. The range stays 998 wide, the span of 999 samples spaced one apart.
    view.frameCounter = 1500;
    for (int i = 0; i < 3; ++i) {
        Frame(view, 1400);
        for (const char* plot : {"Memory Graph", "GC graph"}) {
            const VNPlot::PlotRecord* r = VNPlot::LastPlot(plot);
            ASSERT_NE(r, nullptr) << plot;
            EXPECT_DOUBLE_EQ(r->xMin, 500.0 + i) << plot;
            EXPECT_DOUBLE_EQ(r->xMax, 500.0 + i + 998) << plot;
            ASSERT_EQ(r->lines.size(), 2u);
        }
    }
    const VNPlot::PlotRecord* memory = VNPlot::LastPlot("Memory Graph");
    EXPECT_EQ(memory->lines[0].label, "alloc");
    EXPECT_EQ(memory->lines[1].label, "free");
    EXPECT_EQ(VNPlot::LastPlot("GC graph")->lines[1].label, "collected");

    VNMemoryView fresh;
    // A counter this small would put the left edge far below zero, so this exercises the clamp.
    fresh.frameCounter = 10;
    Frame(fresh);
    Frame(fresh);
    EXPECT_DOUBLE_EQ(VNPlot::LastPlot("Memory Graph")->xMin, 0.0) << "the start never goes below 0";
}

TEST_F(AudioMemoryWindowTest, AMinimisedMemoryWindowStillSamplesButDrawsNoGraph) {
    VNMemoryView view;
    g_DebugOverlayFlags[1] = kDebugWindowMemory;
    Frame(view);
    Frame(view);
    EXPECT_EQ(view.inUseHistory.size(), 2u);
    EXPECT_EQ(view.touchedHistory.size(), 2u);
    EXPECT_EQ(VNPlot::LastPlot("Memory Graph"), nullptr);
    // SyncVisibility ran after both frames and must leave the minimised bit set.
    EXPECT_EQ(g_DebugOverlayFlags[1], kDebugWindowMemory);
}

TEST_F(AudioMemoryWindowTest, TheCollectorButtonsRequestACollectionAndSwitchTheCollector) {
    const bool requested = g_GCCollectRequested, automatic = g_GCAutomatic;
    const int32_t next = g_GCNextGeneration;
    g_GCCollectRequested = false;
    g_GCNextGeneration = 0;
    VNMemoryView view;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-1, -1);
    Frame(view, 800);
    Frame(view, 800);
    ImGuiWindow* window = ImGui::FindWindowByName("Memory");
    ASSERT_NE(window, nullptr);
    // GetID hashes a label with the current window's id stack, so the ids have to be taken between
    // Begin and End inside a running frame.
    frame.Frame();
    ImGui::Begin("Memory");  // the window's own ids
    const ImGuiID force = ImGui::GetID("Force Collection"), toggle = ImGui::GetID("Toggle GC");
    ImGui::End();
    frame.Render();
    // Finds a button by moving the mouse over the window.
    auto find = [&](ImGuiID id, float x0, float y0, float dx, float dy) {
        for (ImVec2 p(x0, y0); p.x < window->Pos.x + window->Size.x && p.y < window->Pos.y + window->Size.y;
             p.x += dx, p.y += dy) {
            io.MousePos = p;
            Frame(view);
            if (GImGui->HoveredId == id) return true;
        }
        return false;
    };
    // An ImGui button fires on release over the item it was pressed on, so a click takes one frame
    // with the button down and one with it up.
    auto click = [&] {
        io.MouseDown[0] = true;
        Frame(view);
        io.MouseDown[0] = false;
        Frame(view);
    };
    // Scans straight down near the left edge, in steps smaller than a button's height.
    ASSERT_TRUE(find(force, window->Pos.x + 20, window->Pos.y + 30, 0, 3));
    click();
    EXPECT_TRUE(g_GCCollectRequested);
    EXPECT_EQ(g_GCNextGeneration, 3);
    // Scans to the right along the same row, starting from the first button.
    ASSERT_TRUE(find(toggle, io.MousePos.x, io.MousePos.y, 5, 0));
    const bool before = g_GCAutomatic;
    click();
    EXPECT_EQ(g_GCAutomatic, !before);
    click();
    EXPECT_EQ(g_GCAutomatic, before);
    io.MousePos = ImVec2(-1, -1);
    g_GCCollectRequested = requested;
    g_GCAutomatic = automatic;
    g_GCNextGeneration = next;
}

AudioDebugSourceInfo Source(uint32_t id, uint32_t state) {
    AudioDebugSourceInfo s{};
    s.sourceName = id;
    s.bufferName = -1;
    s.bufferLabel = "none";
    s.syncSource = -1;
    s.state = state;
    return s;
}

TEST_F(AudioMemoryWindowTest, ANeverPlayedSourceHasNoRowAndEveryOtherStateItsColour) {
    // States 0 to 6 in order. Only 1 to 5 are expected to give rows, so both ends of the list must
    // be skipped.
    const std::vector<AudioDebugSourceInfo> list = {Source(10, 0), Source(11, 1), Source(12, 2), Source(13, 3),
                                                    Source(14, 4), Source(15, 5), Source(16, 6)};
    VNAudioWindow window;
    ImDrawData* data = nullptr;
    for (int i = 0; i < 2; ++i) {  // a new window is drawn from its second frame
        frame.Frame();
        ImGui::Begin("table");
        ASSERT_TRUE(ImGui::BeginTable("Sources", 8));
        window.DrawSourceRows(list.data(), uint32_t(list.size()));
        ImGui::EndTable();
        ImGui::End();
        data = frame.Render();
    }

    // ImGui's default packing puts alpha in the top byte, then blue, green and red, so 0xFF00FFFF
    // is yellow and 0xFFFFFF00 is cyan.
    const struct {
        uint32_t source, colour;
    } rows[] = {{11, 0xFFFF00FFu}, {12, 0xFFFFFFFFu}, {13, 0xFF00FFFFu}, {14, 0xFFFFFF00u}, {15, 0xFF0000FFu}};
    ASSERT_EQ(window.lastRows.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(window.lastRows[i].source, rows[i].source);
        EXPECT_EQ(window.lastRows[i].colour, rows[i].colour);
        EXPECT_TRUE(draw_probe::ExtentOfColour(data, rows[i].colour).any) << "text in the state's colour";
    }
    // No frame or table is open here, so a null list must return before any drawing, whatever its
    // count, yet still clear the previous rows.
    window.DrawSourceRows(nullptr, 3);
    EXPECT_TRUE(window.lastRows.empty());
}

TEST_F(AudioMemoryWindowTest, TheMainMixPlotsOneLinePerChannelAndWidensTheRunningExtremes) {
    const AudioMainMixState saved = g_AudioMainMix;
    // A minimum above the maximum means that nothing has been plotted yet, so the first block sets
    // both.
    g_AudioMainMix.minimum = DBL_MAX;
    g_AudioMainMix.maximum = DBL_MIN;
    // Samples are interleaved: channel 0 takes indices 0, 2 and 4, channel 1 takes 1, 3 and 5.
    const float samples[] = {0.5f, -0.5f, 0.25f, -1.0f, 0.0f, 0.75f};  // three frames of two channels
    VNAudioWindow window;
    auto plot = [&](const AudioDebugSignal* signal) {
        frame.Frame();
        ImGui::Begin("mix");
        window.PlotMainMix(signal);
        ImGui::End();
        frame.Render();
        return VNPlot::LastPlot("##MainMix");
    };
    const AudioDebugSignal signal{samples, 3, 2};
    const VNPlot::PlotRecord* r = plot(&signal);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[0].label, "ch0");
    EXPECT_EQ(r->lines[1].label, "ch1");
    const float ch0[] = {0.5f, 0.25f, 0.0f}, ch1[] = {-0.5f, -1.0f, 0.75f};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(r->lines[0].points[i].x, float(i));
        EXPECT_FLOAT_EQ(r->lines[0].points[i].y, ch0[i]);
        EXPECT_FLOAT_EQ(r->lines[1].points[i].y, ch1[i]);
    }
    EXPECT_DOUBLE_EQ(r->xMax, 3.0);
    // The extremes are -1.0 and 0.75, a range of 1.75. Half of it, 0.875, is added on both sides,
    // giving -1.875 to 1.625.
    EXPECT_DOUBLE_EQ(r->yMin, -1.0 - 0.875);
    EXPECT_DOUBLE_EQ(r->yMax, 0.75 + 0.875);

    // Later blocks (a quieter one, unusable ones) never narrow the range.
    const float quiet[] = {0.1f};
    const AudioDebugSignal small{quiet, 1, 1}, noSamples{nullptr, 4, 2}, noChannels{samples, 3, 0};
    // The cast gives the list one element type, which a bare nullptr would prevent. The null
    // signal comes last, so the check for no lines after the loop is about that one.
    for (const AudioDebugSignal* s : {&small, &noSamples, &noChannels, static_cast<const AudioDebugSignal*>(nullptr)}) {
        r = plot(s);
        ASSERT_NE(r, nullptr);
        EXPECT_DOUBLE_EQ(r->yMin, -1.875);
        EXPECT_DOUBLE_EQ(r->yMax, 1.625);
    }
    EXPECT_TRUE(r->lines.empty());
    g_AudioMainMix = saved;
}

TEST(AudioMixLimits, HalfTheRangeBeyondTheExtremesOrHalfAUnit) {
    const struct {
        double minimum, maximum, low, high;
    } cases[] = {
        {-1.0, 1.0, -2.0, 2.0},
        {0.2, 0.6, 0.0, 0.8},
        {0.3, 0.3000005, 0.3 - 0.5, 0.3000005 + 0.5},
        {DBL_MAX, DBL_MIN, -0.5, 0.5},  // nothing plotted yet
    };
    for (const auto& c : cases) {
        double low = 0, high = 0;
        AudioWindow_MixLimits(c.minimum, c.maximum, &low, &high);
        EXPECT_NEAR(low, c.low, 1e-12) << c.minimum;
        EXPECT_NEAR(high, c.high, 1e-12) << c.maximum;
    }
}

TEST_F(AudioMemoryWindowTest, WithoutTheAudioLibraryTheAudioWindowShowsAnEmptyPlotAndTable) {
    VNAudioWindow window;
    for (int i = 0; i < 2; ++i) Frame(window);
    const VNPlot::PlotRecord* r = VNPlot::LastPlot("##MainMix");
    // The plot is still begun without any signal, so a record exists but holds no lines.
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->lines.empty());
    EXPECT_TRUE(window.lastRows.empty());
    EXPECT_FALSE(g_AudioMainMix.debugModeOn) << "tried again once the library is there";
    EXPECT_EQ(g_DebugOverlayFlags[0], kDebugOverlayShown | kDebugWindowAudio | kDebugWindowMemory)
        << "the window mask is left alone";
}

}  // namespace
}  // namespace audio_memory_windows_test
