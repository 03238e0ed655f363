// Coverage-guided fuzz target of the rollback state load: a room of three
// managed instances takes the input as a state block, once with the id block
// of its instances and once without (rebuilt on the placeholder object);
// afterwards the room and every object the load made are freed again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/multiplayer/RollbackSnapshot.h"
#include "runner/Sequence/AnimCurve.h"
#include "tests/support/ObjectReset.h"

namespace {
CRoom* g_room = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCActive = false;
    Room_Init();
    auto* managed = new CObject(0);
    managed->flags |= kObjectFlagManaged;
    Object_Map().Insert(0, managed);
    g_room = new CRoom();
    g_RunRoom = g_room;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (bool withIds : {true, false}) {
        std::vector<uint8_t> ids(4, 0);
        uint32_t n = 0;
        for (int k = 0; k < 3; ++k) {
            CInstance* i = g_room->CreateInstance(float(k), 0, 0);
            ids.resize(ids.size() + 4);
            std::memcpy(ids.data() + 4 + 4 * n, &i->id, 4);
            ++n;
        }
        std::memcpy(ids.data(), &n, 4);
        RollbackStateExtras extras;
        extras.previousInput.assign(2, 0);
        Rollback_LoadState(data, uint32_t(size), withIds ? ids.data() : nullptr, uint32_t(ids.size()), &extras);
        g_room->FreeActiveInstances(false);
        g_room->FreeDeactivatedInstances(false);
        CAnimCurveManager::Clear();  // curves a read made are in the curve table
        Test_DeleteEveryObject();
    }
    return 0;
}
