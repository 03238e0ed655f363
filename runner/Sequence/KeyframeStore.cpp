/*
 * Gives scripts access to the keyframes of a store and to the fields and channel keys of a
 * keyframe. A store gets its "keyframes" accessor in its constructor, while keyframes get their
 * properties from the row table through Keyframe_SetupScriptClass. Getters receive the index in
 * args[0]; setters receive the value in args[0] and the index in args[1]. Values from scripts are
 * checked for object kind and then offered to the store or keyframe itself, through
 * AcceptsKeyframe or AcceptsKey, before anything is replaced.
 */
#include "runner/Sequence/KeyframeStore.h"

#include <climits>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Variable/JSObject.h"

namespace keyframe_store_impl {

// One slot for all keyframes: Keyframe_SetupScriptClass passes its address on with each keyframe
// it sets up.
QXObjectBase* g_KeyframePrototype = nullptr;

// The index argument: the whole property, or an item's index.
bool IsWhole(const RValue* index) { return index->v64 == int64_t(INT32_MIN); }
// Meaningful only after IsWhole has said no; the marker itself would come out as INT32_MIN.
int32_t IndexOf(const RValue* index) { return int32_t(index->v64); }

// Scalars refuse an index: true (after the error) when one was given.
bool RefuseIndex(const RValue* index) {
    if (IsWhole(index)) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

// The old content has to be released before the overwrite, or its reference would be lost.
void SetResult(RValue* result, QXObjectBase* object) {
    RValue_FreeIfCounted(result);
    RValue_FromObject(result, object);
}

// The object an item holds when it is of the object kind asked, else null.
QXObjectBase* ObjectOfKind(const RValue* v, uint32_t kind) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || uint32_t(v->pObj->kind) != kind) return nullptr;
    return v->pObj;
}

}  // namespace keyframe_store_impl
using namespace keyframe_store_impl;

// Builds a new script array over the same objects, so changing the array later doesn't change the
// list it came from. With a count of 0 the objects pointer isn't read and may be null.
void ObjectArray_ToValue(RValue* result, QXObjectBase* const* objects, int32_t count) {
    RValue_FreeIfCounted(result);
    result->pRefArray = Array_Create();
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    for (int32_t i = count - 1; i >= 0; --i) {  // the last item first: one allocation
        RValue item;
        RValue_FromObject(&item, objects[i]);
        Array_SetElement(result, &item, nullptr, i);
    }
}

void KeyframeStore_GetKeyframes(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    // The cast is unchecked. It relies on the accessor being created in the constructor of
    // IKeyframeStore, with that store as its owner.
    auto* store = static_cast<IKeyframeStore*>(static_cast<CSequenceBaseClass*>(self));
    const int32_t count = store->GetKeyframeCount();
    if (IsWhole(args[0])) {
        std::vector<QXObjectBase*> list;
        for (int32_t i = 0; i < count; ++i) list.push_back(store->KeyframeAt(i));
        ObjectArray_ToValue(result, list.data(), count);
        return;
    }
    const int32_t index = IndexOf(args[0]);
    // Valid indices run from 0 to count - 1; an empty store refuses each index and leaves the
    // result untouched.
    if (index < 0 || index >= count) {
        Error_Raise("trying to access index %d from an array with %d elements", index, count);
        return;
    }
    SetResult(result, store->KeyframeAt(index));
}

void KeyframeStore_SetKeyframes(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    auto* store = static_cast<IKeyframeStore*>(static_cast<CSequenceBaseClass*>(self));
    // Only the whole list can be assigned, although the getter does accept an index.
    if (!IsWhole(args[1])) {
        Error_Raise("Can't currently set an individual element of the keyframes property");
        return;
    }
    const RValue* v = args[0];
    // A value that is not an array is ignored without an error, and the keyframes stay as they
    // are.
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
    const RefCountedArray* a = v->pRefArray;
    // Collected apart from the store, so that one bad entry among many leaves the existing
    // keyframes in place. An empty array is valid and replaces them with none.
    std::vector<IKeyframe*> list;
    for (int32_t i = 0; i < a->length; ++i) {
        // An array with a length but no items ends up as a null k and raises the same error as a
        // wrong entry.
        QXObjectBase* k = a->items != nullptr ? ObjectOfKind(&a->items[i], OBJECT_KIND_KEYFRAME) : nullptr;
        // A keyframe of another key kind would be read as this store's kind.
        if (k == nullptr || !store->AcceptsKeyframe(k)) {
            Error_Raise("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        list.push_back(static_cast<IKeyframe*>(static_cast<CSequenceBaseClass*>(k)));
    }
    store->ReplaceKeyframes(list);
}

namespace keyframe_store_impl {

// Unchecked as well: self must be a keyframe, either because the property belongs to one or
// because ObjectOfKind has tested it.
IKeyframe* KeyframeOf(QXObjectBase* self) { return static_cast<IKeyframe*>(static_cast<CSequenceBaseClass*>(self)); }

void GetFrame(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, double(KeyframeOf(self)->frame));
}
void SetFrame(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    // Stored as float, so whole frame numbers are exact up to 16777216; 16777217 would be stored
    // as 16777216.
    KeyframeOf(self)->frame = float(RValue_ToReal(args[0]));
    // Marked after the store, as with the other scalar setters below, so that whoever compares
    // stamps learns of the new value.
    KeyframeOf(self)->MarkChanged();
}
void GetLength(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, double(KeyframeOf(self)->length));
}
void SetLength(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    KeyframeOf(self)->length = float(RValue_ToReal(args[0]));
    KeyframeOf(self)->MarkChanged();
}
void GetStretch(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    // Flags are handed to scripts as the reals 1 and 0, while the setter accepts whatever
    // RValue_ToBool converts.
    if (!RefuseIndex(args[0])) RValue_FromReal(result, KeyframeOf(self)->stretch ? 1.0 : 0.0);
}
void SetStretch(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    KeyframeOf(self)->stretch = RValue_ToBool(args[0]);
    KeyframeOf(self)->MarkChanged();
}
void GetDisabled(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, KeyframeOf(self)->disabled ? 1.0 : 0.0);
}
void SetDisabled(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    KeyframeOf(self)->disabled = RValue_ToBool(args[0]);
    KeyframeOf(self)->MarkChanged();
}

void GetChannels(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    IKeyframe* k = KeyframeOf(self);
    if (!IsWhole(args[0])) {
        // The index is a channel number looked up by ChannelKey, not a position in the array that
        // the whole form returns. A channel without a key raises the error.
        const int32_t channel = IndexOf(args[0]);
        CTrackKeyBase* key = k->ChannelKey(channel);
        if (key == nullptr) {
            Error_Raise("Channel with index %d not found in keyframe", channel);
            return;
        }
        SetResult(result, key);
        return;
    }
    std::vector<CTrackKeyBase*> keys;
    k->ChannelKeys(keys);
    // A copy is needed to convert each pointer to its base type; a vector of CTrackKeyBase
    // pointers can't be passed as an array of QXObjectBase pointers.
    std::vector<QXObjectBase*> list(keys.begin(), keys.end());
    ObjectArray_ToValue(result, list.data(), int32_t(list.size()));
}

void SetChannels(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    IKeyframe* k = KeyframeOf(self);
    const RValue* v = args[0];
    if (!IsWhole(args[1])) {
        QXObjectBase* key = ObjectOfKind(v, OBJECT_KIND_TRACK_KEY);
        // A key of another kind would be read as this keyframe's kind.
        if (key == nullptr || !k->AcceptsKey(key)) {
            Error_Raise("Parameter passed to channels property is not a keyframe channel");
            return;
        }
        // Unlike the keyframes property, a single element can be set here. The channel number goes
        // to the keyframe as given, without a range check at this point.
        k->SetChannelKey(IndexOf(args[1]), static_cast<CTrackKeyBase*>(static_cast<CSequenceBaseClass*>(key)));
        return;
    }
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
    const RefCountedArray* a = v->pRefArray;
    // Refused before the loop, which reads items without testing it. An empty array may have null
    // items and passes, giving the keyframe an empty key list.
    if (a->length > 0 && a->items == nullptr) {
        Error_Raise("Invalid array passed to channels property");
        return;
    }
    std::vector<CTrackKeyBase*> keys;
    for (int32_t i = 0; i < a->length; ++i) {
        QXObjectBase* key = ObjectOfKind(&a->items[i], OBJECT_KIND_TRACK_KEY);
        if (key == nullptr || !k->AcceptsKey(key)) {
            Error_Raise("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
        keys.push_back(static_cast<CTrackKeyBase*>(static_cast<CSequenceBaseClass*>(key)));
    }
    // Reached only when each entry was accepted, so a failed assignment leaves the old keys
    // untouched.
    k->ReplaceChannelKeys(keys);
}

// The names are what scripts write after the dot; the row count passed below is computed from this
// table, so a new row needs no other change here.
const NativeClassProperty kKeyframeRows[] = {
    {"frame", GetFrame, SetFrame},          {"length", GetLength, SetLength},
    {"stretch", GetStretch, SetStretch},    {"disabled", GetDisabled, SetDisabled},
    {"channels", GetChannels, SetChannels},
};

}  // namespace keyframe_store_impl

void Keyframe_SetupScriptClass(QXObjectBase* keyframe) {
    SequenceFamily_InitClass(keyframe, &g_KeyframePrototype, "SequenceKeyframe", "SequenceKeyframePrototype",
                             kKeyframeRows, int32_t(sizeof kKeyframeRows / sizeof kKeyframeRows[0]));
}

IKeyframeStore::IKeyframeStore() {
    // The kind is what code holding only a QXObjectBase pointer has to go by before it casts down.
    SetKind(OBJECT_KIND_KEYFRAME_STORE);
    // A plain struct whose one own member is the "keyframes" accessor.
    RValue self;
    RValue_FromObject(&self, this);
    Struct_SetupPlainObject(&self);
    QXObjectBase* accessor = Property_Create(this, KeyframeStore_GetKeyframes, KeyframeStore_SetKeyframes);
    // If no accessor could be made, the store still exists but has no "keyframes" member for
    // scripts.
    if (accessor != nullptr) {
        // The collector learns of the reference from the store to the accessor before the member
        // is added under its script name.
        GC_WriteBarrier(this, accessor);
        AddObject("keyframes", accessor, 0);
    }
}
