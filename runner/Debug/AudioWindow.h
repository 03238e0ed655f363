// The audio window ("Audio"): the main mix's last output block as one line
// per channel, and the audio library's sources with their state colours.
//
// Main thread only, inside the overlay's UI frame.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "qxal/Audio_Api.h"
#include "runner/Debug/DebugWindow.h"

// The main-mix plot's state, process-wide: the running extremes of every
// sample plotted since start-up (never reset) and whether the library's
// debug capture was switched on.
struct AudioMainMixState {
    double minimum = DBL_MAX;
    double maximum = DBL_MIN;
    int32_t frames = 0;
    int32_t channels = 0;
    bool debugModeOn = false;
};
extern AudioMainMixState g_AudioMainMix;

// The y limits of the main-mix plot for the running extremes: half the range
// beyond each, or 0.5 when the range is at most 0.000001. Before any sample
// was plotted the range is taken as 0.
void AudioWindow_MixLimits(double minimum, double maximum, double* low, double* high);

class VNAudioWindow final : public VNDebugWindowBase {
public:
    VNAudioWindow();
    void Draw() override;
    // The "##MainMix" plot of a main-mix block (null: none), which widens
    // the running extremes by its samples. At most 64 channels are taken.
    void PlotMainMix(const AudioDebugSignal* signal);
    // The "Sources" table's rows for a source list (inside the table).
    void DrawSourceRows(const AudioDebugSourceInfo* list, uint32_t count);

    // The rows of the last drawn table: source id and text colour.
    struct Row {
        uint32_t source;
        uint32_t colour;
    };
    std::vector<Row> lastRows;
};

// The text colour of a source state, 0 for a state that gets no row.
uint32_t AudioWindow_StateColour(uint32_t state);
