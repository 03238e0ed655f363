// What the interpreter's loop and its instruction handlers share.
#pragma once

#include <cstdint>

#include "runner/Code/VM.h"

class CCode;
class CInstance;
class QXObjectBase;

constexpr int32_t kVMStackBlockBytes = 32768;
constexpr int32_t kVMMarkerBytes = 120;
constexpr uint32_t kVMMarkerMagic = 0xAABBCCDDu;

// One VM_Exec run. Stack items lie between sp and marker; the current
// function's arguments lie above its marker, argument 0 first.
struct VMFrame {
    VMFrame* older;
    uint8_t* block;
    int32_t stackSize;
    bool localsOwned;
    QXObjectBase* locals;
    CInstance* self;
    CInstance* other;
    CCode* code;
    RValue* args;
    int32_t argc;
    const uint8_t* codeBytes;
    int32_t codeSize;
    VMBuffer* buffer;
    uint8_t* marker;
    const char* name;
    int32_t pc;       // offset of the next instruction
    int32_t current;  // offset of the instruction running now
    int32_t callDepth;
    bool failed;      // an interpreter error ended the run
};

// The call marker laid under a callee's arguments (read and written by
// copy: the stack is only 4-byte aligned). Positions are distances from the
// block's top end so they survive growth.
struct VMMarker {
    uint32_t magic;
    uint32_t callerPc;
    uint32_t spare;
    uint32_t argc;
    uint32_t callerMarkerPos;
    uint32_t callerLocalsOwned;
    uint32_t callerArgsPos;
    uint32_t pad;
    CInstance* self;
    CInstance* other;
    CCode* code;
    QXObjectBase* locals;
};
static_assert(sizeof(VMMarker) <= kVMMarkerBytes);

VMFrame* VM_CurrentFrame();
VMMarker VM_ReadMarker(const uint8_t* at);
// The handler for an instruction word (operand: the bytes after it, avail
// of them inside the code).
VMHandler VM_SelectHandler(uint32_t word, const uint8_t* operand, int32_t avail);
// Grows the block when fewer than 1024 + extra bytes lie below sp.
uint8_t* VM_EnsureStack(uint8_t* sp, VMFrame* frame, int32_t extra);
// Enters code with the top n values as arguments; returns the new sp.
uint8_t* VM_CallScript(CCode* code, int32_t n, uint8_t* sp, VMFrame* frame, QXObjectBase* locals);
// Leaves the current bytecode call; returns the sp just above its arguments.
uint8_t* VM_PopFrame(uint8_t* sp, VMFrame* frame);
// Entry index of the string table; null for entry 0 or when out of range.
const char* VM_StringAt(uint32_t index, bool* valid);
