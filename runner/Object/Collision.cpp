/*
 * Computes the upright bounding box of an instance and tests instances against each other and
 * against points, rectangles, lines and ellipses. A test first brings the box up to date, rejects
 * on it cheaply, then narrows down through the rotated box to the sprite's mask or the skeleton.
 * Compute_BoundingBox stores the box, clears the dirty flag and sets or clears the precise flag
 * that later steps read, so the refresh has to come first. Skeleton calls run with
 * CurrentSkeletonInstance set for their scope. The compatibility option, read in each test,
 * chooses between boxes of whole pixels and fractional ones.
 */
#include "runner/Object/Collision.h"
#include "runner/Debug/ProfileScope.h"

#include <algorithm>
#include <cmath>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Error.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Option/Options.h"
#include "runner/Sprite/Sprite_Class.h"

namespace collision_cpp {

constexpr float kPi = 3.1415927f;

// Ties to even, as the hardware rounds.
inline float RoundEven(float v) { return std::nearbyint(v); }

// Accepts null, so callers can pass the result of CollisionSprite unchecked. The tests use it to
// answer "no hit" for a sprite without frames.
bool HasFrames(const CSprite* s) { return s != nullptr && s->frameCount > 0; }

// Either flag is enough: an instance whose destruction is still pending stops colliding at once.
inline bool Gone(const CInstance* i) {
    return (i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) != 0;
}

// Projection interval of four corners on an axis.
void Project(const float box[8], float ax, float ay, float* lo, float* hi) {
    *lo = *hi = box[0] * ax + box[1] * ay;
    // Corner 0 has already seeded both ends of the interval, so the loop starts at corner 1.
    for (int k = 1; k < 4; ++k) {
        const float p = box[2 * k] * ax + box[2 * k + 1] * ay;
        *lo = std::min(*lo, p);
        *hi = std::max(*hi, p);
    }
}

// The unit normals of edges 0 -> 1 and 1 -> 2.
void Axes(const float box[8], float axes[4]) {
    // Two normals are enough because opposite sides of the box are parallel. An edge from (0,0) to
    // (3,4) has length 5 and gives the normal (-0.8, 0.6).
    for (int k = 0; k < 2; ++k) {
        const float dx = box[2 * k + 2] - box[2 * k], dy = box[2 * k + 3] - box[2 * k + 1];
        const float len = std::sqrt(dx * dx + dy * dy);
        // An edge of no length gives the axis (0,0). Everything projects to 0 on it, so it
        // separates nothing, whereas dividing by 0 would put NaN into the comparisons.
        axes[2 * k] = len > 0 ? -dy / len : 0;
        axes[2 * k + 1] = len > 0 ? dx / len : 0;
    }
}

// The comparisons are strict, so intervals that merely touch, such as 0..10 and 10..20, are not
// separated.
bool SeparatedOn(const float a[8], const float b[8], float ax, float ay) {
    float alo, ahi, blo, bhi;
    Project(a, ax, ay, &alo, &ahi);
    Project(b, ax, ay, &blo, &bhi);
    return alo > bhi || blo > ahi;
}

// The instance as the sprite's precise tests take it.
SpriteCollider Collider(const CInstance* i, const CSprite* s) {
    SpriteCollider c;
    c.sprite = s;
    const float f = std::trunc(i->imageIndex);
    // Converting a float outside the int32 range is undefined, so the range is checked first. NaN
    // fails both comparisons and gives frame 0, and 2.9 gives frame 2.
    c.frame = f >= -2147483648.0f && f < 2147483648.0f ? int32_t(f) : 0;
    // The box is copied as it stands; callers must have refreshed it before building the collider.
    c.left = i->bboxLeft, c.top = i->bboxTop, c.right = i->bboxRight, c.bottom = i->bboxBottom;
    c.x = i->x, c.y = i->y;
    c.xscale = i->imageXScale, c.yscale = i->imageYScale, c.angle = i->imageAngle;
    return c;
}

// Sets the current skeleton owner for a scope.
struct SkeletonOwner {
    CInstance* saved;
    // The previous owner is kept and put back on every way out of the scope, so scopes can nest. A
    // null owner is set while a mask's skeleton is at work, since that pose does not belong to the
    // instance's own sprite.
    explicit SkeletonOwner(CInstance* owner) : saved(CurrentSkeletonInstance) { CurrentSkeletonInstance = owner; }
    ~SkeletonOwner() { CurrentSkeletonInstance = saved; }
    // A copy would restore the saved owner a second time, possibly over a newer one.
    SkeletonOwner(const SkeletonOwner&) = delete;
    SkeletonOwner& operator=(const SkeletonOwner&) = delete;
};

// Also requires loaded skeleton data, not just the collision kind, because GetMaskSkeleton goes on
// to read it through the sprite.
bool IsSkeletonMask(const CSprite* s) {
    return s != nullptr && s->collisionKind == kSpriteCollisionSkeleton && s->skeleton != nullptr &&
           s->skeleton->skeletonData != nullptr;
}

}  // namespace collision_cpp

SpriteCollider Collision_Collider(const CInstance* instance, const CSprite* sprite) {
    return collision_cpp::Collider(instance, sprite);
}

// Creates, replaces or drops the mask's skeleton so that it matches maskIndex, and returns null
// when the mask is not a skeleton. The call can set the dirty flag, so it belongs before a check
// of that flag. The instance owns the result.
CSkeletonInstance* CInstance::GetMaskSkeleton() {
    const CSprite* mask = maskIndex >= 0 ? Sprite_Data(maskIndex) : nullptr;
    const bool needed = collision_cpp::IsSkeletonMask(mask);
    auto* k = static_cast<CSkeletonInstance*>(maskSkeleton);
    // When needed is true the mask, its skeleton and the data are known to be non-null, so the
    // second half can read them without a check.
    if (k != nullptr && (!needed || k->skeletonData != mask->skeleton->skeletonData)) {
        SkeletonInstance_Destroy(k);
        maskSkeleton = k = nullptr;
        // The stored box came from the skeleton just destroyed.
        instanceFlags |= kInstanceBBoxDirty;
    }
    // A mask changed to other skeleton data arrives here with k cleared above, so one call both
    // drops the old skeleton and makes the new one.
    if (needed && k == nullptr) {
        k = new CSkeletonInstance(mask->skeleton);
        maskSkeleton = k;
        instanceFlags |= kInstanceBBoxDirty;
    }
    return k;
}

// A mask hides the sprite's own skeleton completely: with maskIndex set to a plain sprite the
// answer is null, even if the instance is drawn with a skeleton.
CSkeletonInstance* CInstance::GetCollisionSkeleton() {
    if (maskIndex >= 0) return GetMaskSkeleton();
    const CSprite* s = Sprite_Data(spriteIndex);
    if (s == nullptr || s->collisionKind != kSpriteCollisionSkeleton) return nullptr;
    return GetSkeletonInstance();
}

// With a mask set, only the collision kind is looked at, not the skeleton data. This can be true
// while GetCollisionSkeleton returns null, which is why callers still check that pointer.
bool CInstance::UsesSkeletonCollision() {
    if (maskIndex >= 0) {
        const CSprite* m = Sprite_Data(maskIndex);
        return m != nullptr && m->collisionKind == kSpriteCollisionSkeleton;
    }
    const CSprite* s = Sprite_Data(spriteIndex);
    return s != nullptr && s->collisionKind == kSpriteCollisionSkeleton && GetSkeletonInstance() != nullptr;
}

// With the switch on, boxes are rounded and their right and bottom name the last pixel inside;
// with it off these edges lie just past the box. Ten pixels from x 0 have right 9 or 10
// respectively, and the tests add 1 in the first case to make up for it.
bool Collision_CompatibilitySwitch() { return Option_IsSet(kOptionCollisionCompatibility); }

// A maskIndex of 0 or more wins even if no sprite is found for it; there is no fall back to the
// instance's own sprite.
const CSprite* CInstance::CollisionSprite() const { return Sprite_Data(maskIndex >= 0 ? maskIndex : spriteIndex); }

// With addWrapped the call consumes wrappedFrames. With imageIndex 1.5 and wrappedFrames 8 it
// returns 9.5, and a second call returns 1.5, so the result should be fetched once and kept for
// the step that needs it.
float CInstance::GetCollisionFrame(bool addWrapped) {
    const CSprite* mask = maskIndex >= 0 ? Sprite_Data(maskIndex) : nullptr;
    // A skeleton mask stays at frame 0 and does not follow the instance's animation; wrappedFrames
    // is left alone.
    if (mask != nullptr && mask->collisionKind == kSpriteCollisionSkeleton) return 0.0f;
    float f = imageIndex;
    if (addWrapped) {
        f += wrappedFrames;
        wrappedFrames = 0;
    }
    return f;
}

void CInstance::RefreshCollisionBounds(bool updateTree) {
    // Has to run before the flag is read, because a changed mask sets the dirty flag here.
    CSkeletonInstance* mask = GetMaskSkeleton();
    if ((instanceFlags & kInstanceBBoxDirty) != 0) {
        Compute_BoundingBox(this, updateTree);
        return;
    }
    // Skeleton poses move with the animation frame without the dirty flag being set, so they are
    // updated below even when the flag is clear. Other kinds are finished here.
    if (!UsesSkeletonCollision()) return;
    CSkeletonInstance* k = GetCollisionSkeleton();
    if (k == nullptr) return;
    // Wrapped frames belong to the instance's own animation, so they are consumed only when no
    // mask skeleton stands in for it.
    const float f = GetCollisionFrame(mask == nullptr);
    bool changed;
    {
        // The inner block puts the old owner back before Compute_BoundingBox, which sets an owner
        // of its own.
        collision_cpp::SkeletonOwner owner(mask != nullptr ? nullptr : this);
        changed = k->Update(f, imageXScale, imageYScale, imageAngle, nullptr, CollisionSprite());
    }
    if (changed) Compute_BoundingBox(this, updateTree);
}

// Gives the corners in order around the box, so that neighbours in the array share an edge, as
// Axes expects. Without a sprite all four fall on the instance's position.
void CInstance::GetRotatedBox(float corners[8]) const {
    const CSprite* s = CollisionSprite();
    float xa = 0, xb = 0, ya = 0, yb = 0;
    if (s != nullptr && s->NineSliceEnabled()) {
        float box[4];
        s->GetScaledBoundingBox(box, imageXScale, imageYScale);
        xa = box[0], ya = box[1], xb = box[2], yb = box[3];
    } else if (s != nullptr) {
        // Sprite bounds name the last pixel inside, hence the + 1 on the far side. Bounds 0..15
        // with origin 8 and scale 2 give -16..16. A negative scale swaps the two ends, which does
        // no harm because Project takes the minimum and maximum.
        xa = imageXScale * (std::min(s->bboxLeft, s->bboxRight) - float(s->xOrigin));
        xb = imageXScale * (std::max(s->bboxLeft, s->bboxRight) - float(s->xOrigin) + 1);
        ya = imageYScale * (std::min(s->bboxTop, s->bboxBottom) - float(s->yOrigin));
        yb = imageYScale * (std::max(s->bboxTop, s->bboxBottom) - float(s->yOrigin) + 1);
    }
    // Negated because y grows downwards while a positive angle turns counter-clockwise on screen:
    // at 90 degrees the local point (1,0) lands at (x, y - 1).
    const float a = -imageAngle * collision_cpp::kPi / 180.0f;
    const float c = std::cos(a), sn = std::sin(a);
    const float local[8] = {xa, ya, xb, ya, xb, yb, xa, yb};
    for (int k = 0; k < 4; ++k) {
        const float p = local[2 * k], q = local[2 * k + 1];
        corners[2 * k] = x + c * p - sn * q;
        corners[2 * k + 1] = y + sn * p + c * q;
    }
}

// Recomputes the box from the mask skeleton, the instance's own skeleton or the sprite, in that
// order, and falls back to the bare position without a sprite. With updateTree, a finite box taken
// from a skeleton or sprite is also passed on to the collision tree.
void Compute_BoundingBox(CInstance* inst, bool updateTree) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileComputeBoundingBox);
    using collision_cpp::RoundEven;
    // Read before the fields are overwritten, because CollisionTree_Update is given the previous
    // box.
    const float old[4] = {inst->bboxLeft, inst->bboxTop, inst->bboxRight, inst->bboxBottom};
    const CSprite* s = inst->CollisionSprite();
    const bool compat = Collision_CompatibilitySwitch();
    float left, top, right, bottom;
    bool fromSprite = false;
    // May set the dirty flag itself, so it is called before the flag is cleared below.
    CSkeletonInstance* mask = inst->GetMaskSkeleton();
    CSkeletonInstance* own = nullptr;
    if (mask == nullptr && inst->maskIndex < 0 && s != nullptr && s->collisionKind == kSpriteCollisionSkeleton)
        own = inst->GetSkeletonInstance();
    if (mask != nullptr || own != nullptr) {
        CSkeletonInstance* k = mask != nullptr ? mask : own;
        const float f = inst->GetCollisionFrame(own != nullptr);
        float box[4];
        bool ok;
        {
            collision_cpp::SkeletonOwner owner(own != nullptr ? inst : nullptr);
            ok = k->GetBoundingBox(box, f, inst->x, inst->y, inst->imageXScale, inst->imageYScale, inst->imageAngle);
        }
        inst->instanceFlags &= ~kInstanceBBoxDirty;
        // Without a box from the skeleton the bounds shrink to the position. Clearing the precise
        // flag keeps the rectangle, line and ellipse tests from asking the skeleton for its shape.
        if (!ok) {
            inst->bboxLeft = inst->bboxRight = inst->x;
            inst->bboxTop = inst->bboxBottom = inst->y;
            inst->instanceFlags &= ~kInstancePrecise;
            return;
        }
        left = box[0], top = box[1], right = box[2], bottom = box[3];
        fromSprite = true;
        inst->instanceFlags |= kInstancePrecise;
    } else if (s == nullptr) {
        left = right = inst->x;
        top = bottom = inst->y;
        inst->instanceFlags &= ~kInstancePrecise;
    } else {
        fromSprite = true;
        const float xs = inst->imageXScale, ys = inst->imageYScale;
        const float ox = float(s->xOrigin), oy = float(s->yOrigin);
        const bool nine = s->NineSliceEnabled();
        if (inst->imageAngle == 0.0f && !nine) {
            // With bounds 2..13, origin 8, scale 2 and x 100, left is 88 and right is 88 + 2 * 12
            // = 112; compatibility mode then stores 111.
            left = (s->bboxLeft - ox) * xs + inst->x;
            right = left + xs * (s->bboxRight - s->bboxLeft + 1);
            top = (s->bboxTop - oy) * ys + inst->y;
            bottom = top + ys * (s->bboxBottom - s->bboxTop + 1);
            if (compat) {
                left = RoundEven(left), right = RoundEven(right), top = RoundEven(top), bottom = RoundEven(bottom);
            }
            // A negative scale puts left beyond right. The swap must precede the - 1 below, so
            // that the pixel comes off the larger edge.
            if (left > right) std::swap(left, right);
            if (top > bottom) std::swap(top, bottom);
            if (compat) right -= 1, bottom -= 1;
        } else if (inst->imageAngle == 0.0f) {
            float box[4];
            s->GetScaledBoundingBox(box, xs, ys);
            left = box[0] + inst->x, top = box[1] + inst->y, right = box[2] + inst->x, bottom = box[3] + inst->y;
        } else {
            float x0, x1, y0, y1;
            if (nine) {
                float box[4];
                s->GetScaledBoundingBox(box, xs, ys);
                x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
                // Offsets the 1 that compatibility mode takes off right and bottom after the
                // rotation.
                if (compat) x1 += 1, y1 += 1;
            } else {
                x0 = xs * (std::min(s->bboxLeft, s->bboxRight) - ox);
                x1 = xs * (std::max(s->bboxLeft, s->bboxRight) - ox + 1);
                y0 = ys * (std::min(s->bboxTop, s->bboxBottom) - oy);
                y1 = ys * (std::max(s->bboxTop, s->bboxBottom) - oy + 1);
            }
            // Not negated here; the signs in the sums below give the same turn as GetRotatedBox.
            const float a = inst->imageAngle * collision_cpp::kPi / 180.0f;
            const float c = std::cos(a), sn = std::sin(a);
            // Each rotated coordinate is a term in x plus a term in y, so their extremes can be
            // taken separately instead of turning four corners. At 90 degrees a box of -8..8 by
            // -4..4 becomes x - 4..x + 4 by y - 8..y + 8.
            left = inst->x + std::min(c * x0, c * x1) + std::min(sn * y0, sn * y1);
            right = inst->x + std::max(c * x0, c * x1) + std::max(sn * y0, sn * y1);
            top = inst->y + std::min(c * y0, c * y1) - std::max(sn * x0, sn * x1);
            bottom = inst->y + std::max(c * y0, c * y1) - std::min(sn * x0, sn * x1);
            if (compat) {
                left = RoundEven(left), top = RoundEven(top);
                right = RoundEven(right) - 1, bottom = RoundEven(bottom) - 1;
            }
        }
        inst->instanceFlags = s->collisionKind == kSpriteCollisionPrecise ? inst->instanceFlags | kInstancePrecise
                                                                           : inst->instanceFlags & ~kInstancePrecise;
    }
    inst->bboxLeft = left, inst->bboxTop = top, inst->bboxRight = right, inst->bboxBottom = bottom;
    inst->instanceFlags &= ~kInstanceBBoxDirty;
    // A NaN or infinite position, scale or angle ends up here. The return keeps such a box out of
    // the collision tree, even if Error_Raise comes back.
    if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(left) || !std::isfinite(right)) {
        if (inst->object != nullptr) {
            Error_Raise("Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f bottom %f "
                        "left %f right %f\n",
                        inst->id, inst->objectIndex, Object_Name(inst->objectIndex), double(top), double(bottom),
                        double(left), double(right));
        } else {
            Error_Raise("Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f "
                        "left %f right %f\n",
                        inst->id, inst->objectIndex, double(top), double(bottom), double(left), double(right));
        }
        return;
    }
    if (updateTree && fromSprite) CollisionTree_Update(inst, old);
}

// Expects a to be the instance that collides by skeleton; b may be of any kind. Both are refreshed
// here, whatever the caller did before.
bool Collision_Skeleton(CInstance* a, CInstance* b, bool precise) {
    a->RefreshCollisionBounds(true);
    b->RefreshCollisionBounds(true);
    const float e = Collision_CompatibilitySwitch() ? 1.0f : -0.00001f;
    if (!(b->bboxLeft < a->bboxRight + e && a->bboxLeft < b->bboxRight + 1 && b->bboxTop < a->bboxBottom + e &&
          a->bboxTop < b->bboxBottom + 1))
        return false;
    const CSprite* sb = b->CollisionSprite();
    if (!collision_cpp::HasFrames(sb)) return false;
    // Without precise, the overlap of the boxes decides.
    if (!precise) return true;
    CSkeletonInstance* ka = a->GetCollisionSkeleton();
    if (ka == nullptr) return false;
    // The refresh above has brought maskSkeleton in line with maskIndex, so the field can be read
    // directly. It decides both whether wrapped frames are consumed and which owner is set.
    const bool aMask = a->maskSkeleton != nullptr;
    CSkeletonInstance* kb = b->GetCollisionSkeleton();
    if (kb != nullptr) {
        const float fa = a->GetCollisionFrame(!aMask);
        const float fb = b->GetCollisionFrame(b->maskSkeleton == nullptr);
        collision_cpp::SkeletonOwner owner(aMask ? nullptr : a);
        return ka->CollideSkeleton(fa, a->x, a->y, a->imageXScale, a->imageYScale, a->imageAngle, kb, fb, b->x, b->y,
                                   b->imageXScale, b->imageYScale, b->imageAngle);
    }
    if (sb->collisionKind == kSpriteCollisionPrecise) {
        const float fa = a->GetCollisionFrame(!aMask);
        const float fi = sb->kind == kSpriteKindSkeleton ? 0.0f : std::trunc(b->imageIndex);
        const int32_t fb = fi >= -2147483648.0f && fi < 2147483648.0f ? int32_t(fi) : 0;
        const float box[4] = {b->bboxLeft, b->bboxTop, b->bboxRight, b->bboxBottom};
        collision_cpp::SkeletonOwner owner(aMask ? nullptr : a);
        return ka->CollideSpriteMask(fa, a->x, a->y, a->imageXScale, a->imageYScale, a->imageAngle, sb, box, fb, b->x,
                                     b->y, b->imageXScale, b->imageYScale, b->imageAngle);
    }
    // The sprite of b is neither a skeleton nor precise, so the overlap of the boxes settles it.
    return true;
}

// With refresh false the caller vouches that both boxes are current. The skeleton path ignores
// this and refreshes anyway.
bool Collision_Instance(CInstance* a, CInstance* b, bool refresh) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileCollisionInstance);
    if (a == b || collision_cpp::Gone(a) || collision_cpp::Gone(b)) return false;
    if (a->UsesSkeletonCollision()) return Collision_Skeleton(a, b, true);
    // The arguments are swapped because Collision_Skeleton wants the skeleton instance first.
    if (b->UsesSkeletonCollision()) return Collision_Skeleton(b, a, true);
    if (refresh) {
        if ((b->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(b, true);
        if ((a->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(a, true);
    }
    const bool compat = Collision_CompatibilitySwitch();
    const float e = compat ? 1.0f : 0.0f;
    // Strict comparisons keep neighbours apart: a right edge of 10 does not hit a left edge of 10.
    // In compatibility mode the right edge is stored as 9, and 10 < 9 + 1 is false as well.
    if (!(b->bboxLeft < a->bboxRight + e && a->bboxLeft < b->bboxRight + e && b->bboxTop < a->bboxBottom + e &&
          a->bboxTop < b->bboxBottom + e))
        return false;
    const CSprite* sa = a->CollisionSprite();
    const CSprite* sb = b->CollisionSprite();
    if (!collision_cpp::HasFrames(sa) || !collision_cpp::HasFrames(sb)) return false;
    const bool preciseA = sa->collisionKind == kSpriteCollisionPrecise;
    const bool preciseB = sb->collisionKind == kSpriteCollisionPrecise;
    const bool rotatedKind = sa->collisionKind == kSpriteCollisionRotated || sb->collisionKind == kSpriteCollisionRotated;
    // The upright box of a turned sprite is larger than the sprite, so the turned boxes are
    // compared before the masks. Two plain box sprites skip this and collide by their upright
    // boxes even when turned.
    if (rotatedKind || ((preciseA || preciseB) && (a->imageAngle != 0.0f || b->imageAngle != 0.0f))) {
        float ra[8], rb[8];
        a->GetRotatedBox(ra);
        b->GetRotatedBox(rb);
        if (!RotatedBox_Overlaps(ra, rb)) return false;
    }
    const float l = std::max(a->bboxLeft, b->bboxLeft), r = std::min(a->bboxRight, b->bboxRight);
    const float t = std::max(a->bboxTop, b->bboxTop), bo = std::min(a->bboxBottom, b->bboxBottom);
    if (!preciseA && !preciseB) {
        if (compat) return true;
        // The overlap must contain a pixel centre on both axes. From 10.6 to 11.4 both floors are
        // 11, so there is no hit; from 10.4 to 10.6 they are 10 and 11, and the centre 10.5 is
        // hit. Using 0.49999 lets a centre exactly on the left edge count.
        return !(std::floor(l + 0.49999f) == std::floor(r + 0.5f) || std::floor(t + 0.49999f) == std::floor(bo + 0.5f));
    }
    const SpriteCollider ca = collision_cpp::Collider(a, sa), cb = collision_cpp::Collider(b, sb);
    return compat ? CSprite::CollideInstanceWhole(ca, cb) : CSprite::CollideInstance(ca, cb);
}

bool CInstance::Collision_Point(float px, float py, bool precise) {
    RefreshCollisionBounds(true);
    if (Collision_CompatibilitySwitch()) {
        // Left and top belong to the box, right and bottom do not: a box of 0..10 contains 0 but
        // not 10. The compatible form gives the same answer from a stored right of 9.
        if (px >= bboxRight + 1 || bboxLeft > px || py >= bboxBottom + 1 || bboxTop > py) return false;
    } else if (px >= bboxRight || bboxLeft > px || py >= bboxBottom || bboxTop > py) {
        return false;
    }
    if (collision_cpp::Gone(this)) return false;
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        // Discards points in the corners of the upright box that the turned box does not cover.
        if (!RotatedBox_ContainsPoint(box, px, py)) return false;
    }
    if (!precise) return true;
    if (CSkeletonInstance* k = GetCollisionSkeleton()) {
        const float f = GetCollisionFrame(maskSkeleton == nullptr);
        collision_cpp::SkeletonOwner owner(maskSkeleton != nullptr ? nullptr : this);
        return k->CollidePoint(f, x, y, imageXScale, imageYScale, imageAngle, px, py);
    }
    if (s->collisionKind != kSpriteCollisionPrecise) return true;
    SpriteCollider c = collision_cpp::Collider(this, s);
    if (Collision_CompatibilitySwitch()) {
        c.x = std::nearbyint(x), c.y = std::nearbyint(y);
        return CSprite::CollidePointWhole(c, std::nearbyint(px), std::nearbyint(py));
    }
    // Only the position loses its fraction, towards zero (-3.7 becomes -3); the point keeps its
    // own. Compatibility mode above rounds both to the nearest whole pixel.
    c.x = std::trunc(x), c.y = std::trunc(y);
    return CSprite::CollidePoint(c, px, py);
}

bool CInstance::Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBounds(true);
    const bool compat = Collision_CompatibilitySwitch();
    // Callers may give the two corners in either order.
    const float L = std::min(x1, x2), R = std::max(x1, x2), T = std::min(y1, y2), B = std::max(y1, y2);
    const float e = compat ? 1.0f : 0.0f;
    if (L >= bboxRight + e || bboxLeft > R || T >= bboxBottom + e || bboxTop > B) return false;
    if (collision_cpp::Gone(this)) return false;
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        const float rect[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
        if (!RotatedBox_Overlaps(box, rect)) return false;
    }
    // The flag was set by Compute_BoundingBox for precise sprites and for skeletons that gave a
    // box, so it is current only after the refresh above.
    if (precise && (instanceFlags & kInstancePrecise) != 0) {
        if (CSkeletonInstance* k = GetCollisionSkeleton()) {
            const float f = GetCollisionFrame(maskSkeleton == nullptr);
            collision_cpp::SkeletonOwner owner(maskSkeleton != nullptr ? nullptr : this);
            if (compat)
                return k->CollideRectangle(f, x, y, imageXScale, imageYScale, imageAngle, std::nearbyint(L),
                                           std::nearbyint(T), std::nearbyint(R), std::nearbyint(B));
            return k->CollideRectangle(f, x, y, imageXScale, imageYScale, imageAngle, L, T, R, B);
        }
        SpriteCollider c = collision_cpp::Collider(this, s);
        if (!compat) return CSprite::CollideRectangle(c, L, T, R, B);
        c.x = std::nearbyint(x), c.y = std::nearbyint(y);
        return CSprite::CollideRectangleWhole(c, std::nearbyint(L), std::nearbyint(T), std::nearbyint(R),
                                              std::nearbyint(B));
    }
    if (compat) return true;
    // Again a pixel centre must lie in the overlap. With a box of 0..10, a rectangle starting at
    // 9.6 gives 10 and 10 and misses, while one starting at 9.4 gives 9 and 10 and hits. A
    // rectangle of no width cannot hit here.
    return !(std::floor(std::max(L, bboxLeft) + 0.5f) == std::floor(std::min(R, bboxRight) + 0.5f) ||
             std::floor(std::max(T, bboxTop) + 0.5f) == std::floor(std::min(B, bboxBottom) + 0.5f));
}

bool CInstance::Collision_Line(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBounds(true);
    const bool compat = Collision_CompatibilitySwitch();
    const float e = compat ? 1.0f : 0.0f;
    if (std::min(x1, x2) >= bboxRight + e || bboxLeft > std::max(x1, x2) || std::min(y1, y2) >= bboxBottom + e ||
        bboxTop > std::max(y1, y2))
        return false;
    if (collision_cpp::Gone(this)) return false;
    // Ordering the ends from left to right, y along with x, leaves one end to clip at each side of
    // the box.
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    if (x1 < bboxLeft && x2 != x1) {
        // Moves the end along the line to the box's left edge. For (0,0) to (10,20) and a left of
        // 4, y1 becomes 8. A vertical line is excluded by the condition, as it would divide by 0.
        y1 = y1 + (y2 - y1) * (bboxLeft - x1) / (x2 - x1);
        x1 = bboxLeft;
    }
    // The right edge is not part of the box without compatibility mode, so the line is cut a hair
    // inside it.
    const float r = compat ? bboxRight + 1 : bboxRight - 0.00001f;
    if (x2 > r && x2 != x1) {
        y2 = y1 + (y2 - y1) * (r - x1) / (x2 - x1);
        x2 = r;
    }
    // Meaningful only after the clipping: both ends now lie within the box's columns, so two ends
    // above the top mean that a slanting line passes over the box.
    if (y1 < bboxTop && y2 < bboxTop) return false;
    if (compat ? (y1 >= bboxBottom + 1 && y2 >= bboxBottom + 1) : (y1 > bboxBottom && y2 > bboxBottom)) return false;
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    // The tests below get the clipped part, not the ends the caller gave.
    const float segment[4] = {x1, y1, x2, y2};
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        if (!RotatedBox_OverlapsSegment(box, segment)) return false;
    }
    if (precise && (instanceFlags & kInstancePrecise) != 0) {
        if (CSkeletonInstance* k = GetCollisionSkeleton()) {
            const float f = GetCollisionFrame(maskSkeleton == nullptr);
            collision_cpp::SkeletonOwner owner(maskSkeleton != nullptr ? nullptr : this);
            return k->CollideLine(f, x, y, imageXScale, imageYScale, imageAngle, x1, y1, x2, y2);
        }
        SpriteCollider c = collision_cpp::Collider(this, s);
        if (!compat) return CSprite::CollideLine(c, x1, y1, x2, y2);
        c.x = std::nearbyint(x), c.y = std::nearbyint(y);
        return CSprite::CollideLineWhole(c, std::nearbyint(x1), std::nearbyint(y1), std::nearbyint(x2),
                                         std::nearbyint(y2));
    }
    return true;
}

bool CInstance::Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise) {
    RefreshCollisionBounds(true);
    const bool compat = Collision_CompatibilitySwitch();
    const float e = compat ? 1.0f : -0.00001f;
    if (std::min(x1, x2) >= bboxRight + e || bboxLeft > std::max(x1, x2) || std::min(y1, y2) >= bboxBottom + e ||
        bboxTop > std::max(y1, y2))
        return false;
    if (collision_cpp::Gone(this)) return false;
    // An ellipse that rounds to no width or height is tested as a rectangle. This also keeps rx
    // and ry above 0 for the divisions in inEllipse.
    if (std::nearbyint(x1) == std::nearbyint(x2) || std::nearbyint(y1) == std::nearbyint(y2))
        return Collision_Rectangle(x1, y1, x2, y2, precise);
    float l = std::min(x1, x2), t = std::min(y1, y2), r = std::max(x1, x2), b = std::max(y1, y2);
    if (compat) l = std::nearbyint(l), t = std::nearbyint(t), r = std::nearbyint(r), b = std::nearbyint(b);
    const double ex = (double(l) + r) / 2, ey = (double(t) + b) / 2, rx = (double(r) - l) / 2, ry = (double(b) - t) / 2;
    auto inEllipse = [&](double cx, double cy) {
        const double u = (cx - ex) / rx, v = (cy - ey) / ry;
        return u * u + v * v <= 1.0;
    };
    const float mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    const bool betweenX = mx >= bboxLeft && mx <= bboxRight;
    const bool betweenY = my >= bboxTop && my <= bboxBottom;
    // With the centre outside both the columns and the rows of the box, the nearest point of the
    // box is a corner, so one corner must be inside the ellipse. For an ellipse over 0..10 and a
    // box starting at (9,9), u and v are 0.8 and the sum 1.28 is a miss.
    if (!betweenX && !betweenY) {
        if (!inEllipse(bboxLeft, bboxTop) && !inEllipse(bboxLeft, bboxBottom) && !inEllipse(bboxRight, bboxTop) &&
            !inEllipse(bboxRight, bboxBottom))
            return false;
    }
    const CSprite* s = CollisionSprite();
    if (!collision_cpp::HasFrames(s)) return false;
    if (s->collisionKind == kSpriteCollisionRotated) {
        float box[8];
        GetRotatedBox(box);
        if (!RotatedBox_OverlapsEllipse(box, mx, my, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2)) return false;
    }
    if (precise && (instanceFlags & kInstancePrecise) != 0) {
        if (CSkeletonInstance* k = GetCollisionSkeleton()) {
            const float f = GetCollisionFrame(maskSkeleton == nullptr);
            const float rect[4] = {l, t, r, b};
            collision_cpp::SkeletonOwner owner(maskSkeleton != nullptr ? nullptr : this);
            // The position is rounded in both modes here and for the sprite mask below, unlike in
            // the rectangle and line tests.
            return k->CollideEllipse(f, std::nearbyint(x), std::nearbyint(y), imageXScale, imageYScale, imageAngle,
                                     rect);
        }
        SpriteCollider c = collision_cpp::Collider(this, s);
        c.x = std::nearbyint(x), c.y = std::nearbyint(y);
        return CSprite::CollideEllipse(c, l, t, r, b);
    }
    return true;
}

// --- rotated boxes ------------------------------------------------------------------

bool RotatedBox_Overlaps(const float a[8], const float b[8]) {
    // Two convex shapes are apart exactly when the normal of some edge separates them, so two
    // normals from each box are enough. Boxes that touch count as overlapping.
    float axes[4];
    collision_cpp::Axes(a, axes);
    for (int k = 0; k < 2; ++k)
        if (collision_cpp::SeparatedOn(a, b, axes[2 * k], axes[2 * k + 1])) return false;
    collision_cpp::Axes(b, axes);
    for (int k = 0; k < 2; ++k)
        if (collision_cpp::SeparatedOn(a, b, axes[2 * k], axes[2 * k + 1])) return false;
    return true;
}

bool RotatedBox_OverlapsEllipse(const float box[8], float cx, float cy, float rx, float ry) {
    // Scaling x by ry / rx turns the ellipse into a circle of radius ry. With rx 10 and ry 5, k is
    // 0.5 and a corner at x 20 moves to 10. A zero rx leaves x unscaled instead of dividing by 0.
    const float k = rx != 0 ? std::fabs(ry / rx) : 1.0f;
    float scaled[8];
    for (int i = 0; i < 4; ++i) {
        scaled[2 * i] = box[2 * i] * k;
        scaled[2 * i + 1] = box[2 * i + 1];
    }
    const float ccx = cx * k, radius = std::fabs(ry);
    float axes[4];
    // Taken from the scaled corners, because scaling one axis slants a turned box and changes its
    // normals.
    collision_cpp::Axes(scaled, axes);
    for (int i = 0; i < 2; ++i) {
        float lo, hi;
        collision_cpp::Project(scaled, axes[2 * i], axes[2 * i + 1], &lo, &hi);
        // The axes have unit length, so the circle covers its projected centre plus and minus the
        // radius.
        const float c = ccx * axes[2 * i] + cy * axes[2 * i + 1];
        if (lo > c + radius || c - radius > hi) return false;
    }
    return true;
}

bool RotatedBox_OverlapsSegment(const float box[8], const float segment[4]) {
    // The segment as a degenerate box: its two ends twice.
    const float seg[8] = {segment[0], segment[1], segment[2], segment[3],
                          segment[2], segment[3], segment[0], segment[1]};
    // Two normals of the box, then the normal of the segment in the last pair.
    float axes[6];
    collision_cpp::Axes(box, axes);
    const float dx = segment[2] - segment[0], dy = segment[3] - segment[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    // A segment of no length gets a zero axis that separates nothing, which leaves the box's own
    // normals to test it as a point.
    axes[4] = len > 0 ? -dy / len : 0;
    axes[5] = len > 0 ? dx / len : 0;
    for (int k = 0; k < 3; ++k)
        if (collision_cpp::SeparatedOn(box, seg, axes[2 * k], axes[2 * k + 1])) return false;
    return true;
}

bool RotatedBox_ContainsPoint(const float box[8], float px, float py) {
    float axes[4];
    collision_cpp::Axes(box, axes);
    for (int k = 0; k < 2; ++k) {
        float lo, hi;
        collision_cpp::Project(box, axes[2 * k], axes[2 * k + 1], &lo, &hi);
        const float p = px * axes[2 * k] + py * axes[2 * k + 1];
        // A point on an edge counts as inside. It must lie within the box's interval on both
        // normals.
        if (p < lo || p > hi) return false;
    }
    return true;
}
