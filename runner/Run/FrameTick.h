// The main loop's tick: paces the game to its speed, runs one frame, acts on
// the room request the frame made and keeps fps, delta_time and the frame
// counts.
//
// Main thread only.
#pragma once

#include <cstdint>

class Mutex;

// The bookkeeping of the tick (clock values in µs of Timing_GetMicroseconds).
struct FrameTiming {
    int64_t tickTime;
    int64_t frameStart;
    int64_t secondStart;
    int32_t framesThisSecond;
    int32_t fpsValue;           // frames counted in the last whole second (fps)
    int64_t frameCount;         // frames run since the game started
    int64_t previousFrameTime;  // -1 until the first frame
    int64_t framePeriod;
    int64_t deltaTime;          // delta_time
    int64_t deltaFrameCount;
    int32_t targetFps;          // what the last tick aimed at; 60 with no fixed speed
    bool limiting;              // the last tick applied a fixed speed
    bool sync;                  // vertical sync wanted
    int32_t syncInterval;       // present interval in refreshes
    bool syncOverride;          // the renderer decides the interval itself
    bool waitEnabled;
    bool suspended;             // waiting for the debugger: no frames run
    int32_t graphicsResetPending;
    int64_t lastWait;           // the wait the last tick settled on, before the work in it
    int64_t frameDuration;      // the last frame's own time, for the renderer
    // The sleep of the wait (null: Timing_Sleep in precise mode).
    void (*sleep)(int64_t microseconds);
};

extern FrameTiming g_FrameTiming;

// The lock held across each frame so that threads outside the frame see
// buffers only between frames ("g_pBufferMutex").
Mutex* Run_BufferMutex();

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
