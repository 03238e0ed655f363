// The bytecode interpreter: code objects that carry bytecode instead of a
// compiled function run here.
//
// Instruction word (little-endian u32): bits 31-24 opcode byte (handler =
// low 5 bits), bit 30 an operand follows, bits 23-20 type 2, bits 19-16
// type 1, bits 15-0 a 16-bit value; branches and pushenv/popenv carry a
// signed word offset in bits 22-0.
//
// The value stack is one block per run, growing downwards; items lie back to
// back at the size of their type (double 8, float 4, int32 4, int64 8,
// bool 4, variable 16, string 8 = a RefCountedString pointer, int16 4).
// Calls between bytecode functions do not recurse natively: a 120-byte frame
// marker is laid under the callee's arguments and the same loop carries on.
//
// Every buffer is checked when it is prepared: operands lie inside the code,
// branch targets land on instruction starts (or exactly at the end) and
// constant builtin ids exist. A buffer that fails is refused and running it
// is an interpreter error.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/Code/RValue.h"

class CCode;
class CInstance;
class QXObjectBase;
struct VMFrame;

// A handler runs one instruction: (word, stack pointer, operand, frame),
// returning the new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// Opcode bytes.
enum : uint8_t {
    kOpPush = 0xC0, kOpPushLocal = 0xC1, kOpPushGlobal = 0xC2, kOpPushBuiltin = 0xC3, kOpPushImmediate = 0x84,
    kOpPop = 0x45, kOpDup = 0x86, kOpConv = 0x07, kOpMul = 0x08, kOpDiv = 0x09, kOpRem = 0x0A, kOpMod = 0x0B,
    kOpAdd = 0x0C, kOpSub = 0x0D, kOpAnd = 0x0E, kOpOr = 0x0F, kOpXor = 0x10, kOpNeg = 0x11, kOpNot = 0x12,
    kOpShl = 0x13, kOpShr = 0x14, kOpSet = 0x15, kOpBranch = 0xB6, kOpBranchTrue = 0xB7, kOpBranchFalse = 0xB8,
    kOpCall = 0xD9, kOpCallValue = 0x99, kOpPushEnv = 0xBA, kOpPopEnv = 0xBB, kOpRet = 0x9C, kOpExit = 0x9D,
    kOpPopz = 0x9E, kOpBreak = 0xFF,
};

// Item types (4-bit codes in the word).
enum : uint32_t {
    kVMDouble = 0, kVMFloat = 1, kVMInt32 = 2, kVMInt64 = 3, kVMBool = 4, kVMVariable = 5, kVMString = 6,
    kVMDebugString = 7, kVMInt16 = 15,
};

// Bytes of an operand in the instruction stream and of an item on the stack.
inline constexpr int32_t kVMOperandSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr int32_t kVMStackSizes[16] = {8, 4, 4, 8, 4, 16, 8, 8, 0, 0, 0, 0, 0, 0, 0, 4};
inline int32_t VM_OperandSize(uint32_t type) { return kVMOperandSizes[type & 15]; }
inline int32_t VM_StackSize(uint32_t type) { return kVMStackSizes[type & 15]; }

// Instance codes of variable references.
enum : int32_t {
    kVMSelf = -1, kVMOther = -2, kVMAll = -3, kVMNoone = -4, kVMGlobal = -5, kVMBuiltin = -6, kVMLocal = -7,
    kVMSelfOrLocal = -8, kVMStackTarget = -9, kVMStackContainer = -10, kVMArgScope = -13, kVMArgument = -15,
    kVMStatic = -16,
};

// Bits of a variable reference operand.
constexpr uint32_t kVarRefSlotMask = 0x07FFFFFF;
constexpr uint32_t kVarRefInstanceInWord = 1u << 29;
constexpr uint32_t kVarRefInstanceId = 1u << 30;
constexpr uint32_t kVarRefNoIndex = 1u << 31;

// The word map's entry for a word that is an operand.
constexpr uint32_t kVMOperandWord = 0xFFFFFFFFu;

class VMBuffer {
public:
    // A buffer over size bytes at code. ownsCode: the bytes were allocated
    // with new[] outside the game image and are freed with the buffer.
    VMBuffer(const uint8_t* code, int32_t size, int32_t locals, int32_t arguments, bool ownsCode);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds the handler table and word map unless they exist; buffers over
    // the same code address share the tables of the first one. False when
    // the code is malformed (the offset of the fault in malformedOffset).
    bool PrepareHandlers() { return handlers != nullptr ? malformedOffset < 0 : Prepare(); }
    // PrepareHandlers's building (or borrowing) of the tables.
    bool Prepare();
    // Frees the tables when this buffer built them.
    void ReleaseHandlers();

    int32_t size;
    int32_t locals;
    int32_t arguments;
    const uint8_t* code;
    VMHandler* handlers;
    uint32_t* wordMap;
    // The plain loop's decoded form, one entry per 4-byte word: the handler
    // of the instruction that starts there (or of a run of instructions
    // from there), the offset after it and the number of instructions it
    // runs (no handler for operand words). Built and shared with the tables.
    // super: the entry's run when the handler is one computed without the
    // value stack (VM_BuildSupers, an element of supers), else null.
    struct Decoded {
        VMHandler handler;
        int32_t next;
        int32_t count;
        const struct VMSuper* super;
    };
    Decoded* decoded;
    struct VMSuper* supers;
    int32_t instructionCount;
    int32_t malformedOffset;  // -1 while the code is sound
    bool ownsCode;
};

// The interpreter's fatal error: the run ends. In quiet mode the message is
// kept (VM_LastError) and the error flag set; otherwise it goes to the
// runtime error reporter and the program ends with status -1.
void VM_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern bool g_VMQuietErrors;
extern bool g_VMErrorFlag;
const std::string& VM_LastError();
void VM_ClearError();

// At most this many instructions per VM_Exec (0: no limit); past it the run
// ends with an interpreter error. For running untrusted code.
extern int64_t g_VMStepLimit;

// Longest string a concatenation or repetition may make (0: no limit
// beyond 2 GiB); longer is an interpreter error. For running untrusted code.
extern int64_t g_VMMaxStringBytes;

// Largest array index a store may write (0: no limit); a store past it is an
// interpreter error rather than an array grown to that length. For running
// untrusted code.
extern int32_t g_VMMaxArrayIndex;

// The game's option that a call of a method value takes its other from the
// value below the function (bound methods) or from the caller's self
// (unbound ones); off: the caller's other. Calls of plain function indices
// never do.
extern bool g_VMCallvOtherFromThis;

// Every 4096th branch taken (counted across all runs) calls this to pump
// the window's messages, so that a long loop keeps the window answering.
// Start-up sets the window module's pump; null: nothing is pumped.
extern void (*g_VMPumpMessages)();
// Branches taken so far (wraps).
extern uint32_t g_vmBranchCount;

// The game's string table, indexed by type-6 pushes.
void VM_SetStringTable(const char* const* strings, int32_t count);
// The running debugger expression's string table, indexed by type-7 pushes
// (none: every type-7 push is out of range). The strings stay the caller's.
void VM_SetExpressionStringTable(const char* const* strings, int32_t count);
const char* VM_ExpressionStringAt(uint32_t index, bool* valid);

// The code of script index i for calls by id (default: the script table).
extern CCode* (*g_VMScriptCodeOf)(int32_t scriptIndex);

// Runs code's bytecode with self and other; the value left on the stack is
// copied into result (when given). argv holds argc values, borrowed.
// locals: the locals object to use, or null to create one when the code
// declares locals. False when the run ended in an interpreter error.
bool VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, QXObjectBase* locals, int32_t argc,
             RValue* argv);

// The number of interpreter runs active now (nested through builtins).
int32_t VM_Depth();

// The interpreter's try/throw builtins, registered between @@Global@@ and
// $PRINT: @@throw@@ (value), @@try_hook@@ (catch offset, finally offset),
// @@try_unhook@@, @@finish_catch@@, @@finish_finally@@.
void VM_RegisterTryBuiltins();
// Whether any active interpreter frame has a try block.
bool VM_HasTryBlock();
// Throws a script ReferenceError: a struct of class "Error" with "message"
// and "name" = "ReferenceError".
[[noreturn]] void JS_ThrowReferenceError(const char* message);

// Method_Invoke's interpreted step (g_ScriptCallInterpreted): a locals
// object for the call, the run, and the locals released unless the code
// keeps them (flag bits 0 and 1).
class CScriptRef;
void VM_CallInterpreted(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int32_t argc,
                        RValue* args);

// For the debugger: the depth of the interpreter now (the sum over active
// runs of 1 + their bytecode call depth), and where the current instruction
// is (its code's source text, null without one, the line there and self).
// False when no interpreter run is active.
int32_t VM_DebugDepth();

// One active bytecode function, as the debugger lists the call stack.
struct VMCallFrameInfo {
    CCode* code;
    const char* name;
    int32_t pc;      // the instruction running now (innermost) or the return position (callers)
    int32_t line;    // from the code's debug information; -1 when unknown
    CInstance* self;
    CInstance* other;
    QXObjectBase* locals;
    const uint8_t* args;  // argument 0 first, 16 bytes each at any 4-byte position: read by copy
    int32_t argc;
};
// Fills out[0 .. max) with the active bytecode functions, innermost first,
// through every nested interpreter run; returns how many there are (which
// may exceed max).
int32_t VM_CallFrames(VMCallFrameInfo* out, int32_t max);
// @@CopyStatic@@ and @@SetStatic@@ on the running bytecode function's static
// struct (made when missing): it takes the static struct of script
// scriptIndex's code as prototype when that exists, or becomes self's
// prototype. False when no bytecode runs.
bool VM_CopyStatic(int32_t scriptIndex);
bool VM_SetStatic(CInstance* self);
bool VM_DebugPlace(const char** source, int32_t* line, CInstance** self);
