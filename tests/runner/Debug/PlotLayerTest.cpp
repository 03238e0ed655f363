// The overlay's plot layer: layout of the plot region and its legend, fixed
// and fitted limits, series read through offsets and strides, and the
// automatic colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runner/Debug/PlotLayer.h"
#include "support/ImGuiFrame.h"
#include "tests/runner/Debug/DrawListProbe.h"

namespace {

class PlotLayerTest : public ::testing::Test {
protected:
    void SetUp() override { VNPlot::ResetForTests(); }
    void TearDown() override { VNPlot::ResetForTests(); }

    // One UI frame with a 600 x 400 window; body draws inside it.
    template <typename Body>
    ImDrawData* Frame(Body body) {
        frame.Frame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("Plots");
        body();
        ImGui::End();
        return frame.Render();
    }
    ImGuiFrame frame;
};

const float kLine[] = {0, 1, 2, 3};

TEST_F(PlotLayerTest, FullWidthRegionWithAHorizontalLegendInTheNorthEastCorner) {
    float innerWidth = 0;
    ImU32 colourA = 0, colourB = 0;
    ImDrawData* data = Frame([&] {
        innerWidth = ImGui::GetContentRegionAvail().x;
        ASSERT_TRUE(VNPlot::BeginPlot("##legend", ImVec2(-1, 200)));
        VNPlot::SetupLegendNorthEastHorizontal();
        VNPlot::PlotLine("a", kLine, kLine, 4);
        VNPlot::PlotLine("bravo", kLine, kLine, 4);
        VNPlot::PlotLine("##hidden", kLine, kLine, 4);
        VNPlot::EndPlot();
    });
    const VNPlot::PlotRecord* r = VNPlot::LastPlot("##legend");
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->frameMax.x - r->frameMin.x, innerWidth);
    EXPECT_FLOAT_EQ(r->frameMax.y - r->frameMin.y, 200.0f);
    EXPECT_TRUE(r->title.empty());
    // North-east: against the area's right and top edges, one row high.
    EXPECT_NEAR(r->legendMax.x, r->areaMax.x - 10.0f, 0.01f);
    EXPECT_NEAR(r->legendMin.y, r->areaMin.y + 10.0f, 0.01f);
    EXPECT_NEAR(r->legendMax.y - r->legendMin.y, ImGui::GetTextLineHeight() + 10.0f, 0.01f);
    EXPECT_GT(r->legendMin.x, r->areaMin.x + (r->areaMax.x - r->areaMin.x) / 2) << "a short legend stays east";

    // The swatches: in the legend, side by side in plotting order; a line
    // with a hidden label has none.
    ASSERT_EQ(r->lines.size(), 3u);
    colourA = r->lines[0].colour;
    colourB = r->lines[1].colour;
    const float legendTop = r->legendMin.y, legendBottom = r->legendMax.y;
    const draw_probe::Extent a = draw_probe::ExtentOfColour(data, colourA, legendTop, legendBottom);
    const draw_probe::Extent b = draw_probe::ExtentOfColour(data, colourB, legendTop, legendBottom);
    ASSERT_TRUE(a.any);
    ASSERT_TRUE(b.any);
    EXPECT_GE(a.minX, r->legendMin.x);
    EXPECT_LT(a.maxX, b.minX) << "one row, left to right";
    EXPECT_LE(b.maxX, r->legendMax.x);
    const ImU32 colourHidden = r->lines[2].colour;
    for (const ImVec2& p : draw_probe::VerticesOfColour(data, colourHidden))
        EXPECT_FALSE(p.y >= legendTop && p.y <= legendBottom && p.x >= r->legendMin.x && p.x <= r->legendMax.x);
}

TEST_F(PlotLayerTest, TitlesComeFromTheIdAndAxisLabelsNarrowTheArea) {
    Frame([&] {
        ASSERT_TRUE(VNPlot::BeginPlot("##plain", ImVec2(-1, 200)));
        VNPlot::EndPlot();
        ASSERT_TRUE(VNPlot::BeginPlot("Memory Graph##x", ImVec2(-1, 200)));
        VNPlot::SetupAxes("frames", "MB", 0, 0);
        VNPlot::EndPlot();
    });
    const VNPlot::PlotRecord* plain = VNPlot::LastPlot("##plain");
    const VNPlot::PlotRecord* titled = VNPlot::LastPlot("Memory Graph##x");
    ASSERT_TRUE(plain && titled);
    EXPECT_EQ(titled->title, "Memory Graph");
    const float textH = ImGui::GetTextLineHeight();
    EXPECT_GT(titled->areaMin.y - titled->frameMin.y, plain->areaMin.y - plain->frameMin.y + textH - 1);
    EXPECT_GT(titled->frameMax.y - titled->areaMax.y, plain->frameMax.y - plain->areaMax.y + textH - 1);
    EXPECT_GT(titled->areaMin.x - titled->frameMin.x, plain->areaMin.x - plain->frameMin.x + textH - 1);
}

TEST_F(PlotLayerTest, FixedLimitsHoldAndFittedLimitsFollowTheData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        uint32_t flags;
        double lo, hi;                // fixed limits given (both axes)
        std::vector<double> ys;       // x is the index
        double xLo, xHi, yLo, yHi;    // limits used
    } cases[] = {
        {"fixed, data outside", 0, -1, 1, {-5, 7}, -1, 1, -1, 1},
        {"fixed, reversed", 0, 4, 2, {0}, 2, 4, 2, 4},
        {"fixed, empty range", 0, 3, 3, {0}, 2.5, 3.5, 2.5, 3.5},
        {"fixed, not finite", 0, nan, inf, {0}, 0, 1, 0, 1},
        {"fitted", VNPlot::AxisFlags_AutoFit, -1, 1, {2, -3, 8}, 0, 2, -3.55, 8.55},
        {"fitted, no points", VNPlot::AxisFlags_AutoFit, 5, 9, {}, 0, 1, 0, 1},
        {"fitted, one value", VNPlot::AxisFlags_AutoFit, 5, 9, {4}, -0.5, 0.5, 3.5, 4.5},
        {"fitted, skipping NaN", VNPlot::AxisFlags_AutoFit, 5, 9, {1, nan, 3}, 0, 2, 0.9, 3.1},
    };
    for (const Case& c : cases) {
        Frame([&] {
            ASSERT_TRUE(VNPlot::BeginPlot("##limits", ImVec2(-1, 200)));
            VNPlot::SetupAxes(nullptr, nullptr, c.flags, c.flags);
            VNPlot::SetupAxisLimits(VNPlot::Axis_X, c.lo, c.hi);
            VNPlot::SetupAxisLimits(VNPlot::Axis_Y, c.lo, c.hi);
            VNPlot::PlotLine("v", c.ys.data(), int(c.ys.size()));
            VNPlot::EndPlot();
        });
        const VNPlot::PlotRecord* r = VNPlot::LastPlot("##limits");
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->xMin, c.xLo, 1e-12) << c.what;
        EXPECT_NEAR(r->xMax, c.xHi, 1e-12) << c.what;
        EXPECT_NEAR(r->yMin, c.yLo, 1e-12) << c.what;
        EXPECT_NEAR(r->yMax, c.yHi, 1e-12) << c.what;
    }
}

TEST_F(PlotLayerTest, ALineSpansTheAreaBetweenItsLimitsAndIsClippedToIt) {
    const float xs[] = {0, 10, 20};
    const float ys[] = {0, 1, 5};
    ImDrawData* data = Frame([&] {
        ASSERT_TRUE(VNPlot::BeginPlot("##span", ImVec2(-1, 200)));
        VNPlot::SetupAxisLimits(VNPlot::Axis_X, 0, 10);
        VNPlot::SetupAxisLimits(VNPlot::Axis_Y, 0, 1);
        VNPlot::PlotLine("l", xs, ys, 3);
        VNPlot::EndPlot();
    });
    const VNPlot::PlotRecord* r = VNPlot::LastPlot("##span");
    ASSERT_NE(r, nullptr);
    // (0, 0) is the area's bottom-left corner, (10, 1) its top-right one.
    const ImVec2 bl = VNPlot::PlotToScreen(*r, 0, 0), tr = VNPlot::PlotToScreen(*r, 10, 1);
    EXPECT_FLOAT_EQ(bl.x, r->areaMin.x);
    EXPECT_FLOAT_EQ(bl.y, r->areaMax.y);
    EXPECT_FLOAT_EQ(tr.x, r->areaMax.x);
    EXPECT_FLOAT_EQ(tr.y, r->areaMin.y);
    // The line's vertices pass through both corners.
    for (const ImVec2 corner : {bl, tr}) {
        bool near = false;
        for (const ImVec2& p : draw_probe::VerticesOfColour(data, r->lines[0].colour))
            near |= std::fabs(p.x - corner.x) < 2 && std::fabs(p.y - corner.y) < 2;
        EXPECT_TRUE(near) << corner.x << "," << corner.y;
    }
    // The point beyond the limits is drawn only through the clip rectangle.
    bool clipped = false;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer)
            clipped |= cmd.ClipRect.x == r->areaMin.x && cmd.ClipRect.y == r->areaMin.y &&
                       cmd.ClipRect.z == r->areaMax.x && cmd.ClipRect.w == r->areaMax.y;
    EXPECT_TRUE(clipped);
}

TEST_F(PlotLayerTest, SeriesAreReadFromTheirOffsetThroughTheirStride) {
    struct Point {
        float x, y;
        int32_t pad;
    };
    const Point ring[] = {{10, 1, 0}, {11, 2, 0}, {7, 3, 0}, {8, 4, 0}, {9, 5, 0}};
    const double interleaved[] = {0.5, -0.5, 0.25, -0.25, 0.125, -0.125};  // two channels
    const int32_t counts[] = {3, 1, 4};
    Frame([&] {
        ASSERT_TRUE(VNPlot::BeginPlot("##series", ImVec2(-1, 200)));
        VNPlot::PlotLine("ring", &ring[0].x, &ring[0].y, 5, 2, int(sizeof(Point)));
        VNPlot::PlotLine("ch1", interleaved + 1, 3, 1.0, 100.0, 0, int(2 * sizeof(double)));
        VNPlot::PlotLine("ints", counts, 3, 2.0, 0.0, 4);  // offset past the end wraps
        VNPlot::PlotLine("empty", counts, 0);
        VNPlot::EndPlot();
    });
    const VNPlot::PlotRecord* r = VNPlot::LastPlot("##series");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->lines.size(), 4u);
    const std::vector<ImVec2> ringExpect = {{7, 3}, {8, 4}, {9, 5}, {10, 1}, {11, 2}};
    const std::vector<ImVec2> chExpect = {{100, -0.5f}, {101, -0.25f}, {102, -0.125f}};
    const std::vector<ImVec2> intExpect = {{0, 1}, {2, 4}, {4, 3}};
    const std::vector<ImVec2>* expect[] = {&ringExpect, &chExpect, &intExpect};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(r->lines[size_t(i)].points.size(), expect[i]->size()) << r->lines[size_t(i)].label;
        for (size_t k = 0; k < expect[i]->size(); ++k) {
            EXPECT_FLOAT_EQ(r->lines[size_t(i)].points[k].x, (*expect[i])[k].x) << r->lines[size_t(i)].label << k;
            EXPECT_FLOAT_EQ(r->lines[size_t(i)].points[k].y, (*expect[i])[k].y) << r->lines[size_t(i)].label << k;
        }
    }
    EXPECT_TRUE(r->lines[3].points.empty());
}

TEST_F(PlotLayerTest, AutomaticColoursRestartInEachPlotAndFollowThePushedColormap) {
    const ImU32 named[] = {IM_COL32(1, 2, 3, 255), IM_COL32(4, 5, 6, 255), IM_COL32(7, 8, 9, 255)};
    const int id = VNPlot::AddColormap("Named", named, 3);
    const ImU32 other[] = {IM_COL32(9, 9, 9, 255)};
    EXPECT_EQ(VNPlot::AddColormap("Other", other, 1), id + 1);
    EXPECT_EQ(VNPlot::AddColormap("Named", named, 2), id) << "same name, same id, new colours";
    EXPECT_EQ(VNPlot::GetColormapSize(id), 2);
    VNPlot::AddColormap("Named", named, 3);
    Frame([&] {
        for (const char* plot : {"##one", "##two"}) {
            ASSERT_TRUE(VNPlot::BeginPlot(plot, ImVec2(-1, 100)));
            VNPlot::PlotLine("a", kLine, kLine, 4);
            VNPlot::PlotLine("b", kLine, kLine, 4);
            VNPlot::EndPlot();
        }
        ASSERT_TRUE(VNPlot::BeginPlot("##named", ImVec2(-1, 100)));
        VNPlot::PushColormap(id);
        EXPECT_EQ(VNPlot::NextColormapColour(), named[0]);
        for (const char* line : {"a", "b", "c"}) VNPlot::PlotLine(line, kLine, kLine, 4);
        VNPlot::PopColormap();
        VNPlot::PlotLine("d", kLine, kLine, 4);
        VNPlot::EndPlot();
    });
    const VNPlot::PlotRecord* one = VNPlot::LastPlot("##one");
    const VNPlot::PlotRecord* two = VNPlot::LastPlot("##two");
    const VNPlot::PlotRecord* n = VNPlot::LastPlot("##named");
    ASSERT_TRUE(one && two && n);
    EXPECT_NE(one->lines[0].colour, one->lines[1].colour);
    EXPECT_EQ(one->lines[0].colour, two->lines[0].colour);
    EXPECT_EQ(one->lines[1].colour, two->lines[1].colour);
    ASSERT_EQ(n->lines.size(), 4u);
    EXPECT_EQ(n->lines[0].colour, named[1]);
    EXPECT_EQ(n->lines[1].colour, named[2]);
    EXPECT_EQ(n->lines[2].colour, named[0]) << "the colormap wraps";
    EXPECT_EQ(n->lines[3].colour, VNPlot::GetColormapColour(0, 4)) << "the default map again, same counter";
}

TEST_F(PlotLayerTest, PushedBackgroundColoursFillFrameAndAreaThenGoBack) {
    const ImVec4 grey(0.2f, 0.2f, 0.2f, 0.5f);
    const ImU32 greyU = ImGui::ColorConvertFloat4ToU32(grey);
    ImDrawData* data = Frame([&] {
        VNPlot::PushStyleColour(VNPlot::PlotCol_FrameBg, grey);
        VNPlot::PushStyleColour(VNPlot::PlotCol_PlotBg, grey);
        ASSERT_TRUE(VNPlot::BeginPlot("##bg", ImVec2(-1, 100)));
        VNPlot::EndPlot();
        VNPlot::PopStyleColour(2);
        ASSERT_TRUE(VNPlot::BeginPlot("##after", ImVec2(-1, 100)));
        VNPlot::EndPlot();
    });
    const VNPlot::PlotRecord* bg = VNPlot::LastPlot("##bg");
    const VNPlot::PlotRecord* after = VNPlot::LastPlot("##after");
    ASSERT_TRUE(bg && after);
    const draw_probe::Extent e = draw_probe::ExtentOfColour(data, greyU);
    ASSERT_TRUE(e.any);
    EXPECT_NEAR(e.minX, bg->frameMin.x, 1.0f);
    EXPECT_NEAR(e.maxX, bg->frameMax.x, 1.0f);
    EXPECT_NEAR(e.minY, bg->frameMin.y, 1.0f);
    EXPECT_LE(e.maxY, bg->frameMax.y + 1.0f) << "the second plot is back to the style's colours";
}

}  // namespace
