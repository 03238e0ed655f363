// Digest and checksum throughput over 16 MB (CRC-32 beside zlib's crc32), the
// digests of a small wrap buffer over huge counts, and the cost of one step of
// the random generator.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Conversion.h"
#include "runner/Support/Digest.h"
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

// buffer_md5 / buffer_crc32 of a 1-byte wrap buffer over a count far past
// its size (up to 0x7FFFFFFF, as a script may ask): the ring is fed from a
// block of whole turns, so the cost is the digest's own throughput.
void WrapBufferDigest(benchmark::State& state, bool md5) {
    const int32_t index = Buffer_Create(1, buffer_wrap, 1);
    IBuffer* b = Buffer_Get(index);
    b->m_pData[0] = 0x5A;
    const int64_t count = state.range(0);
    RValue out;
    RValue_FromReal(&out, 0);
    for (auto _ : state) {
        if (md5) {
            b->MD5(&out, 0, count);
        } else {
            b->CRC32(&out, 0, count);
        }
        benchmark::DoNotOptimize(out);
    }
    RValue_FreeIfCounted(&out);
    Buffer_Delete(index);
    state.SetBytesProcessed(int64_t(state.iterations()) * count);
}
void WrapBufferMd5(benchmark::State& state) { WrapBufferDigest(state, true); }
void WrapBufferCrc32(benchmark::State& state) { WrapBufferDigest(state, false); }
BENCHMARK(WrapBufferMd5)->Arg(1 << 26)->Arg(0x7FFFFFFF)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WrapBufferCrc32)->Arg(1 << 26)->Arg(0x7FFFFFFF)->Iterations(1)->Unit(benchmark::kMillisecond);

void RandomNext(benchmark::State& state) {
    RandomState saved;
    Random_GetState(&saved);
    for (auto _ : state) benchmark::DoNotOptimize(Random_Next());
    Random_SetState(&saved);
}
BENCHMARK(RandomNext);

}  // namespace digest_bench
