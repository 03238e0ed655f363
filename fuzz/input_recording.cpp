// Coverage-guided fuzz target of the input recording reader. The first byte
// picks the form of the rest: 0 (and any even value) a recording's
// uncompressed content, which the target compresses so that mutations reach
// the header and frame reader; odd, a recording file as stored, for the
// inflate path. An accepted recording is played back through the frame
// start until playback ends, which it must do within the bound.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"
#include "runner/Run/AsyncEvents.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    IO_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool stored = (data[0] & 1) != 0;
    ++data, --size;
    std::vector<uint8_t> packed;
    if (!stored) {
        uLongf n = compressBound(uLong(size));
        packed.resize(n);
        if (compress2(packed.data(), &n, data, uLong(size), 1) != Z_OK) return 0;
        packed.resize(n);
        data = packed.data();
        size = packed.size();
    }
    IO_Record_Reset();
    IO_Init();
    if (IO_Playback_LoadBytes(data, static_cast<int32_t>(size), "fuzz")) {
        IO_Playback_Start();
        // A frame that holds input reads at least 4 bytes, and one that holds
        // none ends playback, so the loop ends with the data.
        for (int32_t k = 0; k < (1 << 22) && IO_Playback_IsPlaying(); ++k) IO_StartFrame();
        if (IO_Playback_IsPlaying()) __builtin_trap();
        char text[5000];
        if (IO_GetKeyboardString(text, sizeof text) >= int32_t(sizeof text)) __builtin_trap();
    }
    IO_Record_Reset();
    Async_FreeAll();
    return 0;
}
