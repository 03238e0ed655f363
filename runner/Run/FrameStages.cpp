#include "runner/Run/FrameStages.h"

FrameStages g_FrameStages = {};

void FrameStages_Reset() { g_FrameStages = FrameStages{}; }
