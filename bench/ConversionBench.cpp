// Throughput of number parsing and printing: the text-to-number parsers, the
// shortest round-trip number text and the value text form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runner/Code/Conversion.h"
#include "runner/Code/NumberText.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// Times conversions between numbers and text on 1024 doubles between -1e6 and 1e6. The generator
// has a fixed seed, so the benchmarks that use the table work on the same values. Inputs are built
// before timing starts. The loops index the table with a counter masked by 1023, which wraps
// correctly only while its size stays 1024.
std::vector<double> RandomDoubles() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(1024);
    for (double& x : v) x = d(rng);
    return v;
}

void BM_DoubleToText(benchmark::State& state) {
    const std::vector<double> values = RandomDoubles();
    char buf[256];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Double_ToText(buf, &values[i++ & 1023], 0, sizeof buf));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoubleToText);

void BM_ParseReal(benchmark::State& state) {
    std::vector<std::string> texts;
    // std::to_string writes six fixed decimals, so the parser sees texts such as "1234.500000",
    // not shortest forms.
    for (double d : RandomDoubles()) texts.push_back(std::to_string(d));
    size_t i = 0;
    double out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(String_ParseReal(texts[i++ & 1023].c_str(), &out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseReal);

void BM_ParseInt64Grouped(benchmark::State& state) {
    int64_t out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(String_ParseInt64("0xFFFF_FFFF_0000_1234", &out));
        benchmark::DoNotOptimize(String_ParseInt64("1_000_000_000", &out));
    }
    // Each iteration parses two texts, one hexadecimal and one decimal.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ParseInt64Grouped);

void BM_AppendNumberText(benchmark::State& state) {
    const std::vector<double> values = RandomDoubles();
    int32_t capacity = 256;
    char* start = static_cast<char*>(VN_ALLOC(capacity, false));
    size_t i = 0;
    for (auto _ : state) {
        RValue v;
        RValue_FromReal(&v, values[i++ & 1023]);
        // The cursor rewinds on each pass, so text never accumulates. start is passed by address,
        // so the free below uses whatever block it then holds.
        char* cursor = start;
        RValue_AppendText(&cursor, &start, &capacity, &v);
        benchmark::DoNotOptimize(cursor);
    }
    VN_FREE(start);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendNumberText);

}  // namespace
