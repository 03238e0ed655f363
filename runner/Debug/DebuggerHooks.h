// What the modules below the developer tools ask of the remote debugger: its
// command-line switches, whether a debugger is connected or has paused the
// game, its per-frame tick, the room switch it is told of, and the thread
// that answers it while a modal dialog blocks the main thread. The debugger
// (Debugger.h) installs its functions through Runner_InstallCoreHooks; until
// then no switch is the debugger's, nothing is connected or paused, and the
// rest does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

struct DebuggerHooks {
    bool (*commandLineSwitch)(const char* t, const char* (*next)(void*), void* context);
    bool (*isConnected)();
    bool (*isPaused)();
    void (*tick)();
    void (*onRoomSwitch)();
    void (*startModalThread)();
    void (*stopModalThread)();
    // Appends a text to the debugger's message list (while its switch is on).
    void (*eventMessage)(int32_t category, const char* text);
};
// Installs the debugger's functions (copied); null removes them.
void Debugger_SetHooks(const DebuggerHooks* hooks);

// Debugger_CommandLineSwitch, Debug_IsConnected, Debug_IsPaused, Debug_Tick
// and Debug_OnRoomSwitch, through the hooks.
bool Debugger_HookCommandLineSwitch(const char* t, const char* (*next)(void*), void* context);
bool Debugger_HookIsConnected();
bool Debugger_HookIsPaused();
void Debugger_HookTick();
void Debugger_HookOnRoomSwitch();
// Debug_AddEventMessage through the hook: formats into 512 bytes (longer
// output is cut) and appends the text.
void Debugger_HookEventMessage(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Answers the debugger on a thread of its own for the rest of the enclosing
// block while one is connected (a modal dialog blocks the main loop).
class DebugModalScope {
public:
    DebugModalScope();
    ~DebugModalScope();
    DebugModalScope(const DebugModalScope&) = delete;
    DebugModalScope& operator=(const DebugModalScope&) = delete;

private:
    bool m_on;
};
