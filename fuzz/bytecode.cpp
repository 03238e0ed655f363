// Coverage-guided fuzz target of the bytecode interpreter: the bytes after a
// three-byte header (start word, argument count and loop choice, locals
// and code flags) are a code block that is prepared and, when it passes the checks,
// run once with a struct as self under a step limit, in the plain loop or
// in the hooked loop a debugger link selects (with a pause stop at the
// first instruction). Every failure must end in a refused
// buffer or an interpreter error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Script/VM.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Script/Code.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Debug/DebugBreakpoints.h"

namespace {

void ArgCount(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_FromReal(&result, argc); }

const char* const kStrings[] = {"", "1", "ab", "true", "2.5"};

// The code being run is also script 0, so calls by id and by value recurse
// into it.
CCode* g_running = nullptr;
CCode* RunningCode(int32_t index) { return index == 0 ? g_running : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    Function_Add("fuzz_argc", ArgCount, -1, 0);
    VM_RegisterTryBuiltins();
    g_VMQuietErrors = true;
    g_VMStepLimit = 20000;
    // Strings up to 64 KiB: with the step limit, no input spends seconds
    // copying text.
    g_VMMaxStringBytes = 1 << 16;
    // Stores may grow arrays to any index the memory manager grants; here a
    // few megabytes, so that no input asks for gigabytes.
    g_VMMaxArrayIndex = 1 << 16;
    VM_SetStringTable(kStrings, int32_t(sizeof kStrings / sizeof kStrings[0]));
    g_VMScriptCodeOf = RunningCode;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536 + 3) return 0;
    const int32_t codeSize = int32_t(size - 3);
    auto* bytes = new uint8_t[size_t(codeSize) + 1];
    std::memcpy(bytes, data + 3, size_t(codeSize));
    CCode code(-1, 0);
    code.name = "fuzz";
    code.argumentsCount = data[1] & 3;
    code.localsCount = data[2] & 1;
    // Bits 1-3: shares the caller's locals, keeps its locals, a constructor.
    code.flags = ((data[2] & 2) ? 4u : 0u) | ((data[2] & 4) ? 2u : 0u) | ((data[2] & 8) ? 0x80000000u : 0u);
    code.startOffset = codeSize > 0 ? (data[0] * 4) % (codeSize + 4) : 0;
    code.bytecode = new VMBuffer(bytes, codeSize, code.localsCount, code.argumentsCount, true);
    QXObjectBase* self = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    RValue result;
    RValue_InitUnset(&result);
    RValue args[2];
    RValue_FromReal(&args[0], 1.0);
    RValue_InitString(&args[1], "arg");
    VM_ClearError();
    const bool hooked = (data[1] & 0x20) != 0;
    g_DebugState = DebugState{};
    g_DebugState.serverExists = hooked;
    g_DebugState.pauseRequested = hooked && (data[1] & 0x10) != 0;
    g_running = &code;
    try {
        VM_Exec(&code, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), &result, nullptr,
                data[1] >> 6 & 2, args);
    } catch (QXVNLException&) {
        // An uncaught script throw leaves the run: a refused input.
    }
    g_running = nullptr;
    g_DebugState = DebugState{};
    RValue_FreeIfCounted(&result);
    RValue_FreeIfCounted(&args[1]);
    GC_FreeObject(self, false);
    return 0;
}
