// The per-step sequence update: each sequence element's instance moves its
// head, its track tree is evaluated at the new head into TrackEvalNodes
// (local matrices and parameter values combined with the parent's), and the
// message and moment keyframes the head passed are collected and then
// delivered (sequence handlers, the Broadcast Message event with async_load).
//
// Main thread only.
#pragma once

#include <cstdint>

class CRoom;
class CSequenceBaseTrack;
class IKeyframeStore;
struct CLayerSequenceElement;
struct CSequence;
struct CSequenceInstance;
struct TrackEvalNode;
struct SoundPlayParams;

// The two calls audio tracks start and stop voices with; the audio
// interface's by default (tests put recorders in their place).
struct SequenceAudioCalls {
    int32_t (*play)(const SoundPlayParams& params);
    void (*stop)(int32_t voice);
};
extern SequenceAudioCalls g_SequenceAudioCalls;
void SequenceAudio_ResetCalls();

// An audio track at the head: starts, follows and stops the voices of its
// keys on the instance's emitters (world: the node's world matrix) and
// places its audio-effect sub-tracks' effects in its bus.
void SequenceTrack_EvaluateAudio(CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node,
                                 const float* world, CSequenceBaseTrack* track, float head, float lastHead,
                                 float direction);

// Element changed-mask bits the layer builtins set.
constexpr uint64_t kSeqChangedAngle = 1ull << 8;
constexpr uint64_t kSeqChangedColour = 1ull << 10;
constexpr uint64_t kSeqChangedPosition = 1ull << 14;
constexpr uint64_t kSeqChangedScale = 1ull << 15;
constexpr uint64_t kSeqChangedHead = 1ull << 48;

// m = m x T(-ox, -oy) x S(sx, sy) x R(r) x T(x, y) (row vectors).
void BuildTrackMatrix(float* m, float x, float y, float sx, float sy, float r, float ox, float oy);

// The parameter code a sub-track name selects (letter case ignored), 0 for
// any other name or none.
int32_t SequenceTrack_SubTypeFromName(const char* name);

// Writes the values the track's parameter sub-tracks give at head into node;
// allowed: the parameters creation-only sub-tracks may hold.
void SequenceTrack_EvaluateParameterTracks(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                                           uint32_t allowed);

namespace CSequenceManager {
// Brings one element's instance up to date; noAdvance keeps the head (the
// room draw's call).
void UpdateInstance(CLayerSequenceElement* element, bool noAdvance);
// Evaluates a track list into the node chain that starts at *slot.
void EvaluateTracks(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                    TrackEvalNode** slot, TrackEvalNode* parentNode, float* world, CSequenceBaseTrack* parentTrack,
                    CSequenceBaseTrack* first, float head, float lastHead, float direction, bool force);
// Evaluates a sequence's top-level tracks (its list) into the chain at *slot.
void EvaluateTrackList(CLayerSequenceElement* element, CSequence* sequence, CSequenceInstance* instance,
                       TrackEvalNode** slot, TrackEvalNode* parentNode, float* world, CSequenceBaseTrack* parentTrack,
                       float head, float lastHead, float direction, bool force);
// The sequence part of the step: every element updated, then the message
// and moment events delivered.
void ProcessEvents(CRoom* room);
// Runs the sequence handler of (type, subType) on every playing instance of
// the room (begin step, step, end step, async system, broadcast message).
void PerformStepEvent(CRoom* room, int32_t type, int32_t subType);
}  // namespace CSequenceManager

// Runs the instance's handler for create (0), destroy (1), step (3, 0-2) or
// clean up (12), whatever its state.
void SequenceInstance_PerformEvent(CSequenceInstance* instance, int32_t type, int32_t subType);

// Appends the message (moment) keyframes the instance's head passed this step.
void SequenceInstance_CollectMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                           double fps);
void SequenceInstance_CollectMomentEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                          double fps);
// The same over a sprite's own sequence, into the sprite message list.
void CollectSpriteMessageEvents(CSequence* sequence, int32_t id, double fps, float multiplier, float direction,
                                float lastPosition, float position);
void DeliverMessageEvents();
void DeliverSpriteMessageEvents();
void ClearSpriteMessageEvents();
int32_t SequenceEvents_MessageCount();
int32_t SequenceEvents_MomentCount();
int32_t SequenceEvents_SpriteMessageCount();
// The start frame of the i-th collected message keyframe (0 outside the list).
float SequenceEvents_MessageFrame(int32_t i);
// Empties the message and moment lists (shut-down, tests).
void SequenceEvents_Clear();

// Overrides the instance-track keys of an object (-3: of every object):
// their room instance, when the sequence made one, is destroyed; a
// replacement above 9999 is an instance shown in their place, any other an
// object instantiated by the first update (so not after the instance
// started).
void SequenceInstance_OverrideObject(CSequenceInstance* instance, int32_t object, int32_t replacement);

// The first top-level sprite-frames track of the sequence, or null.
CSequenceBaseTrack* Sequence_SpriteFramesTrack(const CSequence* sequence);
// The image index a sprite-frames track gives at p: linear between the keys
// of the keyframe at p and the next one; the keyframe's own key advanced by
// its length when the next has none; the next key's index when only it has
// one; -1 otherwise.
float SequenceSpriteFrames_GetFrameAt(CSequenceBaseTrack* track, float p);

// The frame stages: sequencePhase and sequencePerformEvent.
void Sequence_InstallFrameStages();
