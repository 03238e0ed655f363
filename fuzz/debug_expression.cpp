// Coverage-guided fuzz target of the debugger's compiled expressions: the
// first byte picks the form (condition or watch), the rest is the request
// form (source text, code, variable, function and string fix-ups, string
// table). Reading must stay inside the bytes and every fix-up inside the
// code; what reads cleanly is evaluated under a step limit, as a stopped
// breakpoint or a watch would be.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RValue.h"
#include "runner/Debug/DebugExpression.h"
#include "runner/Script/VM.h"

namespace {

void Probe(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) { RValue_FromReal(&result, argc); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    Function_Add("fuzz_probe", Probe, -1, 0);
    VM_RegisterTryBuiltins();
    g_VMStepLimit = 20000;
    g_VMMaxStringBytes = 1 << 16;
    g_VMMaxArrayIndex = 1 << 16;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    RValue value;
    RValue_InitUnset(&value);
    if (data[0] & 1) {
        Debug_EvaluateCondition(&value, data + 1, uint32_t(size - 1));
    } else {
        DebugReader in{data + 1, size - 1};
        Debug_EvaluateWatch(in, &value);
        if (in.at > in.size) __builtin_trap();
    }
    RValue_FreeIfCounted(&value);
    return 0;
}
