// Coverage-guided fuzz target of the secure map reader: the bytes are read
// as secure data twice, as they are and behind this machine's key (so the
// base64 and JSON stages are reached); a map that comes of it is destroyed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Function/DsSecureMaps.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/DsSecure.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    OS_SetMachineGuidForTest("fuzz-machine-id");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    if (size > (1u << 20)) return 0;
    static char* key = DsSecure_MachineKey();
    std::vector<uint8_t> keyed(size_t(kDsSecureKeyLength) + size);
    std::memcpy(keyed.data(), key, kDsSecureKeyLength);
    if (size > 0) std::memcpy(keyed.data() + kDsSecureKeyLength, data, size);
    for (int32_t map : {DsSecure_LoadData(data, size), DsSecure_LoadData(keyed.data(), keyed.size())}) {
        if (map >= 0) DsMap_Destroy(map);
    }
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
