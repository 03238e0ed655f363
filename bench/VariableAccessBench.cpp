// Member reads and writes through the target access layer, on a struct of 8
// and 64 members and on the global object: one access per iteration, so the
// time per iteration is the time per access. The cached cases read as
// compiled code does, through one member cache per member name: over a list
// of structs of one layout (small ones in their compact member maps, larger
// ones past them) and on the global object. The chain walk reads 200,000
// structs an iteration (its items per second are reads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/MemberCache.h"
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

// A walk over 64 structs of range(0) members each, reading every member of
// one struct before the next, as a loop over records of one constructor
// does: one cache per member name. With range(1) = 1 every member holds an
// array (one shared array, each read a counted copy).
void BM_GetOnTargetCachedStructList(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const bool arrays = state.range(1) != 0;
    constexpr int32_t kStructs = 64;
    std::vector<QXObjectBase*> structs;
    std::vector<RValue> targets(kStructs);
    RValue items;
    RValue_InitUnset(&items);
    RValue_NewArrayLiteral(&items, nullptr, 0);
    for (int32_t k = 0; k < kStructs; ++k) {
        structs.push_back(MakeMainThreadStruct(n));
        RValue_FromObject(&targets[size_t(k)], structs.back());
        for (int32_t i = 0; arrays && i < n; ++i) {
            Variable_SetOnObject(structs.back(), kFirstStructSlot + i, kArrayIndexWhole, &items);
        }
    }
    std::vector<MemberCache> caches(static_cast<size_t>(n));
    RValue r;
    RValue_InitUnset(&r);
    int32_t k = 0, i = 0;
    double sum = 0;
    for (auto _ : state) {
        Variable_GetOnTargetCached(&caches[size_t(i)], &targets[size_t(k)], kFirstStructSlot + i, &r);
        sum += arrays ? 1.0 : r.val;
        if (++i == n) {
            i = 0;
            if (++k == kStructs) k = 0;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    RValue_FreeIfCounted(&r);
    for (QXObjectBase* o : structs) GC_FreeObject(o, false);
    RValue_FreeIfCounted(&items);
    QXObjectBase::DeleteFreeLists();
}
BENCHMARK(BM_GetOnTargetCachedStructList)->Args({3, 0})->Args({13, 0})->Args({13, 1});

// A walk along a chain of 200,000 structs of range(0) members, each made as
// a constructor makes one (its members added one by one to an empty
// struct), whose last member made names the next struct, in an order fixed
// once at random; the members' slots lie range(1) apart (1: each in a home
// bucket of its own; 8: all of one home bucket, as the strands' cells' x, y
// and w share theirs). Each read waits for the one before, as a walk over
// linked records does, and the structs lie beyond the caches, so the time is
// the wait for each struct's member block (and, past the compact form, for
// its entries and then its cell, one after another).
void BM_GetOnTargetCachedStructWalk(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t apart = static_cast<int32_t>(state.range(1));
    constexpr int32_t kStructs = 200000;
    Runner_MarkMainThread();
    std::vector<QXObjectBase*> structs(kStructs);
    for (QXObjectBase*& o : structs) {
        o = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        for (int32_t i = 0; i < n; ++i) o->AddRealBySlot(kFirstStructSlot + i * apart, i, 0);
    }
    std::mt19937 order(7);
    std::shuffle(structs.begin(), structs.end(), order);
    const int32_t link = kFirstStructSlot + (n - 1) * apart;
    for (int32_t k = 0; k < kStructs; ++k) {
        RValue next;
        RValue_FromObject(&next, structs[size_t((k + 1) % kStructs)]);
        Variable_SetOnObject(structs[size_t(k)], link, kArrayIndexWhole, &next);
    }
    MemberCache cache;
    RValue at;
    RValue_FromObject(&at, structs[0]);
    for (auto _ : state) {
        for (int32_t k = 0; k < kStructs; ++k) Variable_GetOnTargetCached(&cache, &at, link, &at);
    }
    benchmark::DoNotOptimize(at);
    state.SetItemsProcessed(state.iterations() * kStructs);
    state.counters["compact"] = structs[0]->members != nullptr && structs[0]->members->IsCompact();
    for (QXObjectBase* o : structs) GC_FreeObject(o, false);
    QXObjectBase::DeleteFreeLists();
}
BENCHMARK(BM_GetOnTargetCachedStructWalk)
    ->Args({3, 1})
    ->Args({3, 8})
    ->Args({5, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond);

// The same walk writing a number into every member.
void BM_SetOnObjectCachedStructList(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    constexpr int32_t kStructs = 64;
    std::vector<QXObjectBase*> structs;
    for (int32_t k = 0; k < kStructs; ++k) structs.push_back(MakeMainThreadStruct(n));
    std::vector<MemberCache> caches(static_cast<size_t>(n));
    RValue v;
    RValue_FromReal(&v, 0);
    int32_t k = 0, i = 0;
    for (auto _ : state) {
        Variable_SetOnObjectCached(&caches[size_t(i)], structs[size_t(k)], kFirstStructSlot + i, &v);
        v.val += 1.0;
        if (++i == n) {
            i = 0;
            if (++k == kStructs) k = 0;
        }
    }
    benchmark::DoNotOptimize(structs[0]->FindVariableBySlot(kFirstStructSlot));
    state.SetItemsProcessed(state.iterations());
    for (QXObjectBase* o : structs) GC_FreeObject(o, false);
    QXObjectBase::DeleteFreeLists();
}
BENCHMARK(BM_SetOnObjectCachedStructList)->Arg(3)->Arg(13);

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

// Global reads as compiled code makes them, through one cache per name. A
// struct is made (and released) every 16 reads, as a frame's scripts do:
// each reuse of a released object moves the cell epoch the caches check.
void BM_GetGlobalCached(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    MakeGlobals(n);
    std::vector<MemberCache> caches(static_cast<size_t>(n));
    RValue r;
    RValue_InitUnset(&r);
    int32_t i = 0, made = 0;
    double sum = 0;
    for (auto _ : state) {
        Variable_GetGlobalCached(&caches[size_t(i)], kFirstGlobalSlot + i, &r);
        sum += r.val;
        if (++i == n) i = 0;
        if (++made == 16) {
            made = 0;
            GC_FreeObject(QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT), false);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    ReleaseGlobals();
}
BENCHMARK(BM_GetGlobalCached)->Arg(8)->Arg(64);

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
