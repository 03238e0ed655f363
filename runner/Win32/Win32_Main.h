// Process-wide state of the runner's entry and message loop.
#pragma once

#include <cstdint>

// Id of the thread that entered the runner; messages are pumped only there.
// 0 until Win32_RecordMainThread.
extern uint32_t g_MainThreadId;
// The game is running; the message loop ends when it is not. Cleared by a
// quit message and by the end-of-game and stop requests.
extern bool g_Running;
// Set together with clearing g_Running when a quit message is pumped.
extern bool g_QuitRequested;
// Full path of the game data file in UTF-8, or null (a memory-manager block).
extern char* g_GameFilePath;

// Records the calling thread as the one that pumps messages (process entry).
void Win32_RecordMainThread();
// Replaces the game file path by a copy of path (null clears it).
void Win32_SetGameFilePath(const char* path);
