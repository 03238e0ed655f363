// Coverage-guided fuzz target of the CSV loader: any bytes are read as a
// load_csv file into a grid, which is destroyed again.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/Function/TextData.h"
#include "runner/Support/DsContainers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    const int32_t id = CSV_LoadTextToGrid(data, int32_t(size));
    if (id >= 0) DsGrid_Destroy(id);
    return 0;
}
