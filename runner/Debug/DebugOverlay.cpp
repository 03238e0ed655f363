#include "runner/Debug/DebugOverlay.h"

#include "runner/Option/Options.h"
#include "runner/Support/Timing.h"

DebugOverlayState g_DebugOverlay{};

namespace debug_overlay {

constexpr float kFrameTimeScale = 66666.664f;  // one fifteenth of a second

// Pops the innermost recorded block and ends it now.
void CloseInnermost() {
    DebugOverlayState& o = g_DebugOverlay;
    if (o.depth <= 0) return;
    o.blocks[o.openBlocks[--o.depth]].end = Timing_GetMicroseconds();
}

bool Shown() { return (g_DebugOverlayFlags[0] & 0x40000000u) != 0; }

// Stand-ins for the user interface library's input capture, which comes with
// the overlay's windows.
bool UI_WantsKeyboard() { return false; }
bool UI_WantsMouse() { return false; }

}  // namespace debug_overlay

void DebugOverlay_Init() {
    DebugOverlayState& o = g_DebugOverlay;
    o.frameTimeScale = debug_overlay::kFrameTimeScale;
    o.depth = 0;
    o.unrecordedOpen = 0;
    o.frameStarted = false;
}

void DebugOverlay_BeginFrame() {
    DebugOverlayState& o = g_DebugOverlay;
    o.frameStarted = true;
    o.frameStartTime = Timing_GetMicroseconds();
    o.depth = 0;
    o.blockCount = 0;
    o.unrecordedOpen = 0;
    // The user interface's set-up and frame start come here once it exists.
    DebugOverlay_TimingBegin(kTimingColourTotal, "Total");
}

void DebugOverlay_EndFrame() {
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.frameStarted) DebugOverlay_BeginFrame();
    debug_overlay::CloseInnermost();
    // A "Total" that was not closed, or took no measurable time, leaves the
    // last rate in place.
    const int64_t length = o.blocks[0].end - o.blocks[0].start;
    if (length > 0) o.realFrameRate = 1000000.0f / static_cast<float>(length);
    ++o.frameCounter;
    o.depth = 0;
    o.unrecordedOpen = 0;
    // Drawing the menu and the windows comes here once they exist.
    o.frameStarted = false;
}

void DebugOverlay_TimingBegin(uint32_t colour, const char* name) {
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.frameStarted) DebugOverlay_BeginFrame();
    if (o.blockCount >= kDebugTimingBlockCapacity) {
        ++o.unrecordedOpen;
        return;
    }
    const int32_t index = o.blockCount++;
    o.blocks[index] = DebugTimingBlock{Timing_GetMicroseconds(), 0, colour, name};
    o.openBlocks[o.depth++] = index;
}

void DebugOverlay_TimingEnd() {
    DebugOverlayState& o = g_DebugOverlay;
    // The end of a block that was not recorded closes nothing, so the outer
    // blocks ("Total" among them) keep their true lengths.
    if (o.unrecordedOpen > 0) {
        --o.unrecordedOpen;
        return;
    }
    debug_overlay::CloseInnermost();
}

bool DebugOverlay_WantsKeyboard() {
    return g_DebugOverlay.initialised && debug_overlay::Shown() && debug_overlay::UI_WantsKeyboard();
}

bool DebugOverlay_WantsMouse() {
    return g_DebugOverlay.initialised && debug_overlay::Shown() && debug_overlay::UI_WantsMouse();
}

void DebugOverlay_AddInputCharacter(uint32_t character) {
    (void)character;
    if (!g_DebugOverlay.initialised) return;
}

void ShutdownHook_Empty() {}

float DebugOverlay_RealFrameRate() { return g_DebugOverlay.realFrameRate; }
uint32_t DebugOverlay_FrameCounter() { return g_DebugOverlay.frameCounter; }
