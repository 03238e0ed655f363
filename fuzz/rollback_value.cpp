// Coverage-guided fuzz target of the rollback value reader: the first byte
// chooses whether a mapping list of three instance ids is in force, the rest
// is read as one value; pending instance references are resolved (none
// exist), and every object the read made is deleted again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackValue.h"
#include "runner/Sequence/AnimCurve.h"
#include "tests/support/ObjectReset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCActive = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    RollbackDeserialiser context;
    if ((data[0] & 1) != 0) context.mapping = {100001, 100002, 100003};
    IBuffer buffer(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), buffer_fixed, 1, false);
    RValue value;
    RValue_InitUndefined(&value);
    Rollback_ReadValue(context, &buffer, nullptr, nullptr, &value);
    Rollback_ResolvePendingInstances(context);
    RValue_FreeIfCounted(&value);
    CAnimCurveManager::Clear();  // curves a read made are in the curve table
    Test_DeleteEveryObject();
    return 0;
}
