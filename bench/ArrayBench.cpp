// Array item speed: appends through the compiled write path (grow-by-half as
// array_push sets it, and exact growth as a plain a[n] = x loop), the engine's
// element store, and indexed reads and writes of items in range.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runner/Code/Array.h"
#include "runner/Code/RValue.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/ObjectTable.h"

namespace {

RValue NewArray() {
    RValue v;
    v.pRefArray = Array_Create();
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}

void DeleteArray(RValue* v) {
    GCArrayThing* holder = v->pRefArray->holder;
    ObjectTable_Remove(holder);
    delete holder;
}

// One append per iteration; the array is replaced every `length` appends, so
// the figure includes creating and deleting one array per batch.
void AppendThroughWriteSlot(benchmark::State& state, bool byHalf) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    RValue v = NewArray();
    if (byHalf) v.pRefArray->flags |= kArrayFlagGrowByHalf;
    int32_t n = 0;
    for (auto _ : state) {
        RValue_FromReal(Variable_ArrayWriteSlot(&v, n), n);
        if (++n == length) {
            DeleteArray(&v);
            v = NewArray();
            if (byHalf) v.pRefArray->flags |= kArrayFlagGrowByHalf;
            n = 0;
        }
    }
    DeleteArray(&v);
    state.SetItemsProcessed(state.iterations());
}

void BM_ArrayAppendGrowByHalf(benchmark::State& state) { AppendThroughWriteSlot(state, true); }
BENCHMARK(BM_ArrayAppendGrowByHalf)->Arg(16)->Arg(4096);

void BM_ArrayAppendExact(benchmark::State& state) { AppendThroughWriteSlot(state, false); }
BENCHMARK(BM_ArrayAppendExact)->Arg(16)->Arg(1024);

// The engine's store one past the end (exact growth, one item at a time).
void BM_ArraySetElementAppend(benchmark::State& state) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    RValue v = NewArray();
    RValue x;
    RValue_FromReal(&x, 1.0);
    int32_t n = 0;
    for (auto _ : state) {
        Variable_SetArrayElement(&v, &x, nullptr, n);
        if (++n == length) {
            DeleteArray(&v);
            v = NewArray();
            n = 0;
        }
    }
    DeleteArray(&v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArraySetElementAppend)->Arg(16)->Arg(1024);

// Reads of items in range, cycling over the array.
void BM_ArrayIndexedRead(benchmark::State& state) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    RValue v = NewArray();
    for (int32_t k = 0; k < length; ++k) RValue_FromReal(Variable_ArrayWriteSlot(&v, k), k);
    int32_t k = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += Variable_ArrayReadSlot(&v, k)->val;
        if (++k == length) k = 0;
        benchmark::DoNotOptimize(sum);
    }
    DeleteArray(&v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayIndexedRead)->Arg(1024);

// Writes of items in range with copy-on-write on (the fast path's tests).
void BM_ArrayIndexedWrite(benchmark::State& state) {
    const bool saved = g_ArrayCopyOnWrite;
    g_ArrayCopyOnWrite = true;
    const int32_t length = static_cast<int32_t>(state.range(0));
    RValue v = NewArray();
    for (int32_t k = 0; k < length; ++k) RValue_FromReal(Variable_ArrayWriteSlot(&v, k), k);
    int32_t k = 0;
    for (auto _ : state) {
        RValue* item = Variable_ArrayWriteSlot(&v, k);
        item->val = k;
        benchmark::DoNotOptimize(item);
        if (++k == length) k = 0;
    }
    DeleteArray(&v);
    g_ArrayCopyOnWrite = saved;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayIndexedWrite)->Arg(1024);

// The engine's indexed read (copy into a result).
void BM_ArrayGetElementRead(benchmark::State& state) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    RValue v = NewArray();
    for (int32_t k = 0; k < length; ++k) RValue_FromReal(Variable_ArrayWriteSlot(&v, k), k);
    RValue result;
    RValue_FromReal(&result, 0.0);
    int32_t k = 0;
    for (auto _ : state) {
        Variable_GetArrayElement(&result, &v, nullptr, k, false, false);
        benchmark::DoNotOptimize(result.val);
        if (++k == length) k = 0;
    }
    DeleteArray(&v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayGetElementRead)->Arg(1024);

}  // namespace
