// Animation playback: tracks of animation entries, mixing from the previous
// entry of a track, and the listener that hears entry and key events.
#pragma once

#include "platform/spine/Skeleton.h"

namespace spine {

// Poses the skeleton from `anim` at `time` (seconds, already wrapped or clamped),
// blended with weight alpha over what the skeleton shows (alpha 1 sets it).
void Animation_Apply(const Animation& anim, Skeleton& skeleton, float time, float alpha);

struct AnimationStateData : HookObject {
    struct Mix {
        const Animation* from;
        const Animation* to;
        float duration;
    };
    SkeletonData* skeletonData;
    float defaultMix = 0;
    Vec<Mix> mixes;
    explicit AnimationStateData(SkeletonData* d) : skeletonData(d) {}
    void SetMix(const Animation* from, const Animation* to, float duration);
    // Ignored when either animation is missing.
    void SetMixByName(std::string_view from, std::string_view to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;
};

enum EventType { EventStart = 0, EventInterrupt = 1, EventEnd = 2, EventComplete = 3, EventDispose = 4, EventEvent = 5 };

struct AnimationState;
struct TrackEntry : HookObject {
    const Animation* animation = nullptr;
    int trackIndex = 0;
    bool loop = false;
    float trackTime = 0;
    float trackLast = -1;  // the track time events were last fired up to
    float timeScale = 1;
    float mixTime = 0, mixDuration = 0;
    TrackEntry* mixingFrom = nullptr;
    void* rendererObject = nullptr;
    // The animation time of `trackTime`: wrapped when looping, else clamped.
    float AnimationTime() const;
};

using AnimationStateListener = void (*)(AnimationState* state, int type, TrackEntry* entry, const Event* event);

struct AnimationState : HookObject {
    AnimationStateData* data;
    Vec<TrackEntry*> tracks;
    float timeScale = 1;
    AnimationStateListener listener = nullptr;
    void* rendererObject = nullptr;

    explicit AnimationState(AnimationStateData* d) : data(d) {}
    ~AnimationState();
    // A non-finite delta is ignored.
    void Update(float delta);
    // Applies every track in order; fires the key events crossed since the last apply.
    void Apply(Skeleton& skeleton);
    TrackEntry* SetAnimation(int track, const Animation* anim, bool loop);
    TrackEntry* SetAnimationByName(int track, std::string_view name, bool loop);
    // Mixes the track out to the setup pose over mixDuration.
    TrackEntry* SetEmptyAnimation(int track, float mixDuration);
    void ClearTrack(int track);
    void ClearTracks();
    TrackEntry* GetCurrent(int track) const;
    int TrackCount() const { return int(tracks.size()); }

  private:
    struct Queued {
        int type;
        TrackEntry* entry;
        Event event;
        bool hasEvent;
    };
    // Events wait here until the operation that raised them is done, so the
    // listener may set animations; entries are freed after their events.
    Vec<Queued> queue_;
    Vec<TrackEntry*> toFree_;
    bool draining_ = false;
    void Drain();
    void DisposeEntry(TrackEntry* e);
    void Fire(int type, TrackEntry* e, const Event* ev);
    void FireKeys(TrackEntry* e);
};

// The animation with no timelines that empty entries play.
const Animation* EmptyAnimation();

// Polygons of a skeleton's bounding-box attachments in world space.
struct SkeletonBounds : HookObject {
    Vec<BoundingBoxAttachment*> boxes;
    Vec<Vec<float>> polygons;  // x/y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Update(const Skeleton& skeleton, bool updateAabb);
    bool AabbContainsPoint(float x, float y) const;
    // The first box whose polygon holds the point (even-odd rule), or null.
    BoundingBoxAttachment* ContainsPoint(float x, float y) const;
    // The first box with an edge crossing the segment, or null.
    BoundingBoxAttachment* IntersectsSegment(float x1, float y1, float x2, float y2) const;
    static bool PolygonContainsPoint(const Vec<float>& polygon, float x, float y);
    static bool PolygonIntersectsSegment(const Vec<float>& polygon, float x1, float y1, float x2, float y2);
};

// Clips triangles against the polygon of a clipping attachment (taken as
// convex or concave) between its slot and its end slot.
struct SkeletonClipping : HookObject {
    ClippingAttachment* clipAttachment = nullptr;
    Vec<float> clipPolygon;  // counter-clockwise in world space
    // The polygon as convex pieces (itself when convex, else triangles cut
    // off as ears); pieceEnds holds each piece's end in pieceVertices.
    Vec<float> pieceVertices;
    Vec<int> pieceEnds;
    Vec<float> clippedVertices, clippedUVs;
    Vec<uint16_t> clippedTriangles;
    int ClipStart(const Slot& slot, ClippingAttachment* clip);
    void ClipEnd(const Slot& slot);  // ends when slot is the attachment's end slot
    void ClipEnd();                  // ends whatever clip is active
    bool IsClipping() const { return clipAttachment != nullptr; }
    // vertices/uvs hold x/y pairs at `stride` floats (stride 2).
    void ClipTriangles(const float* vertices, int verticesLength, const uint16_t* triangles, int trianglesLength,
                       const float* uvs, int stride);
    // Largest concave polygon cut into ears; a larger one is treated as convex.
    static constexpr int kMaxEarCutVertices = 128;

  private:
    void DecomposeClipPolygon();
};

}  // namespace spine
