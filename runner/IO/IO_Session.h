// Deterministic sessions of the runner: "-inputrecord <file>" records the
// input from frame 0 (flags 5: device 0 and the keyboard, header text
// "window WxH") and writes the file when the game ends; "-inputplayback
// <file>" replays one from frame 0, headless until its end has been
// delivered; "-fixedstep" advances the clock by exactly one frame period a
// frame; "-captureframes <n,n,...> <folder>" writes the window's picture of
// those playback frames; "-captureaudio <folder>" writes the final mix of
// the playback in game time (one frame period of samples after each frame,
// mixed without an output device) as "<folder>/mix.wav" and, per frame, the
// sounds mixed and the peak each added as "<folder>/mixed_sounds.txt". The files lie outside the save area; the playback
// file and the frame list are read as hostile input.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kIOSessionRecordFlags = 5;
// The largest -inputplayback file read.
constexpr int64_t kIOSessionMaxFile = 64 << 20;

// The clock a "-fixedstep" run reads from its start, before the game data
// loads: it stands at this reading until the first frame, so that a seed
// the game takes from the clock while it starts (randomise in global code or
// a Create event) is the same in every fixed-step run and in the game test
// harness, whose clock starts at the same reading. A recorded session then
// replays on the world it was recorded on.
constexpr int64_t kIOSessionClockOrigin = 1000000;
// Installs that clock when "-fixedstep" is given; nothing otherwise.
void IO_Session_FixClock();
// Before the first frame. False when the playback file cannot be read or is
// refused (its message on the error console; the exit code becomes 1).
bool IO_Session_Begin();
// Every frame start: the fixed-step clock advances.
void IO_Session_Frame();
// After a frame's drawing: with "-captureframes", a playback frame in the
// list has the window's picture written as "<folder>/frame_<n>.png" (frame n
// the n-th frame begun since the playback started). A file that cannot be
// written, or a listed frame the playback never reaches, makes the exit
// code 1 with a message on the error console.
void IO_Session_FrameDrawn();
constexpr int32_t kIOSessionMaxCaptureFrame = 10000000;
constexpr size_t kIOSessionMaxCaptures = 1000;
// At game end: writes the recording; closes the session.
void IO_Session_End();
// A headless playback session: true once playback has ended and the frame
// that delivered its stopped event has run.
bool IO_Session_PlaybackDone();
bool IO_Session_IsPlayback();
// The fixed-step clock (µs): origin plus the frames counted times the period.
int64_t IO_Session_FixedClock();
// The window's back buffer as RGBA rows, top first, opaque as the window
// shows it (and as a captured frame is written); empty without graphics.
std::vector<uint8_t> IO_Session_ReadWindow(int32_t* width, int32_t* height);

// What sessions ask of the renderer: how frames are presented (the timing
// method and the vertical-sync switch), which a fixed-step session sets to
// method 2, without sync when headless, and puts back at its end; and the
// window's back buffer. The core hooks fill them (Runner_InstallCoreHooks);
// until then the presentation stays as it is and the window reads empty.
struct IOSessionGraphicsHooks {
    void (*presentation)(int32_t* timingMethod, bool* vsync);
    void (*setPresentation)(int32_t timingMethod, bool vsync);
    std::vector<uint8_t> (*readWindow)(int32_t* width, int32_t* height);
};
// Installs the hooks (copied); null removes them.
void IO_Session_SetGraphicsHooks(const IOSessionGraphicsHooks* hooks);
