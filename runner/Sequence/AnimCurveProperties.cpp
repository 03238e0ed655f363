/*
 * Lets scripts read and write the fields of curves, channels and points through tables of getter
 * and setter pairs, one table per class. A getter receives the index in args[0]; a setter receives
 * the new value in args[0] and the index in args[1]. Lists go through ListGet and ListSet, which
 * handle both the whole list and a single entry, while scalar properties refuse an index. After a
 * write, the setters record the change through stamps and, where the samples depend on the field,
 * by emptying the channel's cache, which makes NeedsRebuild answer true.
 */
#include "runner/Sequence/AnimCurveProperties.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Sequence/AnimCurve.h"

namespace anim_curve_properties {

const char kNotArray[] = "trying to index a property which is not an array";

// INT32_MIN in the index value means that no index was given and the whole property is meant;
// IndexOf must be used only after this test says no.
bool IsWhole(const RValue* index) { return index->v64 == int64_t(INT32_MIN); }
int32_t IndexOf(const RValue* index) { return int32_t(index->v64); }

// True means the error has been raised and the caller must return without touching the property.
bool RefuseIndex(const RValue* index) {
    if (IsWhole(index)) return false;
    Error_Raise("%s", kNotArray);
    return true;
}

// An unchecked downcast: self must really be a T. Getters and setters rely on being called for the
// class their table belongs to, and list entries pass StructOfKind first.
template <class T>
T* As(QXObjectBase* self) {
    return static_cast<T*>(static_cast<CSequenceBaseClass*>(self));
}

// The object a struct value holds when it is of the kind asked, else null.
QXObjectBase* StructOfKind(const RValue* v, uint32_t kind) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || uint32_t(v->pObj->kind) != kind) return nullptr;
    return v->pObj;
}

// Returns malloc memory because the name fields are released with free. The n + 1 bytes include
// the terminator, so "ab" takes 3. Null comes back when the allocation fails; text itself must not
// be null.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) std::memcpy(copy, text, n + 1);
    return copy;
}

// Takes a number from the sequence change counter, so that whoever compares stamps sees the object
// as changed.
void NewStamp(CSequenceBaseClass* o) { o->changeStamp = int32_t(SequenceChangeCounter_Take()); }

// After the curve's own setters: refresh the stamps from the channels, then
// take a new one.
void CurveChanged(CAnimCurve* curve) {
    curve->HasChangedSince(curve->changeStamp);
    NewStamp(curve);
}

// Without an index the script gets a new array holding the same objects: adding to that array
// doesn't change the list until it is assigned back, but editing an object in it does change the
// shared one.
template <class T>
void ListGet(RValue* result, const std::vector<T*>& list, const RValue* index) {
    const int32_t count = int32_t(list.size());
    if (IsWhole(index)) {
        std::vector<QXObjectBase*> objects(list.begin(), list.end());
        RValue_FreeIfCounted(result);
        result->pRefArray = Array_Create();
        result->flags = 0;
        result->kind = VALUE_ARRAY;
        // Filling from the last index down lets the array reach its full length with the first
        // element set.
        for (int32_t i = count - 1; i >= 0; --i) {
            RValue item;
            RValue_FromObject(&item, objects[size_t(i)]);
            Array_SetElement(result, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexOf(index);
    // The check comes before the old result is released, so a failed read leaves the result as it
    // was.
    if (i < 0 || i >= count) {
        Error_Raise("Trying to access entry %d in an array with %d elements", i, count);
        return;
    }
    RValue_FreeIfCounted(result);
    RValue_FromObject(result, list[size_t(i)]);
}

struct ListMessages {
    const char* name;         // the property
    const char* invalidArray;
    // Used directly as the format string, so it must contain exactly one %d; the other messages
    // are passed through %s.
    const char* badEntry;     // with the entry's index
    const char* badParameter;
};

// The list setters' common course; false when nothing changed. `whole` tells
// which form ran.
template <class T>
bool ListSet(CSequenceBaseClass* owner, std::vector<T*>& list, uint32_t kind, const ListMessages& m, RValue** args,
             bool* whole) {
    const RValue* v = args[0];
    *whole = IsWhole(args[1]);
    if (*whole) {
        // Assigning something that is not an array to the whole list is ignored without an error.
        if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return false;
        const RefCountedArray* a = v->pRefArray;
        if (a->length > 0 && a->items == nullptr) {
            Error_Raise("%s", m.invalidArray);
            return false;
        }
        // The entries are gathered in a separate list first, so a bad entry halfway raises its
        // error and leaves the old list complete. An empty array passes and empties the list.
        std::vector<T*> items;
        for (int32_t i = 0; i < a->length; ++i) {
            QXObjectBase* o = StructOfKind(&a->items[i], kind);
            if (o == nullptr) {
                Error_Raise(m.badEntry, i);
                return false;
            }
            items.push_back(As<T>(o));
        }
        list = items;
        // The collector is told of each reference the owner now holds; the list is a plain vector,
        // so storing the pointers alone doesn't inform it.
        for (T* o : list) GC_WriteBarrier(owner, o);
        return true;
    }
    QXObjectBase* o = StructOfKind(v, kind);
    if (o == nullptr) {
        Error_Raise("%s", m.badParameter);
        return false;
    }
    const int32_t i = IndexOf(args[1]);
    const int32_t count = int32_t(list.size());
    // An index equal to the count appends. With 3 entries, 0 to 2 overwrite, 3 adds a fourth and 4
    // is refused, so the list can't get gaps.
    if (i < 0 || i > count) {
        Error_Raise(
            "Array index %d passed to %s property is invalid\nYou can only overwrite an existing entry or add a new "
            "one just following the existing entries",
            i, m.name);
        return false;
    }
    if (i == count)
        list.push_back(As<T>(o));
    else
        list[size_t(i)] = As<T>(o);
    GC_WriteBarrier(owner, o);
    return true;
}

// --- curves ---------------------------------------------------------------------

void GetCurveName(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[0])) return;
    const char* name = As<CAnimCurve>(self)->name;
    // A null name, as on a curve that was never named, reads as an empty string.
    RValue_SetString(result, name != nullptr ? name : "");
}
void SetCurveName(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    CAnimCurve* curve = As<CAnimCurve>(self);
    // The new text is copied before the old name is freed, so the argument may even point into the
    // old name.
    char* copy = CopyText(Arg_GetString(1, args[0], 0));
    std::free(curve->name);
    curve->name = copy;
    CurveChanged(curve);
}
void GetCurveChannels(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    ListGet(result, As<CAnimCurve>(self)->channels, args[0]);
}
void SetCurveChannels(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    static const ListMessages m = {
        "channels", "Invalid array passed to channels property",
        "Entry %d in array passed to channels property is not an animation curve channel",
        "Parameter passed to channels property is not an animation curve channel"};
    CAnimCurve* curve = As<CAnimCurve>(self);
    bool whole = false;
    // Both forms, whole list and single entry, take a new stamp here, unlike the points of a
    // channel.
    if (ListSet(curve, curve->channels, OBJECT_KIND_ANIMCURVE_CHANNEL, m, args, &whole)) CurveChanged(curve);
}

const NativeClassProperty kCurveRows[] = {
    {"name", GetCurveName, SetCurveName},
    {"channels", GetCurveChannels, SetCurveChannels},
};

// --- channels -------------------------------------------------------------------

void GetChannelName(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[0])) return;
    const char* name = As<CAnimCurveChannel>(self)->name;
    RValue_SetString(result, name != nullptr ? name : "");
}
void SetChannelName(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    CAnimCurveChannel* channel = As<CAnimCurveChannel>(self);
    char* copy = CopyText(Arg_GetString(1, args[0], 0));
    std::free(channel->name);
    channel->name = copy;
    // Rebuild can set the channel's stamp to the largest point stamp, so it has to run before
    // NewStamp; the other way round it could work on the fresh stamp.
    if (channel->NeedsRebuild()) channel->Rebuild();
    NewStamp(channel);
}
void GetChannelType(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, double(As<CAnimCurveChannel>(self)->type));
}
void SetChannelType(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    CAnimCurveChannel* channel = As<CAnimCurveChannel>(self);
    channel->type = RValue_ToInt32(args[0]);
    // The cached samples were built with the old type; an empty cache counts as needing a rebuild,
    // so they are not used again.
    channel->cache.clear();
    NewStamp(channel);
}
void GetChannelIterations(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, double(As<CAnimCurveChannel>(self)->iterations));
}
void SetChannelIterations(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    CAnimCurveChannel* channel = As<CAnimCurveChannel>(self);
    channel->iterations = RValue_ToInt32(args[0]);
    // The cache is emptied because the samples depend on this number. The value is stored as
    // converted, with no range check here.
    channel->cache.clear();
    NewStamp(channel);
}
void GetChannelPoints(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    ListGet(result, As<CAnimCurveChannel>(self)->points, args[0]);
}
void SetChannelPoints(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    static const ListMessages m = {"points", "Invalid array passed to points property",
                                   "Entry %d in array passed to points property is not a point",
                                   "Parameter passed to points property is not a point"};
    CAnimCurveChannel* channel = As<CAnimCurveChannel>(self);
    bool whole = false;
    // Only the whole-list form empties the cache and takes a new stamp; a
    // replaced point reaches the cache through its own stamp.
    if (ListSet(channel, channel->points, OBJECT_KIND_CURVE_POINT, m, args, &whole) && whole) {
        channel->cache.clear();
        NewStamp(channel);
    }
}

// Only these fields are open to scripts; the cache is not among them and is reached just through
// the setters' side effects.
const NativeClassProperty kChannelRows[] = {
    {"name", GetChannelName, SetChannelName},
    {"type", GetChannelType, SetChannelType},
    {"iterations", GetChannelIterations, SetChannelIterations},
    {"points", GetChannelPoints, SetChannelPoints},
};

// --- points ---------------------------------------------------------------------

void GetPosx(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, double(As<CCurvePoint>(self)->posx));
}
void SetPosx(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    // The script's double is narrowed to float. The point keeps its place in the channel's list,
    // which is not sorted again, so keeping posx ascending is up to the script.
    As<CCurvePoint>(self)->posx = float(RValue_ToReal(args[0]));
    // The point doesn't know its channels. Its new stamp is how they find out: NeedsRebuild looks
    // for points changed since the last build.
    As<CCurvePoint>(self)->MarkChanged();
}
void GetValue(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (!RefuseIndex(args[0])) RValue_FromReal(result, double(As<CCurvePoint>(self)->value));
}
void SetValue(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    As<CCurvePoint>(self)->value = float(RValue_ToReal(args[0]));
    As<CCurvePoint>(self)->MarkChanged();
}

// The bezier handles of a point have no rows, so scripts can't reach them through these
// properties.
const NativeClassProperty kPointRows[] = {
    {"posx", GetPosx, SetPosx},
    {"value", GetValue, SetValue},
};

}  // namespace anim_curve_properties

// The table is static, so the returned pointer stays valid for the whole run. The count is
// computed from the array's size and follows when a row is added; count must not be null.
const NativeClassProperty* AnimCurve_PropertyRows(int32_t* count) {
    *count = int32_t(sizeof anim_curve_properties::kCurveRows / sizeof anim_curve_properties::kCurveRows[0]);
    return anim_curve_properties::kCurveRows;
}
const NativeClassProperty* AnimCurveChannel_PropertyRows(int32_t* count) {
    *count = int32_t(sizeof anim_curve_properties::kChannelRows / sizeof anim_curve_properties::kChannelRows[0]);
    return anim_curve_properties::kChannelRows;
}
const NativeClassProperty* CurvePoint_PropertyRows(int32_t* count) {
    *count = int32_t(sizeof anim_curve_properties::kPointRows / sizeof anim_curve_properties::kPointRows[0]);
    return anim_curve_properties::kPointRows;
}
