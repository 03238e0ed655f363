#include "runner/Debug/DebugExpression.h"

#include <cstdlib>
#include <cstring>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Object/Instance.h"
#include "runner/Script/Code.h"
#include "runner/Script/VM.h"
#include "runner/Script/VMInternal.h"
#include "runner/Variable/VariableNames.h"

uint32_t DebugReader::U32() {
    if (Left() < 4) {
        truncated = true;
        at = size;
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
}

uint64_t DebugReader::U64() {
    if (Left() < 8) {
        truncated = true;
        at = size;
        return 0;
    }
    uint64_t v;
    std::memcpy(&v, data + at, 8);
    at += 8;
    return v;
}

const uint8_t* DebugReader::Bytes(size_t n) {
    if (Left() < n) {
        truncated = true;
        at = size;
        return nullptr;
    }
    const uint8_t* p = data + at;
    at += n;
    return p;
}

char* Debug_ReadString(DebugReader& in) {
    const uint32_t n = in.U32();
    const uint8_t* bytes = in.Bytes(n);
    const size_t kept = bytes != nullptr ? n : 0;
    char* text = static_cast<char*>(std::calloc(kept + 1, 1));
    if (kept > 0) std::memcpy(text, bytes, kept);
    return text;
}

namespace {

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t GetU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A fix-up of width bytes at `at` lies inside the code.
bool Inside(uint64_t at, uint64_t width, uint32_t length) { return at + width <= length; }

CInstance* s_dummy = nullptr;

}  // namespace

CInstance* Debug_DummyInstance() {
    if (s_dummy == nullptr) s_dummy = new CInstance(0.0f, 0.0f, 0, 0, false);
    return s_dummy;
}

void Debug_ReadExpression(DebugReader& in, DebugExpressionForm form, DebugExpression* out) {
    *out = DebugExpression{};
    std::free(Debug_ReadString(in));  // the source text is not used
    const uint32_t length = in.U32();
    const uint8_t* bytes = in.Bytes(length);
    if (bytes == nullptr) {
        out->malformed = true;
        return;
    }
    out->code = new uint8_t[length > 0 ? length : 1];
    std::memcpy(out->code, bytes, length);
    out->length = length;

    const uint32_t variableGroups = in.U32();
    for (uint32_t g = 0; g < variableGroups && !in.truncated; ++g) {
        char* name = Debug_ReadString(in);
        const uint32_t fixups = in.U32();
        for (uint32_t k = 0; k < fixups && !in.truncated; ++k) {
            const uint32_t kind = in.U32();
            const uint32_t offset = in.U32();
            if (in.truncated) break;
            const int32_t slot = Variable_FindSlotForScope(name, int32_t(kind));
            if (!Inside(uint64_t(offset) + 4, 4, length)) {
                out->malformed = true;
                continue;
            }
            if (slot == -1 && form == DebugExpressionForm::kWatch) {
                out->unresolved = true;
                continue;
            }
            uint8_t* at = out->code + offset + 4;
            PutU32(at, (GetU32(at) & ~kVarRefSlotMask) | (uint32_t(slot) & kVarRefSlotMask));
        }
        std::free(name);
    }
    const uint32_t functionGroups = in.U32();
    for (uint32_t g = 0; g < functionGroups && !in.truncated; ++g) {
        char* name = Debug_ReadString(in);
        int32_t index = -1;
        if (!Function_Find(name, &index)) index = -1;
        const uint32_t fixups = in.U32();
        const uint64_t shift = form == DebugExpressionForm::kCondition ? 4 : 0;
        for (uint32_t k = 0; k < fixups && !in.truncated; ++k) {
            const uint32_t offset = in.U32();
            if (in.truncated) break;
            if (!Inside(uint64_t(offset) + shift, 4, length)) {
                out->malformed = true;
                continue;
            }
            PutU32(out->code + offset + shift, uint32_t(index));
        }
        std::free(name);
    }
    const uint32_t stringCount = in.U32();
    // Each text takes at least its count word: a count beyond that is cut.
    const uint32_t fit = uint32_t(in.Left() / 4 < stringCount ? in.Left() / 4 : stringCount);
    if (fit < stringCount) out->malformed = true;
    out->strings = new char*[fit > 0 ? fit : 1];
    for (uint32_t i = 0; i < fit; ++i) {
        out->strings[i] = Debug_ReadString(in);
        ++out->stringCount;
    }
    const uint32_t stringFixups = in.U32();
    for (uint32_t k = 0; k < stringFixups && !in.truncated; ++k) {
        const uint32_t offset = in.U32();
        if (in.truncated) break;
        if (offset < 4 || !Inside(offset, 4, length)) {
            out->malformed = true;
            continue;
        }
        PutU32(out->code + offset - 4, 0xC0070000u);
    }
    if (in.truncated) out->malformed = true;
}

void Debug_FreeExpression(DebugExpression* e) {
    delete[] e->code;
    for (uint32_t i = 0; i < e->stringCount; ++i) std::free(e->strings[i]);
    delete[] e->strings;
    *e = DebugExpression{};
}

bool Debug_Evaluate(VMBuffer* buffer, RValue* result, char** strings, uint32_t stringCount) {
    CInstance* dummy = Debug_DummyInstance();
    RValue_FreeIfCounted(result);
    RValue_InitUnset(result);
    const bool savedQuiet = g_VMQuietErrors;
    const bool savedBadRefs = g_VMBadRefsIgnore;
    const DebugStepRequest savedStep = g_DebugState.step;
    g_VMQuietErrors = true;
    g_VMBadRefsIgnore = true;
    g_VMErrorFlag = false;
    g_DebugState.step.mode = kDebugStepNone;
    VM_SetExpressionStringTable(const_cast<const char* const*>(strings), int32_t(stringCount));

    CCode code(-1, 0);
    code.name = "watch";
    code.bytecode = buffer;
    CInstance* self = dummy;
    CInstance* other = dummy;
    uint8_t* args = nullptr;
    int32_t argc = 0;
    QXObjectBase* locals = nullptr;
    if (const VMFrame* frame = VM_CurrentFrame()) {
        self = frame->self;
        other = frame->other;
        args = frame->args;
        argc = frame->argc;
        locals = frame->locals;
    }
    if (locals == nullptr) code.localsCount = 1;  // the run makes and owns one
    const uint8_t savedSuppressed = g_ErrorsSuppressed;
    const auto savedNoted = g_ErrorNotedWhileSuppressed;
    g_ErrorsSuppressed = 1;
    g_ErrorNotedWhileSuppressed = 0;
    bool ran = false;
    try {
        VmArgArray aligned(args, argc);
        ran = VM_Exec(&code, self, other, result, locals, argc, args != nullptr ? aligned.get() : nullptr);
    } catch (QXVNLException&) {
        // An uncaught script throw: the expression failed.
    }
    code.bytecode = nullptr;
    const bool raised = g_ErrorNotedWhileSuppressed != 0;
    g_ErrorsSuppressed = savedSuppressed;
    g_ErrorNotedWhileSuppressed = savedNoted;

    const bool failed = !ran || raised || g_VMErrorFlag;
    if (failed) {
        RValue_FreeIfCounted(result);
        RValue_InitString(result, "Unable to evaluate");
    }
    VM_SetExpressionStringTable(nullptr, 0);
    g_DebugState.step = savedStep;
    g_VMErrorFlag = false;
    g_VMQuietErrors = savedQuiet;
    g_VMBadRefsIgnore = savedBadRefs;
    return !failed;
}

namespace {

// Runs a read expression (its code moved into a buffer that owns it).
bool RunExpression(DebugExpression& e, RValue* out) {
    auto* buffer = new VMBuffer(e.code, int32_t(e.length), 0, 0, true);
    e.code = nullptr;
    const bool ok = Debug_Evaluate(buffer, out, e.strings, e.stringCount);
    delete buffer;
    return ok;
}

}  // namespace

bool Debug_EvaluateCondition(RValue* out, const uint8_t* bytes, uint32_t length) {
    DebugReader in{bytes, length};
    DebugExpression e;
    Debug_ReadExpression(in, DebugExpressionForm::kCondition, &e);
    bool ok = false;
    if (!e.malformed && e.length > 0) ok = RunExpression(e, out);
    Debug_FreeExpression(&e);
    return ok;
}

void Debug_EvaluateWatch(DebugReader& in, RValue* out) {
    DebugExpression e;
    Debug_ReadExpression(in, DebugExpressionForm::kWatch, &e);
    bool ok = false;
    if (!e.malformed && !e.unresolved) ok = RunExpression(e, out);
    if (!ok) {
        RValue_FreeIfCounted(out);
        RValue_InitString(out, "Unable to evaluate");
    }
    Debug_FreeExpression(&e);
}

void Debug_SetBreakpoints(const uint8_t* request, size_t length) {
    DebugReader in{request, length};
    for (int i = 0; i < 4; ++i) in.U32();
    const uint32_t count = in.U32();
    g_DebugState.breakpointsReceived = true;
    for (uint32_t i = 0; i < count && !in.truncated; ++i) {
        const uint64_t address = in.U64();
        const uint32_t enable = in.U32();
        const uint32_t size = in.U32();
        const uint8_t* bytes = in.Bytes(size);
        if (in.truncated) break;
        auto* at = reinterpret_cast<uint8_t*>(uintptr_t(address));
        if (!Debug_IsInstructionAddress(at)) continue;
        if (enable == 0) {
            Debug_RemoveBreakpoint(at);
            continue;
        }
        uint8_t* condition = nullptr;
        if (size > 0) {
            condition = new uint8_t[size];
            std::memcpy(condition, bytes, size);
        }
        Debug_AddBreakpoint(at, size, condition);
    }
    if (in.truncated) g_DebugConsole->Output("Debug_ReadCommand: truncated command %d\n", 9);
}
