// variable_struct_get with a constant name, as
// compiled code calls them every frame: one string record passed again and
// again (Arg: 0 the same record each call, 1 a new record of the same text
// made for each call, whose address the allocator often hands out again).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function_Variable.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"

namespace {

void BM_VariableStructGetByName(benchmark::State& state) {
    Runner_MarkMainThread();
    const bool fresh = state.range(0) != 0;
    QXObjectBase* o = QXObjectBase::Alloc(8, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    for (int32_t i = 0; i < 8; ++i) {
        const char* names[8] = {"bench_a", "bench_b", "bench_c", "bench_hp", "bench_e", "bench_f", "bench_g",
                                "bench_h"};
        o->AddRealBySlot(Variable_FindOrAddSlot(names[i]), i, 0);
    }
    RValue held;
    RValue_InitString(&held, "bench_hp");
    RValue args[2];
    RValue_FromObject(&args[0], o);
    double sum = 0;
    for (auto _ : state) {
        if (fresh) {
            RValue_InitString(&args[1], "bench_hp");
        } else {
            args[1] = held;
        }
        RValue result;
        RValue_InitUndefined(&result);
        F_VariableInstanceGet(result, nullptr, nullptr, 2, args);
        sum += result.val;
        if (fresh) RValue_FreeIfCounted(&args[1]);
    }
    benchmark::DoNotOptimize(sum);
    if (sum != 3.0 * double(state.iterations())) state.SkipWithError("wrong value");
    RValue_FreeIfCounted(&held);
    GC_FreeObject(o, false);
}
BENCHMARK(BM_VariableStructGetByName)->Arg(0)->Arg(1);

}  // namespace
