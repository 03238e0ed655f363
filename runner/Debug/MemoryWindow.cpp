#include "runner/Debug/MemoryWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "runner/Code/GC.h"
#include "runner/Debug/PlotLayer.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

namespace {

// Appends a pair of figures to two histories, first dropping the oldest pair
// once they hold capacity - 1 entries: at most 999 each.
template <typename T>
void Append(std::vector<T>& a, std::vector<T>& b, T va, T vb) {
    if (int32_t(a.size()) >= VNMemoryView::kHistoryCapacity - 1) {
        if (!a.empty()) a.erase(a.begin());
        if (!b.empty()) b.erase(b.begin());
    }
    a.push_back(va);
    b.push_back(vb);
}

// The record of the last finished collection, null while there is none.
const GCGeneration* LastCollection() {
    const int32_t g = g_GCLastGeneration;
    return g >= 0 && g < kGCGenerationCount && g_GCStepCompleted ? &g_GCGenerations[g] : nullptr;
}

void Row(const char* label, const char* format, long long value) {
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::Text(format, value);
    ImGui::NextColumn();
}

void BytesRow(const char* label, int64_t bytes) {
    ImGui::TextUnformatted(label);
    ImGui::NextColumn();
    ImGui::Text("%lld (0x%08llx) bytes %.2fMB", (long long)bytes, (unsigned long long)bytes,
                double(bytes) / 1048576.0);
    ImGui::NextColumn();
}

void Graph(const char* id, const char* yLabel, const char* aLabel, const char* bLabel, const void* a,
           const void* b, int count, double start, bool doubles) {
    if (!VNPlot::BeginPlot(id, ImVec2(-1.0f, 200.0f))) return;
    VNPlot::SetupLegendNorthEastHorizontal();
    const uint32_t flags = VNPlot::AxisFlags_AutoFit | VNPlot::AxisFlags_NoHighlight;
    VNPlot::SetupAxes("frames", yLabel, flags, flags);
    if (doubles) {
        VNPlot::PlotLine(aLabel, static_cast<const double*>(a), count, 1.0, start);
        VNPlot::PlotLine(bLabel, static_cast<const double*>(b), count, 1.0, start);
    } else {
        VNPlot::PlotLine(aLabel, static_cast<const int32_t*>(a), count, 1.0, start);
        VNPlot::PlotLine(bLabel, static_cast<const int32_t*>(b), count, 1.0, start);
    }
    VNPlot::EndPlot();
}

}  // namespace

VNMemoryView::VNMemoryView() : VNDebugWindowBase("Memory", kDebugWindowMemory) {
    inUseHistory.reserve(kHistoryCapacity);
    freeHistory.reserve(kHistoryCapacity);
    touchedHistory.reserve(kHistoryCapacity);
    collectedHistory.reserve(kHistoryCapacity);
}

void VNMemoryView::Draw() {
    int64_t used = 0, free = 0, peak = 0;
    MemoryManager::GetTotals(&used, &free, &peak);
    Append(inUseHistory, freeHistory, double(used) / 1048576.0, double(free) / 1048576.0);
    const GCGeneration* record = LastCollection();
    const int32_t touched = record ? record->survivors : 0;
    const int32_t collected = record ? record->freed : 0;
    Append(touchedHistory, collectedHistory, touched, collected);

    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Memory", &visible)) {
        const double start = double(std::max(0, frameCounter - kHistoryCapacity));
        if (ImGui::CollapsingHeader("Memory##header", ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::Columns(2, "memory", false);
            BytesRow("Allocated memory", used);
            BytesRow("Free memory", free);
            ImGui::Columns(1);
            Graph("Memory Graph", "MB", "alloc", "free", inUseHistory.data(), freeHistory.data(),
                  int(inUseHistory.size()), start, true);
        }
        if (ImGui::CollapsingHeader("Garbage Collector##header", ImGuiTreeNodeFlags_DefaultOpen)) {
            if (ImGui::Button("Force Collection")) {
                g_GCCollectRequested = true;
                g_GCNextGeneration = 3;
            }
            ImGui::SameLine();
            if (ImGui::Button("Toggle GC")) g_GCAutomatic = !g_GCAutomatic;
            ImGui::Columns(2, "collector", false);
            ImGui::TextUnformatted("GC Enabled");
            ImGui::NextColumn();
            ImGui::TextUnformatted(g_GCAutomatic ? "true" : "false");
            ImGui::NextColumn();
            Row("Objects Touched", "%lld", touched);
            Row("Objects Collected", "%lld", collected);
            Row("Traversal Time", "%lld", record ? (long long)record->time : 0LL);
            Row("Collection Time", "%lld", (long long)GC_GetThreadCollectionTime());
            Row("GC Frame", "%lld", g_GCStepCounter);
            Row("Generation Collected", "%lld", g_GCLastGeneration);
            int32_t counts[kGCGenerationCount] = {};
            int32_t seen = 0;
            for (int32_t slot = 0; slot < g_ObjectTable.capacity && seen < g_ObjectTable.count; ++slot) {
                if (!ObjectTable_IsLive(slot)) continue;
                ++seen;
                const QXObjectBase* o = g_ObjectTable.slots[slot];
                if (o && o->generation >= 0 && o->generation < kGCGenerationCount) ++counts[o->generation];
            }
            for (int32_t g = 0; g < kGCGenerationCount; ++g) {
                char label[24];
                std::snprintf(label, sizeof label, "Generation %d", int(g));
                Row(label, "%lld", counts[g]);
            }
            ImGui::Columns(1);
            Graph("GC graph", "num objects", "touched", "collected", touchedHistory.data(),
                  collectedHistory.data(), int(touchedHistory.size()), start, false);
        }
    }
    UpdateCollapsed();
    ImGui::End();
    ++frameCounter;
}

VNDebugWindowBase* DebugWindow_NewMemory() { return new VNMemoryView(); }
