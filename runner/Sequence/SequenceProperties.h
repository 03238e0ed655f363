// Script properties of sequences ("Sequence") and sequence instances
// ("SequenceInstance"): the class set-up their constructors call, and the
// setter rules (bounds, warnings, the track and keyframe lists).
#pragma once

#include <cstdint>

struct CSequence;
struct CSequenceInstance;
class CSequenceBaseTrack;
struct TrackEvalNode;

// Class name and shared prototype with the property table.
void Sequence_InitScriptClass(CSequence* sequence);
void SequenceInstance_InitScriptClass(CSequenceInstance* instance);
// The track's class by its kind: "SequenceRealTrack" and
// "SequenceColourTrack" add "interpolation", "SequenceClipMaskTrack" "mask"
// and "subject" to the ten rows every "SequenceTrack" has.
void SequenceTrack_InitScriptClass(CSequenceBaseTrack* track);
// The "SequenceEvalNode" class of evaluation nodes.
void EvalNode_InitScriptClass(TrackEvalNode* node);
