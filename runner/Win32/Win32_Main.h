// The runner's entry: the process entry point, the command line's joining,
// the '@' files, the timer resolution, the crash handler and the end signals.
// The process-wide state (main thread, run and quit switches, game file path,
// exit status) is in Win32_Process.h.
#pragma once

#include <cstdint>

#include "runner/Win32/Win32_Process.h"

// The process entry: records the main thread, reads the command line, unpacks
// the '@'-named files of the working folder and runs the restart loop; the
// exit code. argc/argv stand for the process command line.
int WinMain(int argc, char** argv);

// Joins the program's arguments into one command line, quoting those that
// hold blanks or are empty.
void Win32_JoinCommandLine(int argc, char** argv, char** out);

// Moves every plain file of folder whose name holds '@' into the folders
// the '@' characters stand for ("a@b@c" to "a/b/c"), creating them outer
// first. Hidden, read-only and system entries and folders are left alone, and
// so are names with an empty or ".." part: nothing moves out of the folder.
// The number of files moved.
int32_t Win32_UnpackAtFiles(const char* folder);

// The timer resolution: Set unsets the previous one and sets a new one for
// ms > 0 (clamped to the device's range), lowering the sleep margin to it
// while set; Get answers 0xFFFFFFFF when none is set.
void Win32_SetTimerResolution(int32_t ms);
uint32_t Win32_GetTimerResolution();

// Asks the end of the game from a fatal error: audio off and the quit
// message posted.
void Runner_QuitNow();

// Installs the crash handler: a fatal signal prints the report with the
// script call stack and ends the process with exit code 1.
void Win32_InstallCrashHandler();
// SIGTERM, SIGINT and SIGHUP end the game as closing its window does: the
// first one is noted here and taken by the message pump; a second one ends
// the process at once (the signal's default action).
void Win32_InstallEndSignals();
// True once for each noted end signal (the message pump asks).
bool Win32_TakeEndSignal();
// The report the crash handler prints (also used by tests), written to fd.
void Win32_WriteCrashReport(int fd);
