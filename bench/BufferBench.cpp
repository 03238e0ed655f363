// Byte buffer throughput: typed writes and reads per data type and kind
// (fixed, grow, wrap; the fast kind for unsigned bytes), and 64 MB of
// appends to a grow buffer that starts at size 0; copies of 2^31 - 1 bytes
// between wrap buffers.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"

namespace {

constexpr int32_t kBenchBufferBytes = 1 << 16;

// Args: kind, data type. Each iteration writes the buffer full from 0 (a
// grow buffer starts at size 0 every time), counted in bytes.
void BM_BufferWrite(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    const int32_t type = int32_t(state.range(1));
    const int32_t typeSize = Buffer_DataTypeSize(type);
    const int32_t count = kBenchBufferBytes / typeSize;
    RValue value;
    RValue_FromReal(&value, 3.0);
    for (auto _ : state) {
        IBuffer* b = kind == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(kBenchBufferBytes, 1))
                                         : new Buffer_Standard(kind == buffer_grow ? 0 : kBenchBufferBytes, kind, 1);
        for (int32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(b->Write(type, &value));
        b->Destroy(1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * count * typeSize);
}

void BM_BufferRead(benchmark::State& state) {
    const int32_t kind = int32_t(state.range(0));
    const int32_t type = int32_t(state.range(1));
    const int32_t typeSize = Buffer_DataTypeSize(type);
    const int32_t count = kBenchBufferBytes / typeSize;
    IBuffer* b = kind == buffer_fast ? static_cast<IBuffer*>(new Buffer_Fast(kBenchBufferBytes, 1))
                                     : new Buffer_Standard(kBenchBufferBytes, kind, 1);
    RValue out;
    RValue_FromReal(&out, 0.0);
    for (auto _ : state) {
        b->Seek(0, 0);
        for (int32_t i = 0; i < count; ++i) benchmark::DoNotOptimize(b->Read(type, &out));
    }
    b->Destroy(1);
    state.SetBytesProcessed(int64_t(state.iterations()) * count * typeSize);
}

void BufferArgs(benchmark::internal::Benchmark* bench) {
    for (int64_t kind : {int64_t(buffer_fixed), int64_t(buffer_grow), int64_t(buffer_wrap)})
        for (int64_t type : {int64_t(eBuffer_U8), int64_t(eBuffer_S16), int64_t(eBuffer_U32), int64_t(eBuffer_F16),
                             int64_t(eBuffer_F32), int64_t(eBuffer_F64), int64_t(eBuffer_U64)})
            bench->Args({kind, type});
    bench->Args({int64_t(buffer_fast), int64_t(eBuffer_U8)});
}

BENCHMARK(BM_BufferWrite)->Apply(BufferArgs);
BENCHMARK(BM_BufferRead)->Apply(BufferArgs);

// 64 MB appended to a grow buffer from size 0: in chunks of the given size
// through WriteRaw (the block doubles), or (chunk 0) as unsigned bytes
// through Write.
void BM_BufferGrowAppend(benchmark::State& state) {
    const int64_t chunk = state.range(0);
    constexpr int64_t total = int64_t(64) << 20;
    static uint8_t bytes[4096];
    for (auto _ : state) {
        Buffer_Standard b(0, buffer_grow, 1);
        if (chunk == 0) {
            RValue value;
            RValue_FromReal(&value, 7.0);
            for (int64_t done = 0; done < total; ++done) b.Write(eBuffer_U8, &value);
        } else {
            for (int64_t done = 0; done < total; done += chunk) b.WriteRaw(eBuffer_U8, bytes, int32_t(chunk));
        }
        benchmark::DoNotOptimize(b.m_UsedSize);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}

BENCHMARK(BM_BufferGrowAppend)->Arg(4096)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);

// buffer_copy of 2^31 - 1 bytes from a wrap buffer of state.range(0) bytes
// into one of state.range(1): only the last destination-size bytes are
// written, a short source repeated by doubling.
void BM_BufferCopyWrapToWrap(benchmark::State& state) {
    Buffer_Standard source(uint32_t(state.range(0)), buffer_wrap, 1), destination(uint32_t(state.range(1)), buffer_wrap, 1);
    source.m_UsedSize = source.m_Size;
    for (auto _ : state) {
        source.CopyTo(0, 0x7FFFFFFF, &destination, 3, false);
        benchmark::DoNotOptimize(destination.m_pData[0]);
    }
}

BENCHMARK(BM_BufferCopyWrapToWrap)->Args({1, 1})->Args({3, 1 << 20})->Unit(benchmark::kMicrosecond);

}  // namespace
