#include "runner/Debug/FPSWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/PlotLayer.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"

namespace {

constexpr int32_t kRingCapacity = 2000;
constexpr float kDefaultFrameTimeScale = 66666.664f;  // µs across the title-bar graph

// A block's length in seconds; a block still open (end before start) counts
// as empty.
double BlockSeconds(const DebugTimingBlock& b) { return b.end > b.start ? double(b.end - b.start) / 1e6 : 0.0; }

}  // namespace

void VNPlotRing::Add(float x, float y) {
    if (int32_t(points.size()) < capacity) {
        points.emplace_back(x, y);
        return;
    }
    if (capacity <= 0) return;
    points[size_t(offset)] = ImVec2(x, y);
    offset = (offset + 1) % capacity;
}

int32_t FPSWindow_TitleArea(int32_t titleWidth) { return (titleWidth + 75) / 75 * 75; }

VNFPSWindow::VNFPSWindow() : VNDebugWindowBase("FPS", kDebugWindowFps) {
    lastTextureBinds_ = g_Batch.textureBinds;
    lastDrawCalls_ = g_Batch.drawCalls;
}

void VNFPSWindow::Draw() {
    if (framesToSkip > 0) {
        --framesToSkip;
        return;
    }
    const DebugOverlayState& o = g_DebugOverlay;
    const int32_t count = std::clamp(o.blockCount, 0, kDebugTimingBlockCapacity);

    if (history.empty() || historyBlockCount != count) {
        history.assign(size_t(std::max(count, 1)), VNPlotRing(kRingCapacity));
        historyBlockCount = count;
        if (colormap < 0) {
            std::vector<ImU32> colours{IM_COL32_WHITE};
            for (int32_t i = 1; i < count; ++i) colours.push_back(o.blocks[i].colour);
            colours.push_back(IM_COL32_WHITE);
            colormap = VNPlot::AddColormap("FPS", colours.data(), int(colours.size()));
        }
    }

    time += ImGui::GetIO().DeltaTime;
    double s = 0;
    if (count > 0) {
        history[0].Add(time, float(BlockSeconds(o.blocks[0])));
        for (int32_t i = 1; i < count; ++i) {
            s += BlockSeconds(o.blocks[i]);
            history[size_t(i)].Add(time, float(s));
        }
    }
    if (s > 0 && s < 1.0 / 30.0) yMaximum = std::max(yMaximum, std::pow(10.0, std::ceil(std::log10(s))));

    // The renderer's counts since the previous draw stand for the frame's.
    const uint32_t swaps = g_Batch.textureBinds - lastTextureBinds_;
    const uint32_t batches = g_Batch.drawCalls - lastDrawCalls_;
    lastTextureBinds_ = g_Batch.textureBinds;
    lastDrawCalls_ = g_Batch.drawCalls;

    std::snprintf(title, sizeof title, "FPS - tswaps=%d, vbatches=%d, %dfps###%s", int(swaps), int(batches),
                  int(o.realFrameRate), name.c_str());
    ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize.x * 0.8f, 0.0f), ImGuiCond_FirstUseEver);
    const bool expanded = ImGui::Begin(title, &visible);

    // Title-bar graph: on the window's draw list, clipped to the whole
    // window (its title bar included), drawn also while collapsed.
    {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const ImVec2 titleSize = ImGui::CalcTextSize(title, nullptr, false);
        const int32_t area = FPSWindow_TitleArea(int32_t(titleSize.x));
        lastGraph.left = int32_t(pos.x) + area;
        lastGraph.width = int32_t(size.x) - 75 - area;
        lastGraph.top = pos.y + ImGui::GetStyle().FramePadding.y;
        lastGraph.height = float(int32_t(titleSize.y));
        const float scale = o.frameTimeScale > 0 ? o.frameTimeScale : kDefaultFrameTimeScale;
        if (lastGraph.width > 0) {
            dl->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
            const float left = float(lastGraph.left), width = float(lastGraph.width);
            const float top = lastGraph.top, bottom = lastGraph.top + lastGraph.height;
            for (int32_t i = 1; i < count; ++i) {
                const DebugTimingBlock& b = o.blocks[i];
                const int64_t end = std::max(b.end, b.start);
                const float x0 = left + float(double(b.start - o.frameStartTime) / scale) * width;
                const float x1 = left + float(double(end - o.frameStartTime) / scale) * width;
                dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, bottom), b.colour);
            }
            for (int32_t k = 0; k <= 4; ++k) {
                const float x = float(lastGraph.left + k * (lastGraph.width / 4));
                dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), IM_COL32_WHITE, 1.0f);
            }
            dl->PopClipRect();
        }
    }

    if (expanded) {
        ImGui::Checkbox("Stacked", &stacked);
        ImGui::SameLine();
        ImGui::TextUnformatted("       ");
        ImGui::SameLine();
        ImGui::SliderFloat("History", &historyLength, 1.0f, 30.0f, "%.1f s");

        const ImVec4 background(0.2f, 0.2f, 0.2f, g_DebugOverlayAlpha);
        VNPlot::PushStyleColour(VNPlot::PlotCol_FrameBg, background);
        VNPlot::PushStyleColour(VNPlot::PlotCol_PlotBg, background);
        if (VNPlot::BeginPlot("##Scrolling", ImVec2(-1.0f, 200.0f))) {
            VNPlot::SetupLegendNorthEastHorizontal();
            VNPlot::SetupAxes(nullptr, nullptr, VNPlot::AxisFlags_NoHighlight, VNPlot::AxisFlags_NoHighlight);
            VNPlot::SetupAxisLimits(VNPlot::Axis_X, double(time) - double(historyLength), double(time));
            VNPlot::SetupAxisLimits(VNPlot::Axis_Y, 0.0, yMaximum);
            const int stride = int(sizeof(ImVec2));
            auto plotRing = [&](const char* label, const VNPlotRing& ring) {
                const ImVec2* p = ring.points.data();
                VNPlot::PlotLine(label, p ? &p->x : nullptr, p ? &p->y : nullptr, int(ring.points.size()),
                                 ring.offset, stride);
            };
            if (stacked) {
                // The colormap's first entry is skipped, so block i takes its
                // own colour (entry i) and "FrameTime" the closing white.
                VNPlot::PushColormap(colormap);
                VNPlot::NextColormapColour();
                for (int32_t i = 1; i < count && size_t(i) < history.size(); ++i)
                    plotRing(o.blocks[i].name ? o.blocks[i].name : "", history[size_t(i)]);
            }
            plotRing("FrameTime", history[0]);
            if (stacked) VNPlot::PopColormap();
            VNPlot::EndPlot();
        }
        VNPlot::PopStyleColour(2);
    }
    UpdateCollapsed();
    ImGui::End();
}

VNDebugWindowBase* DebugWindow_NewFPS() { return new VNFPSWindow(); }
