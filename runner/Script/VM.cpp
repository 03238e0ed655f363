// The bytecode interpreter: buffers and their prepared tables, the frame,
// the value stack and the dispatch loop. The instruction handlers live in
// VMOps.cpp.
#include "runner/Script/VM.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <unordered_map>

#include <pthread.h>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Option/Options.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Script/VMInternal.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Debug/DebugSource.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Debug/Disasm.h"
#include "runner/Object/Instance.h"
#include "runner/CommandLine.h"
#include "runner/Code/Console.h"
#include "runner/Script/Code.h"
#include "runner/Script/Script.h"
#include "platform/win32/Window.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableAccess.h"

namespace {

constexpr const int32_t* kVmOperandSize = kVMOperandSizes;

// Code address -> the buffer that built its tables.
std::unordered_map<const uint8_t*, VMBuffer*>& VmSharedTables() {
    static std::unordered_map<const uint8_t*, VMBuffer*> map;
    return map;
}

std::string g_vmLastError;
VMFrame* g_vmCurrentFrame = nullptr;
int32_t g_vmDepth = 0;
const char* const* g_vmStrings = nullptr;
int32_t g_vmStringCount = 0;

CCode* VmScriptCodeFromTable(int32_t scriptIndex) {
    CScript* script = Script_Exists(scriptIndex) ? Script_Data(scriptIndex) : nullptr;
    return script != nullptr ? script->GetCode() : nullptr;
}

bool VmIsBranch(uint32_t op) { return op == 22 || op == 23 || op == 24 || op == 26 || op == 27; }

int32_t VmBranchOffsetWords(uint32_t word) { return int32_t(word << 9) >> 9; }

}  // namespace

bool g_VMQuietErrors = false;
bool g_VMErrorFlag = false;
int64_t g_VMStepLimit = 0;
int64_t g_VMMaxStringBytes = 0;
int32_t g_VMMaxArrayIndex = 0;
CCode* (*g_VMScriptCodeOf)(int32_t) = VmScriptCodeFromTable;


// --- buffers --------------------------------------------------------------------

VMBuffer::VMBuffer(const uint8_t* code_, int32_t size_, int32_t locals_, int32_t arguments_, bool ownsCode_)
    : size(size_ < 0 ? 0 : size_), locals(locals_), arguments(arguments_), code(code_), handlers(nullptr),
      wordMap(nullptr), decoded(nullptr), supers(nullptr), instructionCount(0), malformedOffset(-1), ownsCode(ownsCode_) {}

VMBuffer::~VMBuffer() {
    // No breakpoint may be written into code that is gone.
    if (code != nullptr && size > 0) Debug_ForgetCode(code, size);
    ReleaseHandlers();
    if (ownsCode) delete[] code;
}

bool VMBuffer::Prepare() {
    auto& map = VmSharedTables();
    auto found = map.find(code);
    if (found != map.end() && found->second != this) {
        handlers = found->second->handlers;
        wordMap = found->second->wordMap;
        decoded = found->second->decoded;
        supers = found->second->supers;
        instructionCount = found->second->instructionCount;
        malformedOffset = found->second->malformedOffset;
        return malformedOffset < 0;
    }
    // A size that is not whole words cannot be walked soundly.
    if (size % 4 != 0) malformedOffset = size & ~3;

    int32_t count = 0;
    for (int32_t p = 0; p + 4 <= size;) {
        uint32_t word;
        std::memcpy(&word, code + p, 4);
        int32_t step = 4 + ((word & 0x40000000u) ? kVmOperandSize[(word >> 16) & 15] : 0);
        if (p + step > size && malformedOffset < 0) malformedOffset = p;
        p += step;
        ++count;
    }
    handlers = new VMHandler[size_t(count) + 1];
    wordMap = new uint32_t[size_t(size) / 4 + 1];
    decoded = new Decoded[size_t(size) / 4 + 1];
    for (int32_t i = 0; i <= size / 4; ++i) {
        wordMap[i] = kVMOperandWord;
        decoded[i] = Decoded{nullptr, 0, 0, nullptr};
    }
    instructionCount = count;
    map[code] = this;

    int32_t k = 0;
    for (int32_t p = 0; p + 4 <= size; ++k) {
        uint32_t word;
        std::memcpy(&word, code + p, 4);
        wordMap[p / 4] = uint32_t(k);
        handlers[k] = VM_SelectHandler(word, code + p + 4, size - p - 4);
        const int32_t next = p + 4 + ((word & 0x40000000u) ? kVmOperandSize[(word >> 16) & 15] : 0);
        decoded[p / 4] = Decoded{handlers[k], next, 1, nullptr};
        p = next;
    }
    handlers[count] = nullptr;
    // Runs of instructions that often follow each other become one entry of
    // the decoded form (from the end, so a run can grow by its first
    // instruction); a branch into a run's middle finds that instruction's own
    // entry.
    for (int32_t p = size & ~3; p >= 0; p -= 4) {
        if (p / 4 > size / 4 || decoded[p / 4].handler == nullptr) continue;
        const int32_t q = decoded[p / 4].next;
        if (q >= size || q / 4 > size / 4 || decoded[q / 4].handler == nullptr) continue;
        if (VMHandler fused = VM_FuseHandlers(decoded[p / 4].handler, decoded[q / 4].handler))
            decoded[p / 4] = Decoded{fused, decoded[q / 4].next, 1 + decoded[q / 4].count, nullptr};
    }
    // Runs of number loads and operators, computed without the stack.
    supers = VM_BuildSupers(this);

    // Second walk: targets and constant ids, now that every start is known.
    for (int32_t p = 0; p + 4 <= size && malformedOffset < 0;) {
        uint32_t word;
        std::memcpy(&word, code + p, 4);
        uint32_t op = (word >> 24) & 31;
        int32_t step = 4 + ((word & 0x40000000u) ? kVmOperandSize[(word >> 16) & 15] : 0);
        if (p + step > size) {
            malformedOffset = p;
            break;
        }
        // The push forms read an operand whenever their type has one (the
        // local, global and builtin pushes always a 4-byte variable
        // reference): the word must carry it, or the read would run past the
        // instruction (and the code's end).
        const bool hasOperand = (word & 0x40000000u) != 0;
        const int32_t operandBytes = hasOperand ? kVmOperandSize[(word >> 16) & 15] : 0;
        if ((!hasOperand && op == 0 && kVmOperandSize[(word >> 16) & 15] > 0) || (op >= 1 && op <= 3 && operandBytes < 4)) {
            malformedOffset = p;
            break;
        }
        if (VmIsBranch(op) && !(op == 27 && ((word >> 16) & 0xFF) == 0xF0)) {
            int64_t target = int64_t(p) + int64_t(VmBranchOffsetWords(word)) * 4;
            if (target < 0 || target > size || target % 4 != 0 ||
                (target < size && wordMap[target / 4] == kVMOperandWord)) {
                malformedOffset = p;
                break;
            }
        }
        if (op == 25 && (word & 0x40000000u) && ((word >> 16) & 15) == kVMInt32) {
            int32_t id;
            std::memcpy(&id, code + p + 4, 4);
            if (id >= 0 && id < 100000 && id >= g_BuiltinFunctionCount) {
                malformedOffset = p;
                break;
            }
        }
        p += step;
    }
    return malformedOffset < 0;
}

void VMBuffer::ReleaseHandlers() {
    auto& map = VmSharedTables();
    auto found = map.find(code);
    if (found != map.end() && found->second == this) {
        delete[] handlers;
        delete[] wordMap;
        delete[] decoded;
        delete[] supers;
        map.erase(found);
    }
    handlers = nullptr;
    wordMap = nullptr;
    decoded = nullptr;
    supers = nullptr;
}

// --- errors ------------------------------------------------------------------------

const std::string& VM_LastError() { return g_vmLastError; }
void VM_ClearError() {
    g_vmLastError.clear();
    g_VMErrorFlag = false;
}

void VM_Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_vmLastError = text;
    g_VMErrorFlag = true;
    if (VMFrame* frame = g_vmCurrentFrame) {
        VM_NoteLine(frame);
        frame->pc = frame->codeSize;
        frame->failed = true;
    }
    if (!g_VMQuietErrors) {
        Error_ReportRuntime(text, 1, 1);
        std::exit(-1);
    }
}

void VM_SetStringTable(const char* const* strings, int32_t count) {
    g_vmStrings = strings;
    g_vmStringCount = count < 0 ? 0 : count;
}

namespace {
const char* const* g_vmExpressionStrings = nullptr;
int32_t g_vmExpressionStringCount = 0;
}  // namespace

void VM_SetExpressionStringTable(const char* const* strings, int32_t count) {
    g_vmExpressionStrings = strings;
    g_vmExpressionStringCount = strings != nullptr && count > 0 ? count : 0;
}

const char* VM_ExpressionStringAt(uint32_t index, bool* valid) {
    *valid = index < uint32_t(g_vmExpressionStringCount);
    return *valid ? g_vmExpressionStrings[index] : nullptr;
}

const char* VM_StringAt(uint32_t index, bool* valid) {
    *valid = index < uint32_t(g_vmStringCount);
    return *valid ? g_vmStrings[index] : nullptr;
}

int32_t VM_Depth() { return g_vmDepth; }
VMFrame* VM_CurrentFrame() { return g_vmCurrentFrame; }

// The frame an uncaught script exception left, kept while a debugger is
// connected so that it can still show where the exception was thrown. The
// run's stack, locals and markers go with the run, so the copy drops every
// pointer into them; self and other are found again by id when read.
static VMFrame s_vmExceptionFrame{};
static int32_t s_vmExceptionSelf = -1, s_vmExceptionOther = -1;
static bool s_vmExceptionKept = false;

static void VmKeepExceptionFrame(const VMFrame* frame) {
    s_vmExceptionFrame = VMFrame{};
    s_vmExceptionFrame.code = frame->code;
    s_vmExceptionFrame.codeBytes = frame->codeBytes;
    s_vmExceptionFrame.codeSize = frame->codeSize;
    s_vmExceptionFrame.buffer = frame->buffer;
    s_vmExceptionFrame.name = frame->name;
    s_vmExceptionFrame.pc = frame->pc;
    s_vmExceptionFrame.current = frame->current;
    auto id = [](const CInstance* in) { return in != nullptr && in->kind == OBJECT_KIND_INSTANCE ? in->id : -1; };
    s_vmExceptionSelf = id(frame->self);
    s_vmExceptionOther = id(frame->other);
    s_vmExceptionKept = true;
}

const VMFrame* VM_DebuggerFrame() {
    if (g_vmCurrentFrame != nullptr) return g_vmCurrentFrame;
    if (!s_vmExceptionKept) return nullptr;
    s_vmExceptionFrame.self = s_vmExceptionSelf >= 0 ? Instance_FindById(s_vmExceptionSelf) : nullptr;
    s_vmExceptionFrame.other = s_vmExceptionOther >= 0 ? Instance_FindById(s_vmExceptionOther) : nullptr;
    return &s_vmExceptionFrame;
}

void VM_ForgetExceptionFrame() {
    s_vmExceptionKept = false;
    s_vmExceptionFrame = VMFrame{};
}

// Releases the variables and strings left in [from, to) (a run or call that
// ended with items on its stack).
static void VmReleaseItems(VMFrame* f, uint8_t* from, uint8_t* to) {
    for (uint8_t* q = from; q < to; q += 4) {
        uint8_t* tag = VmTagAt(f, q);
        if (*tag == 1 && q + 16 <= to) {
            VmFreeVar(q);
            *tag = 0;
            q += 12;
        } else if (*tag == 2 && q + 8 <= to) {
            RefCountedString* s;
            std::memcpy(&s, q, sizeof s);
            if (s != nullptr) RefCountedString_Release(s);
            *tag = 0;
            q += 4;
        }
    }
}

// --- call-stack frames ----------------------------------------------------------------

// Links the frame of the function at the run's current call depth onto the
// script call stack. The frames of a run lie in one array; when it grows
// the run's links are remade (nothing else points into it while this run's
// loop is the innermost).
static bool VmGrowCallFrames(VMFrame* f);

static inline bool VmEnterCallFrame(VMFrame* f) {
    const int32_t d = f->callDepth;
    if (d >= f->callCapacity && !VmGrowCallFrames(f)) [[unlikely]]
        return false;
    CallStackFrame& c = f->calls[d];
    c.next = d == 0 ? f->savedHead : &f->calls[d - 1];
    c.name = f->name;
    c.line = -1;
    *g_ppCallStackHead = &c;
    return true;
}

static bool VmGrowCallFrames(VMFrame* f) {
    const int32_t d = f->callDepth;
    {
        int32_t capacity = f->callCapacity == 0 ? 8 : f->callCapacity;
        while (capacity <= d) capacity *= 2;
        auto* grown = static_cast<CallStackFrame*>(std::realloc(f->calls, sizeof(CallStackFrame) * size_t(capacity)));
        if (grown == nullptr) {
            VM_Error("Out of memory for the call stack of %s", f->name);
            return false;
        }
        f->calls = grown;
        f->callCapacity = capacity;
        for (int32_t i = 0; i < d; ++i) f->calls[i].next = i == 0 ? f->savedHead : &f->calls[i - 1];
    }
    return true;
}

void VM_NoteLine(VMFrame* f) {
    if (f == nullptr || f->calls == nullptr || f->callDepth < 0 || f->callDepth >= f->callCapacity) return;
    const CCode* code = f->code;
    if (code == nullptr || code->debugBuffer == nullptr || code->sourceText == nullptr || code->sourceText[0] == 0)
        return;
    // Source lines count from 1; call-stack lines from 0.
    const int32_t line =
        Debug_GetSourceLine(Debug_FindLineRecord(code->debugBuffer, f->current), code->sourceText, nullptr);
    f->calls[f->callDepth].line = line > 0 ? line - 1 : -1;
}

int32_t VM_CallFrames(VMCallFrameInfo* out, int32_t max) {
    int32_t n = 0;
    auto add = [&](const VMCallFrameInfo& info) {
        if (out != nullptr && n < max) out[n] = info;
        ++n;
    };
    for (VMFrame* f = g_vmCurrentFrame; f != nullptr; f = f->older) {
        auto lineAt = [f](int32_t depth) {
            return f->calls != nullptr && depth >= 0 && depth < f->callCapacity ? f->calls[depth].line : -1;
        };
        add({f->code, f->name, f->current, lineAt(f->callDepth), f->self, f->other, f->locals, f->args, f->argc});
        uint8_t* top = f->block + f->stackSize;
        uint8_t* marker = f->marker;
        for (int32_t d = f->callDepth; d > 0; --d) {
            if (marker < f->block || marker + kVMMarkerBytes > top) break;
            VMMarker m = VM_ReadMarker(marker);
            if (m.magic != kVMMarkerMagic || m.code == nullptr) break;
            const char* name = m.code->name != nullptr ? m.code->name : "<code>";
            add({m.code, name, int32_t(m.callerPc), lineAt(d - 1), m.self, m.other, m.locals,
                 top - m.callerArgsPos, int32_t(m.argc)});
            if (m.callerMarkerPos == 0xFFFFFFFFu) break;
            marker = top - m.callerMarkerPos;
        }
    }
    return n;
}

// The running bytecode function's static struct, made (named after the
// function) when missing; null when no bytecode runs.
static QXObjectBase* VmRunningStatics() {
    VMCallFrameInfo frame{};
    if (VM_CallFrames(&frame, 1) < 1 || frame.code == nullptr) return nullptr;
    CCode* code = frame.code;
    if (code->staticStruct == nullptr) {
        code->staticStruct = Method_CreateStaticStruct();
        if (code->staticStruct != nullptr && code->name != nullptr) code->staticStruct->className = code->name;
    }
    return code->staticStruct;
}

bool VM_CopyStatic(int32_t scriptIndex) {
    QXObjectBase* statics = VmRunningStatics();
    if (statics == nullptr) return false;
    CCode* parent = g_VMScriptCodeOf != nullptr ? g_VMScriptCodeOf(scriptIndex) : nullptr;
    if (parent != nullptr && parent->staticStruct != nullptr && parent->staticStruct != statics) {
        statics->prototype = parent->staticStruct;
        GC_WriteBarrier(statics, parent->staticStruct);
    }
    return true;
}

bool VM_SetStatic(CInstance* self) {
    QXObjectBase* statics = VmRunningStatics();
    if (statics == nullptr) return false;
    QXObjectBase* o = ScriptCall_Object(self);
    if (o != nullptr && o != statics) {
        o->prototype = statics;
        GC_WriteBarrier(o, statics);
    }
    return true;
}

// --- the stack ------------------------------------------------------------------------

[[noreturn]] static void VmStackOverflow(const char* name);

// The most a run's value stack grows to: a recursion past it (some hundred
// thousand calls deep) is a runaway and ends as a native overflow does.
constexpr int64_t kVmMaxStackBytes = int64_t(64) << 20;

static uint8_t* VmGrowStack(uint8_t* sp, VMFrame* frame, int32_t extra);

uint8_t* VM_EnsureStack(uint8_t* sp, VMFrame* frame, int32_t extra) {
    if (sp - frame->block >= 1024 + extra) return sp;
    return VmGrowStack(sp, frame, extra);
}

static uint8_t* VmGrowStack(uint8_t* sp, VMFrame* frame, int32_t extra) {
    if (extra < 16384) extra = 16384;
    extra = (extra + 15) & ~15;
    // The block at least doubles, so a deep recursion copies it a number of
    // times logarithmic in its depth, not linear.
    int64_t wanted = int64_t(frame->stackSize) + (extra > frame->stackSize ? extra : frame->stackSize);
    if (wanted > kVmMaxStackBytes) {
        if (int64_t(frame->stackSize) + extra > kVmMaxStackBytes)
            VmStackOverflow(frame->name != nullptr ? frame->name : "<code>");
        wanted = kVmMaxStackBytes;
    }
    extra = int32_t((wanted - frame->stackSize) & ~int64_t(15));
    int32_t newSize = frame->stackSize + extra;
    uint8_t* grown = static_cast<uint8_t*>(std::calloc(size_t(newSize), 1));
    if (grown == nullptr) {
        VM_Error("Out of memory growing the stack of %s", frame->name);
        return sp;
    }
    uint8_t* grownTags = static_cast<uint8_t*>(std::calloc(size_t(newSize) / 4, 1));
    if (grownTags == nullptr) {
        std::free(grown);
        VM_Error("Out of memory growing the stack of %s", frame->name);
        return sp;
    }
    std::memcpy(grown + extra, frame->block, size_t(frame->stackSize));
    std::memcpy(grownTags + extra / 4, frame->tags, size_t(frame->stackSize) / 4);
    ptrdiff_t move = (grown + extra) - frame->block;
    std::free(frame->block);
    std::free(frame->tags);
    frame->block = grown;
    frame->tags = grownTags;
    frame->stackSize = newSize;
    frame->marker += move;
    frame->args += move;
    return sp + move;
}

static void VmWriteMarker(uint8_t* at, const VMMarker& m) {
    // Fixed sizes: plain stores, not a string instruction's start-up.
    std::memcpy(at, &m, sizeof m);
    std::memset(at + sizeof m, 0, kVMMarkerBytes - sizeof m);
}

template <typename T>
static inline void VmPutAt(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T>
static inline T VmGetAt(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

VMMarker VM_ReadMarker(const uint8_t* at) {
    VMMarker m;
    std::memcpy(&m, at, sizeof m);
    return m;
}

static inline void VmSwitchTo(VMFrame* frame, CCode* code) {
    frame->code = code;
    frame->buffer = code->bytecode;
    frame->codeBytes = code->bytecode->code;
    frame->codeSize = code->bytecode->size;
    frame->name = code->name != nullptr ? code->name : "<code>";
}

// Lays the call marker for a call from the frame's function at sp (the
// arguments' start).
[[gnu::always_inline]] static inline uint8_t* VmLayMarker(uint8_t* sp, VMFrame* frame) {
    uint8_t* top = frame->block + frame->stackSize;
    uint8_t* marker = sp - kVMMarkerBytes;
    // Field by field, straight into the stack: a marker built aside and
    // copied whole makes the copy's wide loads wait for its narrow stores.
    VmPutAt(marker + offsetof(VMMarker, magic), kVMMarkerMagic);
    VmPutAt(marker + offsetof(VMMarker, callerPc), uint32_t(frame->pc));
    VmPutAt(marker + offsetof(VMMarker, spare), 0u);
    VmPutAt(marker + offsetof(VMMarker, argc), uint32_t(frame->argc));
    VmPutAt(marker + offsetof(VMMarker, callerMarkerPos), uint32_t(top - frame->marker));
    VmPutAt(marker + offsetof(VMMarker, callerLocalsOwned), frame->localsOwned ? 1u : 0u);
    VmPutAt(marker + offsetof(VMMarker, callerArgsPos), uint32_t(top - frame->args));
    VmPutAt(marker + offsetof(VMMarker, pad), 0u);
    VmPutAt(marker + offsetof(VMMarker, self), frame->self);
    VmPutAt(marker + offsetof(VMMarker, other), frame->other);
    VmPutAt(marker + offsetof(VMMarker, code), frame->code);
    VmPutAt(marker + offsetof(VMMarker, locals), frame->locals);
    std::memset(marker + sizeof(VMMarker), 0, kVMMarkerBytes - sizeof(VMMarker));
    // The marker's words are no items. What lies below it is below the
    // stack pointer (no item), so nothing there needs its tag cut.
    std::memset(VmTagAt(frame, marker), 0, kVMMarkerBytes / 4);
    return marker;
}

// The usual call, entered without the general path's cases: sound prepared
// code that is no constructor and has its own locals, no tracing, no line
// to note, every declared argument given and a variable, room on the stack
// and in the call-stack frames, a start at an instruction. Null when the
// call is another (nothing done): the general path takes it.
[[gnu::always_inline]] static inline uint8_t* VmEnterPlain(CCode* code, int32_t n, uint8_t* sp, VMFrame* frame,
                                                           int32_t atLeast) {
    const VMBuffer* buffer = code->bytecode;
    if (buffer == nullptr || buffer->handlers == nullptr || buffer->malformedOffset >= 0) return nullptr;
    const int32_t start = code->startOffset;
    if ((code->flags & (0x80000000u | 4u)) != 0 || (code->argumentsCount & 0x1FFF) > n || atLeast > n ||
        g_ScriptTrace || g_VMInstructionTrace || (frame->code != nullptr && frame->code->debugBuffer != nullptr) ||
        sp - frame->block < 1024 + 16384 + kVMMarkerBytes || sp + 16 * n > frame->block + frame->stackSize ||
        frame->callDepth + 1 >= frame->callCapacity ||
        uint32_t(start) >= uint32_t(buffer->size) || start % 4 != 0 || buffer->wordMap[start / 4] == kVMOperandWord)
        return nullptr;
    const uint8_t* tag = VmTagAt(frame, sp);
    for (int32_t i = 0; i < n; ++i) {
        if (tag[4 * i] != 1) return nullptr;
    }
    uint8_t* marker = VmLayMarker(sp, frame);
    VmSwitchTo(frame, code);
    frame->pc = start;
    frame->marker = marker;
    frame->args = sp;
    frame->argc = n;
    frame->locals = code->localsCount > 0 ? Locals_New(code->localsCount) : nullptr;
    frame->localsOwned = frame->locals != nullptr;
    const int32_t d = ++frame->callDepth;
    CallStackFrame& c = frame->calls[d];
    c.next = &frame->calls[d - 1];
    c.name = frame->name;
    c.line = -1;
    *g_ppCallStackHead = &c;
    return marker;
}

uint8_t* VM_CallScript(CCode* code, int32_t n, uint8_t* sp, VMFrame* frame, QXObjectBase* locals, int32_t atLeast) {
    if (code != nullptr && locals == nullptr) [[likely]] {
        if (uint8_t* marker = VmEnterPlain(code, n, sp, frame, atLeast)) return marker;
    }
    if (code == nullptr) {
        VM_Error("call to non-existent script\n");
        return sp;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!VmIsVar(frame, sp + 16 * i)) {
            VM_Error("Call argument %d of %s is not a variable", i, code->name != nullptr ? code->name : "<code>");
            return sp;
        }
    }
    if (code->bytecode == nullptr) {
        // No bytecode: the arguments go and undefined takes their place.
        for (int32_t i = 0; i < n; ++i) VmFreeVar(sp + 16 * i);
        sp += 16 * n;
        sp -= 16;
        RValue undefined;
        RValue_InitUndefined(&undefined);
        VmStoreVar(sp, undefined);
        VmMarkVar(frame, sp);
        return sp;
    }
    if (!code->bytecode->PrepareHandlers()) {
        VM_Error("Malformed bytecode in %s at offset %d", code->name != nullptr ? code->name : "<code>",
                 code->bytecode->malformedOffset);
        return sp;
    }
    if (g_ScriptTrace) std::printf("script call = %s\n", code->name != nullptr ? code->name : "");
    // A bytecode call runs its code inside this frame: it is listed too.
    if (g_VMInstructionTrace) Disasm_Code(code->bytecode, g_DebugConsole);
    if (frame->code != nullptr && frame->code->debugBuffer != nullptr) VM_NoteLine(frame);
    // Constructors run only under `new` (which counts itself in).
    if ((code->flags & 0x80000000u) != 0 && g_PendingNewCount == 0) {
        Error_Raise("calling a constructor directly - constructors should only be called using new");
        if (frame->failed) return sp;
    }
    int32_t declared = code->argumentsCount & 0x1FFF;
    if (atLeast > declared) declared = atLeast;
    int32_t missing = declared > n ? declared - n : 0;
    if (sp - frame->block < 1024 + 16384 + missing * 16 + kVMMarkerBytes) {
        sp = VmGrowStack(sp, frame, 16384 + missing * 16 + kVMMarkerBytes);
        if (frame->failed) return sp;
    }
    if (missing > 0) {
        uint8_t* moved = sp - missing * 16;
        std::memmove(moved, sp, size_t(n) * 16);
        VmCopyTags(frame, moved, sp, n * 16);
        for (int32_t i = 0; i < missing; ++i) {
            RValue undefined;
            RValue_InitUndefined(&undefined);
            VmStoreVar(moved + 16 * (n + i), undefined);
            VmMarkVar(frame, moved + 16 * (n + i));
        }
        sp = moved;
        n = declared;
    }
    uint8_t* marker = VmLayMarker(sp, frame);

    VmSwitchTo(frame, code);
    frame->pc = code->startOffset;
    frame->marker = marker;
    frame->args = sp;
    frame->argc = n;
    if ((code->flags & 4u) != 0 || locals != nullptr) {
        frame->locals = locals;
        frame->localsOwned = false;
    } else {
        frame->locals = code->localsCount > 0 ? Locals_New(code->localsCount) : nullptr;
        frame->localsOwned = frame->locals != nullptr;
    }
    ++frame->callDepth;
    if (!VmEnterCallFrame(frame)) return marker;
    if (frame->pc < 0 || frame->pc > frame->codeSize ||
        (frame->pc < frame->codeSize && frame->buffer->wordMap[frame->pc / 4] == kVMOperandWord) ||
        frame->pc % 4 != 0) {
        VM_Error("Malformed bytecode in %s at offset %d", frame->name, frame->pc);
    }
    return marker;
}

uint8_t* VM_PopFrame(uint8_t* sp, VMFrame* frame) {
    // Field by field as it was written (a whole copy's wide loads would wait
    // for the narrow stores of a call that has just been made).
    const uint8_t* at = frame->marker;
    struct {
        uint32_t magic, callerPc, argc, callerMarkerPos, callerLocalsOwned, callerArgsPos;
        CInstance *self, *other;
        CCode* code;
        QXObjectBase* locals;
    } m = {VmGetAt<uint32_t>(at + offsetof(VMMarker, magic)),
           VmGetAt<uint32_t>(at + offsetof(VMMarker, callerPc)),
           VmGetAt<uint32_t>(at + offsetof(VMMarker, argc)),
           VmGetAt<uint32_t>(at + offsetof(VMMarker, callerMarkerPos)),
           VmGetAt<uint32_t>(at + offsetof(VMMarker, callerLocalsOwned)),
           VmGetAt<uint32_t>(at + offsetof(VMMarker, callerArgsPos)),
           VmGetAt<CInstance*>(at + offsetof(VMMarker, self)),
           VmGetAt<CInstance*>(at + offsetof(VMMarker, other)),
           VmGetAt<CCode*>(at + offsetof(VMMarker, code)),
           VmGetAt<QXObjectBase*>(at + offsetof(VMMarker, locals))};
    if (m.magic != kVMMarkerMagic || m.code == nullptr) {
        VM_Error("Corrupted frame marker in %s", frame->name);
        return sp;
    }
    if (sp >= frame->block && sp < frame->marker) {
        VM_EndWithBlocks(frame, sp, frame->marker);
        VmReleaseItems(frame, sp, frame->marker);
    }
    uint8_t* top = frame->block + frame->stackSize;
    uint8_t* argsEnd = frame->args + 16 * frame->argc;
    for (int32_t i = 0; i < frame->argc; ++i) {
        RValue arg = VmLoadVar(frame->args + 16 * i);
        RValue_FreeIfCounted(&arg);
        RValue_InitUndefined(&arg);
        VmStoreVar(frame->args + 16 * i, arg);
    }
    if (frame->localsOwned && frame->locals != nullptr) GC_FreeObject(frame->locals, false);
    VmSwitchTo(frame, m.code);
    frame->pc = int32_t(m.callerPc);
    frame->argc = int32_t(m.argc);
    frame->marker = top - m.callerMarkerPos;
    frame->args = top - m.callerArgsPos;
    frame->self = m.self;
    frame->other = m.other;
    frame->locals = m.locals;
    frame->localsOwned = m.callerLocalsOwned != 0;
    --frame->callDepth;
    if (frame->calls != nullptr) *g_ppCallStackHead = &frame->calls[frame->callDepth];
    // Try blocks of the function that returned are over.
    while (frame->tryCount > 0 && frame->tries[frame->tryCount - 1].callDepth > frame->callDepth) --frame->tryCount;
    frame->buffer->PrepareHandlers();
    return argsEnd;
}

uint8_t* VM_ReturnVariable(uint8_t* sp, VMFrame* frame) {
    uint8_t* const marker = frame->marker;
    const int32_t argc = frame->argc;
    if (sp + 16 != marker || argc <= 0 || frame->tryCount != 0 || frame->calls == nullptr ||
        *VmTagAt(frame, sp) != 1)
        return nullptr;
    const uint32_t magic = VmGetAt<uint32_t>(marker + offsetof(VMMarker, magic));
    CCode* const code = VmGetAt<CCode*>(marker + offsetof(VMMarker, code));
    if (magic != kVMMarkerMagic || code == nullptr) [[unlikely]]
        return nullptr;
    // A field at a time, as the value was most often just written.
    const uint64_t payload = VmGetAt<uint64_t>(sp);
    const uint32_t flags = VmGetAt<uint32_t>(sp + 8), kind = VmGetAt<uint32_t>(sp + 12);
    uint8_t* const args = frame->args;
    for (int32_t i = 0; i < argc; ++i) {
        uint8_t* at = args + 16 * i;
        if (((1u << (VmGetAt<uint32_t>(at + 12) & 31)) & kRValueReleasedMask) != 0) [[unlikely]] {
            RValue arg = VmLoadVar(at);
            RValue_FreeOutOfLine(&arg);
        }
        VmPutAt<uint64_t>(at, 0);
        VmPutAt<uint64_t>(at + 8, uint64_t(VALUE_UNDEFINED) << 32);
    }
    if (frame->localsOwned && frame->locals != nullptr) GC_FreeObject(frame->locals, false);
    uint8_t* const top = frame->block + frame->stackSize;
    VmSwitchTo(frame, code);
    frame->pc = int32_t(VmGetAt<uint32_t>(marker + offsetof(VMMarker, callerPc)));
    frame->argc = int32_t(VmGetAt<uint32_t>(marker + offsetof(VMMarker, argc)));
    frame->marker = top - VmGetAt<uint32_t>(marker + offsetof(VMMarker, callerMarkerPos));
    frame->args = top - VmGetAt<uint32_t>(marker + offsetof(VMMarker, callerArgsPos));
    frame->self = VmGetAt<CInstance*>(marker + offsetof(VMMarker, self));
    frame->other = VmGetAt<CInstance*>(marker + offsetof(VMMarker, other));
    frame->locals = VmGetAt<QXObjectBase*>(marker + offsetof(VMMarker, locals));
    frame->localsOwned = VmGetAt<uint32_t>(marker + offsetof(VMMarker, callerLocalsOwned)) != 0;
    --frame->callDepth;
    *g_ppCallStackHead = &frame->calls[frame->callDepth];
    frame->buffer->PrepareHandlers();
    // The value takes the last argument's place, a variable's slot already.
    uint8_t* const at = args + 16 * argc - 16;
    VmPutAt<uint64_t>(at, payload);
    VmPutAt<uint32_t>(at + 8, flags);
    VmPutAt<uint32_t>(at + 12, kind);
    *VmTagAt(frame, at) = 1;
    return at;
}

// --- the loop -----------------------------------------------------------------------------

// The exception pending between a catch and @@finish_catch@@ (for finally
// code that must rethrow it).
RValue g_vmPending = {{0.0}, 0, VALUE_UNDEFINED};
bool g_vmPendingSet = false;

// Resumes at the innermost try block of this run: pops the bytecode calls
// above it, ends the `with` blocks opened inside it, and leaves the thrown
// value on the stack where the catch code expects it. False when this run
// has no try block (the exception goes on to an outer run).
static bool VmCatch(VMFrame* frame, uint8_t** sp, const RValue* thrown) {
    while (frame->tryCount > 0) {
        VMTryRecord rec = frame->tries[frame->tryCount - 1];
        --frame->tryCount;
        if (rec.callDepth > frame->callDepth) continue;
        while (frame->callDepth > rec.callDepth) {
            *sp = VM_PopFrame(*sp, frame);
            if (frame->failed) return true;
        }
        uint8_t* top = frame->block + frame->stackSize;
        uint8_t* at = top - rec.stackPos;
        if (at < *sp || at > frame->marker) {
            VM_Error("Malformed try block in %s", frame->name);
            return true;
        }
        VM_EndWithBlocks(frame, *sp, at);
        VmReleaseItems(frame, *sp, at);
        frame->self = rec.self;
        frame->other = rec.other;
        int32_t pc = rec.catchPc >= 0 ? rec.catchPc : rec.finallyPc;
        if (pc < 0 || pc >= frame->codeSize || pc % 4 != 0 || frame->buffer->wordMap[pc / 4] == kVMOperandWord) {
            VM_Error("Malformed try block in %s", frame->name);
            return true;
        }
        RValue_FreeIfCounted(&g_vmPending);
        RValue_CopyInit(&g_vmPending, thrown);
        g_vmPendingSet = rec.catchPc < 0;
        // A finally without a catch runs with the hook still in place, so
        // @@finish_finally@@ can pass the exception on.
        at -= 16;
        RValue caught;
        RValue_CopyInit(&caught, thrown);
        VmStoreVar(at, caught);
        VmMarkVar(frame, at);
        *sp = at;
        frame->pc = pc;
        return true;
    }
    return false;
}

static uint8_t* VmRunInner(VMFrame* frame, uint8_t** spp, int64_t* steps) {
    if (VM_DebugHooked()) [[unlikely]] return VM_RunDebug(frame, spp, steps);
    uint8_t* sp = *spp;
    frame->spSlot = spp;
    for (;;) {
        while (frame->pc < frame->codeSize) {
            if (sp - frame->block < 1024) {
                sp = VM_EnsureStack(sp, frame, 16384);
                if (frame->failed) return sp;
            }
            const int32_t at = frame->pc;
            const VMBuffer::Decoded d = frame->buffer->decoded[uint32_t(at) / 4];
            // Under a step limit a run counts each of its instructions; one
            // that would pass the limit runs an instruction at a time, so the
            // limit stops at the same instruction.
            if (g_VMStepLimit > 0 && *steps + d.count > g_VMStepLimit) [[unlikely]] {
                if (++*steps > g_VMStepLimit) {
                    VM_Error("Step limit reached in %s", frame->name);
                    return sp;
                }
                frame->current = at;
                uint32_t word;
                std::memcpy(&word, frame->codeBytes + at, 4);
                VMHandler handler = frame->buffer->handlers[frame->buffer->wordMap[at / 4]];
                frame->pc = at + 4 + ((word & 0x40000000u) ? kVmOperandSize[(word >> 16) & 15] : 0);
                *spp = sp;
                sp = handler(word, sp, frame->codeBytes + at + 4, frame);
                if (frame->failed) return sp;
                continue;
            }
            // Steps count only against a limit.
            if (g_VMStepLimit > 0) [[unlikely]]
                *steps += d.count;
            frame->current = at;
            const uint8_t* bytes = frame->codeBytes;
            uint32_t word;
            std::memcpy(&word, bytes + at, 4);
            frame->pc = d.next;
            *spp = sp;
            // A run computed in registers takes its VMSuper as its operand.
            const uint8_t* operand = d.super != nullptr ? reinterpret_cast<const uint8_t*>(d.super) : bytes + at + 4;
            sp = d.handler(word, sp, operand, frame);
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

static uint8_t* VmRun(VMFrame* frame, uint8_t* sp) {
    int64_t steps = 0;
    for (;;) {
        try {
            return VmRunInner(frame, &sp, &steps);
        } catch (QXVNLException& e) {
            g_vmCurrentFrame = frame;
            if (!VmCatch(frame, &sp, &e.value)) {
                // Uncaught by any script: the innermost run keeps its frame
                // for a connected debugger before the exception travels on.
                if (!s_vmExceptionKept && !VM_HasTryBlock() && Debugger_HookIsConnected()) VmKeepExceptionFrame(frame);
                throw;
            }
            if (frame->failed) return sp;
        }
    }
}

// A run left early (an error or an exception): the `with` blocks and the
// locals of the bytecode calls still open are given back.
static void VmAbandon(VMFrame* frame) {
    VM_EndWithBlocks(frame, frame->block, frame->block + frame->stackSize);
    while (frame->callDepth > 0) {
        VMMarker m = VM_ReadMarker(frame->marker);
        if (m.magic != kVMMarkerMagic) break;
        if (frame->localsOwned && frame->locals != nullptr) GC_FreeObject(frame->locals, false);
        uint8_t* t = frame->block + frame->stackSize;
        frame->marker = t - m.callerMarkerPos;
        frame->locals = m.locals;
        frame->localsOwned = m.callerLocalsOwned != 0;
        --frame->callDepth;
    }
    if (frame->calls != nullptr) *g_ppCallStackHead = &frame->calls[0];
    frame->tryCount = 0;
}

// --- native stack ----------------------------------------------------------------------

// Native stack left below which a run is refused as an overflow: enough for
// a builtin and the error report.
constexpr size_t kVmNativeStackReserve = 256 * 1024;

// The lowest usable address of this thread's stack, found once per thread.
static uintptr_t VmNativeStackLow() {
    static thread_local uintptr_t low = 0;
    if (low != 0) return low;
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    low = base != nullptr ? uintptr_t(base) : 1;
    return low;
}

// Each run starts only with the reserve left; otherwise the process ends
// as on a native stack overflow (status 1).
static void VmCheckNativeStack(const char* name) {
    char here;
    const uintptr_t low = VmNativeStackLow();
    if (low <= 1 || uintptr_t(&here) > low + kVmNativeStackReserve) return;
    VmStackOverflow(name);
}

// The stack-overflow report: the message, then a box (or, headless, the
// raised error), then the end of the process with status 1.
static void VmStackOverflow(const char* name) {
    std::fputs("Stack Overflow detected!!! exiting...\n", stdout);
    std::fflush(stdout);
    if (!g_GCHeadless) {
        const char* ok = "OK";
        win32::ShowMessageBox(nullptr, "Stack overflow...", name, &ok, 1);
    } else {
        Error_RaiseNoThrow("Stack overflow detected - %s", name);
    }
    std::exit(1);
}

bool VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, QXObjectBase* locals, int32_t argc,
             RValue* argv) {
    if (code == nullptr || code->bytecode == nullptr) return false;
    const char* name = code->name != nullptr ? code->name : "<code>";
    VmCheckNativeStack(name);
    if (g_ScriptTrace) std::printf("script = %s\n", name);
    if (g_VMInstructionTrace) Disasm_Code(code->bytecode, g_DebugConsole);
    if (g_vmDepth == 0 && s_vmExceptionKept) VM_ForgetExceptionFrame();  // a new outermost run
    VMFrame frame{};
    frame.older = g_vmCurrentFrame;
    frame.savedHead = CallStack_Head();
    frame.stackSize = kVMStackBlockBytes;
    frame.block = static_cast<uint8_t*>(std::malloc(size_t(frame.stackSize)));
    frame.tags = static_cast<uint8_t*>(std::calloc(size_t(frame.stackSize) / 4, 1));
    if (frame.block == nullptr || frame.tags == nullptr) {
        std::free(frame.block);
        std::free(frame.tags);
        return false;
    }
    std::memset(frame.block, 0x78, size_t(frame.stackSize));
    frame.self = self;
    frame.other = other;
    VmSwitchTo(&frame, code);
    frame.pc = code->startOffset;

    g_vmCurrentFrame = &frame;
    ++g_vmDepth;
    // The argument area holds its own reference to each value in it (the
    // caller keeps and releases the values it gave): a script's write to an
    // argument releases only what the area held, and what the area holds when
    // the run is left, by any way, is released here.
    struct VmLeave {
        VMFrame* frame;
        int32_t heldArgs = 0;  // the area's variables, from its start, once laid
        ~VmLeave() {
            if (heldArgs > 0) {
                // Block growth keeps the area's distance from the block's top.
                uint8_t* area = frame->block + frame->stackSize - 16 - 16 * heldArgs;
                for (int32_t i = 0; i < heldArgs; ++i) VmFreeVar(area + 16 * i);
            }
            g_vmCurrentFrame = frame->older;
            --g_vmDepth;
            std::free(frame->block);
            std::free(frame->tags);
            delete[] frame->tries;
            *g_ppCallStackHead = frame->savedHead;
            std::free(frame->calls);
        }
    } leave{&frame};

    if (!code->bytecode->PrepareHandlers()) {
        VM_Error("Malformed bytecode in %s at offset %d", name, code->bytecode->malformedOffset);
        return false;
    }
    if (frame.pc < 0 || frame.pc > frame.codeSize || frame.pc % 4 != 0 ||
        (frame.pc < frame.codeSize && frame.buffer->wordMap[frame.pc / 4] == kVMOperandWord)) {
        VM_Error("Malformed bytecode in %s at offset %d", name, frame.pc);
        return false;
    }

    int32_t declared = code->argumentsCount & 0x1FFF;
    int32_t n = argc > declared ? argc : declared;
    // An argument block that leaves under 1024 bytes grows the block first.
    const int64_t needed = int64_t(n) * 16 + 16 + kVMMarkerBytes + 1024;
    if (needed > frame.stackSize) {
        std::free(frame.block);
        std::free(frame.tags);
        frame.stackSize = int32_t((needed + 16384 + 15) & ~int64_t(15));
        frame.block = static_cast<uint8_t*>(std::calloc(size_t(frame.stackSize), 1));
        frame.tags = static_cast<uint8_t*>(std::calloc(size_t(frame.stackSize) / 4, 1));
        if (frame.block == nullptr || frame.tags == nullptr) {
            frame.stackSize = 0;
            VM_Error("Out of memory for the stack of %s", name);
            return false;
        }
    }
    uint8_t* top = frame.block + frame.stackSize;
    uint8_t* argArea = top - 16 - 16 * n;
    frame.args = argArea;
    const int32_t given = argc > 0 && argv != nullptr ? argc : 0;
    for (int32_t i = 0; i < given; ++i) {
        RValue copy;
        RValue_CopyInit(&copy, &argv[i]);
        VmStoreVar(argArea + 16 * i, copy);
    }
    for (int32_t i = given; i < n; ++i) {
        RValue undefined;
        RValue_InitUndefined(&undefined);
        VmStoreVar(argArea + 16 * i, undefined);
    }
    leave.heldArgs = n;
    for (int32_t i = 0; i < n; ++i) VmMarkVar(&frame, argArea + 16 * i);
    frame.argc = n;

    VMMarker base{};
    base.magic = kVMMarkerMagic;
    base.argc = uint32_t(n);
    base.callerMarkerPos = 0xFFFFFFFFu;
    frame.marker = argArea - kVMMarkerBytes;
    VmWriteMarker(frame.marker, base);
    VmClearTags(&frame, frame.marker, kVMMarkerBytes);
    uint8_t* sp = frame.marker;

    if (locals != nullptr) {
        frame.locals = locals;
        frame.localsOwned = false;
    } else {
        frame.locals = Locals_New(code->localsCount);
        frame.localsOwned = frame.locals != nullptr;
    }
    if (!VmEnterCallFrame(&frame)) {
        if (frame.localsOwned && frame.locals != nullptr) GC_FreeObject(frame.locals, false);
        frame.locals = nullptr;
        return false;
    }
    try {
        sp = VmRun(&frame, sp);
    } catch (...) {
        // An exception no try block of this run catches: the run is left.
        VmAbandon(&frame);
        if (frame.localsOwned && frame.locals != nullptr) GC_FreeObject(frame.locals, false);
        frame.locals = nullptr;
        throw;
    }
    // Positions can move when the block grows: the base marker is the one
    // with no caller, reached once the call depth is back at 0.
    uint8_t* baseMarker = frame.marker;
    if (!frame.failed && result != nullptr && frame.callDepth == 0 && sp + 16 <= baseMarker && VmIsVar(&frame, sp)) {
        RValue_FreeIfCounted(result);
        std::memcpy(result, sp, 16);
        *VmTagAt(&frame, sp) = 0;  // moved out
    }
    // `with` blocks still open (a run ended inside one) give back self and
    // other and their target lists.
    if (!frame.failed && sp >= frame.block && sp <= frame.marker) {
        VM_EndWithBlocks(&frame, sp, frame.marker);
        VmReleaseItems(&frame, sp, frame.marker);
    }
    if (frame.failed) VmAbandon(&frame);
    if (frame.localsOwned && frame.locals != nullptr) GC_FreeObject(frame.locals, false);
    frame.locals = nullptr;
    return !frame.failed;
}

// --- try and throw ---------------------------------------------------------------

bool VM_HasTryBlock() {
    for (VMFrame* f = g_vmCurrentFrame; f != nullptr; f = f->older) {
        if (f->tryCount > 0) return true;
    }
    return false;
}

namespace {

void VmTryHook(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_InitUndefined(&result);
    VMFrame* f = g_vmCurrentFrame;
    if (f == nullptr || f->callSp == nullptr) return;
    if (f->tryCount == f->tryCapacity) {
        int32_t capacity = f->tryCapacity == 0 ? 4 : f->tryCapacity * 2;
        auto* grown = new VMTryRecord[size_t(capacity)];
        for (int32_t i = 0; i < f->tryCount; ++i) grown[i] = f->tries[i];
        delete[] f->tries;
        f->tries = grown;
        f->tryCapacity = capacity;
    }
    VMTryRecord& rec = f->tries[f->tryCount++];
    rec.stackPos = int32_t((f->block + f->stackSize) - f->callSp);
    rec.callDepth = f->callDepth;
    // A handler offset that is no whole int32 (NaN, out of range) names none.
    auto offsetOf = [](const RValue& v) {
        if (RValue_Kind(&v) == VALUE_INT32) return v.v32;
        return std::isfinite(v.val) && v.val >= -1.0 && v.val <= 2147483647.0 ? int32_t(v.val) : -1;
    };
    rec.catchPc = argc > 0 ? offsetOf(args[0]) : -1;
    rec.finallyPc = argc > 1 ? offsetOf(args[1]) : -1;
    rec.self = f->self;
    rec.other = f->other;
}

void VmTryUnhook(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    VMFrame* f = g_vmCurrentFrame;
    if (f == nullptr || f->tryCount == 0 || f->tries[f->tryCount - 1].callDepth != f->callDepth) return;
    --f->tryCount;
    f->self = f->tries[f->tryCount].self;
    f->other = f->tries[f->tryCount].other;
}

void VmThrow(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_InitUndefined(&result);
    RValue thrown;
    if (argc > 0) thrown = args[0];
    else RValue_InitUndefined(&thrown);
    throw QXVNLException(&thrown);
}

void VmFinishCatch(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    g_vmPendingSet = false;
    RValue_FreeIfCounted(&g_vmPending);
    RValue_InitUndefined(&g_vmPending);
}

void VmFinishFinally(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    if (!g_vmPendingSet) return;
    g_vmPendingSet = false;
    QXVNLException e(&g_vmPending);
    RValue_FreeIfCounted(&g_vmPending);
    RValue_InitUndefined(&g_vmPending);
    throw e;
}

}  // namespace

void VM_RegisterTryBuiltins() {
    constexpr int32_t kFlag = 1;
    Function_Add("@@throw@@", VmThrow, 1, kFlag);
    Function_Add("@@try_hook@@", VmTryHook, 2, kFlag);
    Function_Add("@@try_unhook@@", VmTryUnhook, 0, kFlag);
    Function_Add("@@finish_catch@@", VmFinishCatch, 0, kFlag);
    Function_Add("@@finish_finally@@", VmFinishFinally, 0, kFlag);
}

void JS_ThrowReferenceError(const char* message) {
    RValue error;
    RValue_NewStruct(&error);
    QXObjectBase::SetClassName(error.pObj, "Error");
    error.pObj->AddString("message", message, 0);
    error.pObj->AddString("name", "ReferenceError", 0);
    QXVNLException e(&error);
    RValue_FreeIfCounted(&error);
    throw e;
}

// --- methods of interpreted code ---------------------------------------------------

void VM_CallInterpreted(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int32_t argc,
                       RValue* args) {
    auto* script = static_cast<CScript*>(method->interpretedCode);
    CCode* code = script != nullptr ? script->GetCode() : nullptr;
    if (code == nullptr || code->bytecode == nullptr) return;
    QXObjectBase* locals = Locals_New(code->localsCount);
    // A captured scope (a struct function value) is the outer scope of the
    // call's locals, as for calls from bytecode.
    if (locals != nullptr && RValue_Kind(&method->functionValue) == VALUE_OBJECT &&
        method->functionValue.pObj != nullptr && method->functionValue.pObj->kind == OBJECT_KIND_STRUCT) {
        RValue scope;
        RValue_FromObject(&scope, method->functionValue.pObj);
        Variable_SetOnObject(locals, kVMOuterScopeSlot, kArrayIndexWhole, &scope);
    }
    struct Release {
        QXObjectBase* locals;
        bool keep;
        ~Release() {
            if (locals != nullptr && !keep) GC_FreeObject(locals, false);
        }
    } release{locals, (code->flags & 3u) != 0};
    VM_Exec(code, self, other, &result, locals, argc, args);
}

// --- text conversions ------------------------------------------------------------------

bool String_ToBool(const char* text, bool raise, bool* failed) {
    if (text == nullptr) text = "";
    bool b = false;
    *failed = !String_ParseBool(text, &b);
    if (*failed) {
        if (raise) Error_Raise("unable to convert string \"%s\" to bool", text);
        return false;
    }
    return b;
}

double String_ToReal(const char* text, bool raise, bool* failed) {
    if (text == nullptr) text = "";
    double d = 0;
    *failed = !String_ParseReal(text, &d);
    if (*failed) {
        if (raise) Error_Raise("unable to convert string \"%s\" to float", text);
        return 0;
    }
    return d;
}

int64_t String_ToInt64(const char* text, bool raise, bool* failed) {
    if (text == nullptr) text = "";
    int64_t i = 0;
    *failed = !String_ParseInt64(text, &i);
    if (*failed) {
        if (raise) Error_Raise("unable to convert string \"%s\" to int64", text);
        return 0;
    }
    return i;
}
