/*
 * Builds, changes, copies and tears down room instances while keeping their derived fields and the
 * runner's lists in step. The setters write a field, recompute what depends on it and end by
 * marking the bounding box dirty, which also tells the collision tree through its hook. Type
 * changes and activation are split in two: flags and fields change at once, while the moves
 * between lists are queued through the Run_ calls. Teardown unlinks an instance from the runner,
 * the collision tree and its type's list before the memory goes, and its steps may run more than
 * once.
 */
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Object/Instance.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/ObjectTable.h"

QXObjectBase* g_InstancePrototype = nullptr;

namespace instance_cpp {

constexpr float kPi = 3.1415927f;
constexpr uint32_t kInstanceDefaultCapacity = 0;

// Within 0.0001 of an integer: that integer.
float Snap(float v) {
    // Removes the rounding noise of the trigonometry below: 89.99995 becomes 90, while 89.99
    // stays. A NaN fails the comparison and is returned as it came.
    const float r = std::round(v);
    return std::fabs(v - r) < 0.0001f ? r : v;
}

// A NaN new value always counts as a change.
inline bool Differs(float a, float b) { return !(a == b); }

// The collector learns of an object or array now held by a member.
void NoteStored(QXObjectBase* holder, const RValue* cell) {
    if (RValue_Kind(cell) == VALUE_OBJECT && cell->pObj != nullptr) GC_WriteBarrier(holder, cell->pObj);
    if (RValue_Kind(cell) == VALUE_ARRAY && cell->pRefArray != nullptr) GC_WriteBarrier(holder, cell->pRefArray->holder);
}

}  // namespace instance_cpp

CInstance::CInstance(float px, float py, int32_t newId, int32_t objectIdx, bool addToObject)
    : QXObjectBase(instance_cpp::kInstanceDefaultCapacity, kDefaultMemberKindUnset),
      creationPass(g_EventPassCounter),
      object(nullptr),
      physicsBody(nullptr),
      spriteSkeleton(nullptr),
      maskSkeleton(nullptr),
      sequenceInstance(nullptr),
      instanceFlags(kInstanceDrawnBySequence),
      id(0),
      objectIndex(0),
      spriteIndex(-1),
      sequencePlayhead(0),
      sequencePlayheadPrevious(0),
      sequenceSpeedFactor(1),
      imageIndex(0),
      wrappedFrames(0),
      imageSpeed(1),
      imageXScale(1),
      imageYScale(1),
      imageAngle(0),
      imageAlpha(1),
      imageBlend(0xFFFFFF),
      x(0), y(0), xstart(0), ystart(0), xprevious(0), yprevious(0),
      direction(0), speed(0), friction(0), gravityDirection(270), gravity(0), hspeed(0), vspeed(0),
      bboxLeft(0), bboxTop(0), bboxRight(0), bboxBottom(0),
      deferredDestroyFrame(-1),
      path(nullptr),
      creationCode(nullptr),
      preCreateCode(nullptr),
      previousObject(nullptr),
      layer(-1),
      maskIndex(-1),
      mouseOverState(2),
      objectQueueSlot(-1),
      depthQueueSlot(-1),
      activationQueueSlot(-1),
      roomNext(nullptr),
      roomPrev(nullptr),
      depth(0),
      skeletonFrameCache(-1),
      collisionPassStamp(-1) {
    // The links must point at themselves before SetObjectIndex, which reaches the collision hooks
    // and through them the intrusive lists.
    collisionCandidateLink.SelfLink();
    collisionDirtyLink.SelfLink();
    withLink.SelfLink();
    for (int32_t& a : alarms) a = -1;
    // Runs while x, y and id are still 0, so AddInstance must not rely on them. When the type
    // exists it leaves the box marked dirty, which is why the plain writes of x and y below need
    // no mark of their own.
    SetObjectIndex(objectIdx, addToObject);
    x = px;
    y = py;
    id = newId;
    imageIndex = 0;
    imageSpeed = 1;
    imageXScale = 1;
    imageYScale = 1;
    imageAngle = 0;
    imageAlpha = 1;
    imageBlend = 0xFFFFFF;
    xstart = xprevious = px;
    ystart = yprevious = py;
    EnterObjectTable(OBJECT_KIND_INSTANCE);
    // The first instance ever made creates the prototype; later ones share it.
    if (g_InstancePrototype == nullptr) {
        g_InstancePrototype = Method_CreateStaticStruct();
        QXObjectBase::SetClassName(g_InstancePrototype, "[[Instance]]");
    }
    prototype = g_InstancePrototype;
    Instance_InstallWithHook();
    g_InstanceListsDirty = true;
}

void CInstance::UnlinkFromRunner() {
    Run_UnregisterInstance(this);
    CollisionTree_RemoveInstance(this);
    // With an object change still queued the instance is listed under its
    // previous type; leaving the queue means that change never moves it.
    CObject* listed = previousObject != nullptr ? previousObject : object;
    if (listed != nullptr) CObject::RemoveInstance(listed, this);
    previousObject = nullptr;
    // With both pointers null a second run, such as the destructor's after PreFree or Unlink,
    // skips the type's list.
    object = nullptr;
}

CInstance::~CInstance() {
    g_InstanceListsDirty = true;
    DestroySkeletons();
    Physics_FreeInstanceBody(this);
    UnlinkFromRunner();
    // The path record belongs to this instance alone, and CopyFrom copies its values, never the
    // pointer. The two code pointers are shared between copies, so they are not deleted here.
    delete path;
    path = nullptr;
    ObjectTable_Remove(this);
    CollisionTree_RemoveInstance(this);
}

// Takes the instance out of everything that could still reach it but leaves the memory: the path
// record and the object table entry last until the destructor.
void CInstance::PreFree() {
    g_InstanceListsDirty = true;
    DestroySkeletons();
    Physics_FreeInstanceBody(this);
    UnlinkFromRunner();
    CollisionTree_RemoveInstance(this);
    QXObjectBase::PreFree();
}

void CInstance::Free(bool keepTable) {
    QXObjectBase::Free(keepTable);
    // The instance is gone on return, so neither the caller nor any line added after this may
    // touch it.
    delete this;
}

void CInstance::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

bool CInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    // No sequence instance exists until sequences do: nothing more to queue.
    return QXObjectBase::Mark(markBits, bitCount);
}

void CInstance::Unlink() { UnlinkFromRunner(); }

void Instance_DeleteAll() {
    CHashMap<CInstance>& map = Instance_IdMap();
    std::vector<CInstance*> all;
    all.reserve(size_t(map.Count()));
    // The pointers are gathered first and the map is cleared before any delete, so no entry
    // changes under ForEach and nothing a destructor calls can find a freed instance by id.
    map.ForEach([&all](int32_t, CInstance* v) { all.push_back(v); });
    map.Clear();
    for (CInstance* instance : all) delete instance;
}

float Object_GetDrawDepth(QXObjectBase* o) {
    if (CInstance* instance = Instance_Of(o)) return instance->depth;
    return 0.0f;  // the depth being drawn comes with the draw pass
}

// --- object, sprite, mask ----------------------------------------------------------

void CInstance::MarkBBoxDirty() {
    instanceFlags |= kInstanceBBoxDirty;
    CollisionTree_MarkDirty(this);
}

// Copies the type's settings over the instance's own. Despite its name the flag decides only about
// depth; SetObjectIndex copies the managed bit itself. ChangeObject passes false, so a changed
// instance keeps its depth.
void CInstance::TakeObjectState(CObject* o, bool takeDepthAndManaged) {
    // Written without SetMaskIndex and so without a dirty mark; both callers call MarkBBoxDirty
    // afterwards.
    maskIndex = o->maskIndex;
    if (takeDepthAndManaged) depth = float(o->depth);
    if ((o->flags & kObjectFlagSolid) != 0) {
        instanceFlags |= kInstanceSolid | kInstanceBBoxDirty;
        CollisionTree_MarkDirty(this);
    } else {
        instanceFlags &= ~kInstanceSolid;
        const bool collides = (o->flags & (kObjectFlagCollisionEvents | kObjectFlagCollisionQueried)) != 0;
        // A non-solid instance is worth a place in the tree only if its type has collision events
        // or has been queried, unless the tree is set to hold everything.
        if (!g_CollisionTreeHoldsAll && !collides) CollisionTree_RemoveInstance(this);
    }
    // Both bits are cleared before the type's are put in, so a visible or persistent setting made
    // on the instance itself is lost.
    instanceFlags = (instanceFlags & ~(kInstanceVisible | kInstancePersistent)) |
                    ((o->flags & kObjectFlagVisible) != 0 ? kInstanceVisible : 0) |
                    ((o->flags & kObjectFlagPersistent) != 0 ? kInstancePersistent : 0);
    // Goes through the setter so that frame and skeleton follow the sprite. If the sprite is the
    // same, the setter returns early and the animation runs on.
    SetSpriteIndex(o->spriteIndex);
}

void CInstance::SetObjectIndex(int32_t k, bool addToObject) {
    // An index of -1 is stored as 0, but the lookup below still uses k, so -1 does not turn the
    // instance into type 0.
    objectIndex = k == -1 ? 0 : k;
    if (object != nullptr) {
        CObject::RemoveInstance(object, this);
        object = nullptr;
    }
    CObject* o = Object_FindByIndex(k);
    // With an unknown type the instance ends without a type and in no type's list, keeping its
    // sprite, mask, depth and flags.
    if (o == nullptr) return;
    object = o;
    if (addToObject) CObject::AddInstance(o, this);
    TakeObjectState(o, true);
    instanceFlags = (instanceFlags & ~kInstanceManaged) | ((o->flags & kObjectFlagManaged) != 0 ? kInstanceManaged : 0);
    MarkBBoxDirty();
}

void CInstance::ChangeObject(int32_t k) {
    // Queued before the flag is set, because that flag is the membership test: set first, it would
    // make a new entry look already queued.
    Run_QueueObjectChange(this);
    instanceFlags |= kInstanceObjectChangeQueued;
    objectIndex = k;
    // Only the first change of a series is remembered, since the lists still hold the instance
    // under that type. Going from A to B to C before the queue is applied keeps A here;
    // ApplyObjectChange then removes it from A and adds it to C, and B never lists it.
    if (previousObject == nullptr) previousObject = object;
    CObject* o = Object_FindByIndex(k);
    if (o == nullptr) {
        object = nullptr;
        return;
    }
    object = o;
    TakeObjectState(o, false);
    // Physics bodies come with the physics world: there is none to remake.
    MarkBBoxDirty();
}

void CInstance::ApplyObjectChange() {
    if (previousObject != nullptr) {
        // Removal comes before the add so that a change from A to B and back to A still leaves the
        // instance listed under A.
        CObject::RemoveInstance(previousObject, this);
        previousObject = nullptr;
    }
    if (object != nullptr) CObject::AddInstance(object, this);
}

void CInstance::SetSpriteIndex(int32_t s) {
    if (s == spriteIndex) return;
    skeletonFrameCache = -1;
    // Set before GetSkeletonInstance is called below, which reads it to decide which skeleton to
    // build. The old skeleton has to go first too, or it would be kept for the new sprite.
    spriteIndex = s;
    SkeletonInstance_Destroy(static_cast<CSkeletonInstance*>(spriteSkeleton));
    spriteSkeleton = nullptr;
    const CSprite* sprite = Sprite_Data(s);
    int32_t n = sprite != nullptr ? sprite->frameCount : 0;
    if (sprite != nullptr && sprite->kind == kSpriteKindSkeleton) {
        CSkeletonInstance* k = GetSkeletonInstance();
        n = k != nullptr ? int32_t(k->GetAnimationFrames(sprite, 0)) : 0;
    }
    // Keeps the frame if the new sprite has it: 3.7 stays with 4 frames and becomes 0 with 3.
    // Without a sprite n is 0, so any index from 0 up is reset.
    if (std::trunc(imageIndex) >= float(n)) imageIndex = 0;
    wrappedFrames = 0;
    MarkBBoxDirty();
}

void CInstance::SetMaskIndex(int32_t s) {
    if (s == maskIndex) return;
    maskIndex = s;
    MarkBBoxDirty();
}

float CInstance::GetImageNumber() const {
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) return 0.0f;
    // A skeleton sprite's frames are its track-0 animation's.
    if (sprite->kind == kSpriteKindSkeleton) {
        // The const_cast is needed because asking for the frame count may build the skeleton.
        CSkeletonInstance* k = const_cast<CInstance*>(this)->GetSkeletonInstance();
        return k != nullptr ? k->GetAnimationFrames(sprite, 0) : 0.0f;
    }
    return float(sprite->frameCount);
}

float CInstance::GetImageIndex() const {
    auto* self = const_cast<CInstance*>(this);
    const CSprite* sprite = Sprite_Data(spriteIndex);
    // ValidateSkeleton never builds a skeleton, so a skeleton sprite whose skeleton has not been
    // made yet returns the stored index unscaled.
    if (sprite == nullptr || sprite->kind != kSpriteKindSkeleton || !self->ValidateSkeleton()) return imageIndex;
    auto* k = static_cast<CSkeletonInstance*>(spriteSkeleton);
    const float f = k->GetAnimationFrames(sprite, 0);
    if (f > 0) {
        const float c = skeletonFrameCache;
        // A cache of -1 means no count has been read since the sprite was set, so there is nothing
        // to scale from. Otherwise index 5 of 10 frames becomes 10 when the animation now has 20,
        // and the track time is doubled with it so that pose and index agree.
        if (c > 0 && f != c) {
            // The animation's frame count changed: keep the same place in it.
            self->imageIndex *= f / c;
            if (k->state != nullptr)
                if (spine::TrackEntry* e = k->state->GetCurrent(0)) e->trackTime *= f / c;
        }
        self->skeletonFrameCache = f;
    }
    return imageIndex;
}

CSkeletonInstance* CInstance::GetSkeletonInstance() {
    // Validation goes first to drop a skeleton left from a sprite that is no longer of the
    // skeleton kind. It does not compare which skeleton sprite it was made for; SetSpriteIndex
    // covers that by destroying the old one.
    ValidateSkeleton();
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (spriteSkeleton == nullptr && sprite != nullptr && sprite->kind == kSpriteKindSkeleton && sprite->skeleton != nullptr)
        spriteSkeleton = new CSkeletonInstance(sprite->skeleton);
    return static_cast<CSkeletonInstance*>(spriteSkeleton);
}

bool CInstance::ValidateSkeleton() {
    if (spriteSkeleton == nullptr) return false;
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite != nullptr && sprite->kind == kSpriteKindSkeleton) return true;
    SkeletonInstance_Destroy(static_cast<CSkeletonInstance*>(spriteSkeleton));
    spriteSkeleton = nullptr;
    return false;
}

void CInstance::DestroySkeletons() {
    SkeletonInstance_Destroy(static_cast<CSkeletonInstance*>(spriteSkeleton));
    SkeletonInstance_Destroy(static_cast<CSkeletonInstance*>(maskSkeleton));
    spriteSkeleton = maskSkeleton = nullptr;
}

// --- derived state -----------------------------------------------------------------

void CInstance::ComputeDirectionAndSpeed() {
    using instance_cpp::kPi;
    // Direction runs anticlockwise from the right while y grows downward, hence the flipped sign:
    // hspeed 3 and vspeed -3 give -45 from atan2 and so 45, and vspeed 3 gives 315. With both
    // speeds 0 no branch is taken and the last direction is kept.
    if (hspeed != 0.0f) {
        const float a = std::atan2(vspeed, hspeed) * 180.0f / kPi;
        direction = a <= 0.0f ? -a : 360.0f - a;
    } else if (vspeed > 0.0f) {
        direction = 270.0f;
    } else if (vspeed < 0.0f) {
        direction = 90.0f;
    }
    // Snapping before the remainder matters: 359.99996 becomes 360 and then 0, so direction stays
    // below 360.
    direction = std::fmod(instance_cpp::Snap(direction), 360.0f);
    speed = instance_cpp::Snap(std::sqrt(hspeed * hspeed + vspeed * vspeed));
    MarkBBoxDirty();
}

void CInstance::ComputeHVSpeed() {
    const float r = direction * instance_cpp::kPi / 180.0f;
    // Writes both fields directly, since SetHSpeed would recompute direction and speed in turn. At
    // direction 90 and speed 4 the cosine term is about -0.0000002, which Snap makes zero, and
    // vspeed becomes -4.
    hspeed = instance_cpp::Snap(std::cos(r) * speed);
    vspeed = instance_cpp::Snap(-std::sin(r) * speed);
    MarkBBoxDirty();
}

void CInstance::SetDirection(float d) {
    float m = std::fmod(d, 360.0f);
    // The remainder keeps the sign of d, so -90 is lifted to 270; 450 has already become 90.
    if (m < 0.0f) m += 360.0f;
    direction = m;
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float s) {
    if (!instance_cpp::Differs(s, speed)) return;
    // A negative speed is kept and the direction does not turn: -2 at direction 0 gives hspeed -2.
    // SetHSpeed(-2) on a resting instance instead gives direction 180 and speed 2.
    speed = s;
    ComputeHVSpeed();
}

void CInstance::SetHSpeed(float h) {
    if (!instance_cpp::Differs(h, hspeed)) return;
    hspeed = h;
    ComputeDirectionAndSpeed();
}

void CInstance::SetVSpeed(float v) {
    if (!instance_cpp::Differs(v, vspeed)) return;
    vspeed = v;
    ComputeDirectionAndSpeed();
}

void CInstance::SetImageAngle(float a) {
    if (!instance_cpp::Differs(a, imageAngle)) return;
    // A NaN gets past the test above because Differs treats it as a change every time.
    if (std::isnan(a)) Error_Raise("Attempting to set image angle to NaN");
    imageAngle = a;
    UpdateUntransformedFlag();
    MarkBBoxDirty();
}

void CInstance::SetImageScaleX(float s) {
    if (!instance_cpp::Differs(s, imageXScale)) return;
    imageXScale = s;
    UpdateUntransformedFlag();
    MarkBBoxDirty();
}

void CInstance::SetImageScaleY(float s) {
    if (!instance_cpp::Differs(s, imageYScale)) return;
    imageYScale = s;
    UpdateUntransformedFlag();
    MarkBBoxDirty();
}

void CInstance::SetPosition(float px, float py) {
    // Without a sprite skeleton an unchanged position changes nothing.
    if (px == x && py == y) return;
    // The new position is stored before the hook runs. The previous position is left alone, so a
    // caller that needs it must save it itself.
    instanceFlags |= kInstanceBBoxDirty;
    x = px;
    y = py;
    CollisionTree_MarkDirty(this);
}

void CInstance::UpdateUntransformedFlag() {
    // The comparisons are exact and the angle is stored unwrapped, so an angle of 360 counts as
    // transformed. Blend and alpha have no setter in this class: code that writes them must call
    // this afterwards.
    const bool plain = imageXScale == 1.0f && imageYScale == 1.0f && imageAngle == 0.0f && imageBlend == 0xFFFFFF &&
                       imageAlpha == 1.0f;
    instanceFlags = plain ? instanceFlags | kInstanceUntransformed : instanceFlags & ~kInstanceUntransformed;
}

// An index outside 0 to 11 reads as -1, the same value an unset alarm has, and SetAlarm ignores
// it.
int32_t CInstance::GetAlarm(int32_t i) const { return i >= 0 && i < kInstanceAlarmCount ? alarms[i] : -1; }

void CInstance::SetAlarm(int32_t i, int32_t value) {
    if (i >= 0 && i < kInstanceAlarmCount) alarms[i] = value;
}

InstancePathRecord* CInstance::PathRecord() {
    if (path == nullptr) path = new InstancePathRecord();
    return path;
}

// Clamped to the path's range, so 1.2 is stored as 1 and -0.5 as 0.
void CInstance::SetPathPosition(float v) { PathRecord()->pathPosition = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void CInstance::SetPathPositionPrevious(float v) {
    PathRecord()->pathPositionPrevious = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// --- activation ----------------------------------------------------------------------

void CInstance::Activate() {
    g_InstanceListsDirty = true;
    // The inactive-list flag says which list holds the instance, the deactivated flag what state
    // it should be in. A move is queued only when the list does not fit the new state, so
    // activating an instance still in the active list queues nothing.
    if ((instanceFlags & kInstanceInInactiveList) != 0) Run_AddActivationChange(this);
    const bool was = (instanceFlags & kInstanceDeactivated) != 0;
    // The box may be out of date after the time spent deactivated, so it is entered for
    // recomputing.
    if (was) CollisionTree_MarkDirty(this);
    instanceFlags &= ~kInstanceDeactivated;
    if (was) g_InstanceListChanged = g_InstanceActiveListChanged = true;
}

void CInstance::Deactivate() {
    g_InstanceListsDirty = true;
    if ((instanceFlags & kInstanceInInactiveList) == 0) Run_AddActivationChange(this);
    const bool was = (instanceFlags & kInstanceDeactivated) != 0;
    instanceFlags |= kInstanceDeactivated;
    if (!was) g_InstanceListChanged = g_InstanceActiveListChanged = true;
}

void CInstance::SetDeactivated(bool deactivated) {
    const bool was = (instanceFlags & kInstanceDeactivated) != 0;
    if (was && !deactivated) CollisionTree_MarkDirty(this);
    // Unlike Activate and Deactivate this never calls Run_AddActivationChange, so no move between
    // the lists is queued.
    instanceFlags = deactivated ? instanceFlags | kInstanceDeactivated : instanceFlags & ~kInstanceDeactivated;
    if (was != deactivated) g_InstanceListChanged = g_InstanceActiveListChanged = g_InstanceListsDirty = true;
}

// --- copy ----------------------------------------------------------------------------------

void CInstance::CopyFrom(const CInstance* s, bool addToObject) {
    // Done while object still names the old type; once it is overwritten below, that list could no
    // longer be found. The source must be another instance, because this one's skeletons are
    // destroyed before the source's are cloned.
    if (object != nullptr) CObject::RemoveInstance(object, this);
    skeletonFrameCache = -1;
    DestroySkeletons();
    for (int k = 0; k < 2; ++k) {
        const auto* from = static_cast<const CSkeletonInstance*>(k == 0 ? s->spriteSkeleton : s->maskSkeleton);
        if (from == nullptr) continue;
        // Each instance destroys its own skeletons, so the copy needs clones and cannot share the
        // pointers.
        auto* copy = new CSkeletonInstance(nullptr);
        copy->CloneFrom(*from);
        (k == 0 ? spriteSkeleton : maskSkeleton) = copy;
    }
    // The copy carries the same id as its source, and the id map is not touched here.
    id = s->id;
    spriteIndex = s->spriteIndex;
    sequencePlayhead = s->sequencePlayhead;
    sequencePlayheadPrevious = s->sequencePlayheadPrevious;
    sequenceSpeedFactor = s->sequenceSpeedFactor;
    imageIndex = s->imageIndex;
    wrappedFrames = s->wrappedFrames;
    imageSpeed = s->imageSpeed;
    imageXScale = s->imageXScale;
    imageYScale = s->imageYScale;
    imageAngle = s->imageAngle;
    imageAlpha = s->imageAlpha;
    imageBlend = s->imageBlend;
    maskIndex = s->maskIndex;
    depth = s->depth;
    x = s->x;
    y = s->y;
    xstart = s->xstart;
    ystart = s->ystart;
    xprevious = s->xprevious;
    yprevious = s->yprevious;
    direction = s->direction;
    speed = s->speed;
    friction = s->friction;
    gravityDirection = s->gravityDirection;
    gravity = s->gravity;
    hspeed = s->hspeed;
    vspeed = s->vspeed;
    if ((s->instanceFlags & kInstanceBBoxDirty) != 0) {
        // Goes through the hook so that this instance is itself reported to the collision tree,
        // not merely given the bit.
        MarkBBoxDirty();
    } else {
        instanceFlags &= ~kInstanceBBoxDirty;
    }
    bboxLeft = s->bboxLeft;
    bboxTop = s->bboxTop;
    bboxRight = s->bboxRight;
    bboxBottom = s->bboxBottom;
    objectIndex = s->objectIndex;
    // Assigned directly, since SetObjectIndex would load sprite, mask, depth and flags from the
    // type over the values just copied.
    object = s->object;
    if (addToObject && object != nullptr) CObject::AddInstance(object, this);
    std::memcpy(alarms, s->alarms, sizeof alarms);
    if (s->members != nullptr) {
        // Creating members can allocate, so this instance is kept rooted for the collector during
        // the loop. Variables that only this instance has are not removed.
        GCRootScope root(this);
        for (const VariableMapEntry& e : *s->members) {
            RValue* cell = GetOrCreateVariableDirect(e.key);
            if (cell != nullptr) {
                RValue_Assign(cell, e.value);
                instance_cpp::NoteStored(this, cell);
            }
        }
    }
    // The queue bits stay this instance's own because its queue slots are not copied. If the
    // source is visible with an object change queued and this one has only a depth change queued,
    // the result is visible with just the depth change queued.
    instanceFlags = (s->instanceFlags & ~kInstanceQueueFlags) | (instanceFlags & kInstanceQueueFlags);
    // A source without a record leaves any record this instance already has as it is.
    if (s->path != nullptr) {
        const InstancePathRecord& p = *s->path;
        SetPathIndex(p.pathIndex);
        SetPathPosition(p.pathPosition);
        SetPathSpeed(p.pathSpeed);
        SetPathScale(p.pathScale);
        SetPathOrientation(p.pathOrientation);
        SetPathEndAction(p.pathEndAction);
        // Bypasses the clamping setter so that the value is carried over exactly.
        PathRecord()->pathPositionPrevious = p.pathPositionPrevious;
        SetTimelineIndex(p.timelineIndex);
        SetTimelinePositionPrevious(p.timelinePositionPrevious);
        SetTimelinePosition(p.timelinePosition);
        SetTimelineSpeed(p.timelineSpeed);
    }
    creationCode = s->creationCode;
    preCreateCode = s->preCreateCode;
    // Only the layer number is taken: the room links and collision links are not copied, as they
    // describe this instance's own places in those lists.
    layer = s->layer;
}
