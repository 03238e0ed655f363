// The cost of a runtime error that a compiled try/catch catches (report,
// exception struct, native unwinding) and of entering a try block with
// roots on the collector's root stack.
#include <benchmark/benchmark.h>

#include "runner/Code/CallStack.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "support/Values.h"

namespace {


// Releases the exception struct and its stack-trace array so that the run
// does not keep every struct it made.
void ReleaseException(RValue* caught) {
    QXObjectBase* s = caught->pObj;
    const RValue* trace = s->FindVariable("stacktrace");
    GCArrayThing* holder = trace != nullptr && trace->pRefArray != nullptr ? trace->pRefArray->holder : nullptr;
    *caught = kUndefined;
    GC_FreeObject(s, false);
    if (holder != nullptr) GC_FreeObject(holder, false);
}

void BM_RaiseAndCatch(benchmark::State& state) {
    Runner_MarkMainThread();
    g_ScriptsLoaded = true;
    // The frames of the functions between the catch and the error.
    CallStackScope outer("vnl_Object_obj_hud_Step_0", 3);
    CallStackScope middle("vnl_Script_update_camera", 12);
    RValue caught = kUndefined;
    for (auto _ : state) {
        CallStackScope frame("vnl_Script_divide", 40);
        ScriptTry attempt;
        try {
            Error_Raise("divide by zero");
        } catch (QXVNLException& e) {
            attempt.EnterCatch(e, &caught, &frame, 42);
        }
        benchmark::DoNotOptimize(caught.pObj);
        ReleaseException(&caught);
    }
    g_ScriptsLoaded = false;
    QXObjectBase::DeleteFreeLists();
}
BENCHMARK(BM_RaiseAndCatch);

// Entering and leaving a try block that nothing throws from, with the root
// stack at the argument's depth.
void BM_TryEntry(benchmark::State& state) {
    g_GCActive = true;
    const int32_t depth = static_cast<int32_t>(state.range(0));
    for (int32_t i = 0; i < depth; ++i) GC_PushRoot(nullptr);
    for (auto _ : state) {
        ScriptTry attempt;
        benchmark::DoNotOptimize(attempt.SavedDepth());
    }
    GC_PopRoots(depth);
}
BENCHMARK(BM_TryEntry)->Arg(0)->Arg(8)->Arg(256);

}  // namespace
