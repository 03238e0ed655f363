// A sprite's frame sequence: the head's wrap, and the calls the sequence
// module fills for the rest.
#include "runner/Sprite/SpriteFrameSequence.h"

#include <cmath>

#include "runner/Sprite/Sprite_Class.h"

void WrapHeadPosition(float length, int32_t playbackMode, float& head, float& direction, bool& finished,
                      bool& wrapped) {
    finished = false;
    float p = head;
    // In play-once mode a head at an end finishes only if it travels towards that end. With length
    // 10, a head of 12 and direction 1 rests at 10 and finishes, while a head of 0 and direction 1
    // is just starting and does not.
    switch (playbackMode) {
        case kSequencePlayOnce:
            if (p <= 0.0f) {
                p = 0.0f;
                if (direction < 0.0f) finished = wrapped = true;
            } else if (p >= length) {
                p = length;
                if (direction > 0.0f) finished = wrapped = true;
            }
            break;
        case kSequencePlayLoop:
            if (p < 0.0f || p >= length) {
                wrapped = true;
                // The inner fmod keeps the sign of p, so adding length lifts a negative remainder
                // into range, and the outer fmod folds back what that pushed past the end. With
                // length 10, -3 becomes 7, and 23 becomes 3, then 13, then 3.
                p = length > 0.0f ? std::fmod(std::fmod(p, length) + length, length) : 0.0f;
            }
            break;
        case kSequencePlayPingPong:
            if (p < 0.0f || p >= length) {
                wrapped = true;
                // Written as a negation so that a NaN length also ends here instead of reaching
                // the divisions below. The direction stays as it was.
                if (!(length > 0.0f)) {
                    p = 0.0f;
                    break;
                }
                if (p < 0.0f) p = -p;
                const float r = std::fmod(std::fmod(p, length) + length, length);
                const double n = std::trunc(double(p) / double(length));
                // An odd number of whole lengths means the head is on its way back. With length
                // 10, a head of 12 gives r 2 and n 1, so it lands on 8 going backwards; 23 gives r
                // 3 and n 2, so 3 going forwards. A head of exactly 10 stays at 10 and turns
                // round.
                if (std::fmod(n, 2.0) != 0.0) {
                    p = length - r;
                    direction = -1.0f;
                } else {
                    p = r;
                    direction = 1.0f;
                }
            }
            break;
        default:
            break;
    }
    // A NaN head (no comparison holds) rests at 0.
    head = std::isnan(p) ? 0.0f : p;
}

// A partly filled table counts as not installed, so SpriteFrames_Sequence gives null until each
// call tested here is present.
bool SpriteFrames_Installed() {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return h.timing != nullptr && h.track != nullptr && h.linkedKeyCount != nullptr && h.linkedStore != nullptr &&
           h.keyCount != nullptr && h.keyFrame != nullptr && h.keyLength != nullptr && h.frameAt != nullptr &&
           h.collectMessages != nullptr;
}

SpriteFrameTiming SpriteFrames_Timing(const CSequence* frames) {
    SpriteFrameTiming timing;
    // Without a sequence or the call, the caller gets the defaults: length 0, speed 0, play once.
    if (frames != nullptr && Sprite_SequenceHooks().timing != nullptr) Sprite_SequenceHooks().timing(frames, &timing);
    return timing;
}

CSequenceBaseTrack* SpriteFrames_Track(const CSequence* frames) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return frames != nullptr && h.track != nullptr ? h.track(frames) : nullptr;
}

int32_t SpriteFrames_LinkedKeyCount(CSequenceBaseTrack* track) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return track != nullptr && h.linkedKeyCount != nullptr ? h.linkedKeyCount(track) : 0;
}

IKeyframeStore* SpriteFrames_LinkedStore(CSequenceBaseTrack* track) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return track != nullptr && h.linkedStore != nullptr ? h.linkedStore(track) : nullptr;
}

// A null track gives a null store, and a null store gives 0 keys, so a loop over the keys simply
// does not run.
int32_t SpriteFrames_KeyCount(IKeyframeStore* store) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return store != nullptr && h.keyCount != nullptr ? h.keyCount(store) : 0;
}

float SpriteFrames_KeyFrame(IKeyframeStore* store, int32_t k) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return store != nullptr && h.keyFrame != nullptr ? h.keyFrame(store, k) : 0.0f;
}

float SpriteFrames_KeyLength(IKeyframeStore* store, int32_t k, float sequenceLength) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    return store != nullptr && h.keyLength != nullptr ? h.keyLength(store, k, sequenceLength) : 0.0f;
}

float SpriteFrames_FrameAt(CSequenceBaseTrack* track, float p) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    // The missing case is -1 because 0 is a valid image index.
    return track != nullptr && h.frameAt != nullptr ? h.frameAt(track, p) : -1.0f;
}

void SpriteFrames_CollectMessages(CSequence* frames, int32_t id, double fps, float multiplier, float direction,
                                  float lastPosition, float position) {
    const SpriteSequenceHooks& h = Sprite_SequenceHooks();
    if (frames != nullptr && h.collectMessages != nullptr)
        h.collectMessages(frames, id, fps, multiplier, direction, lastPosition, position);
}
