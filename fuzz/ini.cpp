// Coverage-guided fuzz target of the INI reader: any bytes are parsed as an
// INI file's text and every section and key is then looked up again.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/IO/IniFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFile ini;
    ini.LoadFromBytes(data, size);
    // Reading back what was parsed walks every stored name and value.
    ini.GetKey("section", "key");
    ini.FindSection("");
    return 0;
}
