/*
 * Keeps a global table from id to live track, and on top of it the sibling lists, tags and links
 * that tie tracks together. The base constructor enters a track in the table and the destructor
 * takes it out, so an id resolves only while its track exists. Links store an id and resolve it
 * through the table on first use, caching the pointer until the target is destroyed. Attaching
 * detaches first, so a track sits in one parent's list at a time. Tracks, stores, buses and curves
 * are garbage collected, hence the Mark overrides and the write barriers, while tags are owned and
 * deleted by hand.
 */
#include "runner/Sequence/Tracks.h"

#include <vector>

#include "runner/Code/Error.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceProperties.h"
#include "runner/Sound/Audio_Structs.h"

namespace sequence_tracks_impl {
uint32_t g_NextTrackId = 0;
std::unordered_map<uint32_t, CSequenceBaseTrack*>& TrackTable() {
    static std::unordered_map<uint32_t, CSequenceBaseTrack*> table(8);
    return table;
}
}  // namespace sequence_tracks_impl
using namespace sequence_tracks_impl;

// Runs before the derived constructor sets type, so the script class chosen here sees type 0;
// SequenceTrack_Create repeats the call for the kinds that need their own class.
CSequenceBaseTrack::CSequenceBaseTrack() {
    SetKind(OBJECT_KIND_SEQUENCE_TRACK);
    id = g_NextTrackId++;
    TrackTable()[id] = this;
    SequenceTrack_InitScriptClass(this);
}

// Erases its own entry first, so the sweep below visits only other tracks. That sweep covers the
// whole table, which makes each destruction cost time in proportion to the number of live tracks.
CSequenceBaseTrack::~CSequenceBaseTrack() {
    auto it = TrackTable().find(id);
    if (it != TrackTable().end() && it->second == this) TrackTable().erase(it);
    // Links cached to this track elsewhere are cleared so they resolve again.
    for (auto& entry : TrackTable()) {
        auto* link = static_cast<TagLink*>(entry.second->GetTag(eTag_Link));
        if (link != nullptr && link->linked == this) link->linked = nullptr;
    }
    if (tags != nullptr) {
        for (auto& t : *tags) delete t.second;
        delete tags;
    }
}

// The cached link target is not pushed here, so a link alone does not keep its target alive
// through this marking; the destructor of the target clears the cache instead.
bool CSequenceBaseTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    // The parent (a track or a sequence) lives while a script holds the
    // track, so the track's parent pointer never dangles.
    if (parent != nullptr) GC_AddToMarkStack(parent, false);
    // Pushes every child by walking the sibling list, so a track reached by the collector brings
    // its whole subtree with it as those children are marked in turn.
    for (CSequenceBaseTrack* c = firstChild; c != nullptr; c = c->next) GC_AddToMarkStack(c, false);
    for (CAnimCurve* curve : ownedCurves)
        if (curve != nullptr) GC_AddToMarkStack(curve, false);
    return true;
}

// Takes ownership of the tag. At most one tag of a type is held, since the type is the map key.
void CSequenceBaseTrack::AddTag(TrackTag* tag) {
    if (tag == nullptr) return;
    if (tags == nullptr) tags = new std::unordered_map<int32_t, TrackTag*>(8);
    auto it = tags->find(tag->type);
    if (it != tags->end()) {
        // Adding the tag already held must do nothing: deleting it first would store a dangling
        // pointer.
        if (it->second == tag) return;
        delete it->second;
        it->second = tag;
        return;
    }
    (*tags)[tag->type] = tag;
}

bool CSequenceBaseTrack::RemoveTag(int32_t tagType) {
    if (tags == nullptr) return false;
    auto it = tags->find(tagType);
    if (it == tags->end()) return false;
    delete it->second;
    tags->erase(it);
    return true;
}

TrackTag* CSequenceBaseTrack::GetTag(int32_t tagType) const {
    if (tags == nullptr) return nullptr;
    auto it = tags->find(tagType);
    return it == tags->end() ? nullptr : it->second;
}

// Detaching comes first because it rewrites the old neighbours and end pointers, possibly of this
// same parent; when it fails nothing has changed. With children A and B, adding C in front gives
// C, A, B: A's prev and the parent's firstChild become C, while lastChild stays B. An empty list
// gets both ends set to the track.
void CSequenceBaseTrack::AddSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track, bool atEnd) {
    if (track == nullptr || parent == nullptr) return;
    if (!SequenceTrack_Detach(track)) return;
    track->parent = parent;
    GC_WriteBarrier(track, parent);
    if (!atEnd) {
        track->prev = nullptr;
        track->next = parent->firstChild;
        if (parent->firstChild != nullptr) {
            parent->firstChild->prev = track;
            GC_WriteBarrier(parent->firstChild, track);
            GC_WriteBarrier(track, parent->firstChild);
        } else {
            parent->lastChild = track;
        }
        parent->firstChild = track;
    } else {
        track->next = nullptr;
        track->prev = parent->lastChild;
        if (parent->lastChild != nullptr) {
            parent->lastChild->next = track;
            GC_WriteBarrier(parent->lastChild, track);
            GC_WriteBarrier(track, parent->lastChild);
        } else {
            parent->firstChild = track;
        }
        parent->lastChild = track;
    }
    GC_WriteBarrier(parent, track);
}

// The ends and the neighbours are patched from the track's own next and prev, so these are cleared
// last. Removing the only child leaves both ends null.
void CSequenceBaseTrack::RemoveSubTrack(CSequenceBaseTrack* parent, CSequenceBaseTrack* track) {
    if (track == nullptr || parent == nullptr || track->parent != parent) return;
    if (parent->firstChild == track) parent->firstChild = track->next;
    if (parent->lastChild == track) parent->lastChild = track->prev;
    if (track->prev != nullptr) track->prev->next = track->next;
    if (track->next != nullptr) track->next->prev = track->prev;
    track->parent = nullptr;
    track->next = track->prev = nullptr;
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack(CSequenceBaseTrack* track) {
    if (track == nullptr) return nullptr;
    auto* link = static_cast<TagLink*>(track->GetTag(eTag_Link));
    if (link == nullptr) return nullptr;
    if (link->linked != nullptr) return link->linked;
    // A failed lookup is not cached, so a link to a track that is created later resolves on a
    // later call.
    CSequenceBaseTrack* found = SequenceTrack_Find(link->trackId);
    if (found != nullptr) {
        link->linked = found;
        GC_WriteBarrier(track, found);
    }
    return found;
}

// Follows links until a track has none that resolves, then answers that track's store. For A
// linked to B and B linked to A, seen holds A and B when A comes up again, and the answer is null.
IKeyframeStore* CSequenceBaseTrack::GetLinkedKeyframeStore(CSequenceBaseTrack* track) {
    std::vector<CSequenceBaseTrack*> seen;
    while (track != nullptr) {
        for (CSequenceBaseTrack* s : seen)
            if (s == track) return nullptr;  // a cycle: no store
        seen.push_back(track);
        CSequenceBaseTrack* linked = GetLinkedTrack(track);
        if (linked == nullptr) return track->GetKeyframeStore();
        track = linked;
    }
    return nullptr;
}

int32_t CSequenceBaseTrack::GetLinkedKeyCount(CSequenceBaseTrack* track) {
    if (track == nullptr) return 0;
    CSequenceBaseTrack* linked = GetLinkedTrack(track);
    // A link that does not resolve counts the track's own keys, while a resolved link that ends in
    // a cycle counts 0.
    IKeyframeStore* store = linked != nullptr ? GetLinkedKeyframeStore(linked) : track->GetKeyframeStore();
    return store != nullptr ? store->GetKeyframeCount() : 0;
}

bool SequenceTrack_Detach(CSequenceBaseTrack* track) {
    if (track == nullptr) return false;
    QXObjectBase* parent = track->parent;
    if (parent == nullptr) return true;
    if (parent->kind == OBJECT_KIND_SEQUENCE_TRACK) {
        CSequenceBaseTrack::RemoveSubTrack(static_cast<CSequenceBaseTrack*>(parent), track);
        return true;
    }
    if (parent->kind == OBJECT_KIND_SEQUENCE) {
        // The parent's kind must be checked before this cast, as the pointer is only known to be a
        // QXObjectBase. Clearing the parent afterwards ends the detachment whatever RemoveTrack
        // leaves there.
        static_cast<CSequence*>(static_cast<CSequenceBaseClass*>(parent))->RemoveTrack(track);
        track->parent = nullptr;
        return true;
    }
    Error_Raise("Sequence track has invalid parent");
    return false;
}

bool SequenceTrack_IsAncestor(const QXObjectBase* candidate, const CSequenceBaseTrack* track) {
    // A track's parents end at a sequence or at nothing; a bad chain is cut
    // after as many steps as there are tracks.
    const QXObjectBase* p = track;
    for (size_t guard = 0; p != nullptr && guard <= TrackTable().size() + 1; ++guard) {
        if (p == candidate) return true;
        if (p->kind != OBJECT_KIND_SEQUENCE_TRACK) return false;
        p = static_cast<const CSequenceBaseTrack*>(static_cast<const CSequenceBaseClass*>(p))->parent;
    }
    return false;
}

CSequenceBaseTrack* SequenceTrack_Find(uint32_t trackId) {
    auto it = TrackTable().find(trackId);
    return it == TrackTable().end() ? nullptr : it->second;
}

bool CSequenceAudioTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!CSequenceStoreTrack<CAudioTrackKey>::Mark(markBits, bitCount)) return false;
    if (bus != nullptr) GC_AddToMarkStack(bus, false);
    return true;
}

// When creation gives null, nothing is remembered and the next call tries again.
AudioBusStruct* CSequenceAudioTrack::EnsureBus() {
    if (bus == nullptr) {
        bus = Audio_BusCreate();
        if (bus != nullptr) GC_WriteBarrier(this, bus);
    }
    return bus;
}

namespace sequence_tracks_impl {
// Each case number must agree with the kind the class stores in type: 7 makes a
// CSequenceSequenceTrack, whose constructor sets type to 7.
CSequenceBaseTrack* MakeTrack(int32_t kind) {
    switch (kind) {
        case 1: return new CSequenceGraphicTrack();
        case 2: return new CSequenceAudioTrack();
        case 3: return new CSequenceRealTrack();
        case 4: return new CSequenceColorTrack();
        case 5: return new CSequenceBoolTrack();
        case 6: return new CSequenceStringTrack();
        case 7: return new CSequenceSequenceTrack();
        case 8: return new CSequenceClipMaskTrack();
        case 9: return new CSequenceClipMask_MaskTrack();
        case 10: return new CSequenceClipMask_SubjectTrack();
        case 11: return new CSequenceGroupTrack();
        case 13: return new CSequenceSpriteFramesTrack();
        case 14: return new CSequenceInstanceTrack();
        case 17: return new CSequenceTextTrack();
        case 18: return new CSequenceParticleTrack();
        case 19: return new CSequenceAudioEffectTrack();
        default: return nullptr;
    }
}
}  // namespace sequence_tracks_impl

CSequenceBaseTrack* SequenceTrack_Create(int32_t kind) {
    CSequenceBaseTrack* t = MakeTrack(kind);
    // The base constructor gave every track the plain class; some kinds
    // have their own.
    if (t != nullptr &&
        (kind == eTrack_Real || kind == eTrack_Colour || kind == eTrack_AudioEffect || kind == eTrack_ClipMask))
        SequenceTrack_InitScriptClass(t);
    return t;
}

