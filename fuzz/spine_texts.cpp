// Coverage-guided fuzz target of the skeleton runtime's two text readers. The
// input is an atlas text and a skeleton text separated by the first NUL byte;
// what reads is posed by every animation at a few times (mixed from the one
// before), its bounds taken, a quad clipped by its clipping attachments, and
// everything freed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/spine/AnimationState.h"

namespace {
// A quad clipped by each clipping attachment over the slots up to its end.
void Clip(const spine::Skeleton& skeleton) {
    static const float quad[8] = {-50, -50, 50, -50, 50, 50, -50, 50};
    static const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const uint16_t tris[6] = {0, 1, 2, 0, 2, 3};
    spine::SkeletonClipping clipper;
    for (const spine::Slot* slot : skeleton.drawOrder) {
        if (slot->attachment != nullptr && slot->attachment->type == spine::AttachmentType::Clipping)
            clipper.ClipStart(*slot, static_cast<spine::ClippingAttachment*>(slot->attachment));
        if (clipper.IsClipping()) clipper.ClipTriangles(quad, 8, tris, 6, uvs, 2);
        clipper.ClipEnd(*slot);
    }
    clipper.ClipEnd();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    const size_t atlasLength = nul != nullptr ? size_t(static_cast<const char*>(nul) - text) : size;
    spine::Atlas* atlas = spine::Atlas_Create(text, atlasLength, "dir", nullptr);
    if (atlas == nullptr) return 0;
    if (nul != nullptr) {
        spine::SkeletonJson reader(atlas);
        spine::SkeletonData* skeletonData =
            reader.ReadSkeletonData(text + atlasLength + 1, size - atlasLength - 1);
        if (skeletonData != nullptr) {
            spine::Skeleton* skeleton = spine::Skeleton_Create(skeletonData);
            spine::AnimationStateData stateData(skeletonData);
            stateData.defaultMix = 0.25f;
            spine::AnimationState state(&stateData);
            spine::SkeletonBounds bounds;
            for (const spine::Animation* a : skeletonData->animations) {
                state.SetAnimation(0, a, true);
                for (float dt : {0.0f, 0.1f, 0.5f, 3.0f}) {
                    state.Update(dt);
                    state.Apply(*skeleton);
                    skeleton->UpdateWorldTransform();
                    bounds.Update(*skeleton, true);
                    bounds.ContainsPoint(1, 1);
                    Clip(*skeleton);
                }
            }
            for (const spine::Skin* s : skeletonData->skins) skeleton->SetSkin(const_cast<spine::Skin*>(s));
            state.ClearTracks();
            spine::Skeleton_Dispose(skeleton);
            spine::SkeletonData_Dispose(skeletonData);
        }
    }
    spine::Atlas_Dispose(atlas);
    return 0;
}
