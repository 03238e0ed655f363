// Coverage-guided fuzz target of the player preferences reader: the input
// (cut to the block's 800 bytes) is read back as one value; every object the
// read made is deleted again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/multiplayer/RollbackPrefs.h"
#include "runner/Sequence/AnimCurve.h"
#include "tests/support/ObjectReset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCActive = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrefsBlock block;
    block.valid = true;
    block.size = uint32_t(size);  // may claim more than the data holds
    std::memcpy(block.data, data, size < kPrefsBlockBytes ? size : kPrefsBlockBytes);
    RValue value;
    RValue_InitUndefined(&value);
    Prefs_ToValue(block, &value);
    RValue_FreeIfCounted(&value);
    CAnimCurveManager::Clear();  // curves a read made are in the curve table
    Test_DeleteEveryObject();
    return 0;
}
