// Frame begin and end, presentation and frame pacing: the state the frame
// timer of the main loop sets and reads. Every frame is drawn into the
// screen texture, copied onto the back buffer and presented with the sync
// interval and flags the timing method calls for; pacing sleeps or counts
// vertical blanks so frames leave at the game's rate.
//
// Main thread only.
#pragma once

#include <cstdint>

struct FramePacing {
    bool inFrame;
    bool flipping;
    uint32_t presentCounter;
    uint32_t frameCount;  // frames begun
    // 1 sleeps, 3 counts vertical blanks, 0 and 2 present without pacing.
    int32_t timingMethod;
    bool sleepAllowed;     // the runner limits the frame rate itself
    int32_t targetFps;     // the game speed while it does, else 60
    int32_t vblanksPerFrame;
    bool allowSoftVSync;
    float monitorRefreshRate;
    float compositorRefreshRate;
    bool firstShow;  // the window has not been shown yet
    // Pacing.
    int64_t previousFrameTime;  // µs, -1 unknown
    int64_t frameBeforeTime;
    int64_t carry;
    double fraction;
    int64_t pacingTimeInPresent;
    int64_t lastPresentTime;  // what End_Frame measured for the frame timer
    uint32_t pacingCount;
    // Vertical-blank waits.
    int64_t vblankRing[60];
    int32_t ringWrite, ringRead;
    int32_t badWaits;
    bool vblankBroken;
    int32_t resetPending;
    // Frame statistics.
    uint32_t lastPresentCount;  // 0xFFFFFFFF unknown
    int64_t lastSyncTime;       // -1 unknown
    int64_t lastVBlankTime;     // -1 unknown
    int64_t refreshPeriod;
    uintptr_t lastMonitor;  // 0 not seen yet
    uint32_t syncOverrides;
    // The precise sleep pacing uses (Timing_Sleep unless replaced).
    void (*sleep)(int64_t microseconds);
};

extern FramePacing g_FramePacing;

// The frame timer's handling of a pending reset: at 1 the display reset
// (which keeps every surface) runs and the count clears; above 1 the window is resized
// to the requested size and the count goes down.
void FrameTimer_HandleResetPending();
// Without a pending reset: the back buffer follows the window's real size
// (Graphics::FollowWindowSize).
void FrameTimer_FollowWindowSize();

bool Start_Frame();
bool End_Frame(bool present);

namespace Graphics {
void BeginFrame();
void EndFrame();
bool Flip();
void CopyScreenToBackBuffer();
void Present();
bool PaceFrame();
bool PaceFrameVBlank();
int WaitForVBlanks(int n);
int64_t GetRefreshPeriod();
// Resets the pacing state to its start-up values and installs the runner's
// clock for vertical-blank waits.
void InitFrameTiming();
}  // namespace Graphics
