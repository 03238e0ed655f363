// The hooked interpreter loop: while a debugger is attached every
// instruction first passes the keep-alive, stepping and pause checks, and
// the break word (patched in at breakpoints, or substituted for one
// dispatch by a step or pause) stops into the debugger's break loop.
#include <cstring>

#include "runner/Code/RValue.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Script/Code.h"
#include "runner/Script/VMInternal.h"
#include "runner/Support/Timing.h"

namespace {

constexpr int32_t kKeepAliveInstructions = 20000;
constexpr int64_t kKeepAliveMicroseconds = 500000;

// The step-relevant position of an instruction: its code's source text
// (null when it has none) and the line there.
struct StepPlace {
    const char* source;
    int32_t line;
};

StepPlace PlaceOf(const VMFrame* frame, int32_t at) {
    const CCode* code = frame->code;
    if (code == nullptr || code->sourceText == nullptr || code->sourceText[0] == 0) return {nullptr, -1};
    return {code->sourceText, Debug_GetSourceLine(Debug_FindLineRecord(code->debugBuffer, at), code->sourceText,
                                                  nullptr)};
}

// Whether the step request stops before the instruction at `at`.
bool StepStops(const VMFrame* frame, int32_t at) {
    const DebugStepRequest& step = g_DebugState.step;
    const StepPlace place = PlaceOf(frame, at);
    if (place.source == nullptr) return false;
    const bool sameSource = place.source == step.source;
    if (sameSource && place.line == step.line && frame->self == step.self) return false;
    if (step.mode == kDebugStepInto) return true;
    if (VM_DebugDepth() > step.depth) return false;
    if (step.mode == kDebugStepOver) return true;
    return !(sameSource && frame->self == step.self);
}

// Extended instruction 0 without operand bytes: the break instruction. (One
// whose type carries an operand runs as the plain loop runs it, so that the
// loop never lands inside that operand.)
bool IsBreakWord(uint32_t word) {
    return (word >> 24) == 0xFF && (word & 0xFFFF) == 0 && VM_OperandSize((word >> 16) & 15) == 0;
}

}  // namespace

int32_t VM_DebugDepth() {
    int32_t depth = 0;
    for (const VMFrame* f = VM_CurrentFrame(); f != nullptr; f = f->older) depth += 1 + f->callDepth;
    return depth;
}

bool VM_DebugPlace(const char** source, int32_t* line, CInstance** self) {
    const VMFrame* frame = VM_CurrentFrame();
    if (frame == nullptr) return false;
    const StepPlace place = PlaceOf(frame, frame->current);
    *source = place.source;
    *line = place.line;
    *self = frame->self;
    return true;
}

bool VM_DebugHooked() { return g_DebugState.serverExists; }

// The break instruction: a breakpoint (its condition decides), a step or a
// pause stop. pc lies past the break word; whatever the stop, the stopped
// instruction is the one at the break word's address and runs exactly once
// after the debugger continues.
static uint8_t* VmDebugBreak(VMFrame* frame, uint8_t* sp, int32_t at, bool substituted) {
    uint8_t* address = const_cast<uint8_t*>(frame->codeBytes) + at;
    bool stop = true;
    if (!substituted) {
        const DebugBreakpoint* entry = Debug_FindBreakpoint(address);
        if (entry != nullptr && entry->condition != nullptr) {
            RValue value;
            RValue_InitUnset(&value);
            const bool evaluated = DebugStop_EvaluateCondition(&value, entry->condition, entry->conditionLength);
            stop = !evaluated || RValue_ToReal(&value) > 0.5;
            RValue_FreeIfCounted(&value);
        }
    }
    if (stop) DebugStop_PauseProfiler();
    frame->pc = at;
    Debug_RestoreBreakpoints();
    if (stop && g_DebugState.serverExists && g_DebugBreakLoop != nullptr) g_DebugBreakLoop();

    uint32_t word;
    std::memcpy(&word, frame->codeBytes + at, 4);
    if (IsBreakWord(word)) {
        // A break word of the code itself (no breakpoint of ours): nothing
        // more to run.
        frame->pc = at + 4;
    } else {
        frame->pc = at + 4 + ((word & 0x40000000u) ? VM_OperandSize((word >> 16) & 15) : 0);
        sp = VM_OpcodeHandler(word)(word, sp, frame->codeBytes + at + 4, frame);
    }
    Debug_InsertBreakpoints();
    return sp;
}

uint8_t* VM_RunDebug(VMFrame* frame, uint8_t** spp, int64_t* steps) {
    uint8_t* sp = *spp;
    for (;;) {
        while (frame->pc < frame->codeSize) {
            if (sp - frame->block < 1024) {
                sp = VM_EnsureStack(sp, frame, 16384);
                if (frame->failed) return sp;
            }
            if (g_VMStepLimit > 0 && ++*steps > g_VMStepLimit) {
                VM_Error("Step limit reached in %s", frame->name);
                return sp;
            }
            const int32_t at = frame->pc;
            frame->current = at;
            // Only instruction starts are dispatched (the prepared word map
            // knows them): patched words never move the loop off them.
            if (at % 4 != 0 || frame->buffer->wordMap[at / 4] == kVMOperandWord) {
                VM_Error("Malformed bytecode in %s at offset %d", frame->name, at);
                return sp;
            }

            // The checks only while the link is up (it may close during a run).
            const bool attached = g_DebugState.serverExists;
            // 1. Keep-alive.
            if (attached && g_DebugState.gameRunning && ++g_DebugState.instructionCount > kKeepAliveInstructions) {
                g_DebugState.instructionCount = 0;
                if (Timing_GetMicroseconds() - g_DebugState.lastTickStartUs > kKeepAliveMicroseconds &&
                    g_DebugTick != nullptr)
                    g_DebugTick();
            }
            // 2, 3. Stepping and pause.
            bool substitute = false;
            if (attached && g_DebugState.step.mode >= 0 && StepStops(frame, at)) substitute = true;
            if (attached && g_DebugState.pauseRequested) substitute = true;

            uint32_t word;
            std::memcpy(&word, frame->codeBytes + at, 4);
            *spp = sp;
            if (substitute) {
                // 4. The stop: this dispatch reads the step word.
                g_DebugState.pauseRequested = false;
                g_DebugState.step.mode = kDebugStepNone;
                frame->pc = at + 4;
                sp = VmDebugBreak(frame, sp, at, true);
            } else if (IsBreakWord(word)) {
                frame->pc = at + 4;
                sp = VmDebugBreak(frame, sp, at, false);
            } else {
                frame->pc = at + 4 + ((word & 0x40000000u) ? VM_OperandSize((word >> 16) & 15) : 0);
                sp = VM_OpcodeHandler(word)(word, sp, frame->codeBytes + at + 4, frame);
            }
            if (frame->failed) return sp;
        }
        if (frame->callDepth <= 0) return sp;
        // A called function ran off its end: it returns the real 0.
        sp = VM_PopFrame(sp, frame);
        if (frame->failed) return sp;
        sp -= 16;
        RValue zero;
        RValue_FromReal(&zero, 0.0);
        VmStoreVar(sp, zero);
        VmMarkVar(frame, sp);
    }
}
