// Frame begin and end, presentation and frame pacing: the state the frame
// timer of the main loop sets and reads. Every frame is drawn into the
// screen texture, copied onto the back buffer and presented with the sync
// interval and flags the timing method calls for; pacing sleeps or counts
// vertical blanks so frames leave at the game's rate.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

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
// Asks for the display reset at the next frame start (the count at 1),
// which applies a window change.
void FrameTimer_RequestReset();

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
// How frames are presented: the timing method and the vertical-sync
// switch. Fixed-step sessions present without pacing and put these back.
void GetPresentation(int32_t* timingMethod, bool* vsync);
void SetPresentation(int32_t timingMethod, bool vsync);
// The back buffer as RGBA rows, top first, opaque as the window shows it,
// after the batch is drawn; empty (and 0 x 0) without a device.
std::vector<uint8_t> ReadBackBuffer(int32_t* width, int32_t* height);
}  // namespace Graphics
