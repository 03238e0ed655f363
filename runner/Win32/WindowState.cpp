/*
 * Holds the one window state record and gives access to its handle, pointer table and input sink.
 */
#include "runner/Win32/WindowState.h"

WindowStateRecord g_WindowState;

void* Window_Handle() { return g_WindowState.handle; }

const WindowPointerRecord* Window_Pointer(int32_t index) {
    return index >= 0 && index < kWindowPointerRecords ? &g_WindowState.pointers[index] : nullptr;
}

WindowPointerRecord* Window_PointerRecords() { return g_WindowState.pointers; }

void Window_ClearPointers() {
    // Zero initialisation leaves each id at 0; this call is what writes the -1 that marks a free
    // record.
    for (WindowPointerRecord& r : g_WindowState.pointers) r = WindowPointerRecord{0, 0, 0, -1};
}

void Window_SetInputSink(const WindowInputSink* sink) { g_WindowState.sink = sink; }
const WindowInputSink* Window_InputSink() { return g_WindowState.sink; }
