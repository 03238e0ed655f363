// The cost of an instrumented site while the profiler is off (against the
// same work without a site), of a profiler scope in steady state while it is
// on, of an overlay timing block, and of CRC32_Calc on short and long runs
// beside the function-local-table form it replaced.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "runner/Code/Conversion.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/Profiler.h"

namespace profiler_bench {

int32_t g_sink = 0;

__attribute__((noinline)) void WorkWithoutSite(int32_t v) { benchmark::DoNotOptimize(g_sink += v); }

__attribute__((noinline)) void WorkWithSite(int32_t v) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileSpriteDraw);
    benchmark::DoNotOptimize(g_sink += v);
}

void BM_SiteAbsent(benchmark::State& state) {
    for (auto _ : state) WorkWithoutSite(1);
}
BENCHMARK(BM_SiteAbsent);

void BM_SiteInactive(benchmark::State& state) {
    g_ProfilerActive = 0;
    for (auto _ : state) WorkWithSite(1);
}
BENCHMARK(BM_SiteInactive);

// Push and Pop of a scope whose node exists: no allocation, two clock reads
// in Push and one in Pop.
void BM_PushPopSteadyState(benchmark::State& state) {
    g_Profiler.Init(nullptr, 0);
    g_Profiler.SetEnabled(true);
    g_Profiler.FrameBegin();
    g_Profiler.Push(kProfileCategoryEngine, kProfileHandleStep);
    for (auto _ : state) {
        g_Profiler.Push(kProfileCategoryEngine, kProfileSpriteDraw);
        g_Profiler.Pop();
    }
    g_Profiler.Pop();
    g_Profiler.FrameEnd();
    g_Profiler.Shutdown();
}
BENCHMARK(BM_PushPopSteadyState);

// Timing-block pairs, 512 to a frame so that every pair is recorded.
void BM_TimingBlockPair(benchmark::State& state) {
    int32_t inFrame = 0;
    DebugOverlay_BeginFrame();
    for (auto _ : state) {
        DebugOverlay_TimingBegin(kTimingColourUpdate, "Update");
        DebugOverlay_TimingEnd();
        if (++inFrame == 512) {
            DebugOverlay_EndFrame();
            DebugOverlay_BeginFrame();
            inFrame = 0;
        }
    }
    DebugOverlay_EndFrame();
}
BENCHMARK(BM_TimingBlockPair);

// The form CRC32_Calc had before: a table behind a function-local static,
// an unsigned length, zlib from 64 bytes on.
uint32_t PreviousCrc32(const void* data, size_t n) {
    struct Table {
        uint32_t entry[256];
        Table() {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                entry[i] = c;
            }
        }
    };
    static const Table table;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    if (n >= 64) return ~static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
    for (size_t i = 0; i < n; ++i) crc = table.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

const std::vector<uint8_t>& Bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(64 * 1024);
        uint32_t x = 7;
        for (uint8_t& v : b) v = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
        return b;
    }();
    return bytes;
}

void BM_Crc32Calc(benchmark::State& state) {
    const auto& b = Bytes();
    const int32_t n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(CRC32_Calc(b.data(), n));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_Crc32Calc)->Arg(16)->Arg(64 * 1024);

void BM_Crc32CalcPrevious(benchmark::State& state) {
    const auto& b = Bytes();
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(PreviousCrc32(b.data(), n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Crc32CalcPrevious)->Arg(16)->Arg(64 * 1024);

}  // namespace profiler_bench
