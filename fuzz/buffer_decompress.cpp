// Coverage-guided fuzz target of buffer_decompress. The first byte picks the
// form of the rest: odd, the buffer's bytes as they are; even, the rest
// compressed and then cut to a share of its length given by the byte's
// upper bits (all of it at 0), so that mutations reach inflate's later
// stages and truncated streams. A stream that was not cut must give back
// exactly the bytes it was made from; any other input gives a buffer or
// none, never a fault.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/RValue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    // As start-up does: a buffer the builtin makes enters the buffer table.
    BufferTable_InstallHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0];
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    std::vector<uint8_t> input(rest, rest + restSize);
    const bool whole = (mode & 1) == 0 && (mode >> 1) == 0;
    if ((mode & 1) == 0) {
        uLongf n = compressBound(uLong(restSize));
        input.resize(n);
        if (compress2(input.data(), &n, rest, uLong(restSize), 6) != Z_OK) return 0;
        input.resize(whole ? n : n * (mode >> 1) / 128);
    }
    if (input.empty()) return 0;
    const int32_t index =
        Buffer_CreateFromMemory(input.data(), int32_t(input.size()), false, buffer_fixed, 1);
    if (index < 0) return 0;
    RValue result = {{0.0}, 0, VALUE_UNDEFINED};
    BufferBuiltin_Decompress(result, Buffer_Get(index));
    const IBuffer* out = RValue_Kind(&result) == VALUE_REF ? Buffer_Get(int32_t(result.v64 & 0xFFFFFFFF)) : nullptr;
    if (whole) {
        if (restSize == 0) {
            if (out != nullptr && out->m_UsedSize != 0) __builtin_trap();
        } else if (out == nullptr || out->m_UsedSize != restSize || std::memcmp(out->m_pData, rest, restSize) != 0) {
            __builtin_trap();
        }
    }
    Buffer_DeleteAll();
    return 0;
}
