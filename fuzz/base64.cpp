// Coverage-guided fuzz target of the text readers that take script text:
// the bytes, as a zero-terminated text, are base64-decoded into buffers of
// every kind at an offset and a size taken from the first bytes, parsed as
// a handle text, and read for their first character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function_Type.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int8_t offset = size > 0 ? int8_t(data[0]) : 0;
    const int8_t count = size > 1 ? int8_t(data[1]) : -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int32_t kind : {int32_t(buffer_fixed), int32_t(buffer_grow), int32_t(buffer_wrap)}) {
        for (int32_t capacity : {0, 5}) {
            Buffer_Standard b(capacity, kind, 1);
            b.Base64Decode(text.c_str(), offset, count);
            b.Base64Decode(text.c_str() + (size > 2 ? 2 : 0), 0, -1);
        }
    }
    RValue arg;
    RValue_InitString(&arg, text.c_str());
    RValue result;
    RValue_InitUndefined(&result);
    F_HandleParse(result, nullptr, nullptr, 1, &arg);
    F_Ord(result, nullptr, nullptr, 1, &arg);
    RValue_FreeIfCounted(&result);
    RValue_FreeIfCounted(&arg);
    return 0;
}
