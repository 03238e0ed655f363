// State of the main loop shared with the rest of the engine.
#pragma once

#include <cstdint>

// Frames run since the game started.
extern int64_t g_FrameCounter;
