// What the interpreter's loop and its instruction handlers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/Code/CallStack.h"
#include "runner/Script/VM.h"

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
    // One byte per 4-byte stack word: 1 where a variable (a whole RValue the
    // interpreter wrote) starts. Items are untyped bytes, so a variable read
    // checks its tag: bytecode cannot forge a value out of raw numbers.
    uint8_t* tags;
    bool localsOwned;
    QXObjectBase* locals;
    CInstance* self;
    CInstance* other;
    CCode* code;
    uint8_t* args;    // argc variables, at any 4-byte position (VmLoadVar)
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
    uint8_t* callSp;  // during a builtin call: the stack pointer above its arguments
    struct VMTryRecord* tries;  // active try blocks, innermost last
    int32_t tryCount;
    int32_t tryCapacity;
    // The script call-stack frames of this run: calls[0] the code VM_Exec
    // runs, calls[d] the bytecode call at depth d; linked innermost first
    // onto the list that was current when the run began (savedHead).
    CallStackFrame* calls;
    int32_t callCapacity;
    CallStackFrame* savedHead;
    // The plain loop's record of the stack pointer before each instruction
    // (where an exception thrown by a handler finds it); a run of the decoded
    // form updates it between its instructions.
    uint8_t** spSlot;
};

// An active try block (@@try_hook@@): where the catch and finally code
// start, and the state to restore there.
struct VMTryRecord {
    int32_t stackPos;  // distance of the stack pointer after the hook's call from the block's top
    int32_t callDepth;
    int32_t catchPc;   // -1: none
    int32_t finallyPc;
    CInstance* self;
    CInstance* other;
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

// A run of the decoded form that computes without the value stack: loads of
// numbers (an argument by constant index, a plain local, an int32 constant)
// and add, sub and mul over them, ending in a comparison and its branch, a
// store into a local (and the plain branch after it), or the result pushed
// and then one more instruction (a call or a return). When a value is not such a number, or the store's local
// is not a plain number, the run's instructions run one by one instead, so
// every other case (and every error) is the general path's.
struct VMSuper {
    enum Op : uint8_t { kArg, kLocal, kConst, kAdd, kSub, kMul };
    enum Sink : uint8_t { kBranchFalse, kBranchTrue, kStore, kPush };
    static constexpr int32_t kMaxSteps = 8;
    static constexpr int32_t kMaxDepth = 4;
    struct Step {
        uint8_t op;
        int32_t value;  // argument index, local slot or constant
    };
    Step steps[kMaxSteps];
    uint8_t stepCount;
    uint8_t sink;
    uint8_t compare;  // the branch's comparison kind (1 to 6)
    bool resultVar;   // kPush: the result is a variable (else a 4-byte int32)
    bool readsVar;    // a variable is read (the read-state flags are cleared)
    int32_t target;   // the branch's target, or the store's local slot
    int32_t count;    // instructions the run covers
    int32_t jump;     // kStore: the target of the branch that follows it, or -1
    int32_t tailAt;   // kPush: offset of the instruction run after it, or -1
    VMHandler tail;
};
// The runs of a prepared buffer (array of new[], or null for none); marks
// their entries of the decoded form.
VMSuper* VM_BuildSupers(VMBuffer* buffer);

VMFrame* VM_CurrentFrame();
// The frame the debugger shows: the current one, else the copy an uncaught
// script exception left while a debugger was connected (kept until the next
// outermost run or VM_ForgetExceptionFrame); null when neither.
const VMFrame* VM_DebuggerFrame();
void VM_ForgetExceptionFrame();
VMMarker VM_ReadMarker(const uint8_t* at);
// The handler for an instruction word (operand: the bytes after it, avail
// of them inside the code).
VMHandler VM_SelectHandler(uint32_t word, const uint8_t* operand, int32_t avail);
// The handler of the decoded form that runs first and then second (each a
// handler the buffer chose, or a run made before); null when the pair is not
// one that is fused.
VMHandler VM_FuseHandlers(VMHandler first, VMHandler second);
// The general handler of the word's opcode (the opcode table), as the
// hooked loop dispatches.
VMHandler VM_OpcodeHandler(uint32_t word);
// The hooked loop, run instead of the plain one while a debugger is
// attached: the keep-alive, stepping and pause checks before each
// instruction, and breakpoint stops. Same contract as the plain loop.
uint8_t* VM_RunDebug(VMFrame* frame, uint8_t** spp, int64_t* steps);
// Whether the hooked loop runs now.
bool VM_DebugHooked();
// Grows the block when fewer than 1024 + extra bytes lie below sp.
uint8_t* VM_EnsureStack(uint8_t* sp, VMFrame* frame, int32_t extra);
// Enters code with the top n values as arguments; returns the new sp.
// Missing arguments up to the larger of the code's count and atLeast are
// undefined.
uint8_t* VM_CallScript(CCode* code, int32_t n, uint8_t* sp, VMFrame* frame, QXObjectBase* locals,
                       int32_t atLeast = 0);
// The slot of the locals object that links it to its enclosing scope (a
// struct whose member 0 is that scope's "Arguments" object).
constexpr int32_t kVMOuterScopeSlot = 99999;
// Leaves the current bytecode call; returns the sp just above its arguments.
uint8_t* VM_PopFrame(uint8_t* sp, VMFrame* frame);
// `ret` of the variable at sp in its usual shape: the variable alone on the
// call's stack, at least one argument, no try block open. Leaves the call as
// VM_PopFrame does and returns the sp of the value now in the caller (where
// its last argument was); null when the shape is another (nothing done).
uint8_t* VM_ReturnVariable(uint8_t* sp, VMFrame* frame);
// Records the line of the instruction running now in the innermost
// call-stack frame of the run (codes with debug information only), so that
// builtins, error reports and debug_get_callstack see where it is.
void VM_NoteLine(VMFrame* frame);
// Ends the `with` blocks whose items lie in [from, to) (a run or call left
// while inside them).
void VM_EndWithBlocks(VMFrame* f, uint8_t* from, uint8_t* to);
// Entry index of the string table; null for entry 0 or when out of range.
const char* VM_StringAt(uint32_t index, bool* valid);

// --- variables on the stack ------------------------------------------------------
//
// Stack items lie at any 4-byte position, so a variable there is read and
// written by copy, never through an RValue pointer.

inline RValue VmLoadVar(const uint8_t* p) {
    RValue v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void VmStoreVar(uint8_t* p, const RValue& v) { std::memcpy(p, &v, sizeof v); }
inline void VmFreeVar(uint8_t* p) {
    RValue v = VmLoadVar(p);
    RValue_FreeIfCounted(&v);
    VmStoreVar(p, v);
}

// Argument n of the current function takes a copy of value.
inline void VmAssignArg(VMFrame* f, int32_t n, const RValue* value) {
    RValue arg = VmLoadVar(f->args + 16 * n);
    RValue_Assign(&arg, value);
    VmStoreVar(f->args + 16 * n, arg);
}

// The n variables at p as an RValue array a callee may read and write: p
// itself when it is aligned for RValue, else an aligned copy whose contents
// go back to the stack when the call is over (also when it throws).
class VmArgArray {
public:
    VmArgArray(uint8_t* p, int32_t n) : at_(p), n_(n > 0 ? n : 0) {
        if (reinterpret_cast<uintptr_t>(p) % alignof(RValue) == 0) {
            values_ = reinterpret_cast<RValue*>(p);
            return;
        }
        values_ = n_ <= kInline ? inline_ : (heap_ = new RValue[size_t(n_)]);
        std::memcpy(values_, at_, size_t(n_) * sizeof(RValue));
    }
    ~VmArgArray() {
        if (values_ != reinterpret_cast<RValue*>(at_)) std::memcpy(at_, values_, size_t(n_) * sizeof(RValue));
        delete[] heap_;
    }
    VmArgArray(const VmArgArray&) = delete;
    VmArgArray& operator=(const VmArgArray&) = delete;
    RValue* get() const { return values_; }

private:
    static constexpr int32_t kInline = 8;
    uint8_t* at_;
    int32_t n_;
    RValue* values_ = nullptr;
    RValue* heap_ = nullptr;
    RValue inline_[kInline];
};

// --- variable tags -------------------------------------------------------------

// p lies in the block (at or above its low end).
inline uint8_t* VmTagAt(VMFrame* f, const uint8_t* p) { return f->tags + (size_t(p - f->block) >> 2); }
// Raw bytes written over [p, p + n): no variable starts there or overlaps it.
[[gnu::always_inline]] inline void VmClearTags(VMFrame* f, const uint8_t* p, int32_t n) {
    // The common case, at least 12 bytes above the block's low end and
    // wholly inside it, without the loops: an item that starts 4 bytes below
    // reaches in whatever it is; one 8 or 12 bytes below only when it is 16
    // bytes long (a variable or a `with` state, not a string).
    const ptrdiff_t off = p - f->block;
    if (off >= 12 && n > 0 && off + n <= f->stackSize && off % 4 == 0) [[likely]] {
        uint8_t* t = f->tags + off / 4;
        if (t[-1] != 0) t[-1] = 0;
        if (t[-2] != 0 && t[-2] != 2) t[-2] = 0;
        if (t[-3] != 0 && t[-3] != 2) t[-3] = 0;
        std::memset(t, 0, size_t(n + 3) / 4);
        return;
    }
    const uint8_t* to = p + n > f->block + f->stackSize ? f->block + f->stackSize : p + n;
    for (const uint8_t* q = p - 12 < f->block ? f->block : p - 12; q < p; q += 4) {
        uint8_t* t = VmTagAt(f, q);
        if ((*t != 2 && *t != 0 && q + 16 > p) || (*t == 2 && q + 8 > p)) *t = 0;
    }
    for (const uint8_t* q = p; q < to; q += 4) *VmTagAt(f, q) = 0;
}
[[gnu::always_inline]] inline void VmMarkVar(VMFrame* f, const uint8_t* p) {
    VmClearTags(f, p, 16);
    *VmTagAt(f, p) = 1;
}
// The tags of a variable pushed at p, the new stack pointer: what lies
// below p is below the stack pointer (no item), so nothing there needs its
// tag cut.
[[gnu::always_inline]] inline void VmMarkPushedVar(VMFrame* f, const uint8_t* p) {
    static constexpr uint8_t kPushed[4] = {1, 0, 0, 0};
    std::memcpy(VmTagAt(f, p), kPushed, 4);
}
// Tag 2: a string item (a RefCountedString pointer the interpreter made).
[[gnu::always_inline]] inline void VmMarkStr(VMFrame* f, const uint8_t* p) {
    VmClearTags(f, p, 8);
    *VmTagAt(f, p) = 2;
}
inline bool VmIsStr(VMFrame* f, const uint8_t* p) {
    return p >= f->block && p + 8 <= f->block + f->stackSize && *VmTagAt(f, p) == 2;
}
inline bool VmIsVar(VMFrame* f, const uint8_t* p) {
    return p >= f->block && p + 16 <= f->block + f->stackSize && *VmTagAt(f, p) == 1;
}
// After n bytes were copied to dst together with their tags (VmCopyTags):
// variables cut by either edge of the region are no longer whole.
inline void VmTrimTags(VMFrame* f, const uint8_t* dst, int32_t n) {
    for (const uint8_t* q = dst - 12 < f->block ? f->block : dst - 12; q < dst; q += 4) {
        uint8_t* t = VmTagAt(f, q);
        if ((*t != 2 && *t != 0 && q + 16 > dst) || (*t == 2 && q + 8 > dst)) *t = 0;
    }
    for (const uint8_t* q = dst + n - 12 < dst ? dst : dst + n - 12; q < dst + n; q += 4) {
        uint8_t* t = VmTagAt(f, q);
        if ((*t != 2 && *t != 0 && q + 16 > dst + n) || (*t == 2 && q + 8 > dst + n)) *t = 0;
    }
}
// Tags of a copy of n bytes from src to dst (saved: the source's tags taken
// before the bytes moved, or null to read them now).
inline void VmCopyTags(VMFrame* f, uint8_t* dst, const uint8_t* src, int32_t n) {
    std::memmove(VmTagAt(f, dst), VmTagAt(f, src), size_t(n / 4));
    VmTrimTags(f, dst, n);
}
