// Coverage-guided fuzz target of `datawin dump`: any bytes are dumped and
// every read stays inside the block, which has exactly the input's size. The
// seed corpus is the loader's (fuzz/seeds/dump links to fuzz/seeds/wad).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "runner/Platform/MemoryManager.h"
#include "tools/datafile/DataFileDump.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MemoryManager::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(copy, data, size);
    std::ostringstream out;
    datafile::DumpDataFile(copy, size, out);
    std::free(copy);
    return 0;
}
