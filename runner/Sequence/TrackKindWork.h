// The kind work of nested-sequence and particle tracks in the evaluation of
// a sequence instance (SequenceUpdate.cpp calls it), and the nested head the
// room draw shares with it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CSequenceBaseTrack;
struct CLayerSequenceElement;
struct CSequence;
struct CSequenceInstance;
struct TrackEvalNode;

// Sequences nested deeper than this inside the playing one are not followed
// by the evaluation or the creation walks: a long chain in a hostile file must
// not exhaust the stack.
constexpr size_t kSequenceMostNestedLevels = 64;

// The nested sequence a sequence track shows at head: its keyframe is the
// one among those the head passed from lastHead (or else the keyframe at the
// head, which that search leaves out when it starts exactly there) whose
// extent holds the head truncated toward zero; head and lastHead are mapped
// into the nested sequence (rate and playback mode applied).
struct NestedSequenceAt {
    CSequence* sequence = nullptr;
    int32_t keyframe = -1;
    float head = 0, lastHead = 0;
    float direction = 1;
};
bool SequenceTrack_NestedAt(CSequenceBaseTrack* track, const CSequence* playing, float head, float lastHead,
                            float direction, NestedSequenceAt* out);

// Phase 0 (before the matrix, on a changed node): the nested sequence's
// origin joins the node's unless a script set it. Phase 1 (after it): the
// nested sequence's tracks are evaluated into the node's children, unless
// that sequence is the playing one or already being evaluated further up,
// or 64 sequences are nested already.
void SequenceTrack_EvaluateNested(CLayerSequenceElement* element, CSequence* playing, CSequenceInstance* instance,
                                  TrackEvalNode* node, float* world, CSequenceBaseTrack* track, float head,
                                  float lastHead, float direction, int32_t phase, bool changed);

// The particle system a particle track's active key asks for: made from the
// key's asset on first use (not on a layer, drawn and updated only by the
// sequence), destroyed when another key becomes active, driven by the world
// matrix, restarted when the instance wrapped this step, and advanced one
// update per evaluation. node->kindValue = its id.
void SequenceTrack_EvaluateParticles(CSequenceInstance* instance, TrackEvalNode* node, const float* world,
                                     CSequenceBaseTrack* track, float head, float length);
// Destroys every system the instance's particle tracks made.
void SequenceInstance_FreeParticleSystems(CSequenceInstance* instance);

// What particle tracks do to systems; the defaults are the particle module's.
struct SequenceParticleHooks {
    int32_t (*create)(int32_t asset);  // -1 when none could be made
    void (*destroy)(int32_t system);
    bool (*exists)(int32_t system);
    void (*setMatrix)(int32_t system, const float* matrix16);
    void (*update)(int32_t system);
    // The sequence wrapped: emitters restart their intervals, streams burst.
    void (*restart)(int32_t system);
};
extern const SequenceParticleHooks kSequenceParticleDefaults;
extern SequenceParticleHooks g_SequenceParticleHooks;
