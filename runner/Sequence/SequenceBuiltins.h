// The sequence builtins (sequence_*): finding, creating and destroying
// sequences, making tracks, keyframes and keyframe data, and listing the
// objects a sequence's instance tracks use.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/Function/Function.h"

struct CSequence;
class QXObjectBase;

// The body of the sequence row called name, null for a name that is not one;
// the resource group's table holds the rows' order and counts.
BuiltinScriptFn Sequence_BuiltinBody(const char* name);

// The script struct (object kind 8) standing for the sequence: made on first
// ask and kept alive while the sequence exists. Null for null.
QXObjectBase* Sequence_GetScriptStruct(CSequence* sequence);
// The sequence a struct of kind 8 stands for; null once the sequence is gone
// or for any other object.
CSequence* Sequence_FromScriptStruct(const QXObjectBase* object);
// Cuts the struct loose from its sequence (the sequence is going away).
void Sequence_DetachScriptStruct(QXObjectBase* object);

// The object indexes the sequence's instance tracks use, nested sequences
// included, each once, in walk order. A sequence met again on the way down
// is not walked twice.
std::vector<int32_t> Sequence_GetObjects(const CSequence* sequence);
