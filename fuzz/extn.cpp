// Coverage-guided fuzz target of the extension chunk reader: the input is a
// game data file; every EXTN chunk in it is read against the whole file as
// the image, the package table is walked by every lookup, then emptied. The
// seed corpus is built from the manifests in fuzz/seeds/extn/.
#include <cstddef>
#include <cstdint>

#include "fuzz/ChunkFuzz.h"
#include "fuzz/FuzzInit.h"
#include "runner/Extension/Extension.h"

volatile size_t g_sink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz_ForEachChunk(data, size, "EXTN", [](const uint8_t* body, uint32_t length, const uint8_t* image, size_t imageSize) {
        if (!Extension_Load(body, length, image, imageSize)) return;
        size_t sum = 0;
        for (const CExtensionPackage& p : g_Extensions) {
            sum += size_t(Extension_FindByName(p.name.c_str()) + 1);
            for (const CExtensionFile& f : p.files) {
                for (const CExtensionFunction& fn : f.functions) {
                    sum += size_t(Extension_FindFunction(fn.externalName.c_str()) + 1);
                    if (const char* name = Extension_GetFunctionName(fn.id)) sum += name[0];
                    for (int32_t i = 0; i < 20; ++i) sum += size_t(fn.ArgumentKind(i));
                }
            }
        }
        g_sink = sum;
        Extension_ClearPackages();
    });
    return 0;
}
