// Room instances: the things a game's events run on.
//
// A CInstance is a script-visible object (kind 1) whose user variables are
// ordinary members, and whose built-in state (position, motion, image,
// collision box, alarms, path and timeline, flags, depth, layer) lives in the
// fields below. Those fields change through the setters, which keep derived
// state consistent: direction and speed with hspeed and vspeed, the
// untransformed flag with scale, angle, blend and alpha, and the out-of-date
// flag of the bounding box with everything that moves or reshapes the
// instance.
//
// Skeletal animation and sequences come with their own modules: until then
// an instance never has a skeleton or a sequence instance, and a skeleton
// sprite behaves as one without frames. Physics bodies likewise.
//
// Main thread only.
#pragma once

class CSkeletonInstance;

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

class CCode;
class CObject;
struct RoomContents;
class IBuffer;
struct CSprite;

// Instance flag bits.
constexpr uint32_t kInstanceDestroyed = 1u << 0;
constexpr uint32_t kInstanceDeactivated = 1u << 1;
constexpr uint32_t kInstanceCreated = 1u << 2;
constexpr uint32_t kInstanceBBoxDirty = 1u << 3;
constexpr uint32_t kInstanceVisible = 1u << 4;
constexpr uint32_t kInstanceSolid = 1u << 5;
constexpr uint32_t kInstancePersistent = 1u << 6;
constexpr uint32_t kInstanceDestroyStarted = 1u << 7;
constexpr uint32_t kInstanceCarriedIn = 1u << 8;
constexpr uint32_t kInstancePrecise = 1u << 9;
constexpr uint32_t kInstanceOnLayer = 1u << 10;
constexpr uint32_t kInstanceTimelineRunning = 1u << 11;
constexpr uint32_t kInstanceTimelineLoops = 1u << 12;
constexpr uint32_t kInstanceOutsideRoom = 1u << 13;
constexpr uint32_t kInstanceUntransformed = 1u << 14;
constexpr uint32_t kInstanceInCollisionTree = 1u << 15;
constexpr uint32_t kInstanceObjectChangeQueued = 1u << 18;
constexpr uint32_t kInstanceInInactiveList = 1u << 19;
constexpr uint32_t kInstanceDestroyDeferred = 1u << 20;
constexpr uint32_t kInstanceInSequence = 1u << 17;
constexpr uint32_t kInstanceManaged = 1u << 21;
constexpr uint32_t kInstanceDrawnBySequence = 1u << 24;
constexpr uint32_t kInstanceCollisionSpace1 = 1u << 25;
constexpr uint32_t kInstanceCollisionSpace2 = 1u << 26;
// Listed in the runner's depth-change queue and in its activation-change set
// (as bit 18 says for the object-change queue): membership is a flag test
// and the instance keeps its slot, so neither queueing nor leaving searches.
constexpr uint32_t kInstanceDepthChangeQueued = 1u << 27;
constexpr uint32_t kInstanceActivationQueued = 1u << 28;
// The flags that say which runner queues hold this very instance: copying
// another instance's state or reading a saved one leaves them alone.
constexpr uint32_t kInstanceQueueFlags =
    kInstanceObjectChangeQueued | kInstanceDepthChangeQueued | kInstanceActivationQueued;

constexpr int32_t kInstanceAlarmCount = 12;

// Made on first use of a path or timeline field.
struct InstancePathRecord {
    int32_t pathIndex = -1;
    float pathPosition = 0;
    float pathPositionPrevious = 0;
    float pathSpeed = 0;
    float pathScale = 0;
    float pathOrientation = 0;
    int32_t pathEndAction = 0;
    float pathXStart = 0;
    float pathYStart = 0;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0;
    float timelinePosition = 0;
    float timelineSpeed = 1;
};

// An intrusive list link (next, previous, owning list), self-linked when
// made.
struct InstanceLink {
    InstanceLink* next;
    InstanceLink* prev;
    void* owner;
    void SelfLink() {
        next = this;
        prev = this;
        owner = nullptr;
    }
};

class CInstance : public QXObjectBase {
public:
    // A new instance at (x, y) with the id, of the object index (added to
    // the object's lists when addToObject is set).
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObject);
    ~CInstance() override;

    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;
    void PreFree() override;

    // Leaves the runner's queues and the object's lists; the object pointer
    // is cleared.
    void Unlink();

    // --- object, sprite and mask ---
    void SetObjectIndex(int32_t objectIndex, bool addToObject);
    // A change of object type asked for by a script: takes effect at once
    // except for the object lists, which ApplyObjectChange moves later.
    void ChangeObject(int32_t objectIndex);
    void ApplyObjectChange();
    void SetSpriteIndex(int32_t sprite);
    void SetMaskIndex(int32_t sprite);

    // --- derived state ---
    void SetDirection(float d);
    void SetSpeed(float s);
    void SetHSpeed(float h);
    void SetVSpeed(float v);
    void SetImageAngle(float a);
    void SetImageScaleX(float s);
    void SetImageScaleY(float s);
    void SetPosition(float x, float y);
    void UpdateUntransformedFlag();
    void ComputeDirectionAndSpeed();
    void ComputeHVSpeed();
    // Sets flag bit 3 and tells the collision tree.
    void MarkBBoxDirty();

    int32_t GetAlarm(int32_t i) const;
    void SetAlarm(int32_t i, int32_t value);

    // --- path and timeline fields (the record is made when missing) ---
    InstancePathRecord* PathRecord();
    void SetPathIndex(int32_t v) { PathRecord()->pathIndex = v; }
    void SetPathPosition(float v);
    void SetPathPositionPrevious(float v);
    void SetPathSpeed(float v) { PathRecord()->pathSpeed = v; }
    void SetPathScale(float v) { PathRecord()->pathScale = v; }
    void SetPathOrientation(float v) { PathRecord()->pathOrientation = v; }
    void SetPathEndAction(int32_t v) { PathRecord()->pathEndAction = v; }
    void SetPathXStart(float v) { PathRecord()->pathXStart = v; }
    void SetPathYStart(float v) { PathRecord()->pathYStart = v; }
    void SetTimelineIndex(int32_t v) { PathRecord()->timelineIndex = v; }
    void SetTimelinePosition(float v) { PathRecord()->timelinePosition = v; }
    void SetTimelinePositionPrevious(float v) { PathRecord()->timelinePositionPrevious = v; }
    void SetTimelineSpeed(float v) { PathRecord()->timelineSpeed = v; }

    // --- motion, paths and physics bodies (InstanceMotion.cpp) ---
    // Friction, then gravity, once a frame before path following.
    void ApplyFrictionAndGravity();
    // Advances along the path; true when an end was reached with a non-zero
    // path speed.
    bool StepPath();
    // path_start / path_end: index -1 ends the path.
    void StartPath(int32_t pathIndex, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // motion_add.
    void AddMotion(float direction, float speed);
    // The instance's body in the room's physics world, when its object uses
    // physics.
    static void CreatePhysicsBody(CInstance* instance, RoomContents* room);
    static void RecreatePhysicsBody(CInstance* instance, RoomContents* room);

    // --- activation ---
    void Activate();
    void Deactivate();
    void SetDeactivated(bool deactivated);

    void CopyFrom(const CInstance* source, bool addToObject);

    // --- frames ---
    // image_index; for a skeleton sprite first rescaled (with the animation
    // time) when the animation's frame count changed since the last read.
    float GetImageIndex() const;
    float GetImageNumber() const;

    // --- skeletons ---
    // The sprite skeleton, made on demand for a skeleton sprite; null otherwise.
    CSkeletonInstance* GetSkeletonInstance();
    // False without a sprite skeleton; destroys one whose sprite is gone or no
    // longer a skeleton sprite.
    bool ValidateSkeleton();
    void DestroySkeletons();

    // --- collisions (Collision.cpp) ---
    // The sprite of mask_index when it is 0 or more, else of sprite_index.
    const CSprite* CollisionSprite() const;
    void RefreshCollisionBounds(bool updateTree);
    float GetCollisionFrame(bool addWrapped);
    // The mask skeleton of a skeleton mask sprite (made, replaced or
    // destroyed to match mask_index); null when no skeleton mask applies.
    CSkeletonInstance* GetMaskSkeleton();
    // The skeleton to collide with: the mask skeleton with a mask, else the
    // sprite skeleton when the sprite collides by skeleton; null otherwise.
    CSkeletonInstance* GetCollisionSkeleton();
    bool UsesSkeletonCollision();
    bool Collision_Point(float px, float py, bool precise);
    bool Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Line(float x1, float y1, float x2, float y2, bool precise);
    bool Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise);
    // The four corners (x, y pairs) of the transformed collision sprite box.
    void GetRotatedBox(float corners[8]) const;

    // --- the save record (InstanceState.cpp) ---
    void WriteState(IBuffer* buffer);
    // False, with an error raised, when the record is cut short or holds a
    // value no instance can have; the instance is then left as it was.
    bool ReadState(IBuffer* buffer, bool registerInstance);

    // Fields, in this order.
    int64_t creationPass;
    CObject* object;
    void* physicsBody;
    void* spriteSkeleton;
    void* maskSkeleton;
    void* sequenceInstance;
    uint32_t instanceFlags;
    int32_t id;
    int32_t objectIndex;
    int32_t spriteIndex;
    float sequencePlayhead;
    float sequencePlayheadPrevious;
    float sequenceSpeedFactor;
    float imageIndex;
    float wrappedFrames;
    float imageSpeed;
    float imageXScale;
    float imageYScale;
    float imageAngle;
    float imageAlpha;
    uint32_t imageBlend;
    float x, y, xstart, ystart, xprevious, yprevious;
    float direction, speed, friction, gravityDirection, gravity, hspeed, vspeed;
    float bboxLeft, bboxTop, bboxRight, bboxBottom;
    int32_t alarms[kInstanceAlarmCount];
    int64_t deferredDestroyFrame;
    InstancePathRecord* path;
    CCode* creationCode;
    CCode* preCreateCode;
    CObject* previousObject;
    int32_t layer;
    int32_t maskIndex;
    uint16_t mouseOverState;
    // Indexes in the runner's object-change queue, depth-change queue and
    // activation-change set, valid while the matching flag is set.
    int32_t objectQueueSlot, depthQueueSlot, activationQueueSlot;
    CInstance* roomNext;
    CInstance* roomPrev;
    InstanceLink collisionCandidateLink;
    InstanceLink collisionDirtyLink;
    InstanceLink withLink;
    float depth;
    float skeletonFrameCache;
    int32_t collisionPassStamp;

private:
    void TakeObjectState(CObject* o, bool takeDepthAndManaged);
    void UnlinkFromRunner();
};

// The shared prototype of every instance, made on the first construction.
extern QXObjectBase* g_InstancePrototype;

// The instance of an object value, or null when it is not a room instance.
inline CInstance* Instance_Of(QXObjectBase* o) {
    return o != nullptr && o->kind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(o) : nullptr;
}

// Deletes every instance of the id map and empties it (shut-down).
void Instance_DeleteAll();

// An instance's depth; for any other object, the depth being drawn.
float Object_GetDrawDepth(QXObjectBase* object);

// The index of the internal object type, which the instances the runner
// makes for its own code take (-1 before a load; runner/Object/Object.h).
extern int32_t g_InternalObjectIndex;

// The event-pass counter: each instance copies it when made.
extern int64_t g_EventPassCounter;

// The collision tree (runner/Object/CollisionTree.h). A null hook does
// nothing (tests may clear them).
struct CollisionTreeHooks {
    void (*markDirty)(CInstance* instance);
    void (*remove)(CInstance* instance);
    // The instance's box changed from the old box (left, top, right, bottom).
    void (*update)(CInstance* instance, const float oldBox[4]);
};
extern CollisionTreeHooks g_CollisionTree;
inline void CollisionTree_MarkDirty(CInstance* instance) {
    if (g_CollisionTree.markDirty != nullptr) g_CollisionTree.markDirty(instance);
}
inline void CollisionTree_RemoveInstance(CInstance* instance) {
    if (g_CollisionTree.remove != nullptr) g_CollisionTree.remove(instance);
}
inline void CollisionTree_Update(CInstance* instance, const float oldBox[4]) {
    if (g_CollisionTree.update != nullptr) g_CollisionTree.update(instance, oldBox);
}
