// Coverage-guided fuzz target of the container texts: any bytes are read as
// the text of each container kind (current and legacy modes) and written
// back; a full collection now and then frees the arrays they held.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    return 0;
}

template <typename C>
void ReadAndWrite(const std::string& text, bool legacy) {
    C container;
    if (container.ReadText(text.c_str(), legacy)) MemoryManager::Free(container.WriteText());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool legacy : {false, true}) {
        ReadAndWrite<CDS_List>(text, legacy);
        ReadAndWrite<CDS_Map>(text, legacy);
        ReadAndWrite<CDS_Grid>(text, legacy);
        ReadAndWrite<CDS_Stack>(text, legacy);
        ReadAndWrite<CDS_Queue>(text, legacy);
        ReadAndWrite<CDS_Priority>(text, legacy);
    }
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
