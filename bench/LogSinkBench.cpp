// The overlay's log text:
//  - BM_LogSinkAtLimit: appending one 80-byte line to a log held at its
//    10,240-byte limit, so every append trims the oldest line.
//  - BM_LogSinkBelowLimit: the same line into a log that stays short (the
//    append and the lock alone).
#include <benchmark/benchmark.h>

#include <string>

#include "runner/Debug/LogWindow.h"

namespace {

const std::string& Line80() {
    static const std::string line = std::string(79, 'l') + "\n";
    return line;
}

void BM_LogSinkAtLimit(benchmark::State& state) {
    DebugLog_Clear();
    const char* line = Line80().c_str();
    for (size_t n = 0; n < kDebugLogLimit / 80 + 2; ++n) DebugOverlay_LogSink(line);
    for (auto _ : state) DebugOverlay_LogSink(line);
    state.SetBytesProcessed(int64_t(state.iterations()) * 80);
    if (DebugLog_Text().size() > kDebugLogLimit) state.SkipWithError("the log grew past its limit");
    DebugLog_Clear();
}
BENCHMARK(BM_LogSinkAtLimit);

void BM_LogSinkBelowLimit(benchmark::State& state) {
    DebugLog_Clear();
    const char* line = Line80().c_str();
    size_t n = 0;
    for (auto _ : state) {
        DebugOverlay_LogSink(line);
        if (++n == 100) {
            state.PauseTiming();
            DebugLog_Clear();
            n = 0;
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 80);
    DebugLog_Clear();
}
BENCHMARK(BM_LogSinkBelowLimit);

}  // namespace
