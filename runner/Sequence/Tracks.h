// Sequence tracks: one class per track kind, each owning the keyframe store
// of its key class (group and clip-mask kinds own none); tracks form sibling
// lists under a parent, carry tags (link, invisible, disable) and find the
// track they link to through the global track table.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/SequenceBase.h"

enum TrackTagType : int32_t {
    eTag_Link = 0,
    eTag_Invisible = 1,
    eTag_Disable = 2,
};

struct TrackTag {
    explicit TrackTag(int32_t t) : type(t) {}
    virtual ~TrackTag() = default;
    int32_t type;
};

struct TagLink : TrackTag {
    explicit TagLink(uint32_t id) : TrackTag(eTag_Link), trackId(id) {}
    uint32_t trackId;
    class CSequenceBaseTrack* linked = nullptr;  // cached once resolved
};

// The track is not drawn (its sub-tracks neither).
struct TagInvisible : TrackTag {
    TagInvisible() : TrackTag(eTag_Invisible) {}
};

// The track gives nothing while it holds this tag.
struct TagDisable : TrackTag {
    TagDisable() : TrackTag(eTag_Disable) {}
};

// A new tag of the invisible or disable type (null for any other type).
inline TrackTag* TrackTag_MakeFlag(int32_t type) {
    if (type == eTag_Invisible) return new TagInvisible();
    if (type == eTag_Disable) return new TagDisable();
    return nullptr;
}

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    // Takes the next track id and enters the track table.
    CSequenceBaseTrack();
    // Leaves the track table and destroys the tags.
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;

    virtual IKeyframeStore** GetKeyframeStoreRef() { return nullptr; }
    virtual IKeyframeStore* GetKeyframeStore() { return nullptr; }

    // Sets a tag of its type (replacing and destroying one there); owned.
    void AddTag(TrackTag* tag);
    // Destroys the tag of that type; false when none.
    bool RemoveTag(int32_t type);
    TrackTag* GetTag(int32_t type) const;
    bool IsVisible() const { return GetTag(eTag_Invisible) == nullptr; }
    bool IsEnabled() const { return GetTag(eTag_Disable) == nullptr; }

    // Attaches track under parent (in front, or at the end), detaching it
    // from a track parent first. A parent of another kind raises "Sequence
    // track has invalid parent" and leaves the track where it is.
    static void AddSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track, bool atEnd);
    // Detaches track when its parent is the given one.
    static void RemoveSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track);

    // The track this one links to (resolved through the track table and
    // cached once found), or null.
    static CSequenceBaseTrack* GetLinkedTrack(CSequenceBaseTrack* track);
    // The own store of the last track of the link chain from track; a chain
    // that meets a track twice stops with no store.
    static IKeyframeStore* GetLinkedKeyframeStore(CSequenceBaseTrack* track);
    // The keyframe count of the store the track uses; 0 without one.
    static int32_t GetLinkedKeyCount(CSequenceBaseTrack* track);

    void SetName(const char* text) { name = text != nullptr ? text : ""; }
    // The parameter code the name selects (letter case ignored) becomes the
    // sub-type; 0 for any other name (SequenceUpdate.cpp).
    void SetSubTypeFromName();

    uint32_t id = 0;
    std::string name;  // empty: no name
    int32_t type = 0;
    int32_t subType = 0;
    uint32_t traits = 0;
    bool creationOnly = false;
    QXObjectBase* parent = nullptr;
    CSequenceBaseTrack* firstChild = nullptr;
    CSequenceBaseTrack* lastChild = nullptr;
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* prev = nullptr;
    // Curves embedded in the track's resources (collected; marked with it).
    std::vector<class CAnimCurve*> ownedCurves;

private:
    std::unordered_map<int32_t, TrackTag*>* tags = nullptr;
};

// A track kind with the store of its key class.
template <class Key>
class CSequenceStoreTrack : public CSequenceBaseTrack {
public:
    explicit CSequenceStoreTrack(int32_t kind) {
        type = kind;
        store = new CKeyFrameStore<Key>();
        GC_WriteBarrier(this, store);
    }
    IKeyframeStore** GetKeyframeStoreRef() override { return &store; }
    IKeyframeStore* GetKeyframeStore() override { return store; }
    CKeyFrameStore<Key>* Store() { return static_cast<CKeyFrameStore<Key>*>(store); }
    bool Mark(uint32_t* markBits, int32_t bitCount) override {
        if (!CSequenceBaseTrack::Mark(markBits, bitCount)) return false;
        if (store != nullptr) GC_AddToMarkStack(store, false);
        return true;
    }

    IKeyframeStore* store;
};

class AudioBusStruct;

// An audio track (kind 2): its keys play sounds on the sequence instance's
// emitters; its bus, made on first need, holds the effects of its
// audio-effect sub-tracks (slots 7 down to 0).
class CSequenceAudioTrack : public CSequenceStoreTrack<CAudioTrackKey> {
public:
    CSequenceAudioTrack() : CSequenceStoreTrack<CAudioTrackKey>(2) {}
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // The bus, made (and held) when there is none; null when audio is off.
    AudioBusStruct* EnsureBus();
    AudioBusStruct* bus = nullptr;
};

// The keyed track kinds, each its own class over the store of its key class.
template <class Key, int32_t Kind>
class CSequenceKeyedTrack : public CSequenceStoreTrack<Key> {
public:
    CSequenceKeyedTrack() : CSequenceStoreTrack<Key>(Kind) {}
};
class CSequenceGraphicTrack final : public CSequenceKeyedTrack<CGraphicTrackKey, 1> {};
class CSequenceBoolTrack final : public CSequenceKeyedTrack<CBoolTrackKey, 5> {};
class CSequenceStringTrack final : public CSequenceKeyedTrack<CStringTrackKey, 6> {};
class CSequenceSequenceTrack final : public CSequenceKeyedTrack<CSequenceTrackKey, 7> {};
class CSequenceSpriteFramesTrack final : public CSequenceKeyedTrack<CSpriteFramesTrackKey, 13> {};
class CSequenceInstanceTrack final : public CSequenceKeyedTrack<CInstanceTrackKey, 14> {};
class CSequenceTextTrack final : public CSequenceKeyedTrack<CTextTrackKey, 17> {};
class CSequenceParticleTrack final : public CSequenceKeyedTrack<CParticleTrackKey, 18> {};

// The kinds without a key class: clip masks and their two parts, groups.
template <int32_t Kind>
class CSequencePlainTrack : public CSequenceBaseTrack {
public:
    CSequencePlainTrack() { type = Kind; }
};
class CSequenceClipMaskTrack final : public CSequencePlainTrack<8> {};
class CSequenceClipMask_MaskTrack final : public CSequencePlainTrack<9> {};
class CSequenceClipMask_SubjectTrack final : public CSequencePlainTrack<10> {};
class CSequenceGroupTrack final : public CSequencePlainTrack<11> {};

// A track of the given kind code: null for 12, 15, 16 and codes outside 1-19.
CSequenceBaseTrack* SequenceTrack_Create(int32_t kind);
// Takes the track from its parent (a track or a sequence); true when it has
// none afterwards. A parent of another kind raises "Sequence track has
// invalid parent" and leaves the track where it is.
bool SequenceTrack_Detach(CSequenceBaseTrack* track);
// Whether candidate is track itself or one of its parents.
bool SequenceTrack_IsAncestor(const QXObjectBase* candidate, const CSequenceBaseTrack* track);
// The track of that id in the track table, or null.
CSequenceBaseTrack* SequenceTrack_Find(uint32_t id);
