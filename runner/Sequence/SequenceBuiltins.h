// The sequence builtins (sequence_*): finding, creating and destroying
// sequences, making tracks, keyframes and keyframe data, and listing the
// objects a sequence's instance tracks use.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"

struct CSequence;
class QXObjectBase;

// The body of the sequence row called name, null for a name that is not one;
// the resource group's table holds the rows' order and counts.
BuiltinScriptFn Sequence_BuiltinBody(const char* name);

// The body of the layer builtin of sequence elements called name
// (layer_sequence_*, sequence_instance_exists: LayerSequences.cpp), null for
// a name that is not one; the layer group's table holds the rows' order.
BuiltinScriptFn LayerSequences_Find(const char* name);

// The object indexes the sequence's instance tracks use, nested sequences
// included, each once, in walk order. A sequence met again on the way down
// is not walked twice.
std::vector<int32_t> Sequence_GetObjects(const CSequence* sequence);
