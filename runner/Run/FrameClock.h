// The main loop's clock: the tick's bookkeeping (FrameTick.h runs the tick)
// and the lock held across each frame. They sit below the frame
// (runner/README.md), so that input, video and buffers read them without
// including the frame.
//
// Main thread only, except the lock.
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
