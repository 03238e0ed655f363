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

// Times single-item array access, then the sorting, walking and set builtins on a large array,
// then a few maths functions. Input is prepared before the timed loop or with timing paused, so
// set-up stays out of most figures. Arrays and methods are handled as plain RValues and deleted by
// hand: whoever makes one through NewArray, FilledArray or NativeMethod must pass it once to
// DeleteArray or DeleteMethod. The maths builtins are reached through the shared function table,
// which their helper empties before and after use.
RValue NewArray() {
    RValue v;
    v.pRefArray = Array_Create();
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    return v;
}

// The holder leaves the object table while its pointer is still valid, and is deleted after that.
// v still carries the old array pointer afterwards, so the caller must overwrite it or stop using
// it.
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
        // n equals the number of items stored so far, so the slot asked for is one past the end
        // and the write is an append.
        RValue_FromReal(Variable_ArrayWriteSlot(&v, n), n);
        // With a length of 16, the append at index 15 brings n to 16, and the next iteration
        // starts at index 0 of a new array.
        if (++n == length) {
            DeleteArray(&v);
            v = NewArray();
            // The growth flag belongs to the array, not to v, so each replacement has to be given
            // it again.
            if (byHalf) v.pRefArray->flags |= kArrayFlagGrowByHalf;
            n = 0;
        }
    }
    // v holds a live array here even when the last iteration has just replaced it; that one is
    // merely empty.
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
    // The value is made once outside the loop, so the loop times the store and not the making of a
    // real.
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
    // Filling up to length first keeps each timed read in range, which matters because the
    // returned slot is dereferenced unchecked.
    for (int32_t k = 0; k < length; ++k) RValue_FromReal(Variable_ArrayWriteSlot(&v, k), k);
    int32_t k = 0;
    double sum = 0;
    for (auto _ : state) {
        sum += Variable_ArrayReadSlot(&v, k)->val;
        // Wrapping by comparison keeps k within 0 .. length - 1 without adding a division to the
        // timed work.
        if (++k == length) k = 0;
        benchmark::DoNotOptimize(sum);
    }
    DeleteArray(&v);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayIndexedRead)->Arg(1024);

// Writes of items in range with copy-on-write on (the fast path's tests).
void BM_ArrayIndexedWrite(benchmark::State& state) {
    // The setting is global, so the old value is kept and put back at the end; otherwise
    // benchmarks run later would inherit it.
    const bool saved = g_ArrayCopyOnWrite;
    g_ArrayCopyOnWrite = true;
    const int32_t length = static_cast<int32_t>(state.range(0));
    RValue v = NewArray();
    for (int32_t k = 0; k < length; ++k) RValue_FromReal(Variable_ArrayWriteSlot(&v, k), k);
    int32_t k = 0;
    for (auto _ : state) {
        RValue* item = Variable_ArrayWriteSlot(&v, k);
        // The fill already made this item a real, so storing val alone leaves a valid number and
        // keeps the cost of RValue_FromReal out of the figure.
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
    // The result begins as a real, so the first read does not overwrite an uninitialised value.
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

// --- array builtins ------------------------------------------------------------
//
// Sorting, walking with a script function and the set builtins over 1M reals,
// each beside the plain loop or library call doing the same work. The
// "script" function is a native method, so the figures are the builtins' own
// overhead plus the method-call layer.


#include <algorithm>
#include <random>
#include <vector>

#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Array.h"
#include "runner/Function/Function_Math.h"
#include "runner/Variable/ScriptRef.h"

namespace {

constexpr int32_t kBuiltinBenchLength = 1 << 20;

// Makes an array of n reals: item i holds i, or, when shuffled, a pseudo-random whole number from
// 0 to 99999. The shuffled form is not a permutation and repeats values. The fixed seed gives the
// same contents on each call, so runs can be compared.
RValue FilledArray(int32_t n, bool shuffled) {
    RValue v = NewArray();
    std::mt19937 rng(1);
    // Going from the last index down, the first store at n - 1 brings the array to its full length
    // and the others land in range, which avoids growing it one item at a time.
    for (int32_t i = n - 1; i >= 0; --i) {
        RValue x;
        RValue_FromReal(&x, shuffled ? static_cast<double>(rng() % 100000) : static_cast<double>(i));
        Array_SetElement(&v, &x, nullptr, i);
    }
    return v;
}

// Three-way comparison in ascending order: 2 and 5 give -1, 5 and 2 give 1, equal values give 0.
// It reads val without looking at the kind, so both arguments must be reals.
void NativeCompare(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    RValue_SetReal(&result, args[0].val < args[1].val ? -1.0 : (args[0].val > args[1].val ? 1.0 : 0.0));
}

// The cast drops any fraction before the test, so 6.0 gives true and 7.0 gives false.
void NativeEven(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    RValue_SetBool(&result, static_cast<int64_t>(args[0].val) % 2 == 0);
}

// The argument count picks the work, so one function can serve several callers. Three arguments
// add the first two, 3 and 4 giving 7; any other count doubles the first, as in the plain loop
// below, which passes two.
void NativeAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, argc == 3 ? args[0].val + args[1].val : args[0].val * 2);
}

// Wraps a native function in a method object, so that the builtins call it as they would a
// script's method. The caller owns the object and ends it with DeleteMethod.
RValue NativeMethod(BuiltinScriptFn fn) {
    auto* m = new CScriptRef(0, kDefaultMemberKindUnset);
    m->builtinFunction = fn;
    RValue v;
    RValue_FromObject(&v, m);
    return v;
}

void DeleteMethod(RValue* m) {
    ObjectTable_Remove(m->pObj);
    delete m->pObj;
}

void BM_ArraySortByMethod(benchmark::State& state) {
    RValue method = NativeMethod(NativeCompare);
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass gets a newly filled array with the clock stopped, because sorting the one left
        // by the pass before would time input already in order.
        RValue args[2] = {FilledArray(kBuiltinBenchLength, true), method};
        RValue result;
        RValue_InitUndefined(&result);
        state.ResumeTiming();
        F_ArraySort(result, nullptr, nullptr, 2, args);
        state.PauseTiming();
        // Just the array goes here; the method is shared by all passes and is deleted after the
        // loop.
        DeleteArray(&args[0]);
        state.ResumeTiming();
    }
    DeleteMethod(&method);
    state.SetItemsProcessed(state.iterations() * kBuiltinBenchLength);
}
BENCHMARK(BM_ArraySortByMethod)->Unit(benchmark::kMillisecond);

void BM_ArraySortAscending(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RValue args[2] = {FilledArray(kBuiltinBenchLength, true), {}};
        // A bool in the second argument, in place of a method, asks for a built-in order; true
        // means ascending.
        RValue_FromBool(&args[1], true);
        RValue result;
        RValue_InitUndefined(&result);
        state.ResumeTiming();
        F_ArraySort(result, nullptr, nullptr, 2, args);
        state.PauseTiming();
        DeleteArray(&args[0]);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBuiltinBenchLength);
}
BENCHMARK(BM_ArraySortAscending)->Unit(benchmark::kMillisecond);

void BM_StdSortReals(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<double> base(kBuiltinBenchLength);
    // Same seed and range as FilledArray, but filled from the front where that one fills from the
    // back, so both sorts get the same numbers in mirrored order.
    for (double& d : base) d = static_cast<double>(rng() % 100000);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> v = base;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kBuiltinBenchLength);
}
BENCHMARK(BM_StdSortReals)->Unit(benchmark::kMillisecond);

// One walk builtin over 1M elements per iteration; results are deleted.
void WalkBench(benchmark::State& state, BuiltinScriptFn builtin, BuiltinScriptFn function, bool makesArray) {
    RValue method = NativeMethod(function);
    RValue array = FilledArray(kBuiltinBenchLength, false);
    for (auto _ : state) {
        // The copies refer to the same array and method on each pass, so neither may be deleted
        // until the loop is over.
        RValue args[2] = {array, method};
        RValue result;
        RValue_InitUndefined(&result);
        builtin(result, nullptr, nullptr, 2, args);
        // Map and filter leave a new array in result, which would pile up at about a million items
        // a pass if it were not deleted here. The other two callers pass false, as they have no
        // array to delete.
        if (makesArray) {
            state.PauseTiming();
            DeleteArray(&result);
            state.ResumeTiming();
        }
    }
    DeleteArray(&array);
    DeleteMethod(&method);
    state.SetItemsProcessed(state.iterations() * kBuiltinBenchLength);
}

void BM_ArrayMap(benchmark::State& state) { WalkBench(state, F_ArrayMap, NativeAdd, true); }
BENCHMARK(BM_ArrayMap)->Unit(benchmark::kMillisecond);
void BM_ArrayFilter(benchmark::State& state) { WalkBench(state, F_ArrayFilter, NativeEven, true); }
BENCHMARK(BM_ArrayFilter)->Unit(benchmark::kMillisecond);
void BM_ArrayForEach(benchmark::State& state) { WalkBench(state, F_ArrayForEach, NativeEven, false); }
BENCHMARK(BM_ArrayForEach)->Unit(benchmark::kMillisecond);
void BM_ArrayReduce(benchmark::State& state) { WalkBench(state, F_ArrayReduce, NativeAdd, false); }
BENCHMARK(BM_ArrayReduce)->Unit(benchmark::kMillisecond);

// The plain loop: the same method called once per element.
void BM_PlainLoopCallingTheMethod(benchmark::State& state) {
    RValue method = NativeMethod(NativeAdd);
    RValue array = FilledArray(kBuiltinBenchLength, false);
    for (auto _ : state) {
        RValue answer;
        RValue_InitUndefined(&answer);
        for (int32_t i = 0; i < kBuiltinBenchLength; ++i) {
            RValue args[2];
            RValue_CopyInit(&args[0], &array.pRefArray->items[i]);
            // The index goes along as the second argument; with two arguments NativeAdd doubles
            // the element.
            RValue_FromReal(&args[1], i);
            Method_CallWithOther(nullptr, nullptr, answer, &method, 2, args);
        }
        // The answer is overwritten by each call, so what remains is the last element doubled:
        // 1048575 gives 2097150.
        benchmark::DoNotOptimize(answer.val);
    }
    DeleteArray(&array);
    DeleteMethod(&method);
    state.SetItemsProcessed(state.iterations() * kBuiltinBenchLength);
}
BENCHMARK(BM_PlainLoopCallingTheMethod)->Unit(benchmark::kMillisecond);

void BM_ArrayUnique(benchmark::State& state) {
    // At most 100000 distinct values fill 1048576 items, so most items are duplicates.
    RValue array = FilledArray(kBuiltinBenchLength, true);
    for (auto _ : state) {
        RValue args[1] = {array};
        RValue result;
        RValue_InitUndefined(&result);
        F_ArrayUnique(result, nullptr, nullptr, 1, args);
        state.PauseTiming();
        DeleteArray(&result);
        state.ResumeTiming();
    }
    DeleteArray(&array);
    state.SetItemsProcessed(state.iterations() * kBuiltinBenchLength);
}
BENCHMARK(BM_ArrayUnique)->Unit(benchmark::kMillisecond);

// --- maths per call: the entry point and the builtin ------------------------------

void BM_MathPointDirectionEntry(benchmark::State& state) {
    float x = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Math_PointDirection(0.0f, 0.0f, x, 3.0f));
        // Changing the input inside the loop keeps the compiler from computing the call once and
        // reusing the answer.
        x += 0.25f;
    }
}
BENCHMARK(BM_MathPointDirectionEntry);

void BM_MathLengthDirXEntry(benchmark::State& state) {
    float d = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Math_LengthDirX(10.0f, d));
        d += 0.5f;
    }
}
BENCHMARK(BM_MathLengthDirXEntry);

void BM_MathMaxEntry(benchmark::State& state) {
    RValue values[3];
    RValue_FromReal(&values[0], 1.0);
    RValue_FromReal(&values[1], 3.0);
    RValue_FromReal(&values[2], 2.0);
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) benchmark::DoNotOptimize(Math_Max(result, 3, values).val);
}
BENCHMARK(BM_MathMaxEntry);

// The builtins as the table calls them (argument conversion included).
void MathBuiltinBench(benchmark::State& state, const char* name, int32_t argc) {
    // Emptying the table first means it holds the maths rows alone when the name is looked up. The
    // lookup is done before the loop, so the timing covers the call through fn and not the search.
    Function_FreeTable();
    Builtins_RegisterMath();
    int32_t row = -1;
    Function_Find(name, &row);
    BuiltinScriptFn fn = nullptr;
    const char* rowName = nullptr;
    int32_t count = 0;
    Function_GetInfo(row, &rowName, &fn, &count);
    RValue args[4];
    // Four arguments are always made, 1.5 to 4.5, and argc says how many the builtin sees; argc
    // must not exceed 4. With 3, max is given 1.5, 2.5 and 3.5.
    for (int32_t i = 0; i < 4; ++i) RValue_FromReal(&args[i], 1.5 + i);
    RValue result;
    RValue_InitUndefined(&result);
    for (auto _ : state) {
        fn(result, nullptr, nullptr, argc, args);
        benchmark::DoNotOptimize(result.val);
    }
    Function_FreeTable();
}

void BM_MathPointDirectionBuiltin(benchmark::State& state) { MathBuiltinBench(state, "point_direction", 4); }
BENCHMARK(BM_MathPointDirectionBuiltin);
void BM_MathLengthDirXBuiltin(benchmark::State& state) { MathBuiltinBench(state, "lengthdir_x", 2); }
BENCHMARK(BM_MathLengthDirXBuiltin);
void BM_MathMaxBuiltin(benchmark::State& state) { MathBuiltinBench(state, "max", 3); }
BENCHMARK(BM_MathMaxBuiltin);

}  // namespace
