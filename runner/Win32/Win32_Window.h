// The game window: its creation with the size rules and the caption, the
// cursor, the pointer table of touch input, and the window procedure that
// turns window messages into the runner's input, focus, resize and quit
// handling.
#pragma once

#include <cstdint>

// Creates the game window (the "Create Window" start-up step) with the
// general chunk's size fitted to the screen.
void Window_Create(int32_t width, int32_t height);
// Destroys the window when it exists and forgets it.
void Window_Destroy();
// The window, or null before creation and after destruction.
void* Window_Handle();

// The window procedure.
int64_t Window_Procedure(void* window, uint32_t message, uint64_t wParam, int64_t lParam);

// The size rules: a game wider than the screen gets the screen's width (the
// height scaled when keeping the aspect ratio, truncated); a height above the
// available height (screen height less decoration) is reduced to it (the
// width scaled again when keeping the aspect).
void Window_FitToScreen(int32_t* width, int32_t* height, int32_t screenWidth, int32_t screenHeight,
                        int32_t decorationHeight, bool keepAspect);

// The caption the window is given ("Made with Vantorine" when the game names
// none).
const char* Window_Caption();

// Pointer table of touch input: 128 records; the first 10 feed the device
// mouse slots.
constexpr int32_t kWindowPointerRecords = 128;
constexpr int32_t kWindowDeviceSlots = 10;
struct WindowPointerRecord {
    int32_t state;  // 0x80000003 after a down, 0x80000002 after an update, 0 when free
    int32_t x, y;   // client coordinates
    int32_t id;     // the pointer id, -1 when free
};
const WindowPointerRecord* Window_Pointer(int32_t index);
void Window_ClearPointers();
// The whole table, for the input state, which fills the mouse's records.
WindowPointerRecord* Window_PointerRecords();

// Where the window procedure reports input. The input layer installs its
// handlers; a null handler drops the report.
struct WindowInputSink {
    void (*keyDown)(int32_t key, int32_t modifiers, bool repeat);
    void (*keyUp)(int32_t key, int32_t modifiers);
    void (*character)(uint32_t unit);
    void (*mouseDown)(int32_t button, int32_t x, int32_t y);
    void (*mouseUp)(int32_t button, int32_t x, int32_t y);
    void (*mouseMove)(int32_t x, int32_t y);
    void (*wheel)(int32_t steps, int32_t modifiers);
    // A device-mouse slot (0..9) moved to x, y with its button down or up.
    void (*deviceMouse)(int32_t slot, int32_t x, int32_t y, bool down);
    // The application lost or gained activation: every held key released.
    void (*clearInput)();
};
void Window_SetInputSink(const WindowInputSink* sink);
const WindowInputSink* Window_InputSink();

// Window state read by other parts.
extern int32_t g_WindowCaptureCount;
extern bool g_WindowSizing;
extern bool g_WindowVerboseLog;
