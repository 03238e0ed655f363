// Digest and checksum throughput over 16 MB (CRC-32 beside zlib's crc32), and
// the cost of one step of the random generator.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "runner/Code/Conversion.h"
#include "runner/Function/Digest.h"
#include "runner/Function/Random.h"

namespace digest_bench {

const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(16u << 20);
        uint32_t x = 1;
        for (uint8_t& b : d) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return d;
    }();
    return data;
}

void Crc32Runner(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) benchmark::DoNotOptimize(CRC32_Calc(d.data(), d.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(Crc32Runner)->Unit(benchmark::kMillisecond);

void Crc32Zlib(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, d.data(), static_cast<uInt>(d.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(Crc32Zlib)->Unit(benchmark::kMillisecond);

void Md5(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) {
        MD5Context ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, d.data(), d.size());
        MD5Final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(Md5)->Unit(benchmark::kMillisecond);

void Sha1(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) {
        SHA1Context ctx;
        SHA1Reset(&ctx);
        SHA1Input(&ctx, d.data(), d.size());
        benchmark::DoNotOptimize(SHA1Result(&ctx));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.size()));
}
BENCHMARK(Sha1)->Unit(benchmark::kMillisecond);

void RandomNext(benchmark::State& state) {
    RandomState saved;
    Random_GetState(&saved);
    for (auto _ : state) benchmark::DoNotOptimize(Random_Next());
    Random_SetState(&saved);
}
BENCHMARK(RandomNext);

}  // namespace digest_bench
