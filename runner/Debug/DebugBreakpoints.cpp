#include "runner/Debug/DebugBreakpoints.h"

#include <cstring>

#include "runner/Script/Code.h"
#include "runner/Script/VM.h"

DebugBreakpoint g_DebugBreakpoints[kDebugBreakpointSlots] = {};
DebugState g_DebugState;
void (*g_DebugBreakLoop)() = nullptr;
void (*g_DebugTick)() = nullptr;

namespace {
DebugStopHooks s_stopHooks{};
}  // namespace

void Debug_SetStopHooks(const DebugStopHooks* hooks) { s_stopHooks = hooks != nullptr ? *hooks : DebugStopHooks{}; }

bool DebugStop_EvaluateCondition(RValue* out, const uint8_t* bytes, uint32_t length) {
    return s_stopHooks.evaluateCondition != nullptr && s_stopHooks.evaluateCondition(out, bytes, length);
}

void DebugStop_PauseProfiler() {
    if (s_stopHooks.pauseProfiler != nullptr) s_stopHooks.pauseProfiler();
}

namespace {

uint32_t WordAt(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
void PutWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

void FreeEntry(DebugBreakpoint& e) {
    delete[] e.condition;
    e = DebugBreakpoint{};
}

}  // namespace

bool Debug_IsInstructionAddress(const uint8_t* address) {
    if (address == nullptr) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    for (CCode* c = g_CodeObjectList; c != nullptr; c = c->next) {
        VMBuffer* b = c->bytecode;
        if (b == nullptr || b->code == nullptr || b->size <= 0) continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(b->code);
        if (a < start || a - start + 4 > uintptr_t(b->size) || (a - start) % 4 != 0) continue;
        if (!b->PrepareHandlers()) continue;
        if (b->wordMap[(a - start) / 4] != kVMOperandWord) return true;
    }
    return false;
}

void Debug_AddBreakpoint(uint8_t* address, uint32_t conditionLength, uint8_t* condition) {
    int32_t free = -1;
    for (int32_t i = 0; i < kDebugBreakpointsUsable; ++i) {
        if (g_DebugBreakpoints[i].address == address && address != nullptr) {
            delete[] condition;
            return;
        }
        if (g_DebugBreakpoints[i].address == nullptr && free < 0) free = i;
    }
    if (free < 0 || !Debug_IsInstructionAddress(address)) {
        delete[] condition;
        return;
    }
    DebugBreakpoint& e = g_DebugBreakpoints[free];
    e.address = address;
    e.savedWord = WordAt(address);
    e.conditionLength = condition != nullptr ? conditionLength : 0;
    e.condition = condition;
}

void Debug_RemoveBreakpoint(const uint8_t* address) {
    if (address == nullptr) return;
    for (int32_t i = 0; i < kDebugBreakpointsUsable; ++i) {
        DebugBreakpoint& e = g_DebugBreakpoints[i];
        if (e.address != address) continue;
        if (WordAt(e.address) == kDebugBreakWord) PutWord(e.address, e.savedWord);
        FreeEntry(e);
        return;
    }
}

const DebugBreakpoint* Debug_FindBreakpoint(const uint8_t* address) {
    if (address == nullptr) return nullptr;
    for (int32_t i = 0; i < kDebugBreakpointsUsable; ++i)
        if (g_DebugBreakpoints[i].address == address) return &g_DebugBreakpoints[i];
    return nullptr;
}

void Debug_RestoreBreakpoints() {
    for (DebugBreakpoint& e : g_DebugBreakpoints)
        if (e.address != nullptr) PutWord(e.address, e.savedWord);
}

void Debug_InsertBreakpoints() {
    if (g_DebugState.breakpointsSuspended) return;
    for (DebugBreakpoint& e : g_DebugBreakpoints)
        if (e.address != nullptr) PutWord(e.address, kDebugBreakWord);
}

void Debug_ClearBreakpointTable() {
    for (DebugBreakpoint& e : g_DebugBreakpoints) FreeEntry(e);
}

void Debug_ClearBreakpoints() {
    for (DebugBreakpoint& e : g_DebugBreakpoints)
        if (e.address != nullptr && WordAt(e.address) == kDebugBreakWord) PutWord(e.address, e.savedWord);
    Debug_ClearBreakpointTable();
}

void Debug_ForgetCode(const uint8_t* code, int32_t size) {
    for (DebugBreakpoint& e : g_DebugBreakpoints)
        if (e.address != nullptr && e.address >= code && e.address < code + size) FreeEntry(e);
}
