// The main loop's tick: paces the game to its speed, runs one frame, acts on
// the room request the frame made and keeps fps, delta_time and the frame
// counts.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Run/FrameClock.h"

// One tick of the main loop.
void Run_FrameTick();
// The tick's bookkeeping back to its start: frame start, second start, the
// fps count and the previous frame time (the start of the main loop).
void Run_ResetFrameTiming();
// Every field back to its process default (timing method and sleep margin
// are kept elsewhere and are not touched).
void Run_InitFrameTiming();
// Deletes freed objects kept for reuse until the budget is spent; the budget
// left (never negative).
int64_t Run_FreeCachedObjects(int64_t budgetMicroseconds);

// The wait of a tick: the frame period at target less the busy time, in
// whole µs, 0 to 1,000,000; 0 for a target below 1.
int64_t Run_ComputeWait(int32_t target, int64_t busyMicroseconds);

// The game speed from the game's header (none when the header has none).
void Run_ApplyGameSpeed();
