// The process-wide state of the runner (the main thread, the run and quit
// switches, the game file path, the exit status) and the small platform
// services every module may use: the executable path, the game directory and
// save-area prefix, environment variables, standard output and the display's
// refresh rate. The window's message loop (Win32_Support.h) and the entry
// point (Win32_Main.h) build on these.
//
// Paths: the texts built here keep the engine's '\\' separators (the game
// directory ends in one, the save-area prefix joins its parts with them); the
// file layer treats '/' and '\\' alike and normalises to '/' before a path
// reaches the system.
#pragma once

#include <cstdint>

// --- process state -------------------------------------------------------------------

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

// The process's exit status, returned by WinMain (0 at entry).
extern int32_t g_ExitCode;

// --- the message pump ------------------------------------------------------------------

// Pumps the pending window messages through the pump the window module
// installs at start-up (ProcessMessages, Win32_Support.h, through
// Runner_InstallCoreHooks), for the modules below it that wait on the user;
// nothing while none is installed. Null removes it.
using MessagePumpFn = void (*)();
void Win32_SetMessagePump(MessagePumpFn pump);
void Win32_PumpMessages();
// Readies the renderer for a system dialog over the window through the
// preparation the renderer installs (Graphics::PrepareForSystemDialog,
// through Runner_InstallCoreHooks); nothing while none is installed. Null
// removes it.
void Win32_SetDialogPreparation(MessagePumpFn prepare);
void Win32_PrepareForSystemDialog();

// --- paths -----------------------------------------------------------------------------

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

// --- environment, output, display ---------------------------------------------------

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
// The screen's DPI, 96 when the display cannot tell (no display, offscreen).
float OS_GetScreenDPIX();
float OS_GetScreenDPIY();
// Whether a network interface is up.
bool OS_IsInternetConnected();

// --- the pause event ----------------------------------------------------------------

// The system asks the game to pause; the next frame's update registers it.
void Pause_Request();
// Once a frame after the input frame start: a request registers the pause
// for this frame, and a frame without one unregisters it.
void Pause_FrameUpdate();
bool Pause_IsPausedThisFrame();
void Pause_Reset();
// Other platforms' poll of their pause event; returns at once here.
void OS_PollPause();
