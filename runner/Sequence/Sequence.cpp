/*
 * Implements sequence objects, their playing instances and the tables that map integer ids to
 * both. CSequenceManager places objects in two SlotTables, where the slot number serves as the
 * object's index or id and an owned flag records that it was registered as a global object. A
 * sequence points at its tracks and event keyframes directly, while an instance refers to its
 * sequence and room instances by number and looks them up on use. The Mark overrides push
 * referenced objects so that the collector keeps them. DestroyInstance detaches and destroys room
 * instances and stops audio before it gives up the slot.
 */
#include "runner/Sequence/Sequence.h"

#include "runner/Code/Arguments.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Font/Font_Class.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Run/Commands.h"
#include "runner/Room/Layers.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sequence/SequenceBuiltins.h"
#include "runner/Sequence/SequenceProperties.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/TrackKindWork.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Variable/QXObjectBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sequence_cpp {
constexpr uint32_t kRefTypeSequence = 0x01000009;
// The handler members a sequence starts with, each -1.
const char* const kEventMembers[] = {"event_create",     "event_destroy",  "event_clean_up",
                                     "event_step",       "event_step_begin", "event_step_end",
                                     "event_async_system", "event_broadcast_message"};
}  // namespace sequence_cpp

CSequence::CSequence() {
    SetKind(OBJECT_KIND_SEQUENCE);
    Sequence_InitScriptClass(this);
    for (const char* name : sequence_cpp::kEventMembers)
        if (RValue* m = FindOrAllocVariable(name)) RValue_SetReal(m, -1.0);
    // Each store is attached first and then reported with a write barrier, because this object
    // refers to it through a plain pointer that the collector would not otherwise see change.
    messageKeyframes = new CKeyFrameStore<CMessageEventKey>();
    GC_WriteBarrier(this, messageKeyframes);
    momentKeyframes = new CKeyFrameStore<CMomentEventKey>();
    GC_WriteBarrier(this, momentKeyframes);
}

CSequence::~CSequence() = default;

// Pushes both event stores and the listed tracks, skipping null entries. A false from the base
// ends the marking of this object at once.
bool CSequence::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    if (messageKeyframes != nullptr) GC_AddToMarkStack(messageKeyframes, false);
    if (momentKeyframes != nullptr) GC_AddToMarkStack(momentKeyframes, false);
    for (CSequenceBaseTrack* t : trackList)
        if (t != nullptr) GC_AddToMarkStack(t, false);
    return true;
}

void CSequence::AddTrack(CSequenceBaseTrack* track, bool append) {
    if (track == nullptr) return;
    // The track has to leave its present owner first, so that it is not listed under two. If
    // detaching is refused, this sequence stays unchanged.
    if (!SequenceTrack_Detach(track)) return;
    if (append)
        trackList.push_back(track);
    else
        trackList.insert(trackList.begin(), track);
    track->parent = this;
    // Track and sequence now point at each other, so each direction gets its own barrier.
    GC_WriteBarrier(track, this);
    GC_WriteBarrier(this, track);
}

// Returns false, with nothing changed, for a track that is not directly in this sequence's list.
// The track is only unlinked here, not deleted.
bool CSequence::RemoveTrack(CSequenceBaseTrack* track) {
    auto it = std::find(trackList.begin(), trackList.end(), track);
    if (it == trackList.end()) return false;
    trackList.erase(it);
    // The parent is cleared only if it is still this sequence, so a link to another owner
    // survives.
    if (track->parent == this) track->parent = nullptr;
    track->next = track->prev = nullptr;
    return true;
}

CSequenceInstance::CSequenceInstance() {
    SetKind(OBJECT_KIND_SEQUENCE_INSTANCE);
    SequenceInstance_InitScriptClass(this);
}

CSequenceInstance::~CSequenceInstance() = default;

// A second call does nothing. Sounds already paused are left alone, entries with sound -1 have no
// sound to act on, and the room instances are detached until something attaches them again.
void CSequenceInstance::Pause() {
    if (paused) return;
    paused = true;
    audio.ForEach([](auto& e) {
        if (e.value.sound != -1 && !Audio_SoundIsPaused(e.value.sound)) Audio_SoundPause(e.value.sound);
    });
    SetInstancesAttached(false);
}

// Does nothing unless the instance is paused. Only sounds that report themselves as paused are
// resumed.
void CSequenceInstance::Resume() {
    if (!paused) return;
    paused = false;
    audio.ForEach([](auto& e) {
        if (e.value.sound != -1 && Audio_SoundIsPaused(e.value.sound)) Audio_SoundResume(e.value.sound);
    });
}

// Stops the sounds and frees the emitters that still exist. Clearing the map afterwards makes a
// repeated call harmless, which matters because both DestroyInstance and PreFree come through
// here.
void CSequenceInstance::StopAudio() {
    audio.ForEach([](auto& e) {
        if (e.value.sound != -1) Audio_SoundStop(e.value.sound);
        if (e.value.emitter != -1 && Audio_EmitterExists(e.value.emitter)) Audio_EmitterFree(e.value.emitter);
    });
    audio.Clear();
}

// Covers an instance that is freed without passing through DestroyInstance, so that its sounds do
// not play on. It runs before the base clean-up, while the audio map is still usable.
void CSequenceInstance::PreFree() {
    StopAudio();
    CSequenceBaseClass::PreFree();
}

// Sets or clears the flag and the back pointer together, so that a room instance never has one
// without the other through this path. Entries with a negative id, or whose room instance is gone,
// are skipped.
void CSequenceInstance::SetInstancesAttached(bool attach) {
    instances.ForEach([this, attach](auto& e) {
        if (e.value.id < 0) return;
        CInstance* room = Instance_FindById(e.value.id);
        if (room == nullptr) return;
        if (attach) {
            room->instanceFlags |= kInstanceInSequence;
            room->sequenceInstance = this;
            // Only attaching needs a barrier, since clearing the pointer stores no new reference.
            GC_WriteBarrier(room, this);
        } else {
            room->instanceFlags &= ~kInstanceInSequence;
            room->sequenceInstance = nullptr;
        }
    });
}

TrackEvalNode::TrackEvalNode() {
    SetKind(kObjectKindEvalNode);
    EvalNode_InitScriptClass(this);
}

// The node owns its font effect. The cast gives delete the real type, so that the right destructor
// runs; a null pointer is fine.
TrackEvalNode::~TrackEvalNode() { delete static_cast<FontEffectParams*>(fontEffect); }

// Pushes the node's links to its track, sibling, parent and children. The rest of the tree is
// reached as those nodes are marked in turn.
bool TrackEvalNode::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    for (QXObjectBase* o : {static_cast<QXObjectBase*>(track), static_cast<QXObjectBase*>(next),
                            static_cast<QXObjectBase*>(parent), static_cast<QXObjectBase*>(children)})
        if (o != nullptr) GC_AddToMarkStack(o, false);
    return true;
}

bool CSequenceInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    // The sequence is held by index, so it is looked up for each marking pass. This keeps it alive
    // while the instance plays it, even after it has left the global objects, as long as it is
    // still listed.
    if (CSequence* s = CSequenceManager::GetSequence(sequenceIndex)) GC_AddToMarkStack(s, false);
    for (TrackEvalNode* n : ownedNodes) GC_AddToMarkStack(n, false);
    instances.ForEach([](auto& e) {
        // This return leaves only the lambda, so the remaining entries are still visited.
        if (e.value.id < 0) return;
        if (CInstance* room = Instance_FindById(e.value.id)) GC_AddToMarkStack(room, false);
    });
    return true;
}

// The range test relies on the enum keeping its parameter kinds together from eTrack_Real to
// eTrack_String. Audio effects lie outside that run and are tested separately.
bool SequenceTrack_IsParameter(int32_t kind) {
    return (kind >= eTrack_Real && kind <= eTrack_String) || kind == eTrack_AudioEffect;
}

// Passes the sequence's length and playback mode to the general overload. With a null sequence the
// head and flags keep their values.
void WrapHeadPosition(const CSequence* sequence, float& head, float& direction, bool& finished, bool& wrapped) {
    if (sequence == nullptr) return;
    WrapHeadPosition(sequence->length, sequence->playbackMode, head, direction, finished, wrapped);
}

namespace sequence_table_impl {

// One table: slots with an owned flag each (what NewSequence / NewInstance
// made, and what the reader loaded, is kept alive while listed).
template <class T>
struct SlotTable {
    std::vector<T*> slots;
    std::vector<bool> owned;
    int32_t count = 0;

    int32_t Capacity() const { return int32_t(slots.size()); }
    // Doubles the capacity until it is large enough: from 4 slots, a wish for 6 gives 8. Existing
    // objects keep their slots, so ids already handed out stay valid.
    void GrowTo(size_t wanted) {
        size_t cap = slots.size();
        while (cap < wanted) cap = cap == 0 ? 1 : cap * 2;
        slots.resize(cap, nullptr);
        owned.resize(cap, false);
    }
    T* Get(int32_t id) const { return id >= 0 && id < Capacity() ? slots[size_t(id)] : nullptr; }
    // Lowest free slot after growing when full; -1 when none.
    int32_t Place(T* object, bool own) {
        // Growing first when the count has reached the capacity leaves a free slot for the search
        // below. With slots A, null, C the object gets id 1, so the id of a removed object can be
        // given out again.
        if (count == Capacity()) GrowTo(slots.size() + 1);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] == nullptr) {
                slots[i] = object;
                owned[i] = own;
                // Only owned objects are registered as global objects. The flag is remembered so
                // that Remove and Clear undo exactly that registration.
                if (own) AddGlobalObject(object);
                ++count;
                return int32_t(i);
            }
        }
        return -1;
    }
    // Lists an object under an id chosen by the caller. Placing the same object there again
    // succeeds without raising the count, and a slot held by another object is refused.
    bool PlaceAt(T* object, int32_t id) {
        if (object == nullptr || id < 0) return false;
        if (size_t(id) >= slots.size()) GrowTo(size_t(id) + 1);
        if (slots[size_t(id)] != nullptr) return slots[size_t(id)] == object;
        slots[size_t(id)] = object;
        // Not registered as a global object, so a listing made here does not keep the object alive
        // by itself.
        owned[size_t(id)] = false;
        ++count;
        return true;
    }
    void Remove(T* object) {
        if (object == nullptr) return;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i] != object) continue;
            slots[i] = nullptr;
            --count;
            // The owned flag must be read before it is reset, or the registration would be left
            // behind.
            if (owned[i]) RemoveGlobalObject(object);
            owned[i] = false;
            return;
        }
    }
    // Unregisters the owned objects before dropping the slots that name them. Ids start from 0
    // again afterwards.
    void Clear() {
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] != nullptr && owned[i]) RemoveGlobalObject(slots[i]);
        slots = {};
        owned = {};
        count = 0;
    }
};

// A function-local static is built on first use, so the table can be used whatever the order of
// global initialisation.
SlotTable<CSequence>& Sequences() {
    static SlotTable<CSequence> table;
    return table;
}
SlotTable<CSequenceInstance>& Instances() {
    static SlotTable<CSequenceInstance> table;
    return table;
}

}  // namespace sequence_table_impl
using namespace sequence_table_impl;

namespace CSequenceManager {
// The new sequence is registered by Place before its index is set. If no slot is found it is
// deleted here and the caller gets null.
CSequence* NewSequence() {
    auto* sequence = new CSequence();
    const int32_t slot = Sequences().Place(sequence, true);
    if (slot < 0) {
        delete sequence;  // never listed or kept alive
        return nullptr;
    }
    sequence->index = slot;
    return sequence;
}
// Replaces the whole table. An object's position in the list becomes its index and null entries
// keep their place, so in A, null, C the last one has index 2.
void SetLoaded(const std::vector<CSequence*>& loaded) {
    SlotTable<CSequence>& t = Sequences();
    t.Clear();
    t.slots = loaded;
    t.owned.assign(loaded.size(), true);
    t.count = int32_t(loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i] == nullptr) continue;
        AddGlobalObject(loaded[i]);
        loaded[i]->index = int32_t(i);
        loaded[i]->editorFlag = 1;
    }
}

CSequenceInstance* NewInstance() {
    auto* instance = new CSequenceInstance();
    const int32_t slot = Instances().Place(instance, true);
    if (slot < 0) {
        delete instance;
        return nullptr;
    }
    instance->id = slot;
    return instance;
}
void DeleteSequence(CSequence* sequence) { Sequences().Remove(sequence); }
void DestroyInstance(CSequenceInstance* instance) {
    // The pointer must match the one listed under its id. This turns a second destroy of an
    // unlisted instance into a no-op.
    if (instance == nullptr || GetInstance(instance->id) != instance) return;
    // No room instance keeps pointing at the instance the collector may free.
    instance->SetInstancesAttached(false);
    // Destroy events run scripts: the list is taken before they can change it.
    const std::vector<int32_t> made = std::move(instance->createdInstances);
    // A moved-from vector has an unspecified content, so it is cleared explicitly.
    instance->createdInstances.clear();
    for (int32_t id : made) {
        // Looked up by id on each turn, because an earlier destroy event may already have removed
        // this room instance.
        CInstance* room = Instance_FindById(id);
        if (room != nullptr && (room->instanceFlags & kInstanceDestroyed) == 0) Command_DestroyInstance(room);
    }
    instance->StopAudio();
    SequenceInstance_FreeParticleSystems(instance);
    // Comes last: after this the instance is no longer a registered global object and the
    // collector may free it.
    Instances().Remove(instance);
}
void AddSequence(CSequence* sequence) {
    if (sequence != nullptr) Sequences().PlaceAt(sequence, sequence->index);
}
void AddInstance(CSequenceInstance* instance) {
    if (instance != nullptr) Instances().PlaceAt(instance, instance->id);
}
CSequence* GetSequence(int32_t index) { return Sequences().Get(index); }
CSequenceInstance* GetInstance(int32_t id) { return Instances().Get(id); }
// A linear search that returns the lowest-indexed match. Unnamed sequences are never matched.
CSequence* FindSequenceByName(const char* text) {
    if (text == nullptr) return nullptr;
    for (CSequence* s : Sequences().slots)
        if (s != nullptr && !s->name.empty() && s->name == text) return s;
    return nullptr;
}
int32_t GetSequenceCount() { return Sequences().count; }
int32_t GetSequenceCapacity() { return Sequences().Capacity(); }
int32_t GetInstanceCount() { return Instances().count; }
int32_t GetInstanceCapacity() { return Instances().Capacity(); }
// Accepts a sequence object, a name or a numeric reference. An object is returned as it is, even
// when it is not in the table; ContainsSequence tests that.
CSequence* GetSequenceFromValue(const RValue* value) {
    if (value == nullptr) return nullptr;
    if (RValue_Kind(value) == VALUE_OBJECT) return Sequence_FromValue(value);
    if (RValue_Kind(value) == VALUE_STRING) {
        const char* name = RValue_StringText(value);
        return name != nullptr ? FindSequenceByName(name) : nullptr;
    }
    const int32_t index =
        Arg_GetRef(1, value, 0, sequence_cpp::kRefTypeSequence, GetSequenceCapacity(), nullptr, false, false);
    return GetSequence(index);
}
bool ContainsSequence(const CSequence* sequence) {
    return sequence != nullptr && GetSequence(sequence->index) == sequence;
}
void Clear() {
    Sequences().Clear();
    Instances().Clear();
}
void AddRoomSequences(CRoom* room, const uint8_t* ids, int32_t count) {
    if (room == nullptr || ids == nullptr || count < 1) return;
    // The layer is added before the ids are checked, so it exists even if every id is skipped.
    CLayer* layer = CLayerManager::AddLayer(room, 0, "Sequence", kLayerKindRoom);
    if (g_LayerMaxDataId < layer->id) g_LayerMaxDataId = layer->id;
    for (int32_t k = 0; k < count; ++k) {
        int32_t id;
        // The ids arrive as raw bytes that may not be aligned for an int32_t, so each is copied
        // out: entry 2 comes from bytes 8 to 11.
        std::memcpy(&id, ids + size_t(k) * 4, 4);
        if (id < 0 || id >= GetSequenceCount() || id >= GetSequenceCapacity() || GetSequence(id) == nullptr) continue;
        CLayerSequenceElement* e = CLayerManager::NewSequenceElement();
        e->sequenceIndex = id;
        e->instanceId = -1;
        e->x = e->y = 0;
        CLayerManager::AddElement(room, layer, e, false);
    }
}
}  // namespace CSequenceManager

bool Sequence_Exists(int32_t index) { return CSequenceManager::GetSequence(index) != nullptr; }

// The result points into the sequence's own name, so it is valid only while that sequence and its
// name stay unchanged. A missing or unnamed sequence gives null.
const char* Sequence_GetName(int32_t index) {
    const CSequence* s = CSequenceManager::GetSequence(index);
    return s != nullptr && !s->name.empty() ? s->name.c_str() : nullptr;
}

int32_t Sequence_Find(const char* name) {
    const CSequence* s = CSequenceManager::FindSequenceByName(name);
    return s != nullptr ? s->index : -1;
}

const char* Sequence_EventMemberName(int32_t kind) {
    // kind is an index into kEventMembers, so the order of that list is part of the contract: 0 is
    // event_create and 7 is event_broadcast_message.
    return kind >= 0 && kind < 8 ? sequence_cpp::kEventMembers[kind] : nullptr;
}

CSequence* Sequence_FromValue(const RValue* value) {
    // static_cast does no run-time check, so the kind test is what makes the downcast below valid.
    if (value == nullptr || RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr ||
        value->pObj->kind != OBJECT_KIND_SEQUENCE)
        return nullptr;
    return static_cast<CSequence*>(static_cast<CSequenceBaseClass*>(value->pObj));
}

CSequenceInstance* SequenceInstance_FromValue(const RValue* value) {
    if (value == nullptr || RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr ||
        value->pObj->kind != OBJECT_KIND_SEQUENCE_INSTANCE)
        return nullptr;
    // The cast goes through CSequenceBaseClass, the common base of sequences and instances, after
    // the kind has confirmed which of them it is.
    return static_cast<CSequenceInstance*>(static_cast<CSequenceBaseClass*>(value->pObj));
}
