// Coverage-guided fuzz target of the raw input file's record reader: the
// bytes are cut into records and each is read into the input state, which
// must stay within its ranges.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Record.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    IO_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IO_Init();
    for (size_t at = 0; at + kIORawRecordSize <= size; at += kIORawRecordSize) {
        if (!IO_Raw_ApplyRecord(data + at, kIORawRecordSize)) __builtin_trap();
        char text[5000];
        if (IO_GetKeyboardString(text, sizeof text) > 4 * kIOTypedTextMax) __builtin_trap();
        if (IO_GetLastKey() > 255 || IO_GetKey() > 255 || IO_GetLastButton(0) > 5) __builtin_trap();
    }
    IO_Raw_ApplyRecord(data, static_cast<int32_t>(size < 100000 ? size : 0));
    return 0;
}
