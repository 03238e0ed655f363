// The per-instance animation state of a skeleton sprite: the posed skeleton,
// its animation tracks, the frame <-> time mapping scripts see, and the bounds
// of its bounding-box attachments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/spine/AnimationState.h"

struct CSkeletonSprite;
struct CSprite;
class CInstance;
class CSkeletonSkin;

// When true, animation events are not posted (the frame did not change since
// the last update made for the current instance).
extern bool SkeletonFrameUnchanged;

class CSkeletonInstance {
  public:
    explicit CSkeletonInstance(const CSkeletonSprite* sprite);
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance();

    void Build(spine::SkeletonData* data);
    // Builds this record as a copy of another: its track-0 animation (once per
    // source track), skin (a script-made skin object is shared), custom
    // attachments, shown attachments, mixes, draw-collision flag and pose.
    void CloneFrom(const CSkeletonInstance& source);

    // Moves the animation to frame F (see the frame mapping) and poses the
    // skeleton; true when the animation was advanced or applied.
    bool Update(float frame, float xscale, float yscale, float angle, CInstance* instance, const CSprite* sprite);
    void UpdateWorld();
    // Updates to the instance's current frame (image index plus the pending
    // advance, which is then cleared), scales and angle.
    void SyncWithInstance(CInstance* instance);

    bool SetAnimation(const char* name, bool loop, CInstance* instance);
    bool SetAnimationOnTrack(const char* name, int track, bool loop, CInstance* instance);
    void ClearTrack(int track, bool mix, float duration);
    void SetMix(const char* from, const char* to, float duration);
    std::string GetAnimationName(int track) const;
    float GetAnimationFrames(const CSprite* sprite, int track) const;
    float GetFrame(int track) const;
    void SetFrame(int track, float frame);
    bool IsTrackFinished(int track) const;
    bool IsTrackLooping(int track) const;
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrameCount(const char* name) const;
    // Game-speed frames of the named event's keys; empty (with a warning) when none.
    std::vector<float> GetEventFrames(const char* animation, const char* event) const;

    // --- skins, attachments, slots and bones ---
    // The named skin (null: the default skin); the slots go back to their
    // setup attachments and colours when the skin changes.
    bool SetSkinByName(const char* name);
    // Shows a script-made skin and holds it (keeping it alive) until another
    // skin is set or this record goes.
    void SetSkin(CSkeletonSkin* object);
    // A new skin object merging the named skins in order; a missing name is
    // reported on the debug console.
    CSkeletonSkin* CreateSkin(const char* name, const char* const* names, int32_t count);
    std::string GetSkinName() const;
    // The attachment name when any skin of the data (unless custom only) has
    // it for the slot; null otherwise.
    const char* FindAttachment(const char* slot, const char* name, bool customOnly) const;
    // Shows the named attachment in the slot (null name: shows nothing).
    void SetAttachment(const char* slot, const char* name, bool customOnly);
    std::string GetSlotAttachmentName(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void SetSlotAlpha(const char* slot, float alpha);
    uint32_t GetSlotColour(const char* slot) const;
    float GetSlotAlpha(const char* slot) const;
    // Appends one new ds_map per slot (name, bone, attachment) to the list.
    void ListSlotData(int32_t list) const;
    // Custom region attachments, each cut from a texture with a one-page
    // atlas of its own. A name that exists raises an error unless replace.
    void AddCustomAttachment(const char* name, const char* pageName, int32_t texture, int32_t width, int32_t height,
                             float umin, float vmin, float umax, float vmax, float x, float y, float xscale,
                             float yscale, float rotation, const float* colour, bool replace);
    // A custom attachment from a bitmap sprite frame (colour red in bits 0-7).
    void CreateSpriteAttachment(const char* name, const CSprite* sprite, int32_t frame, float x, float y,
                                float xscale, float yscale, float rotation, uint32_t colour, float alpha,
                                bool replace);
    // Every slot showing a shows b (null: nothing).
    void ReplaceAttachment(const spine::Attachment* a, spine::Attachment* b);
    bool DestroyCustomAttachment(const char* name);
    bool HasCustomAttachment(const char* name) const { return CustomIndex(name) >= 0; }
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const CInstance* instance, const char* bone, int32_t map) const;
    bool SetBoneState(const CInstance* instance, const char* bone, int32_t map);

    // --- bounds ---
    // Poses at frame and gives the box of the rotated bounds at (x, y) as
    // left, top, right, bottom; false without a bounding polygon.
    bool GetBoundingBox(float* box, float frame, float x, float y, float xscale, float yscale, float angle);
    bool GetBoundsMinMax(float* minX, float* minY, float* maxX, float* maxY);
    int32_t GetBoundsCount();
    bool GetBoundsPolygon(int32_t n, std::string* name, int32_t* count, std::vector<float>* points);

    // --- collisions: each poses at (frame, scales, angle) first; room
    // positions are taken relative to the instance position (ix, iy) ---
    bool CollidePoint(float frame, float ix, float iy, float xscale, float yscale, float angle, float px, float py);
    bool CollideLine(float frame, float ix, float iy, float xscale, float yscale, float angle, float x1, float y1,
                     float x2, float y2);
    bool CollideRectangle(float frame, float ix, float iy, float xscale, float yscale, float angle, float x1,
                          float y1, float x2, float y2);
    // The ellipse inscribed in rect {x1, y1, x2, y2}.
    bool CollideEllipse(float frame, float ix, float iy, float xscale, float yscale, float angle, const float* rect);
    bool CollideSkeleton(float frame, float ix, float iy, float xscale, float yscale, float angle,
                         CSkeletonInstance* other, float otherFrame, float ox, float oy, float oxscale, float oyscale,
                         float oangle);
    // Against the precise mask of another sprite's frame; box is the other's
    // bounding box {left, top, right, bottom}.
    bool CollideSpriteMask(float frame, float ix, float iy, float xscale, float yscale, float angle,
                           const CSprite* other, const float* box, int32_t otherFrame, float ox, float oy,
                           float oxscale, float oyscale, float oangle);

    // Fields.
    float frame = 0;
    int32_t direction = 0;
    float lastFrame = 0;
    uint8_t drawCollision = 0;
    uint8_t dirty = 0;
    float angle = 0;
    spine::Skeleton* skeleton = nullptr;
    spine::SkeletonBounds* rotatedBounds = nullptr;
    spine::SkeletonBounds* unrotatedBounds = nullptr;
    const spine::Animation* currentAnimation = nullptr;
    spine::AnimationState* state = nullptr;
    spine::AnimationStateData* stateData = nullptr;
    spine::SkeletonData* skeletonData = nullptr;
    // Set while Update runs; a destroy asked for meanwhile (by a script event
    // it runs) waits until Update returns.
    uint8_t updating = 0;
    uint8_t destroyPending = 0;

    CSkeletonSkin* heldSkin = nullptr;
    std::vector<spine::RegionAttachment*> customAttachments;
    std::vector<spine::Atlas*> customAtlases;

  private:
    int32_t CustomIndex(const char* name) const;
    void ReleaseHeldSkin();
    bool UpdateBody(float frame, float xscale, float yscale, float angle, CInstance* instance, const CSprite* sprite);
    spine::TrackEntry* Entry(int track) const;
    bool PutAnimation(const char* name, int track, bool loop, CInstance* instance);
};

// Disposes a custom attachment's atlas; its borrowed texture stays.
void SkeletonCustomAtlas_Dispose(spine::Atlas* atlas);

// Draw order back to slot order; colours and setup attachments of every slot.
void ResetSlotsToSetupPose(spine::Skeleton* skeleton);

// Deletes the record, or, while it is updating, once its update returns.
void SkeletonInstance_Destroy(CSkeletonInstance* instance);

// What skeletons ask of the frame: the game's frame rate, an instance's
// "other" event, and the map the event handlers read as event_data. The
// frame installs them at start-up (Runner_InstallCoreHooks); until then the
// rate is 0, no event runs and the map is -1.
struct SkeletonFrameHooks {
    double (*gameFps)();
    void (*performOtherEvent)(CInstance* instance, int32_t number);
    int32_t (*eventDataMap)();
    void (*setEventDataMap)(int32_t map);
};
// Installs the hooks (copied); null removes them.
void Skeleton_SetFrameHooks(const SkeletonFrameHooks* hooks);

// The frame duration in seconds of a sprite (the game speed's when null or
// counted in game frames).
double SkeletonFrameDuration(const CSprite* sprite);

// The runtime's listener: posts animation events to the current instance.
void SkeletonAnimationListener(spine::AnimationState* state, int type, spine::TrackEntry* entry,
                               const spine::Event* event);
