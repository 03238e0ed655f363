// Initialisation, the start-up sequence, the end of a run and the shut-down
// of one pass of the restart loop.
#pragma once

#include <cstdint>

// Initialises the global services of a pass; true.
bool Runner_Init();
// The start-up steps, each named on the debug console; returns when the game
// runs or failed to load (g_Running tells which).
void Runner_StartUp();
// The last start-up step: the game runs and the main loop may begin.
void Runner_EnterMainLoop();
// The end of a pass, in the order the restart loop calls them.
void Runner_EndRun();
void Runner_Shutdown();
void Runner_ResetGlobals();
// The program's end after an unhandled exception: the exit code becomes
// status, the run ends and shuts down, and the process exits with status.
[[noreturn]] void Runner_EndAfterUnhandled(int32_t status);

// Start-up timing on the debug console. Runner_MarkProcessStart is called
// first thing in main; each start-up step then logs its own time and the
// time since that mark ("Start-up: <step> <ms> ms (<ms> ms since start)";
// a later pass's first step counts from the previous pass's shut-down), and
// Runner_NoteFrameDone, called after every frame of the main loop, logs the
// first frame of a pass ("Start-up: first frame drawn <ms> ms after start").
void Runner_MarkProcessStart();
void Runner_NoteFrameDone();

// Registers every builtin function group, logging each group's name on the
// debug console, then "Fini".
void Builtins_RegisterAll();

// The hand-over function of the compiled game that the start-up installs
// (the executable passes the game's QXC_GetDescriptor); null for none.
using RunnerDescriptorSourceFn = void (*)(struct QXCDescriptor* descriptor);
void Runner_SetCompiledGame(RunnerDescriptorSourceFn source);

// Run state (Runner_InitGlobals).
// Score, lives, health and the draw switch: Run/GlobalVariables.h; the
// application surface's id and size: IO/Quor_GUI.h.
extern bool g_GameSuspended;
// Calendar time of the load and the clock at Runner_Init.
extern int64_t g_GameLoadTime;
extern int64_t g_RunnerStartMicroseconds;
void Runner_InitGlobals();
