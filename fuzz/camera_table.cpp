// Coverage-guided fuzz target of the saved camera table: any bytes are read
// as a table into the camera manager (a fixed buffer of exactly those
// bytes, as a save read from a file is); whatever a read placed is freed
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Code/GC.h"
#include "runner/Graphics/Camera.h"
#include "runner/Variable/ObjectTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCActive = false;
    std::atexit([] { g_CameraManager.DestroyAll(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    IBuffer buffer(int32_t(size), buffer_fixed, 1);
    buffer.WriteMemory(data, 1, int64_t(size));
    buffer.Seek(0, 0);
    g_CameraManager.CreateCamera();
    if (g_CameraManager.Deserialise(&buffer)) {
        // A table read back is written again without trouble.
        IBuffer out(64, buffer_grow, 1);
        g_CameraManager.Serialise(&out);
    }
    g_CameraManager.DestroyAll();
    return 0;
}
