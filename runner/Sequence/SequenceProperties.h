// Script properties of sequences ("Sequence") and sequence instances
// ("SequenceInstance"): the class set-up their constructors call, and the
// setter rules (bounds, warnings, the track and keyframe lists).
#pragma once

#include <cstdint>

struct CSequence;
struct CSequenceInstance;

// Class name and shared prototype with the property table.
void Sequence_InitScriptClass(CSequence* sequence);
void SequenceInstance_InitScriptClass(CSequenceInstance* instance);
