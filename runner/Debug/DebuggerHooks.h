// What the modules below the developer tools ask of the remote debugger: its
// command-line switches, whether a debugger is connected or has paused the
// game, its per-frame tick, the room switch it is told of, and the thread
// that answers it while a modal dialog blocks the main thread; and the list
// of event messages they add for it. The debugger (Debugger.h) installs its
// functions through Runner_InstallCoreHooks; until then no switch is the
// debugger's, nothing is connected or paused, and the rest does nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The remote debugger's message list, fed only while the switch is on; the
// debugger link fetches it.
struct DebugEventMessage {
    int32_t category;
    std::string text;
};
extern bool g_DebuggerMessagesOn;
extern std::vector<DebugEventMessage> g_DebugEventMessages;
// Formats into 512 bytes (longer output is cut) and appends. The list holds
// at most 4096 messages: past that a message is dropped and the overflow
// flag set, until the debugger fetches the list.
void Debug_AddEventMessage(int32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with a text already made (not cut).
void Debug_AddEventText(int32_t category, const char* text);
constexpr size_t kDebugEventMessagesMax = 4096;
extern bool g_DebugEventOverflow;
// The debugger's fetch: the messages move out, the list and the overflow
// flag are cleared.
std::vector<DebugEventMessage> Debug_TakeEventMessages();
