// Member reads and writes through the target access layer, on a struct of 8
// and 64 members and on the global object: one access per iteration, so the
// time per iteration is the time per access.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"

namespace {

constexpr int32_t kFirstStructSlot = 100000;
// Past the slot the keep-alive container's member takes.
constexpr int32_t kFirstGlobalSlot = 200000;

// The access layer and the collector's barrier belong to the main thread.
QXObjectBase* MakeMainThreadStruct(int32_t n) {
    Runner_MarkMainThread();
    QXObjectBase* o = QXObjectBase::Alloc(n, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    for (int32_t i = 0; i < n; ++i) o->AddRealBySlot(kFirstStructSlot + i, i, 0);
    return o;
}

// A global object of n members, made as the game data loader makes it, and
// its release.
QXObjectBase* MakeGlobals(int32_t n) {
    Runner_MarkMainThread();
    QXObjectBase* global = GlobalObject_Create(n);
    for (int32_t i = 0; i < n; ++i) global->AddRealBySlot(kFirstGlobalSlot + i, i, 0);
    return global;
}

void ReleaseGlobals() {
    QXObjectBase* container = g_GCObjectContainer;
    QXObjectBase* prototype = g_GlobalObject->prototype;
    GC_DropGlobalRoots();
    GC_FreeObject(g_GlobalObject, false);
    GC_FreeObject(container, false);
    GC_FreeObject(prototype, false);
    g_GlobalObject = nullptr;
    QXObjectBase::DeleteFreeLists();
}

void BM_GetOnTargetStruct(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    QXObjectBase* o = MakeMainThreadStruct(n);
    RValue target;
    RValue_FromObject(&target, o);
    RValue r;
    RValue_InitUnset(&r);
    int32_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        Variable_GetOnTarget(&target, kFirstStructSlot + i, kArrayIndexWhole, &r, false, false);
        sum += r.val;
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    GC_FreeObject(o, false);
    QXObjectBase::DeleteFreeLists();
}
BENCHMARK(BM_GetOnTargetStruct)->Arg(8)->Arg(64);

void BM_SetOnObjectStruct(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    QXObjectBase* o = MakeMainThreadStruct(n);
    RValue v;
    RValue_FromReal(&v, 0);
    int32_t i = 0;
    for (auto _ : state) {
        Variable_SetOnObject(o, kFirstStructSlot + i, kArrayIndexWhole, &v);
        v.val += 1.0;
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(o->FindVariableBySlot(kFirstStructSlot));
    state.SetItemsProcessed(state.iterations());
    GC_FreeObject(o, false);
    QXObjectBase::DeleteFreeLists();
}
BENCHMARK(BM_SetOnObjectStruct)->Arg(8)->Arg(64);

void BM_GetGlobal(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    MakeGlobals(n);
    RValue r;
    RValue_InitUnset(&r);
    int32_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        Variable_GetGlobal(kFirstGlobalSlot + i, kArrayIndexWhole, &r, false, false);
        sum += r.val;
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    ReleaseGlobals();
}
BENCHMARK(BM_GetGlobal)->Arg(8)->Arg(64);

void BM_SetGlobal(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    MakeGlobals(n);
    RValue v;
    RValue_FromReal(&v, 0);
    int32_t i = 0;
    for (auto _ : state) {
        Variable_SetGlobal(kFirstGlobalSlot + i, kArrayIndexWhole, &v);
        v.val += 1.0;
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    ReleaseGlobals();
}
BENCHMARK(BM_SetGlobal)->Arg(8)->Arg(64);

// The global read through the integer target -5 (global.x in compiled code
// that names the global object as a target).
void BM_GetOnTargetGlobal(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    MakeGlobals(n);
    RValue target;
    RValue_FromReal(&target, kTargetGlobal);
    RValue r;
    RValue_InitUnset(&r);
    int32_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        Variable_GetOnTarget(&target, kFirstGlobalSlot + i, kArrayIndexWhole, &r, false, false);
        sum += r.val;
        if (++i == n) i = 0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    ReleaseGlobals();
}
BENCHMARK(BM_GetOnTargetGlobal)->Arg(8);

}  // namespace
