#include "runner/Debug/DebuggerHooks.h"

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

DebugModalScope::DebugModalScope() : m_on(Debugger_HookIsConnected()) {
    if (m_on && s_debugger.startModalThread != nullptr) s_debugger.startModalThread();
}
DebugModalScope::~DebugModalScope() {
    if (m_on && s_debugger.stopModalThread != nullptr) s_debugger.stopModalThread();
}
