// The sprite side of skeleton sprites: the box and size of a pose (searching
// the skins for one that shows something), the sprite's collision box, and
// slot picking for an instance.
#include <cmath>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"

namespace skeleton_sprite_bounds {

// Adds a vertex to the box; false (nothing added) for a position that does
// not truncate to a 32-bit integer.
bool Add(float x, float y, double box[4]) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const double tx = std::trunc(double(x)), ty = std::trunc(double(y));
    if (tx < -2147483648.0 || tx > 2147483647.0 || ty < -2147483648.0 || ty > 2147483647.0) return false;
    box[0] = std::fmin(box[0], tx);
    box[1] = std::fmin(box[1], ty);
    box[2] = std::fmax(box[2], tx);
    box[3] = std::fmax(box[3], ty);
    return true;
}

}  // namespace skeleton_sprite_bounds

bool GetSkeletonPoseBounds(const spine::Skeleton* skeleton, float rect[4]) {
    if (skeleton == nullptr) return false;
    double box[4] = {2147483648.0, 2147483648.0, -2147483648.0, -2147483648.0};
    bool seen = false;
    std::vector<float> w;
    for (const spine::Slot* slot : skeleton->slots) {
        const spine::Attachment* a = slot->attachment;
        if (a == nullptr) continue;
        if (a->type == spine::AttachmentType::Region) {
            float c[8];
            static_cast<const spine::RegionAttachment*>(a)->ComputeWorldVertices(*slot->bone, c, 0, 2);
            for (int i = 0; i < 4; ++i) seen |= skeleton_sprite_bounds::Add(c[2 * i], c[2 * i + 1], box);
        } else if (a->type == spine::AttachmentType::Mesh) {
            const auto* m = static_cast<const spine::MeshAttachment*>(a);
            const int len = m->WorldVerticesLength();
            w.assign(size_t(len > 0 ? len : 0), 0.0f);
            if (len > 0) m->ComputeWorldVertices(*slot, 0, len, w.data(), 0, 2);
            for (int i = 0; i + 1 < len; i += 2) seen |= skeleton_sprite_bounds::Add(w[size_t(i)], w[size_t(i) + 1], box);
        }
    }
    if (!seen) return false;
    for (int i = 0; i < 4; ++i) rect[i] = float(box[i]);
    return true;
}

bool ComputeSkeletonBounds(CSkeletonInstance* k, float rect[4]) {
    if (k == nullptr || k->skeleton == nullptr) return false;
    spine::Skeleton* s = k->skeleton;
    s->UpdateWorldTransform();
    if (GetSkeletonPoseBounds(s, rect)) return true;
    if (k->skeletonData == nullptr) return false;
    // Each skin is shown in the setup pose: what a skin shows then does not
    // depend on the skin tried before it.
    for (spine::Skin* skin : k->skeletonData->skins) {
        s->SetSkin(skin);
        s->SetSlotsToSetupPose();
        s->UpdateWorldTransform();
        if (GetSkeletonPoseBounds(s, rect)) return true;
    }
    return false;
}

bool ComputeSkeletonSize(CSkeletonInstance* k, int32_t* width, int32_t* height) {
    float r[4];
    if (!ComputeSkeletonBounds(k, r)) return false;
    // The box is of 32-bit integers: the sums stay exact in double.
    *width = int32_t(std::trunc(std::fmin(double(r[2]) - double(r[0]) + 0.5, 2147483647.0)));
    *height = int32_t(std::trunc(std::fmin(double(r[3]) - double(r[1]) + 0.5, 2147483647.0)));
    return true;
}

bool FindSkeletonSlot(const CSprite* sprite, CInstance* instance, float x, float y, std::vector<std::string>* out) {
    if (sprite == nullptr || instance == nullptr || sprite->kind != kSpriteKindSkeleton || out == nullptr ||
        sprite->skeleton == nullptr)
        return false;
    float frame = instance->imageIndex;
    if (CSkeletonInstance* k = instance->GetSkeletonInstance()) {
        const float n = k->GetAnimationFrames(sprite, 0);
        if (n > 0) frame = WrapFloat(frame, n);
    }
    sprite->skeleton->FindSlotsAtPoint(instance, nullptr, nullptr, frame, instance->imageXScale, instance->imageYScale,
                               instance->imageAngle, x - instance->x, y - instance->y, out);
    return true;
}
