// The state diff report of the sync test: two state blocks decoded into
// temporary instances and compared field by field and down through every
// variable, struct, array, method and animation curve, one debug-console line per
// difference ("orig"/"base" is the first block). Shared and cyclic data is
// compared once (the cells seen); a difference in the graph's shape prints
// its own line. The walk uses an explicit work stack.
#pragma once

#include <cstdint>
#include <unordered_set>

struct RValue;

struct RollbackDiff {
    std::unordered_set<const RValue*> seen;
    bool verbose = false;
};

void Rollback_DiffStates(RollbackDiff& context, const uint8_t* base, uint32_t baseLength, const uint8_t* rollback,
                         uint32_t rollbackLength);
