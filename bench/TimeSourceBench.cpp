// The frame's time-source pass: a thousand looping configurable sources under
// the game-time root and a hundred looping call_later sources under the
// real-time root, each firing a builtin callback every few frames.
#include <benchmark/benchmark.h>

#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Math.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/Variable/ObjectTable.h"
#include "tests/support/ObjectReset.h"

namespace {

int64_t g_fired = 0;

void F_BenchTick(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ++g_fired; }

void BM_HandleTimeSources(benchmark::State& state) {
    ObjectTable_Init();
    Function_FreeTable();
    Builtins_RegisterMath();  // "method": number callbacks become methods
    Function_Add("bench_ts_tick", F_BenchTick, -1, 1);
    int32_t row = -1;
    Function_Find("bench_ts_tick", &row);
    RValue callback;
    RValue_FromReal(&callback, double(row));
    TimeSource_Init();
    constexpr int64_t kFrame = 16667;
    // Periods spread over 1..8 frames of seconds so firing is staggered.
    for (int k = 0; k < 1000; ++k) {
        const int32_t id = TimeSource_Create(1, double(1 + k % 8) * 0.016667, kTimeSourceSeconds, &callback, nullptr,
                                             -1, 1);
        TimeSource_Start(id);
    }
    for (int k = 0; k < 100; ++k) TimeSource_CreateSelfDestructing(double(1 + k % 4), kTimeSourceFrames, &callback, true);
    if (TimeSource_Count() != 1100) state.SkipWithError("sources were not made");
    g_fired = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        TimeSource_AdvanceRealRoots(kFrame);
        TimeSource_HandleFrame(kFrame);
        ++frames;
    }
    state.counters["callbacks_per_frame"] = frames > 0 ? double(g_fired) / double(frames) : 0.0;
    if (frames > 8 && g_fired == 0) state.SkipWithError("no callback fired");
    TimeSource_Shutdown();
    Function_FreeTable();
    Test_DeleteEveryObject();
}
BENCHMARK(BM_HandleTimeSources);

}  // namespace
