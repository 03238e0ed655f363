// Script properties of the track keys ("keyframe data"): "channel" on every
// class, then each key class's own fields. Setters of values, colours and
// curves mark the key changed so that the channel curves built from it are
// rebuilt at the next evaluation.
#include "runner/Sequence/TrackKeyProperties.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/TrackKeys.h"

namespace track_key_properties {

// An index reaches an accessor as a 64-bit payload, and INT32_MIN in it stands for "no index
// given", that is, the property as a whole. The payload is read without looking at the value's
// kind, so callers must put an integer there.
bool IsWhole(const RValue* index) { return index->v64 == int64_t(INT32_MIN); }
int32_t IndexOf(const RValue* index) { return int32_t(index->v64); }

// Guard of the properties that hold a single value. True means the error has been raised and the
// accessor has to return without touching the key or the result.
bool RefuseIndex(const RValue* index) {
    if (IsWhole(index)) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

// The cast goes through CSequenceBaseClass so that the compiler adjusts the pointer along the
// class chain. Nothing is checked at run time: self must really be a T, which holds only while
// each property table is attached to its own key class.
template <class T>
T* Key(QXObjectBase* self) {
    return static_cast<T*>(static_cast<CSequenceBaseClass*>(self));
}

// The result slot may still hold a counted value, so that is released before the slot is
// overwritten.
void Real(RValue* r, double v) {
    RValue_FreeIfCounted(r);
    RValue_FromReal(r, v);
}

void Int32(RValue* r, int32_t v) {
    RValue_FreeIfCounted(r);
    // Clears all 64 bits first, because the 32-bit store below fills only half of the payload.
    r->v64 = 0;
    r->v32 = v;
    r->flags = 0;
    r->kind = VALUE_INT32;
}

// Returns a malloc copy that the caller owns and must release with std::free. Null text becomes an
// empty string; the result is null only when the allocation fails, and GetEvents shows such an
// entry as "".
char* CopyText(const char* text) {
    if (text == nullptr) text = "";
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// "channel" (every class): the map keeps the key under its old number.
void GetChannel(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    // Getters take the index in a[0]; setters take the new value in a[0] and the index in a[1].
    // Every accessor below follows this layout.
    if (!RefuseIndex(a[0])) Real(r, Key<CTrackKeyBase>(self)->channel);
}
void SetChannel(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Key<CTrackKeyBase>(self)->channel = RValue_ToInt32(a[0]);
}

// Whole-number fields read and written with RValue_ToInt32.
template <class T, int32_t T::* F>
void GetInt(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    // The field is a template argument, so each instantiation is an ordinary function whose
    // address fits a property row, with no per-property data to carry.
    if (!RefuseIndex(a[0])) Real(r, Key<T>(self)->*F);
}
template <class T, int32_t T::* F>
void SetInt(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Key<T>(self)->*F = RValue_ToInt32(a[0]);
}

template <class T, bool T::* F>
void GetBool(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Key<T>(self)->*F ? 1 : 0);
}
// Also serves the "wrap" row of text keys, so changing that flag marks the key changed too.
template <class T, bool T::* F>
void SetBool(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    Key<T>(self)->*F = RValue_ToBool(a[0]);
    Key<T>(self)->MarkChanged();
}

// The three fields are reset together: a flag or pointer left behind would let GetCurve go on
// answering the old embedded curve. -1 is the table index used when there is no listed curve.
void DropCurve(TrackKeyCurve& c) {
    c.curveEmbedded = 0;
    c.embeddedCurve = nullptr;
    c.curve = -1;
}

// "value" of real and audio-effect keys: the value replaces the curve.
template <class T>
void GetValue(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Real(r, Key<T>(self)->value);
}
template <class T>
void SetValue(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    T* k = Key<T>(self);
    // The number is narrowed to float, so a script that writes 0.1 reads back about 0.100000001.
    k->value = float(RValue_ToReal(a[0]));
    DropCurve(k->curve);
    k->MarkChanged();
}

// "curve": the embedded curve, the listed one, or -1.
template <class T>
void GetCurve(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const TrackKeyCurve& c = Key<T>(self)->curve;
    // The embedded curve wins, but only when both the flag and the pointer are set; otherwise the
    // stored index is looked up in the curve table on each read.
    CAnimCurve* curve = c.curveEmbedded != 0 && c.embeddedCurve != nullptr ? c.embeddedCurve
                                                                          : CAnimCurveManager::GetCurve(c.curve);
    if (curve != nullptr) {
        RValue_FreeIfCounted(r);
        RValue_FromObject(r, curve);
    } else {
        Real(r, -1);
    }
}
// Accepts a curve object or a number naming a listed curve. The key ends up in one of two forms:
// embedded (flag 1, pointer set, index -1) or listed (flag 0, null pointer, index set). GetCurve
// relies on these never being mixed.
template <class T>
void SetCurve(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    T* k = Key<T>(self);
    const RValue* v = a[0];
    CAnimCurve* curve = nullptr;
    // The object kind is tested before the downcast, since other objects share the QXObjectBase
    // base. An object of another kind falls to the numeric branch.
    if (RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_ANIMCURVE) {
        curve = static_cast<CAnimCurve*>(static_cast<CSequenceBaseClass*>(v->pObj));
        // A curve outside the table is held by the key itself.
        const bool listed = CAnimCurveManager::GetCurve(curve->index) == curve;
        k->curve.curveEmbedded = listed ? 0 : 1;
        k->curve.embeddedCurve = listed ? nullptr : curve;
        k->curve.curve = listed ? curve->index : -1;
    } else {
        // The lookup comes before any store, so a refused number leaves the key with the curve it
        // had.
        curve = CAnimCurveManager::GetCurve(RValue_ToInt32(v));
        if (curve == nullptr) {
            Error_Raise("Invalid curve passed to curve property of keyframe channel");
            return;
        }
        k->curve.curveEmbedded = 0;
        k->curve.embeddedCurve = nullptr;
        k->curve.curve = curve->index;
    }
    // Tells the collector that the key now refers to this curve. An embedded curve is not in the
    // table, so the key's own reference matters for keeping it alive.
    GC_WriteBarrier(k, curve);
    k->MarkChanged();
}

// Colour keys: [alpha, red, green, blue] as 0..1; the packed word keeps red
// in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
constexpr int kShiftOf[4] = {24, 0, 8, 16};

// A channel byte from a 0..1 value, limited to 0..255.
uint32_t ToByte(double v) {
    // Truncates instead of rounding: 0.5 gives 127.5 and so 127, which reads back as about 0.498.
    const double scaled = std::trunc(v * 255.0);
    // Written as a negated comparison so that NaN also lands on 0. Both limits are applied before
    // the cast, because converting NaN or an out-of-range double to an unsigned integer is
    // undefined.
    if (!(scaled > 0)) return 0;
    return scaled >= 255 ? 255u : uint32_t(scaled);
}

void GetColour(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const uint32_t c = Key<CColorTrackKey>(self)->colour;
    // Component i is cut out by its shift, in the order alpha, red, green, blue. The word
    // 0xFF0000FF therefore reads as [1, 1, 0, 0], opaque red.
    auto part = [c](int i) { return double((c >> kShiftOf[i]) & 0xFF) / 255.0; };
    if (IsWhole(a[0])) {
        RValue_FreeIfCounted(r);
        r->pRefArray = Array_Create();
        r->flags = 0;
        r->kind = VALUE_ARRAY;
        // Runs from the highest index down, so the first store already takes the new array to its
        // four elements.
        for (int i = 3; i >= 0; --i) {
            RValue item;
            RValue_FromReal(&item, part(i));
            Array_SetElement(r, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexOf(a[0]);
    // The unsigned comparison covers both ends: -1 turns into 4294967295 and is refused like 4.
    if (uint32_t(i) > 3) {
        Error_Raise("trying to access index %d from an array with 4 elements", i);
        return;
    }
    Real(r, part(i));
}

void SetColour(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    CColorTrackKey* k = Key<CColorTrackKey>(self);
    const RValue* v = a[0];
    if (IsWhole(a[1])) {
        if (RValue_Kind(v) == VALUE_ARRAY) {
            const RefCountedArray* array = v->pRefArray;
            // A whole colour needs exactly four elements; shorter arrays are not padded and longer
            // ones not cut.
            if (array == nullptr || array->items == nullptr || array->length != 4) {
                Error_Raise("Invalid array passed to color property");
                return;
            }
            // Built in a local and stored once all four elements are converted, so the key never
            // holds a half-written colour. [1, 0.5, 0, 0] gives 0xFF00007F.
            uint32_t c = 0;
            for (int i = 0; i < 4; ++i) c |= ToByte(RValue_ToReal(&array->items[i])) << kShiftOf[i];
            k->colour = c;
        } else {
            // The low 32 bits: a colour with alpha 128 or more is above INT32_MAX.
            k->colour = uint32_t(RValue_ToInt64(v));
        }
        // A colour set as a whole replaces the curve, as SetValue does for real keys.
        DropCurve(k->curve);
        k->MarkChanged();
        return;
    }
    const int32_t i = IndexOf(a[1]);
    if (uint32_t(i) > 3) {
        Error_Raise("Specified array index %d out of range trying to set colour track key value", i);
        return;
    }
    uint32_t byte;
    // The kind of the value chooses the scale. A real is taken as 0..1, any other kind as a byte
    // limited to 0..255: a real 1 stores 255, while an integer 1 stores 1.
    if (RValue_Kind(v) == VALUE_NUMBER) {
        byte = ToByte(v->val);
    } else {
        const int32_t n = RValue_ToInt32(v);
        byte = n < 0 ? 0u : (n > 255 ? 255u : uint32_t(n));
    }
    // Clears the component's eight bits, then puts the new byte in. For i = 2 (green, shift 8),
    // 0xFF00007F with byte 0x80 becomes 0xFF00807F.
    k->colour = (k->colour & ~(0xFFu << kShiftOf[i])) | (byte << kShiftOf[i]);
    k->MarkChanged();
}

void GetSequence(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    // The key stores only an index, so the sequence is looked up on each read, and one that is no
    // longer found reads as -1.
    if (CSequence* s = CSequenceManager::GetSequence(Key<CSequenceTrackKey>(self)->sequence)) {
        RValue_FreeIfCounted(r);
        RValue_FromObject(r, s);
    } else {
        Real(r, -1);
    }
}
void SetSequence(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    CSequenceTrackKey* k = Key<CSequenceTrackKey>(self);
    // A value that resolves to a sequence is stored by its index. Anything else is converted to a
    // number that must name an existing sequence, or the key keeps its old one.
    if (CSequence* s = Sequence_FromValue(a[0])) {
        k->sequence = s->index;
        return;
    }
    const int32_t id = RValue_ToInt32(a[0]);
    if (CSequenceManager::GetSequence(id) == nullptr) {
        Error_Raise("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    k->sequence = id;
}

void GetStringValue(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const char* v = Key<CStringTrackKey>(self)->value;
    RValue_SetString(r, v != nullptr ? v : "");
}
void SetStringValue(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    // The value is passed as an argument list of length one, read at position 0.
    Key<CStringTrackKey>(self)->SetValue(Arg_GetString(1, a[0], 0));
    Key<CStringTrackKey>(self)->MarkChanged();
}

void GetText(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[0])) return;
    const char* t = Key<CTextTrackKey>(self)->text;
    RValue_SetString(r, t != nullptr ? t : "");
}
void SetText(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[1])) Key<CTextTrackKey>(self)->SetText(Arg_GetString(1, a[0], 0));
}
void GetWrapMode(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    // SetInt stores the number as given, but reading reduces it to 0 or 1: a stored 2 reads as 1.
    if (!RefuseIndex(a[0])) Real(r, Key<CTextTrackKey>(self)->wrapMode != 0 ? 1 : 0);
}
// The alignment word packs two fields: horizontal in bits 0-7, vertical from bit 8 up. 0x0102
// reads as vertical 1, horizontal 2.
void GetAlignV(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Int32(r, int32_t(Key<CTextTrackKey>(self)->alignment) >> 8);
}
void SetAlignV(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    uint32_t& w = Key<CTextTrackKey>(self)->alignment;
    // Keeps only the horizontal byte of the old word, so everything above bit 15 becomes zero and
    // GetAlignV then answers 0..255. Setting vertical 2 on 0x0102 gives 0x0202.
    w = (w & 0xFFu) | ((uint32_t(RValue_ToInt32(a[0])) & 0xFFu) << 8);
}
void GetAlignH(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (!RefuseIndex(a[0])) Int32(r, int32_t(Key<CTextTrackKey>(self)->alignment & 0xFFu));
}
void SetAlignH(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    if (RefuseIndex(a[1])) return;
    uint32_t& w = Key<CTextTrackKey>(self)->alignment;
    // Replaces the low byte alone; without the mask on the new value, a number above 255 would
    // spill into the vertical field.
    w = (w & ~0xFFu) | (uint32_t(RValue_ToInt32(a[0])) & 0xFFu);
}

// The text pointer is tested as well as the kind, because the setters below copy from it.
bool IsTextString(const RValue* v) { return RValue_Kind(v) == VALUE_STRING && RValue_StringText(v) != nullptr; }

void GetEvents(RValue* r, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    const CMessageEventKey* k = Key<CMessageEventKey>(self);
    if (IsWhole(a[0])) {
        RValue_FreeIfCounted(r);
        r->pRefArray = Array_Create();
        r->flags = 0;
        r->kind = VALUE_ARRAY;
        for (int32_t i = k->count - 1; i >= 0; --i) {
            RValue item;
            // The item must be a valid value before RValue_SetString works on it, as a fresh local
            // has no defined content to replace.
            RValue_InitUndefined(&item);
            RValue_SetString(&item, k->messages[i] != nullptr ? k->messages[i] : "");
            Array_SetElement(r, &item, nullptr, i);
            // Each pass gives up its own hold on the string; without this every message read would
            // leak a reference.
            RValue_Free(&item);
        }
        return;
    }
    const int32_t i = IndexOf(a[0]);
    if (i < 0 || i >= k->count) {
        Error_Raise("Trying to access entry %d in an array with %d elements", i, k->count);
        return;
    }
    RValue_SetString(r, k->messages[i] != nullptr ? k->messages[i] : "");
}

void SetEvents(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** a) {
    CMessageEventKey* k = Key<CMessageEventKey>(self);
    const RValue* v = a[0];
    if (!IsWhole(a[1])) {
        if (!IsTextString(v)) {
            Error_Raise("Parameter passed to events property is not a string");
            return;
        }
        const int32_t i = IndexOf(a[1]);
        // An index equal to the count is allowed and appends. With two messages, 0 and 1
        // overwrite, 2 adds a third and 3 is refused, so the list never gets gaps.
        if (i < 0 || i > k->count) {
            Error_Raise(
                "Array index %d passed to events property is invalid\nYou can only overwrite an existing entry or "
                "add a new one just following the existing entries",
                i);
            return;
        }
        if (i == k->count) {
            k->AddMessage(RValue_StringText(v));
        } else {
            // The key owns its message texts as malloc blocks, so the old one is freed before its
            // slot takes the copy.
            std::free(k->messages[i]);
            k->messages[i] = CopyText(RValue_StringText(v));
        }
        return;
    }
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
    const RefCountedArray* array = v->pRefArray;
    if (array->length > 0 && array->items == nullptr) {
        Error_Raise("Invalid array passed to events property");
        return;
    }
    // Checks every entry before anything is freed, so an array with one bad entry leaves the old
    // messages whole.
    for (int32_t i = 0; i < array->length; ++i) {
        if (!IsTextString(&array->items[i])) {
            Error_Raise("Entry %d in array passed to events property is not a string", i);
            return;
        }
    }
    for (int32_t i = 0; i < k->count; ++i) std::free(k->messages[i]);
    std::free(k->messages);
    // Pointer and count are reset before refilling, because AddMessage appends to the existing
    // list and would otherwise work on freed memory. An empty array simply leaves the key without
    // messages.
    k->messages = nullptr;
    k->count = 0;
    for (int32_t i = 0; i < array->length; ++i) k->AddMessage(RValue_StringText(&array->items[i]));
}

// First row of every table, so that "channel" exists on each key class; undefined again after the
// last table.
#define VN_CHANNEL {"channel", GetChannel, SetChannel}

const NativeClassProperty kBase[] = {VN_CHANNEL};
const NativeClassProperty kGraphic[] = {
    VN_CHANNEL, {"spriteIndex", GetInt<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>,
                 SetInt<CGraphicTrackKey, &CGraphicTrackKey::spriteIndex>}};
const NativeClassProperty kInstance[] = {
    VN_CHANNEL, {"objectIndex", GetInt<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>,
                 SetInt<CInstanceTrackKey, &CInstanceTrackKey::objectIndex>}};
const NativeClassProperty kParticle[] = {
    VN_CHANNEL, {"particleSystemIndex", GetInt<CParticleTrackKey, &CParticleTrackKey::particleSystemIndex>,
                 SetInt<CParticleTrackKey, &CParticleTrackKey::particleSystemIndex>}};
const NativeClassProperty kText[] = {
    VN_CHANNEL,
    {"text", GetText, SetText},
    {"wrap", GetBool<CTextTrackKey, &CTextTrackKey::wrap>, SetBool<CTextTrackKey, &CTextTrackKey::wrap>},
    {"wrapMode", GetWrapMode, SetInt<CTextTrackKey, &CTextTrackKey::wrapMode>},
    {"alignmentV", GetAlignV, SetAlignV},
    {"alignmentH", GetAlignH, SetAlignH},
    {"origin", GetInt<CTextTrackKey, &CTextTrackKey::origin>, SetInt<CTextTrackKey, &CTextTrackKey::origin>},
    {"fontIndex", GetInt<CTextTrackKey, &CTextTrackKey::fontIndex>,
     SetInt<CTextTrackKey, &CTextTrackKey::fontIndex>}};
const NativeClassProperty kSequence[] = {VN_CHANNEL, {"sequence", GetSequence, SetSequence}};
const NativeClassProperty kAudio[] = {
    VN_CHANNEL,
    {"soundIndex", GetInt<CAudioTrackKey, &CAudioTrackKey::soundIndex>,
     SetInt<CAudioTrackKey, &CAudioTrackKey::soundIndex>},
    {"emitterIndex", GetInt<CAudioTrackKey, &CAudioTrackKey::emitterIndex>,
     SetInt<CAudioTrackKey, &CAudioTrackKey::emitterIndex>},
    {"playbackMode", GetInt<CAudioTrackKey, &CAudioTrackKey::playbackMode>,
     SetInt<CAudioTrackKey, &CAudioTrackKey::playbackMode>}};
const NativeClassProperty kSpriteFrames[] = {
    VN_CHANNEL, {"imageIndex", GetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>,
                 SetInt<CSpriteFramesTrackKey, &CSpriteFramesTrackKey::imageIndex>}};
const NativeClassProperty kBool[] = {
    VN_CHANNEL,
    {"value", GetBool<CBoolTrackKey, &CBoolTrackKey::value>, SetBool<CBoolTrackKey, &CBoolTrackKey::value>}};
const NativeClassProperty kString[] = {VN_CHANNEL, {"value", GetStringValue, SetStringValue}};
// Both spellings lead to the same accessors, so they cannot drift apart.
const NativeClassProperty kColour[] = {VN_CHANNEL,
                                       {"color", GetColour, SetColour},
                                       {"colour", GetColour, SetColour},
                                       {"curve", GetCurve<CColorTrackKey>, SetCurve<CColorTrackKey>}};
const NativeClassProperty kReal[] = {VN_CHANNEL,
                                     {"value", GetValue<CRealTrackKey>, SetValue<CRealTrackKey>},
                                     {"curve", GetCurve<CRealTrackKey>, SetCurve<CRealTrackKey>}};
const NativeClassProperty kAudioEffect[] = {
    VN_CHANNEL,
    {"value", GetValue<CAudioEffectTrackKey>, SetValue<CAudioEffectTrackKey>},
    {"curve", GetCurve<CAudioEffectTrackKey>, SetCurve<CAudioEffectTrackKey>}};
const NativeClassProperty kMessage[] = {VN_CHANNEL, {"events", GetEvents, SetEvents}};
#undef VN_CHANNEL

// Pairs a table with its length, so that tables of different sizes can sit in one array.
struct Table {
    const NativeClassProperty* rows;
    int32_t count;
};
// The row count is deduced from the array type, so adding a row to a table needs no count to be
// updated.
template <size_t N>
constexpr Table Of(const NativeClassProperty (&rows)[N]) {
    return {rows, int32_t(N)};
}
// By the key classes' prototype row.
const Table kTables[] = {Of(kBase),     Of(kGraphic), Of(kInstance),      Of(kParticle), Of(kText),
                         Of(kSequence), Of(kAudio),   Of(kSpriteFrames),  Of(kBool),     Of(kString),
                         Of(kColour),   Of(kReal),    Of(kAudioEffect),   Of(kMessage)};

}  // namespace track_key_properties

// Answers the property rows for a key class's prototype row. The position in kTables is the row
// number, so the order there must stay in step with the prototypes: row 10 gives the colour table
// with its four rows. The rows are static and stay owned here; count must not be null.
const NativeClassProperty* TrackKey_PropertyRows(int32_t row, int32_t* count) {
    using namespace track_key_properties;
    // An unknown row yields null with a count of 0, so a caller that loops by count does nothing.
    if (row < 0 || size_t(row) >= sizeof kTables / sizeof kTables[0]) {
        *count = 0;
        return nullptr;
    }
    *count = kTables[row].count;
    return kTables[row].rows;
}
