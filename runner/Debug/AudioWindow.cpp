/*
 * Draws the audio debug window: a plot of the engine's mixed output above a table of its sound
 * sources. On each open frame, Draw borrows the library's current signal, passes it to PlotMainMix
 * and hands it back, then fetches a source list, turns it into rows and frees it. Plot range,
 * frame and channel counts live in a global, so they outlast any one window object.
 */
#include "runner/Debug/AudioWindow.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "qxal/Audio_Result.h"
#include "runner/Debug/PlotLayer.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sound/Audio_Interface.h"

AudioMainMixState g_AudioMainMix;

// Pads the value range by half its width on each side, so the trace fills the middle half of the
// plot. A range of -0.5 to 0.5 gives limits of -1 and 1; a flat signal at 0 gives -0.5 and 0.5,
// which keeps the axis from having zero height.
void AudioWindow_MixLimits(double minimum, double maximum, double* low, double* high) {
    if (minimum > maximum) minimum = maximum = 0.0;  // nothing plotted yet
    const double range = maximum - minimum;
    const double half = range <= 0.000001 ? 0.5 : range * 0.5;
    *low = minimum - half;
    *high = maximum + half;
}

// Colours are packed with alpha in the top byte, then blue, green and red, so 0xFF00FFFF is opaque
// yellow. Since each visible colour has full alpha, 0 is free to mean "skip this source".
uint32_t AudioWindow_StateColour(uint32_t state) {
    switch (state) {
        case 1: return 0xFFFF00FFu;  // pending: magenta
        case 2: return 0xFFFFFFFFu;  // playing: white
        case 3: return 0xFF00FFFFu;  // paused: yellow
        case 4: return 0xFFFFFF00u;  // stopping: cyan
        case 5: return 0xFF0000FFu;  // stopped: red
        default: return 0;           // initial (never played): no row
    }
}

VNAudioWindow::VNAudioWindow() : VNDebugWindowBase("Audio", kDebugWindowAudio) {}

void VNAudioWindow::DrawSourceRows(const AudioDebugSourceInfo* list, uint32_t count) {
    // Cleared before the null check, so a missing list also drops the rows of the previous draw.
    lastRows.clear();
    if (!list) return;
    for (uint32_t i = 0; i < count; ++i) {
        const AudioDebugSourceInfo& s = list[i];
        const uint32_t colour = AudioWindow_StateColour(s.state);
        // Skipping before the colour push keeps ImGui's style stack balanced: each push below
        // meets its pop.
        if (colour == 0) continue;
        lastRows.push_back({s.sourceName, colour});
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::Text("%d", int(s.sourceName));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int(s.bufferName));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int(s.syncSource));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int(s.buffersQueued));
        ImGui::TableNextColumn();
        ImGui::Text("%d", int(s.gain));
        ImGui::TableNextColumn();
        ImGui::Text("%-10s", s.bufferLabel ? s.bufferLabel : "none");
        ImGui::TableNextColumn();
        ImGui::Text("%08x", unsigned(s.sampleOffset));
        ImGui::PopStyleColor();
    }
}

void VNAudioWindow::PlotMainMix(const AudioDebugSignal* signal) {
    AudioMainMixState& mix = g_AudioMainMix;
    // The pointer tests come first because the later ones read through them. An unusable signal
    // sets both counts to zero.
    const bool usable = signal && signal->samples && signal->frames > 0 && signal->channels > 0 &&
                        signal->channels <= 64;
    mix.frames = usable ? int32_t(signal->frames) : 0;
    mix.channels = usable ? int32_t(signal->channels) : 0;
    if (usable) {
        const size_t n = size_t(signal->frames) * signal->channels;
        for (size_t i = 0; i < n; ++i) {
            const double v = signal->samples[i];
            // Minimum and maximum only widen here, so a single infinite sample would stretch the
            // axis for later frames too.
            if (!std::isfinite(v)) continue;
            if (v < mix.minimum) mix.minimum = v;
            if (v > mix.maximum) mix.maximum = v;
        }
    }
    if (!VNPlot::BeginPlot("##MainMix", ImVec2(-1.0f, 200.0f))) return;
    VNPlot::SetupLegendNorthEastHorizontal();
    VNPlot::SetupAxes(nullptr, nullptr, VNPlot::AxisFlags_NoHighlight, VNPlot::AxisFlags_NoHighlight);
    double low, high;
    AudioWindow_MixLimits(mix.minimum, mix.maximum, &low, &high);
    VNPlot::SetupAxisLimits(VNPlot::Axis_X, 0.0, double(mix.frames));
    VNPlot::SetupAxisLimits(VNPlot::Axis_Y, low, high);
    // Channels are interleaved: in stereo, ch1 starts at sample 1 and steps 8 bytes, reading
    // samples 1, 3, 5. With no usable signal the count is zero, so the pointer is never touched.
    for (int32_t c = 0; c < mix.channels; ++c) {
        char label[16];
        std::snprintf(label, sizeof label, "ch%d", int(c));
        VNPlot::PlotLine(label, signal->samples + c, mix.frames, 1.0, 0.0, 0, int(sizeof(float)) * mix.channels);
    }
    VNPlot::EndPlot();
}

void VNAudioWindow::Draw() {
    ImGui::SetNextWindowPos(ImVec2(20, 40), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(520, 400), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Audio", &visible)) {
        ImGui::BeginChild("##Audio");
        if (ImGui::CollapsingHeader("Main Mix", ImGuiTreeNodeFlags_DefaultOpen)) {
            AudioMainMixState& mix = g_AudioMainMix;
            // The library's own switch: the audio_debug builtin's switch would
            // also reset the overlay's window mask. Kept trying until the
            // library is there to take it.
            if (!mix.debugModeOn) mix.debugModeOn = QXAL_EngineSetDebugMode(true) == QXAL_OK;
            // Taken straight from the library: a failure (library not running
            // or capture switched off by the game) leaves the plot empty and
            // cannot raise a script error inside the overlay's frame.
            AudioDebugSignal signal{};
            const bool acquired = QXAL_EngineAcquireDebugSignal(&signal) == QXAL_OK;
            PlotMainMix(acquired ? &signal : nullptr);
            // Released only after plotting, which reads the samples in place, and only if the
            // acquire succeeded.
            if (acquired) QXAL_EngineReleaseDebugSignal();
        }
        constexpr ImGuiTableFlags kTableFlags =
            ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV;
        if (ImGui::BeginTable("Sources", 8, kTableFlags)) {
            for (const char* column : {"source", "buffer", "syncSource", "numQueued", "gain", "name", "pos"})
                ImGui::TableSetupColumn(column, ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableHeadersRow();
            uint32_t count = 0;
            AudioDebugSourceInfo* list = Audio_EngineGetDebugInfo(&count);
            DrawSourceRows(list, count);
            if (list) VN_FREE(list);
            ImGui::EndTable();
        }
        ImGui::EndChild();
    }
    UpdateCollapsed();
    // ImGui requires End even when Begin returned false, so it stays outside the branch, unlike
    // EndTable.
    ImGui::End();
}

VNDebugWindowBase* DebugWindow_NewAudio() { return new VNAudioWindow(); }
