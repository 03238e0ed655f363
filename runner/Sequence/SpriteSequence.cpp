// The sequence module's side of the sprites' sequence hooks: a sprite's own
// sequence record read as an unlisted sequence, and the calls its frame
// sequence is played with.
#include <string>

#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceLoad.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/SpriteFrameSequence.h"

namespace sprite_sequence {

// Both origin outputs are written only once the record has been read; on a null return they keep
// whatever the caller had in them.
CSequence* Read(const uint8_t* image, size_t imageSize, size_t at, size_t end, std::string* error, float* xOrigin,
                float* yOrigin) {
    CSequence* read = Sequence_ReadUnlisted(image, imageSize, at, end, error);
    if (read == nullptr) return nullptr;
    *xOrigin = read->xOrigin;
    *yOrigin = read->yOrigin;
    return read;
}

QXObjectBase* Object(CSequence* sequence) { return sequence; }

// Copies the values out, so a later change to the sequence does not reach a timing already taken.
void Timing(const CSequence* frames, SpriteFrameTiming* out) {
    out->length = frames->length;
    out->playbackSpeed = frames->playbackSpeed;
    out->playbackSpeedType = frames->playbackSpeedType;
    out->playbackMode = frames->playbackMode;
}

// These wrappers turn member calls on the keyframe store into free functions, so that the hook
// table can name them like its other entries. KeyLength also passes the sequence length on,
// because the store asks for it when working out a key's length.
int32_t KeyCount(IKeyframeStore* store) { return store->GetKeyframeCount(); }
float KeyFrame(IKeyframeStore* store, int32_t k) { return store->GetKeyframeFrame(k); }
float KeyLength(IKeyframeStore* store, int32_t k, float sequenceLength) {
    return store->GetKeyframeLength(k, sequenceLength);
}

}  // namespace sprite_sequence

const SpriteSequenceHooks& Sequence_SpriteHooks() {
    namespace ss = sprite_sequence;
    // The list is positional, so its order must follow the fields of SpriteSequenceHooks. The
    // table is built on the first call and lives until the program ends, so a caller may keep the
    // returned reference.
    static const SpriteSequenceHooks hooks = {ss::Read,
                                              ss::Object,
                                              ss::Timing,
                                              Sequence_SpriteFramesTrack,
                                              CSequenceBaseTrack::GetLinkedKeyCount,
                                              CSequenceBaseTrack::GetLinkedKeyframeStore,
                                              ss::KeyCount,
                                              ss::KeyFrame,
                                              ss::KeyLength,
                                              SequenceSpriteFrames_GetFrameAt,
                                              CollectSpriteMessageEvents};
    return hooks;
}
