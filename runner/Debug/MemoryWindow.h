// The memory window ("Memory"): the engine's bytes in use and held free and
// the collector's figures, each with a history of the last frames plotted.
//
// Main thread only, inside the overlay's UI frame.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Debug/DebugWindow.h"

class VNMemoryView final : public VNDebugWindowBase {
public:
    static constexpr int32_t kHistoryCapacity = 1000;

    VNMemoryView();
    // Samples the figures (also while collapsed), then draws when expanded.
    void Draw() override;

    std::vector<double> inUseHistory, freeHistory;  // megabytes
    std::vector<int32_t> touchedHistory, collectedHistory;
    int32_t frameCounter = 0;
};
