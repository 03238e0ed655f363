/*
 * Gives scripts named properties on sequences, sequence instances, tracks and evaluation nodes.
 * Row tables pair a property name with a getter and, where it can be written, a setter; the
 * functions at the end pass an object, the table for its class and a shared prototype pointer to
 * SequenceFamily_InitClass. Getters find the index in a[0] and answer through r, while setters
 * find the value in a[0] and the index in a[1]. The index INT32_MIN stands for the whole property:
 * scalars accept nothing else, but lists, matrices and colours also take an element number. List
 * setters check the whole argument before they change the list, and track moves keep parent,
 * sibling and collector links in step.
 */
#include "runner/Sequence/SequenceProperties.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Font/Font_Class.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Support/AsyncRequests.h"

namespace sequence_properties {

// One prototype pointer per script class, null until set. The init functions pass its address, so
// that objects of one class share a single prototype.
QXObjectBase* g_SequencePrototype = nullptr;
QXObjectBase* g_InstancePrototype = nullptr;

// Compares all 64 bits of the raw integer, without looking at the value's kind, so the index must
// arrive as an integer and not as a real. An index of 2147483648 has the same low half as
// INT32_MIN but is not taken as whole; IndexOf then makes it negative and the range checks refuse
// it.
bool IsWhole(const RValue* index) { return index->v64 == int64_t(INT32_MIN); }
// Keeps the low 32 bits and checks no range. Callers test IsWhole first and then compare the
// result with the bounds of their own list or array.
int32_t IndexOf(const RValue* index) { return int32_t(index->v64); }

// Scalars refuse an index: true (after the error) when one was given.
bool RefuseIndex(const RValue* index) {
    if (IsWhole(index)) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

// static_cast checks nothing at run time, so self must already be known to be a sequence: either
// the property row belongs to the sequence table, or the object's kind was tested, as SetSequence
// does. Inst, Track and Node rely on the same rule for their types.
CSequence* Seq(QXObjectBase* self) { return static_cast<CSequence*>(static_cast<CSequenceBaseClass*>(self)); }
CSequenceInstance* Inst(QXObjectBase* self) {
    return static_cast<CSequenceInstance*>(static_cast<CSequenceBaseClass*>(self));
}

// Releases what the result slot held before overwriting it. Without this, a string, array or other
// counted value left there would keep its reference after the slot had lost it.
void Real(RValue* result, double v) {
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, v);
}

void Object(RValue* result, QXObjectBase* o) {
    RValue_FreeIfCounted(result);
    RValue_FromObject(result, o);
}

// The order of the tests matters: the value's kind shows that pObj may be read as a pointer, and
// the null test must come before the object's own kind is read. Null is the answer for any
// mismatch, and the caller chooses the error message.
QXObjectBase* ObjectOfKind(const RValue* v, int32_t kind) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->kind != kind) return nullptr;
    return v->pObj;
}

// --- "Sequence" ----------------------------------------------------------------

void GetName(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) RValue_SetString(r, Seq(self)->name.c_str());
}
void SetName(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    // The text may come back null, and assigning a null pointer to a std::string is undefined, so
    // null is stored as an empty name.
    const char* text = Arg_GetString(1, a[0], 0);
    Seq(self)->name = text != nullptr ? text : "";
}

void GetLoopMode(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->playbackMode);
}
void SetLoopMode(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    // Accepts 0, 1 and 2. Another value, such as 3, prints a console line showing the number as it
    // was given and leaves the old mode, without going through Error_Raise.
    const int32_t mode = RValue_ToInt32(a[0]);
    if (mode < 0 || mode > 2) {
        g_DebugConsole->Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n",
                               RValue_ToReal(a[0]));
        return;
    }
    Seq(self)->playbackMode = mode;
}

void GetSpeed(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->playbackSpeed);
}
void SetSpeed(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Seq(self)->playbackSpeed = float(RValue_ToReal(a[0]));
}

void GetSpeedType(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->playbackSpeedType);
}
void SetSpeedType(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    const int32_t type = RValue_ToInt32(a[0]);
    if (type != 0 && type != 1) {
        g_DebugConsole->Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                               RValue_ToReal(a[0]));
        return;
    }
    Seq(self)->playbackSpeedType = type;
}

void GetLength(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->length);
}
void SetLength(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    const float v = float(RValue_ToReal(a[0]));
    // A negative length is stored as 0. Instances that already play this sequence are not touched
    // here: their heads were limited by the length that held when SetHead ran.
    Seq(self)->length = v < 0 ? 0.0f : v;
}

void GetXOrigin(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->xOrigin);
}
void SetXOrigin(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Seq(self)->xOrigin = float(RValue_ToReal(a[0]));
}
void GetYOrigin(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->yOrigin);
}
void SetYOrigin(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Seq(self)->yOrigin = float(RValue_ToReal(a[0]));
}

// A volume that is not above 0 (NaN included) is 0; no upper bound.
float Volume(const RValue* v) {
    // The test asks for f > 0 because a comparison with NaN is false, which sends NaN to the 0
    // branch. So -0.5 gives 0, while 1.5 stays 1.5. Sequences and instances share this rule.
    const float f = float(RValue_ToReal(v));
    return f > 0 ? f : 0.0f;
}
void GetVolume(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Seq(self)->volume);
}
void SetVolume(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Seq(self)->volume = Volume(a[0]);
}

// The event-store lists: the store's keyframes with the messages naming the
// property.
void GetStore(RValue* r, IKeyframeStore* store, RValue** a) {
    // A missing store reads as -1 rather than as an error; SetStore, in contrast, raises one.
    if (store == nullptr) {
        Real(r, -1);
        return;
    }
    KeyframeStore_GetKeyframes(r, store, nullptr, 1, a);
}

// Writes a keyframe list in one of two forms. The whole form takes an array that becomes the new
// list; the indexed form copies the present list, changes or appends one entry and hands back the
// result. Both end in ReplaceKeyframes, so the store sees one kind of change. The property name is
// used in the error texts, and missing is the text for a null store.
void SetStore(IKeyframeStore* store, const char* property, RValue** a,
              const char* missing = "Sequence data is corrupted") {
    if (store == nullptr) {
        Error_Raise("%s", missing);
        return;
    }
    const RValue* v = a[0];
    std::vector<IKeyframe*> list;
    const int32_t count = store->GetKeyframeCount();
    if (IsWhole(a[1])) {
        // In the whole form a value that is not an array is ignored without a message. An empty
        // array goes through, even when its items pointer is null, and replaces the list with an
        // empty one.
        if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
        const RefCountedArray* array = v->pRefArray;
        if (array->length > 0 && array->items == nullptr) return;
        // Entries are gathered in a separate list and the store is changed after the last one has
        // passed. With a wrong value in the third of five entries, the error is raised and the
        // store keeps its old keyframes.
        for (int32_t i = 0; i < array->length; ++i) {
            QXObjectBase* k = ObjectOfKind(&array->items[i], OBJECT_KIND_KEYFRAME);
            // A keyframe of another key kind would be read as this store's kind.
            if (k == nullptr || !store->AcceptsKeyframe(k)) {
                Error_Raise("Invalid value found in keyframe array passed to %s property", property);
                return;
            }
            list.push_back(static_cast<IKeyframe*>(static_cast<CSequenceBaseClass*>(k)));
        }
        store->ReplaceKeyframes(list);
        return;
    }
    QXObjectBase* k = ObjectOfKind(v, OBJECT_KIND_KEYFRAME);
    if (k == nullptr || !store->AcceptsKeyframe(k)) {
        Error_Raise("Parameter passed to %s property is not a keyframe", property);
        return;
    }
    const int32_t index = IndexOf(a[1]);
    // An index equal to count is valid and means append. With 3 keyframes, 0 to 2 overwrite, 3
    // adds a fourth, and -1 or 4 raises the error, so no gap can arise.
    if (index < 0 || index > count) {
        Error_Raise(
            "Array index %d passed to %s property is invalid\nYou can only overwrite an existing entry or add a "
            "new one just following the existing entries",
            index, property);
        return;
    }
    // The present keyframes are copied in order, since the store is handed a complete list. For A,
    // B, C and a new K, index 1 gives A, K, C and index 3 gives A, B, C, K.
    for (int32_t i = 0; i < count; ++i) list.push_back(store->KeyframeAt(i));
    auto* keyframe = static_cast<IKeyframe*>(static_cast<CSequenceBaseClass*>(k));
    if (index == count)
        list.push_back(keyframe);
    else
        list[size_t(index)] = keyframe;
    store->ReplaceKeyframes(list);
}

void GetMessages(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    GetStore(r, Seq(self)->messageKeyframes, a);
}
void SetMessages(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    SetStore(Seq(self)->messageKeyframes, "messageEventKeyframes", a);
}
void GetMoments(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    GetStore(r, Seq(self)->momentKeyframes, a);
}
void SetMoments(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    SetStore(Seq(self)->momentKeyframes, "momentKeyframes", a);
}

void GetTracks(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const std::vector<CSequenceBaseTrack*>& tracks = Seq(self)->trackList;
    const int32_t count = int32_t(tracks.size());
    if (IsWhole(a[0])) {
        // Building this vector converts each track pointer to its base class, as
        // ObjectArray_ToValue needs. The script receives a value made from this temporary list, so
        // a change to trackList itself has to go through SetTracks.
        std::vector<QXObjectBase*> list(tracks.begin(), tracks.end());
        ObjectArray_ToValue(r, list.data(), count);
        return;
    }
    const int32_t index = IndexOf(a[0]);
    // Reading needs an existing entry: an index equal to count is an error here, although the
    // setter takes it as an append.
    if (index < 0 || index >= count) {
        Error_Raise("trying to access index %d from an array with %d elements", index, count);
        return;
    }
    Object(r, tracks[size_t(index)]);
}

// The checked way from a script value to a track: null for a value that is not an object, a null
// object or an object of another kind. Setters go through this before they touch a track given by
// a script.
CSequenceBaseTrack* TrackOf(const RValue* v) {
    QXObjectBase* o = ObjectOfKind(v, OBJECT_KIND_SEQUENCE_TRACK);
    return o != nullptr ? static_cast<CSequenceBaseTrack*>(static_cast<CSequenceBaseClass*>(o)) : nullptr;
}

// Replaces the whole top-level list or a single entry. In the whole form the entries are checked
// first, then the old tracks are unlinked, then the new ones go in through AddTrack. In the
// indexed form an index equal to count appends and a lower one replaces the track in place.
void SetTracks(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    CSequence* s = Seq(self);
    const RValue* v = a[0];
    if (IsWhole(a[1])) {
        if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
        const RefCountedArray* array = v->pRefArray;
        if (array->length > 0 && array->items == nullptr) {
            Error_Raise("Invalid array passed to tracks property");
            return;
        }
        std::vector<CSequenceBaseTrack*> list;
        for (int32_t i = 0; i < array->length; ++i) {
            CSequenceBaseTrack* t = TrackOf(&array->items[i]);
            if (t == nullptr) {
                Error_Raise("Entry %d in array passed to tracks property is not a track", i);
                return;
            }
            // A track whose parents reach no track of this call is fine; one
            // with a parent of an unknown kind could not be moved.
            const QXObjectBase* p = t->parent;
            if (p != nullptr && p->kind != OBJECT_KIND_SEQUENCE && p->kind != OBJECT_KIND_SEQUENCE_TRACK) {
                Error_Raise("Sequence track has invalid parent");
                return;
            }
            list.push_back(t);
        }
        // The old tracks lose their parent and sibling links before the list is cleared. A track
        // that is in both the old and the new list is therefore without a parent when AddTrack
        // takes it back, and a track that is dropped no longer points at this sequence.
        for (CSequenceBaseTrack* t : s->trackList) {
            t->parent = nullptr;
            t->next = t->prev = nullptr;
        }
        s->trackList.clear();
        for (CSequenceBaseTrack* t : list) s->AddTrack(t, true);
        return;
    }
    CSequenceBaseTrack* t = TrackOf(v);
    if (t == nullptr) {
        Error_Raise("Parameter passed to tracks property is not a track");
        return;
    }
    const int32_t count = int32_t(s->trackList.size());
    const int32_t index = IndexOf(a[1]);
    if (index < 0 || index > count) {
        Error_Raise(
            "Array index %d passed to tracks property is invalid\nYou can only overwrite an existing entry or add a "
            "new one just following the existing entries",
            index);
        return;
    }
    if (index == count) {
        s->AddTrack(t, true);
        return;
    }
    CSequenceBaseTrack* old = s->trackList[size_t(index)];
    // This test must come before the detach: if t were old, detaching it would take old out of the
    // list, and the search below would find no entry to overwrite.
    if (old == t) return;  // already there
    // The detach comes before any change to the list, so a refusal leaves it as it was. For a list
    // A, B, C with A written to index 2, old is C; the detach leaves B, C, the search finds C at
    // position 1, and the result is B, A.
    if (!SequenceTrack_Detach(t)) return;
    // The detach may have shifted the list when t came from it.
    auto it = std::find(s->trackList.begin(), s->trackList.end(), old);
    *it = t;
    t->parent = s;
    // The track now refers to the sequence and the sequence to the track, so the collector is told
    // of both new references.
    GC_WriteBarrier(t, s);
    GC_WriteBarrier(s, t);
    // The replaced track must not keep its links: with a parent still set it would claim a place
    // in a list that no longer holds it.
    old->parent = nullptr;
    old->next = old->prev = nullptr;
}

// A row holds the script name, the getter and the setter. Scripts find a property by this
// spelling, so a renamed row changes the script interface. The row count is computed from the
// array size at init, and a new row needs no other edit.
const NativeClassProperty kSequenceRows[] = {
    {"name", GetName, SetName},
    {"loopmode", GetLoopMode, SetLoopMode},
    {"playbackSpeed", GetSpeed, SetSpeed},
    {"playbackSpeedType", GetSpeedType, SetSpeedType},
    {"length", GetLength, SetLength},
    {"xorigin", GetXOrigin, SetXOrigin},
    {"yorigin", GetYOrigin, SetYOrigin},
    {"volume", GetVolume, SetVolume},
    {"messageEventKeyframes", GetMessages, SetMessages},
    {"momentKeyframes", GetMoments, SetMoments},
    {"tracks", GetTracks, SetTracks},
};

// --- "SequenceInstance" ------------------------------------------------------

void GetSequence(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    // The instance stores a sequence number, not a pointer, and looks it up on each read. When the
    // table has no sequence under that number the script gets the number itself, so the result may
    // be an object or a real.
    const int32_t id = Inst(self)->sequenceIndex;
    if (CSequence* s = CSequenceManager::GetSequence(id))
        Object(r, s);
    else
        Real(r, id);
}
void SetSequence(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    CSequenceInstance* i = Inst(self);
    const RValue* v = a[0];
    CSequence* s = nullptr;
    // Accepts a sequence object or a sequence number. Null objects, objects of another kind and
    // unknown numbers print a console line and leave the instance as it was. The kind test has to
    // come before Seq, whose cast checks nothing.
    if (RValue_Kind(v) == VALUE_OBJECT) {
        if (v->pObj == nullptr) {
            g_DebugConsole->Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (v->pObj->kind != OBJECT_KIND_SEQUENCE) {
            g_DebugConsole->Output("sequence property - specified object is not a sequence\n");
            return;
        }
        s = Seq(v->pObj);
        i->sequenceIndex = s->index;
    } else {
        const int32_t id = RValue_ToInt32(v);
        s = CSequenceManager::GetSequence(id);
        if (s == nullptr) {
            g_DebugConsole->Output("sequence property - specified sequence does not exist\n");
            return;
        }
        i->sequenceIndex = id;
    }
    // Both branches have returned by now if no sequence was found, so s is not null here. The head
    // and the direction keep their values when the sequence changes.
    GC_WriteBarrier(i, s);
    g_DebugConsole->Output("setting sequence ID %d!!!\n", i->sequenceIndex);
}

void GetHead(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Inst(self)->head);
}
void SetHead(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    CSequenceInstance* i = Inst(self);
    float p = float(RValue_ToReal(a[0]));
    // Written as a negated test so that NaN also becomes 0. The upper limit is the sequence's
    // present length and applies if the sequence can be found: with a length of 60, 75 is stored
    // as 60 and -3 as 0.
    if (!(p > 0)) p = 0;
    if (const CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex))
        if (p > s->length) p = s->length;
    // Both positions move together, so after a jump there is no distance left between the previous
    // head and the new one.
    i->head = i->previousHead = p;
}

void GetDirection(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Inst(self)->direction);
}
void SetDirection(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    // Just the sign counts: 2.5 stores 1 and -0.1 stores -1. For 0 and NaN both tests are false
    // and the direction stays as it was.
    const double d = RValue_ToReal(a[0]);
    if (d > 0) Inst(self)->direction = 1;
    if (d < 0) Inst(self)->direction = -1;
}

void GetSpeedScale(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Inst(self)->speedScale);
}
void SetSpeedScale(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Inst(self)->speedScale = float(RValue_ToReal(a[0]));
}

void GetInstanceVolume(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Inst(self)->volume);
}
void SetInstanceVolume(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Inst(self)->volume = Volume(a[0]);
}

void GetPaused(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Inst(self)->paused ? 1 : 0);
}
void GetFinished(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Inst(self)->finished ? 1 : 0);
}

// Accepts null, so the result of a lookup can be passed straight in. The kind must be tested
// before the cast, because instanceId is read from a sequence element.
bool ShowsInstance(CLayerElementBase* e, int32_t id) {
    return e != nullptr && e->Kind() == eLayerElement_Sequence &&
           static_cast<CLayerSequenceElement*>(e)->instanceId == id;
}

// The element that plays the instance in the running room, cached on the
// instance; -1 when none.
int32_t FindElement(CSequenceInstance* i) {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return i->elementId = -1;
    // The cached element number counts if the element found under it in the running room still
    // shows this instance. After a room change, or when the element is gone, the check fails and
    // the scan below finds the new one.
    if (i->elementId != -1 && ShowsInstance(CLayerManager::GetElementFromID(room, i->elementId), i->id))
        return i->elementId;
    // Walks the layers and their elements in list order and keeps the first match. A result of -1
    // does not count as a cached answer, so an instance without an element goes through this whole
    // scan on each read of elementID.
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next)
        for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next)
            if (ShowsInstance(e, i->id)) return i->elementId = e->id;
    return i->elementId = -1;
}

void GetElementId(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, FindElement(Inst(self)));
}
// This getter and the next one ignore self and report a global map index, so instances read the
// same value at a given moment.
void GetAsyncLoad(RValue* r, QXObjectBase*, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, g_AsyncLoadMapIndex);
}
void GetEventData(RValue* r, QXObjectBase*, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, g_EventDataMapIndex);
}

// Declared ahead because the instance table needs it, while its body uses NodeList and the
// evaluation nodes, which come further down.
void GetActiveTracks(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a);

// Rows with a null setter are read-only to scripts. The paused and finished states and the element
// number can thus be read here but not written.
const NativeClassProperty kInstanceRows[] = {
    {"sequence", GetSequence, SetSequence},
    {"headPosition", GetHead, SetHead},
    {"headDirection", GetDirection, SetDirection},
    {"speedScale", GetSpeedScale, SetSpeedScale},
    {"volume", GetInstanceVolume, SetInstanceVolume},
    {"paused", GetPaused, nullptr},
    {"finished", GetFinished, nullptr},
    {"activeTracks", GetActiveTracks, nullptr},
    {"elementID", GetElementId, nullptr},
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
};


// --- tracks -------------------------------------------------------------------

QXObjectBase* g_TrackPrototype = nullptr;
// Each track class with its own script name has its own prototype, even where the rows are the
// same, as for the real, colour and audio effect tracks. Kinds without one of these use the
// general track prototype.
QXObjectBase* g_RealTrackPrototype = nullptr;
QXObjectBase* g_ColourTrackPrototype = nullptr;
QXObjectBase* g_AudioEffectTrackPrototype = nullptr;
QXObjectBase* g_ClipMaskPrototype = nullptr;

CSequenceBaseTrack* Track(QXObjectBase* self) {
    return static_cast<CSequenceBaseTrack*>(static_cast<CSequenceBaseClass*>(self));
}

void GetType(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Track(self)->type);
}
void GetTrackName(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) RValue_SetString(r, Track(self)->name.c_str());
}
void SetTrackName(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    const char* text = Arg_GetString(1, a[0], 0);
    // The name must be stored before the subtype is worked out, since SetSubTypeFromName takes no
    // argument and has to go by the name the track holds. In the other order it would go by the
    // old one.
    Track(self)->SetName(text);
    Track(self)->SetSubTypeFromName();
}
void GetSubType(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Track(self)->subType);
}
void GetTraits(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    RValue_FreeIfCounted(r);
    // Traits are answered as a 32-bit integer rather than a real. Clearing v64 first leaves no
    // bits of the old value in the upper half. The cast to a signed type makes traits with bit 31
    // set read as a negative number.
    r->v64 = 0;
    r->v32 = int32_t(Track(self)->traits);
    r->flags = 0;
    r->kind = VALUE_INT32;
}
void SetTraits(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Track(self)->traits = uint32_t(RValue_ToInt32(a[0]));
}

// Sets or clears the tag of a type by the state asked (true: no tag).
void SetTagState(CSequenceBaseTrack* t, int32_t tagType, bool state) {
    // The tags record the negative: one that is present means invisible or disabled, so the state
    // is true when it is absent. Writing visible = false to an untagged track adds the tag;
    // writing false again finds the state unchanged and returns, which prevents a second tag of
    // the same type.
    const bool current = t->GetTag(tagType) == nullptr;
    if (current == state) return;
    if (!state)
        t->AddTag(TrackTag_MakeFlag(tagType));
    else
        t->RemoveTag(tagType);
}
void GetVisible(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Track(self)->IsVisible() ? 1 : 0);
}
void SetVisible(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) SetTagState(Track(self), eTag_Invisible, RValue_ToBool(a[0]));
}
void GetEnabled(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Track(self)->IsEnabled() ? 1 : 0);
}
void SetEnabled(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) SetTagState(Track(self), eTag_Disable, RValue_ToBool(a[0]));
}
void GetLinked(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, CSequenceBaseTrack::GetLinkedTrack(Track(self)) != nullptr ? 1 : 0);
}
void GetLinkedTrack(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    if (CSequenceBaseTrack* linked = CSequenceBaseTrack::GetLinkedTrack(Track(self)))
        Object(r, linked);
    else
        Real(r, -1);
}

// The store a track's keyframes live in: the end of its link chain when it
// links, else its own.
IKeyframeStore* StoreOf(CSequenceBaseTrack* t) {
    // Since both the getter and the setter of the keyframes property go through here, writing
    // keyframes on a linked track changes the store at the end of the chain, and with it the track
    // that store belongs to.
    if (CSequenceBaseTrack::GetLinkedTrack(t) != nullptr) return CSequenceBaseTrack::GetLinkedKeyframeStore(t);
    return t->GetKeyframeStore();
}
void GetTrackKeyframes(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    GetStore(r, StoreOf(Track(self)), a);
}
void SetTrackKeyframes(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    SetStore(StoreOf(Track(self)), "keyframes", a, "Track data is corrupted");
}

// Copies the child chain into a vector. This gives the children index numbers, and it lets
// SetSubTracks remove them one by one without following next pointers that the removal changes.
std::vector<CSequenceBaseTrack*> SubTracks(const CSequenceBaseTrack* t) {
    std::vector<CSequenceBaseTrack*> list;
    for (CSequenceBaseTrack* c = t->firstChild; c != nullptr; c = c->next) list.push_back(c);
    return list;
}

// A track may not go under itself or under one of its own sub-tracks.
bool RefuseAncestor(CSequenceBaseTrack* owner, CSequenceBaseTrack* track) {
    // The question is whether track stands above owner, hence the swapped order of arguments. With
    // A over B over C, putting A under C is refused: the parent links would form a ring, and a
    // walk up from any of the three would have no end.
    if (!SequenceTrack_IsAncestor(track, owner)) return false;
    Error_Raise("Attempting to make a track its own ancestor");
    return true;
}

// Puts track in old's place among owner's sub-tracks (track leaves its parent
// first); old is detached. False when track could not leave its parent.
bool ReplaceSubTrack(CSequenceBaseTrack* owner, CSequenceBaseTrack* old, CSequenceBaseTrack* track) {
    // Detaching must come before old's neighbours are read, because track may be one of them. With
    // children A, B, C and C replaced by B, the detach leaves A, C; old's prev is then A and the
    // result is A, B. Read earlier, prev would have been B itself. Callers make sure that old and
    // track differ.
    if (!SequenceTrack_Detach(track)) return false;
    track->prev = old->prev;
    track->next = old->next;
    // Without a previous sibling old was the first child, so the owner's firstChild must change
    // instead; the same goes for next and lastChild below. When old was the sole child, both ends
    // of the owner are set to track.
    if (old->prev != nullptr) {
        old->prev->next = track;
        // Siblings point at each other, so each new link is reported to the collector in both
        // directions.
        GC_WriteBarrier(old->prev, track);
        GC_WriteBarrier(track, old->prev);
    } else {
        owner->firstChild = track;
    }
    if (old->next != nullptr) {
        old->next->prev = track;
        GC_WriteBarrier(old->next, track);
        GC_WriteBarrier(track, old->next);
    } else {
        owner->lastChild = track;
    }
    track->parent = owner;
    GC_WriteBarrier(track, owner);
    GC_WriteBarrier(owner, track);
    // Clears old's own links last, after its neighbours have been read. Left in place, they would
    // lead from the removed track back into the owner's children.
    old->parent = nullptr;
    old->next = old->prev = nullptr;
    return true;
}

void GetSubTracks(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const std::vector<CSequenceBaseTrack*> tracks = SubTracks(Track(self));
    const int32_t count = int32_t(tracks.size());
    if (IsWhole(a[0])) {
        std::vector<QXObjectBase*> list(tracks.begin(), tracks.end());
        ObjectArray_ToValue(r, list.data(), count);
        return;
    }
    const int32_t index = IndexOf(a[0]);
    if (index < 0 || index >= count) {
        Error_Raise("trying to access index %d from an array with %d elements", index, count);
        return;
    }
    Object(r, tracks[size_t(index)]);
}

// Works like SetTracks, but on the owner's linked child list, and with the extra rule that a track
// may not go under itself or its own sub-tracks. An index equal to the child count appends, and a
// lower one replaces that child.
void SetSubTracks(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    CSequenceBaseTrack* owner = Track(self);
    const RValue* v = a[0];
    if (IsWhole(a[1])) {
        if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
        const RefCountedArray* array = v->pRefArray;
        if (array->length > 0 && array->items == nullptr) {
            Error_Raise("Invalid array passed to tracks property");
            return;
        }
        std::vector<CSequenceBaseTrack*> list;
        for (int32_t i = 0; i < array->length; ++i) {
            CSequenceBaseTrack* t = TrackOf(&array->items[i]);
            if (t == nullptr) {
                Error_Raise("Entry %d in array passed to tracks property is not a track", i);
                return;
            }
            const QXObjectBase* p = t->parent;
            if (p != nullptr && p->kind != OBJECT_KIND_SEQUENCE && p->kind != OBJECT_KIND_SEQUENCE_TRACK) {
                Error_Raise("Sequence track has invalid parent");
                return;
            }
            // The ancestor test belongs to the checking pass, so one refused entry leaves the
            // present children untouched.
            if (RefuseAncestor(owner, t)) return;
            list.push_back(t);
        }
        for (CSequenceBaseTrack* c : SubTracks(owner)) CSequenceBaseTrack::RemoveSubTrack(owner, c);
        // Walks the new list from its end, so for A, B, C the calls are made for C, then B, then
        // A. This goes with the false argument, where the append below passes true; turning the
        // loop round without changing the argument would turn the order of the children round.
        for (size_t i = list.size(); i-- > 0;) CSequenceBaseTrack::AddSubTrack(owner, list[i], false);
        return;
    }
    CSequenceBaseTrack* t = TrackOf(v);
    if (t == nullptr) {
        Error_Raise("Parameter passed to tracks property is not a track");
        return;
    }
    const std::vector<CSequenceBaseTrack*> tracks = SubTracks(owner);
    const int32_t count = int32_t(tracks.size());
    const int32_t index = IndexOf(a[1]);
    if (index < 0 || index > count) {
        Error_Raise(
            "Array index %d passed to tracks property is invalid\nYou can only overwrite an existing entry or add a "
            "new one just following the existing entries",
            index);
        return;
    }
    // Stands before the split so that both ways on, append and replace, are covered by it.
    if (RefuseAncestor(owner, t)) return;
    if (index == count) {
        CSequenceBaseTrack::AddSubTrack(owner, t, true);
        return;
    }
    CSequenceBaseTrack* old = tracks[size_t(index)];
    if (old != t) ReplaceSubTrack(owner, old, t);
}

// The cast needs a CSequenceParameterTrack. It holds because the interpolation row is in
// kParameterTrackRows alone, and SequenceTrack_InitScriptClass gives that table to the real,
// colour and audio effect kinds.
void GetInterpolation(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, static_cast<CSequenceParameterTrack*>(Track(self))->interpolation);
}
void SetInterpolation(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    const int32_t mode = RValue_ToInt32(a[0]);
    if (mode != 0 && mode != 1) {
        g_DebugConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                               RValue_ToReal(a[0]));
        return;
    }
    auto* t = static_cast<CSequenceParameterTrack*>(Track(self));
    // An unchanged mode returns early, so the curves are not marked for a rebuild without need.
    if (t->interpolation == mode) return;
    t->interpolation = mode;
    // The channel curves follow the interpolation: rebuild them.
    if (IKeyframeStore* store = t->GetKeyframeStore()) store->MarkChanged();
}

// Finds the first child of the kind in sibling order. If an owner had two masks, the mask property
// would read and replace the first one.
CSequenceBaseTrack* FirstSubTrackOfKind(const CSequenceBaseTrack* t, int32_t kind) {
    for (CSequenceBaseTrack* c = t->firstChild; c != nullptr; c = c->next)
        if (c->type == kind) return c;
    return nullptr;
}
void GetPart(RValue* r, QXObjectBase* self, RValue** a, int32_t kind) {
    if (RefuseIndex(a[0])) return;
    if (CSequenceBaseTrack* c = FirstSubTrackOfKind(Track(self), kind))
        Object(r, c);
    else
        Real(r, -1);
}
// Sets the mask or subject of a clip mask track. The kind is checked first, so a subject cannot be
// stored as a mask. If the owner has no such part the track is added, if it has another one that
// one is replaced in its place, and if it is the same track nothing happens.
void SetPart(QXObjectBase* self, RValue** a, int32_t kind, const char* error) {
    if (RefuseIndex(a[1])) return;
    CSequenceBaseTrack* owner = Track(self);
    CSequenceBaseTrack* t = TrackOf(a[0]);
    if (t == nullptr || t->type != kind) {
        Error_Raise("%s", error);
        return;
    }
    if (RefuseAncestor(owner, t)) return;
    CSequenceBaseTrack* found = FirstSubTrackOfKind(owner, kind);
    if (found == t) return;
    if (found == nullptr)
        CSequenceBaseTrack::AddSubTrack(owner, t, false);
    else
        ReplaceSubTrack(owner, found, t);
}
void GetMask(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    GetPart(r, self, a, eTrack_ClipMaskMask);
}
void SetMask(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    SetPart(self, a, eTrack_ClipMaskMask, "Attempting to set mask track to an invalid value");
}
void GetSubject(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    GetPart(r, self, a, eTrack_ClipMaskSubject);
}
void SetSubject(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    SetPart(self, a, eTrack_ClipMaskSubject, "Attempting to set subject track to an invalid value");
}

// The rows common to all track tables, kept in one macro so that the three tables below cannot
// drift apart. A property added here appears on each track class; one that needs a special track
// type belongs in that type's own table.
#define VN_TRACK_BASE_ROWS                                                                                         \
    {"type", GetType, nullptr}, {"name", GetTrackName, SetTrackName}, {"subType", GetSubType, nullptr},          \
        {"traits", GetTraits, SetTraits}, {"tracks", GetSubTracks, SetSubTracks},                                \
        {"visible", GetVisible, SetVisible}, {"enabled", GetEnabled, SetEnabled}, {"linked", GetLinked, nullptr}, \
        {"linkedTrack", GetLinkedTrack, nullptr}, {"keyframes", GetTrackKeyframes, SetTrackKeyframes}

const NativeClassProperty kTrackRows[] = {VN_TRACK_BASE_ROWS};
const NativeClassProperty kParameterTrackRows[] = {VN_TRACK_BASE_ROWS,
                                                   {"interpolation", GetInterpolation, SetInterpolation}};
const NativeClassProperty kClipMaskRows[] = {VN_TRACK_BASE_ROWS, {"mask", GetMask, SetMask},
                                             {"subject", GetSubject, SetSubject}};
#undef VN_TRACK_BASE_ROWS

// The table is taken by reference to an array so that N is deduced from it. The count handed on
// then matches the table, which a plain pointer could not ensure.
template <size_t N>
void InitTrack(CSequenceBaseTrack* t, QXObjectBase** prototype, const char* name, const char* prototypeName,
               const NativeClassProperty (&rows)[N]) {
    SequenceFamily_InitClass(t, prototype, name, prototypeName, rows, int32_t(N));
}


// --- evaluation nodes -----------------------------------------------------------

QXObjectBase* g_NodePrototype = nullptr;

TrackEvalNode* Node(QXObjectBase* self) { return static_cast<TrackEvalNode*>(static_cast<CSequenceBaseClass*>(self)); }

// A node without a track gives 0 instead of following a null pointer, so the getters below can
// compare the kind without a test of their own.
int32_t KindOf(const TrackEvalNode* n) { return n->track != nullptr ? n->track->type : 0; }

// The transform components: a write rebuilds the matrix from all seven.
template <float TrackEvalNode::* F, int Bit, uint8_t Override>
void GetTransform(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Node(self)->*F);
}
template <float TrackEvalNode::* F, int Bit, uint8_t Override>
void SetTransform(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    TrackEvalNode* n = Node(self);
    // Stores the one component first, since the rebuild below reads all seven from the node.
    n->*F = float(RValue_ToReal(a[0]));
    n->overrideFlags |= Override;
    // Resets the matrix to identity before the build: the indexes divisible by 5 are 0, 5, 10 and
    // 15, the diagonal of a 4 by 4 matrix. Values a script wrote through the matrix property are
    // lost at this point.
    for (int i = 0; i < 16; ++i) n->matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    BuildTrackMatrix(n->matrix, n->posX, n->posY, n->scaleX, n->scaleY, n->rotation, n->originX, n->originY);
    // Bit comes from the row, and paired properties share one: posx and posy both set bit 14. The
    // mask therefore tells that the position was written, but not which axis.
    n->setMask |= 1ull << Bit;
}

template <float TrackEvalNode::* F, int Bit, uint8_t Override>
void GetPlain(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Node(self)->*F);
}
// Same steps as SetTransform without the matrix, for values that are no part of it. The override
// flag comes from the row and is 0 for gain and pitch, which then leave overrideFlags unchanged.
template <float TrackEvalNode::* F, int Bit, uint8_t Override>
void SetPlain(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    TrackEvalNode* n = Node(self);
    n->*F = float(RValue_ToReal(a[0]));
    n->overrideFlags |= Override;
    n->setMask |= 1ull << Bit;
}

// The falloff triple: reference, maximum, factor.
template <int I>
void GetFalloff(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Node(self)->falloff[I]);
}
template <int I>
void SetFalloff(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    Node(self)->falloff[I] = float(RValue_ToReal(a[0]));
    // The three falloff values share bit 7, so writing one of them marks the triple as a whole.
    Node(self)->setMask |= 1ull << 7;
}

// Text layout values: text tracks only (others read -1 and ignore writes).
template <float TrackEvalNode::* F, int Bit>
void GetText(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const TrackEvalNode* n = Node(self);
    Real(r, KindOf(n) == eTrack_Text ? double(n->*F) : -1.0);
}
template <float TrackEvalNode::* F, int Bit>
void SetText(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    TrackEvalNode* n = Node(self);
    // Checked before the write, so on a node of another track kind neither the field nor setMask
    // changes.
    if (KindOf(n) != eTrack_Text) return;
    n->*F = float(RValue_ToReal(a[0]));
    n->setMask |= 1ull << Bit;
}

void GetMatrix(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const TrackEvalNode* n = Node(self);
    if (IsWhole(a[0])) {
        // The result is turned into an array by hand: the old value is released first, and the
        // kind is set before Array_SetElement is given r as the array to fill.
        RValue_FreeIfCounted(r);
        r->pRefArray = Array_Create();
        r->flags = 0;
        r->kind = VALUE_ARRAY;
        // Filling from the highest index down brings the array to its full length with the first
        // write, rather than making it longer at each step. The colour getters below do the same.
        for (int i = 15; i >= 0; --i) {
            RValue item;
            RValue_FromReal(&item, n->matrix[i]);
            Array_SetElement(r, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexOf(a[0]);
    // One comparison covers both bounds, because a negative index becomes a very large unsigned
    // number: -1 turns into 4294967295 and is refused like 16.
    if (uint32_t(i) > 15) {
        Error_Raise("trying to access index %d from an array with 16 elements", i);
        return;
    }
    Real(r, n->matrix[i]);
}
void SetMatrix(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    TrackEvalNode* n = Node(self);
    const RValue* v = a[0];
    if (IsWhole(a[1])) {
        // The kind is tested before pRefArray is read. The array must have exactly 16 items; a
        // shorter or longer one raises the error before any cell is written.
        const RefCountedArray* array = RValue_Kind(v) == VALUE_ARRAY ? v->pRefArray : nullptr;
        if (array == nullptr || array->items == nullptr || array->length != 16) {
            Error_Raise("Invalid array passed to matrix property");
            return;
        }
        for (int i = 0; i < 16; ++i) n->matrix[i] = float(RValue_ToReal(&array->items[i]));
    } else {
        const int32_t i = IndexOf(a[1]);
        if (uint32_t(i) > 15) {
            Error_Raise("Trying to access index %d from an array with 16 elements", i);
            return;
        }
        n->matrix[i] = float(RValue_ToReal(v));
    }
    // Sets the bits that the rotation, position and scale rows use, since the matrix takes the
    // place of all three. The component fields are not updated: posx still reads its old value,
    // and the next write to a transform component rebuilds the matrix from those fields.
    n->setMask |= (1ull << 8) | (1ull << 14) | (1ull << 15);
}

// Colour arrays show [alpha, red, green, blue]; the node stores r, g, b, a.
constexpr int kStoredOf[4] = {3, 0, 1, 2};

template <int Which>  // 0 multiply, 1 add
float* ColourOf(TrackEvalNode* n) {
    return Which == 0 ? n->colourA : n->colourB;
}
template <int Which>
void GetNodeColour(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const float* c = ColourOf<Which>(Node(self));
    if (IsWhole(a[0])) {
        RValue_FreeIfCounted(r);
        r->pRefArray = Array_Create();
        r->flags = 0;
        r->kind = VALUE_ARRAY;
        for (int i = 3; i >= 0; --i) {
            RValue item;
            // Maps the script's order to the stored one: script index 0, alpha, is stored slot 3,
            // and script indexes 1 to 3 are slots 0 to 2. The setter uses the same table, so a
            // colour that is read and written back lands in the same slots.
            RValue_FromReal(&item, c[kStoredOf[i]]);
            Array_SetElement(r, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexOf(a[0]);
    if (uint32_t(i) > 3) {
        Error_Raise("trying to access index %d from an array with 4 elements", i);
        return;
    }
    Real(r, c[kStoredOf[i]]);
}
template <int Which>
void SetNodeColour(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    TrackEvalNode* n = Node(self);
    float* c = ColourOf<Which>(n);
    const RValue* v = a[0];
    const uint64_t bit = 1ull << (Which == 0 ? 10 : 9);
    if (!IsWhole(a[1])) {
        const int32_t i = IndexOf(a[1]);
        if (uint32_t(i) > 3) {
            Error_Raise("Trying to access index %d from an array with 4 elements", i);
            return;
        }
        c[kStoredOf[i]] = float(RValue_ToReal(v));
        return;
    }
    if (RValue_Kind(v) == VALUE_ARRAY) {
        const RefCountedArray* array = v->pRefArray;
        if (array == nullptr || array->items == nullptr || array->length != 4) {
            Error_Raise(Which == 0 ? "Invalid array passed to colorMultiply property"
                                   : "Invalid array passed to colorAdd property");
            return;
        }
        for (int i = 0; i < 4; ++i) c[kStoredOf[i]] = float(RValue_ToReal(&array->items[i]));
    } else {
        // The low 32 bits: a colour with alpha 128 or more is above INT32_MAX.
        const uint32_t packed = uint32_t(RValue_ToInt64(v));
        // A number is read as alpha, red, green, blue from the top byte down. So 0x80FF0040 gives
        // alpha 128/255 or about 0.502, red 1, green 0 and blue 64/255 or about 0.251.
        c[3] = float((packed >> 24) & 0xFF) / 255.0f;
        c[0] = float((packed >> 16) & 0xFF) / 255.0f;
        c[1] = float((packed >> 8) & 0xFF) / 255.0f;
        c[2] = float(packed & 0xFF) / 255.0f;
    }
    n->setMask |= bit;
}

// The kind slot: the asset or instance the node shows, by its track's kind.
template <int Kind>
void GetKindValue(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const TrackEvalNode* n = Node(self);
    // One field holds a different thing for each track kind, so the kind has to match before it is
    // shown. Asking an audio node for spriteIndex gives -1 and not its emitter.
    Real(r, KindOf(n) == Kind ? n->kindValue : -1);
}
void GetSoundIndex(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const TrackEvalNode* n = Node(self);
    // Sound nodes have a separate field for the sound, because their kind slot already holds the
    // emitter.
    Real(r, KindOf(n) == eTrack_Audio ? n->soundIndex : -1);
}
void GetInstanceId(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const TrackEvalNode* n = Node(self);
    const int32_t id = KindOf(n) == eTrack_Instance ? n->kindValue : -4;
    RValue_FreeIfCounted(r);
    // Packs the reference type into the upper 32 bits and the id into the lower ones. The id must
    // become unsigned first: -4 is then 0xFFFFFFFC, while a signed value would spread its sign
    // bits over the type.
    r->v64 = int64_t((uint64_t(kRefTypeInstance) << 32) | uint32_t(id));
    r->flags = 0;
    r->kind = VALUE_REF;
}
// The nested sequence a sequence-track node shows (the key at the head).
CSequence* NestedOf(const TrackEvalNode* n) {
    return KindOf(n) == eTrack_Sequence ? CSequenceManager::GetSequence(n->kindValue) : nullptr;
}
void GetSequenceId(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const CSequence* s = NestedOf(Node(self));
    // The number is reported if the sequence still exists, so sequenceID and the sequence property
    // agree: both give -1 when the lookup fails.
    Real(r, s != nullptr ? s->index : -1);
}
void GetNestedSequence(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    if (CSequence* s = NestedOf(Node(self)))
        Object(r, s);
    else
        Real(r, -1);
}
void GetNodeTrack(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    if (CSequenceBaseTrack* t = Node(self)->track)
        Object(r, t);
    else
        Real(r, -1);
}
void GetNodeParent(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    if (TrackEvalNode* p = Node(self)->parent)
        Object(r, p);
    else
        Real(r, -1);
}

// A node list from its first node, in sibling order.
void NodeList(RValue* r, TrackEvalNode* first, RValue** a) {
    std::vector<QXObjectBase*> list;
    // The limit of a million nodes bounds the walk, so even a chain whose next links formed a ring
    // would come to an end.
    for (TrackEvalNode* n = first; n != nullptr && list.size() < 1000000; n = n->next) list.push_back(n);
    const int32_t count = int32_t(list.size());
    if (IsWhole(a[0])) {
        ObjectArray_ToValue(r, list.data(), count);
        return;
    }
    const int32_t index = IndexOf(a[0]);
    if (index < 0 || index >= count) {
        Error_Raise("trying to access index %d from an array with %d elements", index, count);
        return;
    }
    Object(r, list[size_t(index)]);
}
void GetNodeChildren(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    NodeList(r, Node(self)->children, a);
}


// Text effects: text tracks only; a setter makes the node's record when it
// has none. Getters answer 0 without a record or on another kind of track.
FontEffectParams* EffectsOf(TrackEvalNode* n) {
    // Reading does not create a record, so looking at an effect property leaves the node
    // unchanged. EnsureEffects is the variant for setters.
    return KindOf(n) == eTrack_Text ? static_cast<FontEffectParams*>(n->fontEffect) : nullptr;
}
FontEffectParams* EnsureEffects(TrackEvalNode* n) {
    // Null means the track is not a text track; setters take that as a write to ignore. On a text
    // track the result is not null.
    if (KindOf(n) != eTrack_Text) return nullptr;
    if (n->fontEffect == nullptr) {
        // A new record starts with an outline colour whose red, green and blue bytes are 0. The
        // node keeps the pointer, so later writes to other effect properties work on the same
        // record.
        auto* e = new FontEffectParams();
        e->outlineColour = 0xFF000000u;
        n->fontEffect = e;
    }
    return static_cast<FontEffectParams*>(n->fontEffect);
}

template <float FontEffectParams::* F, int Bit>
void GetEffect(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const FontEffectParams* e = EffectsOf(Node(self));
    Real(r, e != nullptr ? double(e->*F) : 0.0);
}
template <float FontEffectParams::* F, int Bit>
void SetEffect(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    // Called after the index check, so a refused index does not leave a new record on the node.
    FontEffectParams* e = EnsureEffects(Node(self));
    if (e == nullptr) return;
    e->*F = float(RValue_ToReal(a[0]));
    Node(self)->setMask |= 1ull << Bit;
}

template <uint8_t FontEffectParams::* F>
void GetEnable(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const FontEffectParams* e = EffectsOf(Node(self));
    Real(r, e != nullptr && e->*F != 0 ? 1 : 0);
}
template <uint8_t FontEffectParams::* F>
void SetEnable(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    // Writing false also makes the record if the text node has none yet.
    if (FontEffectParams* e = EnsureEffects(Node(self))) e->*F = RValue_ToBool(a[0]) ? 1 : 0;
}

// The record's colours keep red in bits 0-7, green 8-15, blue 16-23; scripts
// see [alpha, red, green, blue].
template <uint32_t FontEffectParams::* C, float FontEffectParams::* A, int Bit>
void GetEffectColour(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const FontEffectParams* e = EffectsOf(Node(self));
    double parts[4] = {0, 0, 0, 0};
    if (e != nullptr) {
        parts[0] = e->*A;
        // Takes the colour bytes from the lowest up. A stored 0x000040FF gives red 255/255 = 1,
        // green 64/255 or about 0.251 and blue 0; the alpha comes from its own float field and not
        // from the top byte.
        for (int i = 0; i < 3; ++i) parts[i + 1] = double(((e->*C) >> (8 * i)) & 0xFF) / 255.0;
    }
    if (IsWhole(a[0])) {
        RValue_FreeIfCounted(r);
        r->pRefArray = Array_Create();
        r->flags = 0;
        r->kind = VALUE_ARRAY;
        for (int i = 3; i >= 0; --i) {
            RValue item;
            RValue_FromReal(&item, parts[i]);
            Array_SetElement(r, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexOf(a[0]);
    if (e != nullptr && uint32_t(i) > 3) {
        Error_Raise("trying to access index %d from an array with 4 elements", i);
        return;
    }
    // Without a record the error above is skipped, so an index such as 7 comes here and reads 0;
    // the test keeps it from reaching past the four parts.
    Real(r, uint32_t(i) <= 3 ? parts[i] : 0.0);
}
// Cuts off the fraction instead of rounding: 0.5 gives 127.5 and then 127. The mask keeps the
// result within one byte, so it cannot spill into the neighbouring colour when shifted; 2.0 gives
// 510, of which 254 is left.
uint32_t ByteOf(double v) { return uint32_t(int64_t(std::trunc(v * 255.0))) & 0xFFu; }
template <uint32_t FontEffectParams::* C, float FontEffectParams::* A, int Bit>
void SetEffectColour(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    TrackEvalNode* n = Node(self);
    // With the kind settled here, EnsureEffects cannot return null in the branches below, and they
    // use its result without a test.
    if (KindOf(n) != eTrack_Text) return;
    const RValue* v = a[0];
    if (IsWhole(a[1]) && RValue_Kind(v) == VALUE_ARRAY) {
        const RefCountedArray* array = v->pRefArray;
        // A bad array is refused before EnsureEffects runs, so a failed write creates no record.
        if (array == nullptr || array->items == nullptr || array->length != 4) {
            Error_Raise("Invalid array passed to text effect colour property");
            return;
        }
        FontEffectParams* e = EnsureEffects(n);
        e->*A = float(RValue_ToReal(&array->items[0]));
        uint32_t c = 0;
        for (int i = 0; i < 3; ++i) c |= ByteOf(RValue_ToReal(&array->items[i + 1])) << (8 * i);
        e->*C = c;
    } else if (IsWhole(a[1])) {
        FontEffectParams* e = EnsureEffects(n);
        const uint32_t packed = uint32_t(RValue_ToInt64(v));
        e->*A = float((packed >> 24) & 0xFF) / 255.0f;
        // The script's number has red in bits 16-23 and the record has it in bits 0-7, so red and
        // blue change places while green stays. For 0x80FF4000 the alpha becomes about 0.502 and
        // the stored colour 0x000040FF.
        e->*C = ((packed >> 16) & 0xFF) | (packed & 0xFF00) | ((packed & 0xFF) << 16);
    } else {
        const int32_t i = IndexOf(a[1]);
        if (uint32_t(i) > 3) {
            Error_Raise("Trying to access index %d from an array with 4 elements", i);
            return;
        }
        FontEffectParams* e = EnsureEffects(n);
        if (i == 0) {
            e->*A = float(RValue_ToReal(v));
        } else {
            // Script indexes 1, 2 and 3 give shifts 0, 8 and 16. The old byte is cleared before
            // the new one goes in: writing 1.0 to index 2 of 0x000000FF gives 0x0000FFFF, with the
            // red byte unchanged.
            const int shift = 8 * (i - 1);
            e->*C = (e->*C & ~(0xFFu << shift)) | (ByteOf(RValue_ToReal(v)) << shift);
        }
    }
    n->setMask |= 1ull << Bit;
}

// The getter and setter templates of a row get the same arguments, although a getter uses just the
// field. One macro can then fill both, and a row cannot read one field and write another.
#define VN_TRANSFORM(name, field, bit, over) \
    {name, GetTransform<&TrackEvalNode::field, bit, over>, SetTransform<&TrackEvalNode::field, bit, over>}
#define VN_PLAIN(name, field, bit, over) \
    {name, GetPlain<&TrackEvalNode::field, bit, over>, SetPlain<&TrackEvalNode::field, bit, over>}
#define VN_TEXT(name, field, bit) {name, GetText<&TrackEvalNode::field, bit>, SetText<&TrackEvalNode::field, bit>}
#define VN_EFFECT(name, field, bit) \
    {name, GetEffect<&FontEffectParams::field, bit>, SetEffect<&FontEffectParams::field, bit>}
#define VN_COLOUR(name, colour, alpha, bit)                                                \
    {name, GetEffectColour<&FontEffectParams::colour, &FontEffectParams::alpha, bit>, \
     SetEffectColour<&FontEffectParams::colour, &FontEffectParams::alpha, bit>}

// Both spellings of a colour name are separate rows for the same field and bit, so an edit to one
// must be repeated in the other. Rows that form one value, such as frameSizeX and frameSizeY,
// share their bit on purpose. The asset, instance, track and tree rows have no setter and are
// read-only.
const NativeClassProperty kNodeRows[] = {
    VN_TRANSFORM("posx", posX, 14, 0),
    VN_TRANSFORM("posy", posY, 14, 0),
    VN_TRANSFORM("rotation", rotation, 8, 0),
    VN_TRANSFORM("scalex", scaleX, 15, 0),
    VN_TRANSFORM("scaley", scaleY, 15, 0),
    VN_TRANSFORM("xorigin", originX, 16, 1),
    VN_TRANSFORM("yorigin", originY, 16, 2),
    VN_PLAIN("gain", gain, 5, 0),
    VN_PLAIN("pitch", pitch, 6, 0),
    {"falloffRef", GetFalloff<0>, SetFalloff<0>},
    {"falloffMax", GetFalloff<1>, SetFalloff<1>},
    {"falloffFactor", GetFalloff<2>, SetFalloff<2>},
    VN_PLAIN("imageindex", imageIndex, 18, kNodeOverrideImageIndex),
    VN_PLAIN("imagespeed", imageSpeed, 17, kNodeOverrideImageSpeed),
    {"matrix", GetMatrix, SetMatrix},
    {"colormultiply", GetNodeColour<0>, SetNodeColour<0>},
    {"colourmultiply", GetNodeColour<0>, SetNodeColour<0>},
    {"coloradd", GetNodeColour<1>, SetNodeColour<1>},
    {"colouradd", GetNodeColour<1>, SetNodeColour<1>},
    {"spriteIndex", GetKindValue<eTrack_Graphic>, nullptr},
    {"emitterIndex", GetKindValue<eTrack_Audio>, nullptr},
    {"soundIndex", GetSoundIndex, nullptr},
    {"instanceID", GetInstanceId, nullptr},
    {"particleSystemID", GetKindValue<eTrack_Particle>, nullptr},
    {"sequenceID", GetSequenceId, nullptr},
    {"sequence", GetNestedSequence, nullptr},
    VN_TEXT("frameSizeX", frameWidth, 20),
    VN_TEXT("frameSizeY", frameHeight, 20),
    VN_TEXT("characterSpacing", charSpacing, 21),
    VN_TEXT("lineSpacing", lineSpacing, 22),
    VN_TEXT("paragraphSpacing", paragraphSpacing, 23),
    VN_EFFECT("thickness", thickness, 24),
    VN_COLOUR("coreColor", coreColour, coreAlpha, 25),
    VN_COLOUR("coreColour", coreColour, coreAlpha, 25),
    VN_EFFECT("glowStart", glowStart, 26),
    VN_EFFECT("glowEnd", glowEnd, 27),
    VN_COLOUR("glowColor", glowColour, glowAlpha, 28),
    VN_COLOUR("glowColour", glowColour, glowAlpha, 28),
    VN_EFFECT("outlineDist", outlineDistance, 29),
    VN_COLOUR("outlineColor", outlineColour, outlineAlpha, 30),
    VN_COLOUR("outlineColour", outlineColour, outlineAlpha, 30),
    VN_EFFECT("shadowSoftness", dropShadowSoftness, 31),
    VN_EFFECT("shadowOffsetX", dropShadowOffsetX, 32),
    VN_EFFECT("shadowOffsetY", dropShadowOffsetY, 32),
    VN_COLOUR("shadowColor", dropShadowColour, dropShadowAlpha, 33),
    VN_COLOUR("shadowColour", dropShadowColour, dropShadowAlpha, 33),
    {"effectsEnabled", GetEnable<&FontEffectParams::enable>, SetEnable<&FontEffectParams::enable>},
    {"glowEnabled", GetEnable<&FontEffectParams::glowEnable>, SetEnable<&FontEffectParams::glowEnable>},
    {"outlineEnabled", GetEnable<&FontEffectParams::outlineEnable>, SetEnable<&FontEffectParams::outlineEnable>},
    {"dropShadowEnabled", GetEnable<&FontEffectParams::dropShadowEnable>,
     SetEnable<&FontEffectParams::dropShadowEnable>},
    {"track", GetNodeTrack, nullptr},
    {"parent", GetNodeParent, nullptr},
    {"activeTracks", GetNodeChildren, nullptr},
};
#undef VN_TRANSFORM
#undef VN_PLAIN
#undef VN_TEXT
#undef VN_EFFECT
#undef VN_COLOUR

// Gives the top-level nodes of the instance's evaluation tree. The activeTracks property of a node
// gives its children in the same way, so a script can go down the tree level by level.
void GetActiveTracks(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    NodeList(r, Inst(self)->evalTree, a);
}

}  // namespace sequence_properties

using namespace sequence_properties;

// Passes the address of the prototype pointer rather than its value, so the shared init function
// can fill it in. The table must suit the object's real type, because the getters and setters cast
// self without a check.
void Sequence_InitScriptClass(CSequence* sequence) {
    SequenceFamily_InitClass(sequence, &g_SequencePrototype, "Sequence", "SequencePrototype", kSequenceRows,
                             int32_t(sizeof kSequenceRows / sizeof kSequenceRows[0]));
}

void SequenceInstance_InitScriptClass(CSequenceInstance* instance) {
    SequenceFamily_InitClass(instance, &g_InstancePrototype, "SequenceInstance", "SequenceInstancePrototype",
                             kInstanceRows, int32_t(sizeof kInstanceRows / sizeof kInstanceRows[0]));
}

void SequenceTrack_InitScriptClass(CSequenceBaseTrack* track) {
    if (track == nullptr) return;
    // The table is chosen by the track's kind, and this choice is what makes the casts in the
    // interpolation properties valid. A new kind falls to the default with the common rows; give
    // it kParameterTrackRows if its object really is a CSequenceParameterTrack.
    switch (track->type) {
        case eTrack_Real:
            InitTrack(track, &g_RealTrackPrototype, "SequenceRealTrack", "SequenceRealTrackPrototype",
                      kParameterTrackRows);
            break;
        case eTrack_Colour:
            InitTrack(track, &g_ColourTrackPrototype, "SequenceColourTrack", "SequenceColourPrototype",
                      kParameterTrackRows);
            break;
        case eTrack_AudioEffect:
            InitTrack(track, &g_AudioEffectTrackPrototype, "SequenceAudioEffectTrack",
                      "SequenceAudioEffectTrackPrototype", kParameterTrackRows);
            break;
        case eTrack_ClipMask:
            InitTrack(track, &g_ClipMaskPrototype, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype",
                      kClipMaskRows);
            break;
        default:
            InitTrack(track, &g_TrackPrototype, "SequenceTrack", "SequenceTrackPrototype", kTrackRows);
            break;
    }
}

// All nodes share one table and one prototype whatever their track's kind. Properties that suit a
// single kind test it at each access instead, through KindOf.
void EvalNode_InitScriptClass(TrackEvalNode* node) {
    SequenceFamily_InitClass(node, &g_NodePrototype, "SequenceEvalNode", "SequenceEvalNodePrototype", kNodeRows,
                             int32_t(sizeof kNodeRows / sizeof kNodeRows[0]));
}
