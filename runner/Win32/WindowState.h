// The game window's state that the modules below the window read: its
// handle, the pointer table of touch input, and where the window procedure
// reports input. The window module (Win32_Window.h) makes the window, keeps
// the handle here and fills the table.
//
// Main thread only.
#pragma once

#include <cstdint>

// The window, or null before creation and after destruction.
void* Window_Handle();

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

// The state itself, which only the window module writes.
struct WindowStateRecord {
    void* handle = nullptr;
    WindowPointerRecord pointers[kWindowPointerRecords] = {};
    const WindowInputSink* sink = nullptr;
};
extern WindowStateRecord g_WindowState;
