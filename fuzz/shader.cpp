// Coverage-guided fuzz target of the compiled-shader blob reader: any bytes
// are parsed as a blob, and a parsed blob is released again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runner/Platform/MemoryManager.h"
#include "runner/Shader/ShaderBlob.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of exactly the input's size, so the sanitizers see any read
    // past the end.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, data, size);
    ShaderBlob blob{};
    char error[256];
    if (ShaderBlob_Parse(copy, size, &blob, error, sizeof error)) ShaderBlob_Free(&blob);
    std::free(copy);
    return 0;
}
