// State of the main loop shared with the rest of the engine.
#pragma once

#include <cstdint>

// Frames run since the game started.
extern int64_t g_FrameCounter;

// The transition kind of room changes (the builtin variable transition_kind;
// room_goto passes it on). Transitions do not work, so it is always 0.
extern int32_t g_TransitionKind;
