// Coverage-guided fuzz target of the rollback state readers behind the diff
// report: the input is split at its first byte's proportion into a base and
// a rollback block, each read as a state (frame, room, instance section)
// into temporary instances and compared; the report goes to a silent
// console and every object the reads made is deleted again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/multiplayer/RollbackDiff.h"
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
    const size_t rest = size - 1;
    const size_t cut = rest * data[0] / 255;
    std::vector<uint8_t> base(data + 1, data + 1 + cut), rollback(data + 1 + cut, data + size);
    RollbackDiff context;
    context.verbose = (data[0] & 1) != 0;
    Rollback_DiffStates(context, base.data(), uint32_t(base.size()), rollback.data(), uint32_t(rollback.size()));
    CAnimCurveManager::Clear();  // curves a read made are in the curve table
    Test_DeleteEveryObject();
    return 0;
}
