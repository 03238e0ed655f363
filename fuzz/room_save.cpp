// Coverage-guided fuzz target of the room reader of game saves: any bytes
// are read as a saved room into an empty room, with and without entering
// its instances in the id map; whatever was read is freed again.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Code/GC.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    g_GCActive = false;  // the room frees its instances itself
    Layers_InstallServices();  // saved layers are read too
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (bool registerInstances : {false, true}) {
        CRoom room;
        g_RunRoom = &room;
        IBuffer buffer;
        if (size > 0) buffer.WriteMemory(data, 1, int64_t(size));
        buffer.Seek(0, 0);
        room.ReadFromBuffer(&buffer, registerInstances);
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        g_RunRoom = nullptr;
    }
    return 0;
}
