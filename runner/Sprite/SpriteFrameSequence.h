// The frame sequence of a sprite made from a sequence, as sprite elements
// and instances animate through it: its timing (length, play mode, speed),
// the head's wrap, its sprite-frames track and that track's keys, the image
// index at a head and the message keyframes a head passed. The sequence
// module owns the sequence and fills these calls (SpriteSequenceHooks,
// Sprite_Class.h, through Runner_InstallCoreHooks); until then no sprite has
// a frame sequence (SpriteFrames_Sequence is null), so everything animates
// through the sprite's plain frames.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Sprite/Sprite_Class.h"

class CSequenceBaseTrack;
class IKeyframeStore;
struct CSequence;

// Playback modes.
constexpr int32_t kSequencePlayOnce = 0;
constexpr int32_t kSequencePlayLoop = 1;
constexpr int32_t kSequencePlayPingPong = 2;

// Applies a playback mode over [0, length] to the head: once clamps to
// [0, length] and finishes at the end it travels to; loop wraps into
// [0, length); ping-pong reflects and sets the direction (-1 or +1).
// finished is set false first, wrapped only ever set true. A loop or
// ping-pong of length 0 or less puts the head at 0; a NaN head rests at 0.
void WrapHeadPosition(float length, int32_t playbackMode, float& head, float& direction, bool& finished,
                      bool& wrapped);

// What a frame sequence plays at.
struct SpriteFrameTiming {
    float length = 0;
    float playbackSpeed = 0;
    int32_t playbackSpeedType = 0;  // 0 frames a second, 1 frames a game frame
    int32_t playbackMode = kSequencePlayOnce;
};

// Whether the sequence module filled every frame call.
bool SpriteFrames_Installed();

// The sprite's frame sequence: null without a sprite, when it has none, or
// before the sequence module filled the frame calls. Inline: every sprite
// element and instance asks it each step.
inline CSequence* SpriteFrames_Sequence(const CSprite* sprite) {
    return sprite != nullptr && sprite->sequence != nullptr && SpriteFrames_Installed() ? sprite->sequence : nullptr;
}

// The calls below read a sequence SpriteFrames_Sequence gave.
SpriteFrameTiming SpriteFrames_Timing(const CSequence* frames);
// The first top-level sprite-frames track, or null.
CSequenceBaseTrack* SpriteFrames_Track(const CSequence* frames);
// The key count of the store the track uses through its link (0 without one).
int32_t SpriteFrames_LinkedKeyCount(CSequenceBaseTrack* track);
// The store at the end of the track's link chain (null for none or a cycle),
// its keyframe count, and keyframe k's start frame and length (a keyframe
// running to the end takes the sequence's length).
IKeyframeStore* SpriteFrames_LinkedStore(CSequenceBaseTrack* track);
int32_t SpriteFrames_KeyCount(IKeyframeStore* store);
float SpriteFrames_KeyFrame(IKeyframeStore* store, int32_t k);
float SpriteFrames_KeyLength(IKeyframeStore* store, int32_t k, float sequenceLength);
// The image index the track gives at head p, -1 for none.
float SpriteFrames_FrameAt(CSequenceBaseTrack* track, float p);
// Appends the message keyframes the head passed from lastPosition to
// position to the sprite message list, for the instance id.
void SpriteFrames_CollectMessages(CSequence* frames, int32_t id, double fps, float multiplier, float direction,
                                  float lastPosition, float position);
