// Small platform services of the runner core: message pumping, the
// executable path, the game directory and save-area prefix, environment
// variables, standard output and the display's refresh rate.
//
// Paths: the texts built here keep the engine's '\\' separators (the game
// directory ends in one, the save-area prefix joins its parts with them); the
// file layer treats '/' and '\\' alike and normalises to '/' before a path
// reaches the system.
#pragma once

#include <cstdint>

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

// The executable's path in UTF-8 (cached; empty when it cannot be read).
const char* Win32_GetExePath();
// The game file's directory with a trailing '\\' (cached); "\\" for a path
// without separator.
const char* Win32_GetGameDirectory();
// The save-area prefix "<application-data folder>\\<game folder name>\\"
// (cached, logged once on the debug console). Empty while the game's folder
// name is empty or when the folder cannot be found.
const char* Win32_GetSavePrePend();
// The game's folder name and whether it saves in the roaming folder, from the
// general chunk. The name is copied.
void Win32_SetSaveArea(const char* folderName, bool roaming);
// Frees the cached texts (the executable path, the game directory and the
// save-area prefix) so that the next pass computes them again.
void Win32_FreeCachedTexts();

// A new copy of the environment variable's value (free it with VN_FREE), or
// null when it is not set.
char* Support_GetEnvUTF8(const char* name);

// Formatted output to the process's standard output. The wide form's text is
// written as UTF-8.
void StdOut_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StdOut_WPrintf(const wchar_t* format, ...);

// Refresh rate of the primary display's current mode in hertz; 0 when it
// cannot be read (no video subsystem, or a mode without a rate).
float Win32_GetDisplayFrequency();
