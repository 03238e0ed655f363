// Member access by slot on structs of 8 and 64 members: one get or one set
// per iteration, so the time per iteration is the time per operation.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"

namespace {

constexpr int32_t kFirstSlot = 100000;

// A struct with n number members on consecutive script slots.
QXObjectBase* MakeStruct(int32_t n) {
    QXObjectBase* o = QXObjectBase::Alloc(n, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    for (int32_t i = 0; i < n; ++i) o->AddRealBySlot(kFirstSlot + i, i, 0);
    return o;
}

void Release(QXObjectBase* o) {
    GC_FreeObject(o, false);
    QXObjectBase::DeleteFreeLists();
}

void BM_MemberGetBySlot(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    QXObjectBase* o = MakeStruct(n);
    int32_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += o->GetVariable(kFirstSlot + i)->val;
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    Release(o);
}
BENCHMARK(BM_MemberGetBySlot)->Arg(8)->Arg(64);

void BM_MemberSetBySlot(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    QXObjectBase* o = MakeStruct(n);
    int32_t i = 0;
    double x = 0;
    for (auto _ : state) {
        RValue_SetReal(o->GetOrCreateVariable(kFirstSlot + i), x);
        x += 1.0;
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(o->FindVariableBySlot(kFirstSlot));
    state.SetItemsProcessed(state.iterations());
    Release(o);
}
BENCHMARK(BM_MemberSetBySlot)->Arg(8)->Arg(64);

}  // namespace
