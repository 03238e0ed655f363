// A sequence-family property read and write through the class prototype's
// accessor (a curve point's "value" and an evaluation node's "gain", as a
// script reaches them) against the same field written and read directly.
#include <benchmark/benchmark.h>

#include <climits>

#include "runner/Code/RValue.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableAccess.h"
#include "tests/support/ObjectReset.h"

namespace {

// Each loop writes x to a field as a float, reads it back and adds one for the next pass, so every
// pass depends on the one before. The accessor pair goes through Variable_SetOnObject and
// Variable_GetOnObject and then checks the field itself, while the direct pair touches the field
// with no lookup. Each benchmark sets up the object table first and clears the objects at the end.
void BM_PointValueThroughPrototype(benchmark::State& state) {
    ObjectTable_Init();
    auto* point = new CCurvePoint();
    // Resolved once before timing starts, so the loop pays for access by slot and not for the
    // search by name.
    const int32_t slot = Variable_FindSlot("value");
    RValue v, out;
    double x = 0;
    for (auto _ : state) {
        RValue_FromReal(&v, x);
        Variable_SetOnObject(point, slot, INT32_MIN, &v);
        RValue_InitUndefined(&out);
        Variable_GetOnObject(point, slot, INT32_MIN, &out, false, false);
        x = out.val + 1;
        benchmark::DoNotOptimize(x);
    }
    // x runs one ahead of the field: after three passes x is 3 and the field holds 2. This still
    // holds when float precision runs out, because 16777217 is stored as 16777216 and x then stays
    // at 16777217.
    if (point->value != float(x - 1)) state.SkipWithError("the accessor did not reach the field");
    Test_DeleteEveryObject();
}
BENCHMARK(BM_PointValueThroughPrototype);

void BM_PointValueDirect(benchmark::State& state) {
    ObjectTable_Init();
    auto* point = new CCurvePoint();
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(point);
        point->value = float(x);
        point->MarkChanged();
        // The pointer has escaped, so the compiler must really perform the store above and reload
        // the field below instead of reusing x.
        benchmark::DoNotOptimize(point);
        x = double(point->value) + 1;
    }
    benchmark::DoNotOptimize(x);
    Test_DeleteEveryObject();
}
BENCHMARK(BM_PointValueDirect);

void BM_NodeGainThroughPrototype(benchmark::State& state) {
    ObjectTable_Init();
    auto* node = new TrackEvalNode();
    const int32_t slot = Variable_FindSlot("gain");
    RValue v, out;
    double x = 0;
    for (auto _ : state) {
        RValue_FromReal(&v, x);
        Variable_SetOnObject(node, slot, INT32_MIN, &v);
        RValue_InitUndefined(&out);
        Variable_GetOnObject(node, slot, INT32_MIN, &out, false, false);
        x = out.val + 1;
        benchmark::DoNotOptimize(x);
    }
    if (node->gain != float(x - 1)) state.SkipWithError("the accessor did not reach the field");
    Test_DeleteEveryObject();
}
BENCHMARK(BM_NodeGainThroughPrototype);

void BM_NodeGainDirect(benchmark::State& state) {
    ObjectTable_Init();
    auto* node = new TrackEvalNode();
    double x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(node);
        node->gain = float(x);
        // Sets bit 5 (value 32) beside the field write. From the second pass on the mask no longer
        // changes, but the read and write of it are still timed.
        node->setMask |= 1ull << 5;
        benchmark::DoNotOptimize(node);
        x = double(node->gain) + 1;
    }
    benchmark::DoNotOptimize(x);
    Test_DeleteEveryObject();
}
BENCHMARK(BM_NodeGainDirect);

}  // namespace
