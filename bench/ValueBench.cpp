// Value copy, assignment and string release costs: these run for every
// variable access of the compiled scripts.
#include <benchmark/benchmark.h>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"

namespace {

// A source value of the benchmark's kind (its argument); the struct and array
// outlive the run.
RValue MakeSource(uint32_t kind) {
    RValue v{};
    switch (kind) {
        case VALUE_STRING: RValue_InitString(&v, "a string of some length"); break;
        case VALUE_ARRAY: {
            auto* holder = new GCArrayThing();
            holder->array->refCount = 1;
            v.pRefArray = holder->array;
            v.flags = 0;
            v.kind = VALUE_ARRAY;
            break;
        }
        case VALUE_OBJECT: RValue_NewStruct(&v); break;
        case VALUE_INT32:
            v.v64 = 0;
            v.v32 = 12;
            v.flags = 0;
            v.kind = VALUE_INT32;
            break;
        case VALUE_INT64:
            v.v64 = 1234567890123;
            v.flags = 0;
            v.kind = VALUE_INT64;
            break;
        case VALUE_BOOL: RValue_FromBool(&v, true); break;
        case VALUE_UNDEFINED:
            v.v64 = 0;
            v.flags = 0;
            v.kind = VALUE_UNDEFINED;
            break;
        case VALUE_PTR:
            v.ptr = &v;
            v.flags = 0;
            v.kind = VALUE_PTR;
            break;
        default: RValue_FromReal(&v, 3.25); break;
    }
    return v;
}

void KindArgs(benchmark::internal::Benchmark* b) {
    for (uint32_t kind : {VALUE_NUMBER, VALUE_STRING, VALUE_ARRAY, VALUE_PTR, VALUE_UNDEFINED, VALUE_OBJECT,
                          VALUE_INT32, VALUE_INT64, VALUE_BOOL}) {
        b->Arg(kind);
    }
}

// Copy into a fresh value, then release it.
void BM_CopyInitAndRelease(benchmark::State& state) {
    RValue src = MakeSource(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        RValue copy;
        RValue_CopyInit(&copy, &src);
        benchmark::DoNotOptimize(copy);
        RValue_FreeIfCounted(&copy);
    }
    RValue_FreeIfCounted(&src);
}
BENCHMARK(BM_CopyInitAndRelease)->Apply(KindArgs);

// Assignment of a value of the kind over a number and back: one assignment
// that takes a reference and one that releases it per two operations.
void BM_Assign(benchmark::State& state) {
    RValue src = MakeSource(static_cast<uint32_t>(state.range(0)));
    RValue number;
    RValue_FromReal(&number, 1.0);
    RValue dst;
    RValue_FromReal(&dst, 0.0);
    for (auto _ : state) {
        RValue_Assign(&dst, &src);
        benchmark::DoNotOptimize(dst);
        RValue_Assign(&dst, &number);
        benchmark::DoNotOptimize(dst);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    RValue_FreeIfCounted(&src);
}
BENCHMARK(BM_Assign)->Apply(KindArgs);

// Assignment between two values that already hold the kind (release and copy
// in one operation).
void BM_AssignSameKind(benchmark::State& state) {
    RValue src = MakeSource(static_cast<uint32_t>(state.range(0)));
    RValue dst;
    RValue_CopyInit(&dst, &src);
    for (auto _ : state) {
        RValue_Assign(&dst, &src);
        benchmark::DoNotOptimize(dst);
    }
    RValue_FreeIfCounted(&dst);
    RValue_FreeIfCounted(&src);
}
BENCHMARK(BM_AssignSameKind)->Apply(KindArgs);

// A new owned string and its release (two allocations and two frees).
void BM_StringMakeAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        RValue v;
        RValue_InitString(&v, "a string of some length");
        benchmark::DoNotOptimize(v);
        RValue_FreeIfCounted(&v);
    }
}
BENCHMARK(BM_StringMakeAndRelease);

// A string literal's record and its release (one allocation, one free).
void BM_ConstStringMakeAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        RValue v;
        RValue_SetConstString(&v, "settings.ini");
        benchmark::DoNotOptimize(v);
        RValue_FreeIfCounted(&v);
    }
}
BENCHMARK(BM_ConstStringMakeAndRelease);

// Releasing a shared string: the locked decrement alone.
void BM_StringShareAndRelease(benchmark::State& state) {
    RValue owner;
    RValue_InitString(&owner, "shared");
    for (auto _ : state) {
        RValue copy;
        RValue_CopyInit(&copy, &owner);
        RValue_Free(&copy);
        benchmark::DoNotOptimize(copy);
    }
    RValue_FreeIfCounted(&owner);
}
BENCHMARK(BM_StringShareAndRelease);

}  // namespace
