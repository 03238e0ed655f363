// The debug overlay's place in the frame and its frame timing: the begin
// step when the renderer starts a frame, named coloured timing blocks for the
// frame's phases, and the end step before the frame is presented, which
// measures the real frame rate and counts frames.
//
// The overlay's window masks are g_DebugOverlayFlags (Options.h); its scale,
// alpha and gamepad settings live with its builtins (Function_Debug.h). The
// first begin step makes the user interface (the UI library's context, its
// two back ends, ImplVN and ImplVNGfx, and the eight windows); every begin
// step then starts a UI frame, and the end step draws the main menu and the
// visible windows while the overlay is shown and the draw event is on.
//
// The modules below the developer tools reach these through OverlayHooks.h
// (the timing colours and DebugTimingScope are there too).
//
// Main thread only, except DebugOverlay_LogSink.
#pragma once

#include <cstdint>

#include "runner/Debug/OverlayHooks.h"

constexpr int32_t kDebugTimingBlockCapacity = 1024;

// One timing block: microseconds from Timing_GetMicroseconds, a colour with
// alpha in the top byte and red in the low byte, the caller's constant name.
struct DebugTimingBlock {
    int64_t start;
    int64_t end;
    uint32_t colour;
    const char* name;
};

struct DebugOverlayState {
    bool initialised;   // the user interface exists
    bool uiFrameOpen;
    bool frameStarted;  // the begin step ran for the current rendered frame
    float realFrameRate;
    uint32_t frameCounter;
    int64_t frameStartTime;
    float frameTimeScale;  // µs across the frame-rate graph
    DebugTimingBlock blocks[kDebugTimingBlockCapacity];
    int32_t blockCount;
    int32_t openBlocks[kDebugTimingBlockCapacity];  // innermost last
    int32_t depth;
    // Blocks begun after the frame's blocks ran out: their ends close nothing.
    int32_t unrecordedOpen;
};

extern DebugOverlayState g_DebugOverlay;

// Set-up at the renderer's device start: frame-time scale, empty timing.
void DebugOverlay_Init();
// The begin step: a fresh set of blocks with "Total" as block 0.
void DebugOverlay_BeginFrame();
// The end step: closes the innermost block, sets the real frame rate from
// "Total" and counts the frame.
void DebugOverlay_EndFrame();

void DebugOverlay_TimingBegin(uint32_t colour, const char* name);
void DebugOverlay_TimingEnd();

// Whether the shown overlay uses the keyboard or the mouse this step (so the
// game gets no such events).
bool DebugOverlay_WantsKeyboard();
bool DebugOverlay_WantsMouse();
// A typed character for the overlay's text fields.
void DebugOverlay_AddInputCharacter(uint32_t character);
// The shut-down and reset hook of the runner and the renderer.
void ShutdownHook_Empty();

// The debug console's output hook, installed by the first begin step: each
// console line goes into the log window's text. Any thread.
void DebugOverlay_LogSink(const char* text);

// The main menu bar over the window list (Debug, Views, System and the
// version texts). Inside a UI frame.
class VNDebugWindowBase;
void DebugOverlay_DrawMainMenu(VNDebugWindowBase* windows);
// The overlay's window list and UI context (null before the first begin
// step).
VNDebugWindowBase* DebugOverlay_Windows();
struct ImGuiContext;
ImGuiContext* DebugOverlay_Context();

// Merges a font file into the overlay's default font at a pixel size with
// the glyph ranges of a code (0 Greek, 1 Korean, 2 Japanese, 3 Chinese, 4
// Chinese simplified common, 5 Cyrillic, 6 Thai, 7 Vietnamese, other codes
// Latin), rebuilds the atlas and the font texture. A file FreeType refuses,
// or one the atlas cannot build, is dropped with a message naming it and
// the atlas stays as it was: false then. Needs the UI context current and no
// UI frame open. The bytes stay the caller's.
bool DebugOverlay_MergeFont(const uint8_t* bytes, int32_t size, int32_t pixelSize, int32_t range, const char* name);
// The glyph ranges of a code (zero-terminated pairs).
const uint16_t* DebugOverlay_GlyphRanges(int32_t range);

// Pixel-space drawing for other engine code: the GPU state stack pushed, four
// render states and the view and projection matrices saved, the overlay's
// window-pixel set-up in force and the screen-draw texture (built-in image
// 15) bound to the renderer's base texture stage; the end puts everything
// back.
void DebugOverlay_BeginScreenDraw();
void DebugOverlay_EndScreenDraw();
struct DeviceTexture;
DeviceTexture* DebugOverlay_GetTexture();

// The real frame rate (fps_real) and the frame counter the per-frame caches
// stamp with.
float DebugOverlay_RealFrameRate();
uint32_t DebugOverlay_FrameCounter();
