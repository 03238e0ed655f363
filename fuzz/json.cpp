// Coverage-guided fuzz target of the JSON reader: any bytes are read as
// json_parse and json_decode read outside text, and what they built is
// released; a full collection now and then frees the structs and arrays.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Function/Json.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    // What loading a game does before any script runs.
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    JSON_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    JSON_ReadUntrusted(data, size);
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
