// Coverage-guided fuzz target of the library-file inspection: the input is
// written as a file and inspected as a library that failed to load.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Extension/Extension.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    char pattern[] = "/tmp/vn-fuzz-inspect-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    g_path = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string message = DLL_Inspect(g_path.c_str());
    if (message.size() > 4096) __builtin_trap();
    return 0;
}
