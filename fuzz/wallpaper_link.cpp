// Coverage-guided fuzz target of the live-wallpaper link's reader: the bytes
// are fed to the link's framing as reads split at every 0xFE byte, and every
// whole message goes through the message handler (updates, resets and
// subscription data applied to a declared configuration). No socket exists,
// so nothing is sent. A full collection now and then frees what was built.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Function/Json.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/wallpaper/NetworkManager.h"
#include "runner/wallpaper/Wallpaper_State.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    JSON_Init();
    RValue definition{};
    if (JSON_Parse(&definition, R"([{"name":"a","value":1},{"type":"section","name":"s","children":[]}])")) {
        RValue result{};
        F_WallpaperSetConfig(result, nullptr, nullptr, 1, &definition);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    NetworkManager link;
    size_t at = 0;
    while (at <= size) {
        size_t stop = at;
        while (stop < size && data[stop] != 0xFE) ++stop;
        if (!link.Consume(data + at, stop - at)) break;
        at = stop + 1;
    }
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
