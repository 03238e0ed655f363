// Coverage-guided fuzz target of the saved game state reader: any bytes are
// read as a state (after a header of the version, so that the later blocks
// are reached, and as they are) into a game with one room; whatever a load
// applied is freed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Code/GC.h"
#include "runner/Room/Room.h"
#include "runner/Run/GameState.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    g_GCActive = false;  // rooms free their instances themselves
    GlobalVariables_InitRunState();
    Room_Init();
    Room_Add();
    Room_Add();
    std::atexit([] {
        Run_FreeRoomCopies();
        Room_FreeAll();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (bool withVersion : {true, false}) {
        std::vector<uint8_t> bytes;
        if (withVersion) {
            const int32_t version = kGameStateVersion;
            bytes.resize(4);
            std::memcpy(bytes.data(), &version, 4);
        }
        bytes.insert(bytes.end(), data, data + size);
        IBuffer buffer;
        if (!bytes.empty()) buffer.WriteMemory(bytes.data(), 1, int64_t(bytes.size()));
        buffer.Seek(0, 0);
        Game_ReadState(&buffer, true);
        Run_FreeRoomCopies();
    }
    return 0;
}
