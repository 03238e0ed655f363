/*
 * Holds the table of stage hooks and empties it, together with the frame hook.
 */
#include "runner/Run/FrameStages.h"

#include "runner/Run/FrameOrder.h"

FrameStages g_FrameStages = {};

void FrameStages_Reset() {
    g_FrameStages = FrameStages{};
    Run_SetFrameHook(nullptr);
}
