// The sequence module's side of the sprites' sequence hooks: a sprite's own
// sequence record read as an unlisted sequence.
#include <string>

#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceLoad.h"
#include "runner/Sprite/Sprite_Class.h"

namespace sprite_sequence {

CSequence* Read(const uint8_t* image, size_t imageSize, size_t at, size_t end, std::string* error, float* xOrigin,
                float* yOrigin) {
    CSequence* read = Sequence_ReadUnlisted(image, imageSize, at, end, error);
    if (read == nullptr) return nullptr;
    *xOrigin = read->xOrigin;
    *yOrigin = read->yOrigin;
    return read;
}

QXObjectBase* Object(CSequence* sequence) { return sequence; }

}  // namespace sprite_sequence

const SpriteSequenceHooks& Sequence_SpriteHooks() {
    static const SpriteSequenceHooks hooks = {sprite_sequence::Read, sprite_sequence::Object};
    return hooks;
}
