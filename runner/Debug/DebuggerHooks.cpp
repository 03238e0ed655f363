/*
 * Passes calls on to whichever debugger functions are installed and collects event messages until
 * they are fetched. Each forwarder tests its pointer in the one static table first and, when it is
 * null, returns false or does nothing. The message list works apart from that table: texts are
 * added only while g_DebuggerMessagesOn is set, and Debug_TakeEventMessages empties it.
 */
#include "runner/Debug/DebuggerHooks.h"

#include <cstdarg>
#include <cstdio>

namespace {

DebuggerHooks s_debugger{};

}  // namespace

void Debugger_SetHooks(const DebuggerHooks* hooks) { s_debugger = hooks != nullptr ? *hooks : DebuggerHooks{}; }

bool Debugger_HookCommandLineSwitch(const char* t, const char* (*next)(void*), void* context) {
    return s_debugger.commandLineSwitch != nullptr && s_debugger.commandLineSwitch(t, next, context);
}
bool Debugger_HookIsConnected() { return s_debugger.isConnected != nullptr && s_debugger.isConnected(); }
bool Debugger_HookIsPaused() { return s_debugger.isPaused != nullptr && s_debugger.isPaused(); }
void Debugger_HookTick() {
    if (s_debugger.tick != nullptr) s_debugger.tick();
}
void Debugger_HookOnRoomSwitch() {
    if (s_debugger.onRoomSwitch != nullptr) s_debugger.onRoomSwitch();
}
void Debugger_HookEventMessage(int32_t category, const char* format, ...) {
    if (s_debugger.eventMessage == nullptr) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s_debugger.eventMessage(category, text);
}

// The connection is tested once and kept in m_on, so the destructor still stops the thread if the
// debugger disconnects inside the block.
DebugModalScope::DebugModalScope() : m_on(Debugger_HookIsConnected()) {
    if (m_on && s_debugger.startModalThread != nullptr) s_debugger.startModalThread();
}
DebugModalScope::~DebugModalScope() {
    if (m_on && s_debugger.stopModalThread != nullptr) s_debugger.stopModalThread();
}

bool g_DebuggerMessagesOn = false;
std::vector<DebugEventMessage> g_DebugEventMessages;
bool g_DebugEventOverflow = false;

void Debug_AddEventText(int32_t category, const char* text) {
    if (!g_DebuggerMessagesOn) return;
    if (g_DebugEventMessages.size() >= kDebugEventMessagesMax) {
        g_DebugEventOverflow = true;
        return;
    }
    // Taking the messages swaps in a vector without storage, so this reserve runs again for the
    // first message after a fetch that took any.
    if (g_DebugEventMessages.capacity() == 0) g_DebugEventMessages.reserve(64);
    g_DebugEventMessages.push_back({category, text});
}

void Debug_AddEventMessage(int32_t category, const char* format, ...) {
    if (!g_DebuggerMessagesOn) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Debug_AddEventText(category, text);
}

std::vector<DebugEventMessage> Debug_TakeEventMessages() {
    std::vector<DebugEventMessage> taken;
    taken.swap(g_DebugEventMessages);
    g_DebugEventOverflow = false;
    return taken;
}
