// The runner's message loop: pumping the window messages and handling the
// runner's own thread messages. The small platform services (paths, the save
// area, environment, standard output, the display's rate) are in
// Win32_Process.h.
#pragma once

#include <cstdint>

#include "runner/Win32/Win32_Process.h"

// On the main thread (Win32_RecordMainThread) pumps every pending message: a
// quit message clears g_Running, sets g_QuitRequested and stops the pumping;
// thread messages go to Runner_HandleThreadMessage. Returns at once on any
// other thread.
void ProcessMessages();

// The runner's own message: the window's client size changed (wParam the
// size kind, 1 minimised; lParam the client width and height, low and high
// words).
constexpr uint32_t kRunnerResizeMessage = 1028;

// Handles a thread message from the message loop, and the messages the window
// procedure hands on.
void Runner_HandleThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam);
