// Coverage-guided fuzz target of the input recording reader: the bytes are
// loaded as a recording file and, when accepted, every frame is played back
// through the frame start until playback ends.
#include <cstddef>
#include <cstdint>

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
    if (size > (1u << 24)) return 0;
    IO_Record_Reset();
    IO_Init();
    if (IO_Playback_LoadBytes(data, static_cast<int32_t>(size), "fuzz")) {
        IO_Playback_Start();
        // Every frame reads at least 16 bytes, so the loop ends with the data.
        for (int32_t k = 0; k < (1 << 22) && IO_Playback_IsPlaying(); ++k) IO_StartFrame();
        if (IO_Playback_IsPlaying()) __builtin_trap();
        char text[5000];
        if (IO_GetKeyboardString(text, sizeof text) >= int32_t(sizeof text)) __builtin_trap();
    }
    IO_Record_Reset();
    Async_FreeAll();
    return 0;
}
