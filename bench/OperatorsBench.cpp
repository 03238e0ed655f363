// Cost of the value operators the compiled scripts call for every arithmetic
// expression and comparison on dynamic values.
#include <benchmark/benchmark.h>

#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "support/Values.h"

namespace {




void BM_AddNumbers(benchmark::State& state) {
    RValue a = Num(1.25);
    RValue b = Num(2.5);
    for (auto _ : state) {
        // Passing the addresses out makes the compiler assume both operands may have changed, so
        // the add runs in every iteration instead of being folded to 3.75 or moved out of the
        // loop.
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        RValue r;
        RValue_Add(&r, &a, &b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AddNumbers);

// The sum in a carries over from one iteration to the next (0, 1, 2 and so on), so each add
// depends on the one before it, unlike in BM_AddNumbers.
void BM_AddAssignNumbers(benchmark::State& state) {
    RValue a = Num(0);
    RValue b = Num(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&b);
        RValue_AddAssign(&a, &b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AddAssignNumbers);

// The out-of-line path: an int32 operand.
void BM_AddInt32s(benchmark::State& state) {
    RValue a = Int32(7);
    RValue b = Int32(5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        RValue r;
        RValue_Add(&r, &a, &b);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AddInt32s);

void BM_LessNumbers(benchmark::State& state) {
    RValue a = Num(1.25);
    RValue b = Num(2.5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(RValue_Less(&a, &b));
    }
}
BENCHMARK(BM_LessNumbers);

// The operands are equal in value but differ in kind, so this times a comparison across kinds.
void BM_CompareInt32Number(benchmark::State& state) {
    RValue a = Int32(3);
    RValue b = Num(3.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(RValue_Equal(&a, &b));
    }
}
BENCHMARK(BM_CompareInt32Number);

void BM_EqualStrings(benchmark::State& state) {
    // Both strings have 17 characters and differ only in the last, r against t, so neither the
    // length nor an early character can settle the comparison.
    RValue a = Str("player_health_bar");
    RValue b = Str("player_health_bat");
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(RValue_Equal(&a, &b));
    }
    RValue_Free(&a);
    RValue_Free(&b);
}
BENCHMARK(BM_EqualStrings);

void BM_EqualStringNumber(benchmark::State& state) {
    // The text spells the number that b holds. Only a holds a string, so only a is freed after the
    // loop.
    RValue a = Str("12.5");
    RValue b = Num(12.5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(RValue_Equal(&a, &b));
    }
    RValue_Free(&a);
}
BENCHMARK(BM_EqualStringNumber);

// A new string per iteration, released again: allocation included.
void BM_ConcatStrings(benchmark::State& state) {
    RValue a = Str("score: ");
    RValue b = Str("12345");
    for (auto _ : state) {
        RValue r;
        RValue_Add(&r, &a, &b);
        benchmark::DoNotOptimize(r);
        RValue_Free(&r);
    }
    RValue_Free(&a);
    RValue_Free(&b);
}
BENCHMARK(BM_ConcatStrings);

void BM_RepeatString(benchmark::State& state) {
    RValue piece = Str("ab");
    for (auto _ : state) {
        // The left operand is overwritten by the result, so it is set to 16 again in each
        // iteration. Sixteen copies of "ab" make a string of 32 characters, freed before the next
        // round.
        RValue r = Num(16);
        RValue_MulAssign(&r, &piece);
        benchmark::DoNotOptimize(r);
        RValue_Free(&r);
    }
    RValue_Free(&piece);
}
BENCHMARK(BM_RepeatString);

}  // namespace
