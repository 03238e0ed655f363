// The dynamic value of the script language. Every variable, member, array
// item, builtin argument and result is an RValue: a plain 16-byte record that
// is created, copied and released only through the free functions below.
// These run for every variable access of the compiled scripts, so they are
// inline and test the kind with one bit mask; non-counted kinds never call
// out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/Code/GC.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"

class QXObjectBase;
class CInstance;

// The signature of a compiled script function (self, other, result, argument
// count, pointers to the argument values).
using CompiledScriptFn = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                     RValue** args);

// --- kinds -----------------------------------------------------------------

enum RValueKind : uint32_t {
    VALUE_NUMBER = 0,     // double
    VALUE_STRING = 1,     // RefCountedString*, may be null
    VALUE_ARRAY = 2,      // RefCountedArray*, may be null
    VALUE_PTR = 3,        // raw native pointer
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,  // payload 0
    VALUE_OBJECT = 6,     // QXObjectBase* (struct, or method when a CScriptRef)
    VALUE_INT32 = 7,      // int32 in the low 4 bytes
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,  // the function object of a property getter or setter
    VALUE_NULL = 12,
    VALUE_BOOL = 13,      // double, exactly 1.0 or 0.0
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,       // high 32 bits ref type code, low 32 bits signed index
    VALUE_UNSET = 0x00FFFFFF,
};

// The kind lives in the low 24 bits of the kind word; the rest stays zero.
constexpr uint32_t kRValueKindMask = 0x00FFFFFF;

// Kind sets, tested as bit masks on the kind's low 5 bits. Unset (low bits 31)
// is in neither.
constexpr uint32_t kRValueCountedMask = 0x46;    // string, array, object
constexpr uint32_t kRValueGCNotedMask = 0x844;   // array, object, accessor
constexpr uint32_t kRValueReleasedMask = 0x06;   // string, array: what RValue_Free releases

// Flags bit 3 on a ptr value: the value owns the native object it points to.
constexpr uint32_t kRValueFlagOwnsPtr = 8;

// Ref type codes of the asset handles made by RValue_FromAssetRef.
constexpr uint32_t kRefTypeInstance = 0x04000001;
constexpr uint32_t kRefTypeParticleSystemInstance = 0x04000004;
constexpr uint32_t kRefTypeAssetBase = 0x01000000;

// --- the value -------------------------------------------------------------

struct RValue {
    union {
        double val;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RefCountedString* pRefString;
        RefCountedArray* pRefArray;
        QXObjectBase* pObj;
    };
    uint32_t flags;
    uint32_t kind;
};

static_assert(sizeof(RValue) == 16, "RValue is a 16-byte record");
static_assert(offsetof(RValue, flags) == 8);
static_assert(offsetof(RValue, kind) == 12);

// Native objects a ptr value can own (flags bit 3): releasing the value deletes
// them through this virtual destructor.
class RValueNativeObject {
public:
    virtual ~RValueNativeObject() = default;
};

// The record as two 8-byte words: the payload, and flags with the kind above
// them. Hot paths write and copy a value word by word, so that a read of a
// word just written is forwarded from the store (a 16-byte load over several
// smaller stores, or a word over two 4-byte stores, waits for them to retire).
inline uint64_t RValue_TagWord(uint32_t flags, uint32_t kind) {
    return static_cast<uint64_t>(flags) | (static_cast<uint64_t>(kind) << 32);
}
inline void RValue_SetTagWord(RValue* v, uint64_t tag) { std::memcpy(&v->flags, &tag, sizeof tag); }
// Reads both words into general registers: merged into one 16-byte vector
// copy they would lose the forwarding again.
inline void RValue_LoadWords(const RValue* src, uint64_t* payload, uint64_t* tag) {
    std::memcpy(payload, &src->v64, sizeof *payload);
    std::memcpy(tag, &src->flags, sizeof *tag);
    asm("" : "+r"(*payload), "+r"(*tag));
}
inline void RValue_StoreWords(RValue* dst, uint64_t payload, uint64_t tag) {
    std::memcpy(&dst->v64, &payload, sizeof payload);
    std::memcpy(&dst->flags, &tag, sizeof tag);
}
inline void RValue_CopyWords(RValue* dst, const RValue* src) {
    uint64_t payload, tag;
    RValue_LoadWords(src, &payload, &tag);
    RValue_StoreWords(dst, payload, tag);
}

inline uint32_t RValue_Kind(const RValue* v) { return v->kind & kRValueKindMask; }
inline bool RValue_KindIsCounted(uint32_t kind) { return ((1u << (kind & 31)) & kRValueCountedMask) != 0; }
inline bool RValue_KindIsGCNoted(uint32_t kind) { return ((1u << (kind & 31)) & kRValueGCNotedMask) != 0; }
inline bool RValue_IsCounted(const RValue* v) { return RValue_KindIsCounted(v->kind); }

// The two halves of a ref value's payload.
inline int32_t RValue_RefIndex(const RValue* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->v64)); }
inline uint32_t RValue_RefType(const RValue* v) { return static_cast<uint32_t>(static_cast<uint64_t>(v->v64) >> 32); }

// A string value's text, or null when it has no record or no text.
inline const char* RValue_StringText(const RValue* v) {
    return v->pRefString != nullptr ? v->pRefString->text : nullptr;
}

// --- array state that value copies touch ------------------------------------

// The array copy-on-write option (bit 29 of the game's option flags); off
// until the options are read, fixed after loading. While it is off array
// records are not counted.
extern bool g_ArrayCopyOnWrite;
// The current array owner stamp; 0 at start and while compiled scripts run.
extern int64_t g_ArrayOwnerStamp;

// The parts of an array copy that reach the collector through the array's
// holder object (out of line: the holder's class is not needed here).
// Copy: count + 1 and stamp (copy-on-write only), then the holder passes the
// write barrier with the root stack's top as container.
void RValue_ArrayAddRef(RefCountedArray* array);
// Reports the holder to GC_NoteGeneration.
void RValue_NoteArrayGeneration(RefCountedArray* array);

// The container the value layer passes to the write barrier: the top of the
// collector's root stack, null when it is empty (GC_RootTop, inline).
inline QXObjectBase* RValue_BarrierContainer() {
    return g_GCRootStack.depth > 0 ? g_GCRootStack.objects[g_GCRootStack.depth - 1] : nullptr;
}

// Release of an array reference, called only with copy-on-write on; the
// record is never freed here (its holder is collected).
inline void RValue_ArrayRelease(RefCountedArray* array) {
    --array->refCount;
    if (array->ownerStamp == 0) array->ownerStamp = g_ArrayOwnerStamp;
}

// --- copy, release, assignment ---------------------------------------------

// Copies the payload of a counted value into dst and adds its reference:
// string count + 1; array count + 1 and stamp (copy-on-write only), then the
// holder passes the write barrier; object through the write barrier. dst's
// kind and flags are not touched.
inline void RValue_CopyCounted(RValue* dst, const RValue* src) {
    switch (src->kind & kRValueKindMask) {
        case VALUE_STRING:
            dst->pRefString = src->pRefString;
            // Increments are not locked; only releases are.
            if (src->pRefString != nullptr) ++src->pRefString->refCount;
            break;
        case VALUE_ARRAY:
            dst->pRefArray = src->pRefArray;
            if (src->pRefArray != nullptr) RValue_ArrayAddRef(src->pRefArray);
            break;
        case VALUE_OBJECT:
            dst->pObj = src->pObj;
            if (src->pObj != nullptr) GC_WriteBarrier(RValue_BarrierContainer(), src->pObj);
            break;
        default:
            break;
    }
}

// An accessor value is not counted, but it names an object the collector
// must see wherever the value is stored: it passes the barrier as an object
// value does.
inline void RValue_BarrierAccessor(const RValue* v) {
    if ((v->kind & kRValueKindMask) == VALUE_ACCESSOR && v->pObj != nullptr) {
        GC_WriteBarrier(RValue_BarrierContainer(), v->pObj);
    }
}

// Releases the value's reference. Kind and flags stay as they are; a string
// value is left with a null record, an owned native object is deleted and its
// pointer cleared.
inline void RValue_Free(RValue* v) {
    switch (v->kind & kRValueKindMask) {
        case VALUE_STRING:
            if (v->pRefString != nullptr) {
                RefCountedString_Release(v->pRefString);
                v->pRefString = nullptr;
            }
            break;
        case VALUE_ARRAY:
            if (g_ArrayCopyOnWrite && v->pRefArray != nullptr) RValue_ArrayRelease(v->pRefArray);
            break;
        case VALUE_PTR:
            if ((v->flags & kRValueFlagOwnsPtr) != 0 && v->ptr != nullptr) {
                RValueNativeObject* owned = static_cast<RValueNativeObject*>(v->ptr);
                v->ptr = nullptr;
                delete owned;
            }
            break;
        default:
            break;
    }
}

// RValue_Free out of line, for the counted course of RValue_FreeIfCounted.
void RValue_FreeOutOfLine(RValue* v);

// Free for the kinds it releases (strings and arrays; an object value holds
// no count, the collector frees objects). The test is inline everywhere
// (compiled code releases every local on every exit, and most hold numbers
// or structs); the release itself is a call.
[[gnu::always_inline]] inline void RValue_FreeIfCounted(RValue* v) {
    if (((1u << (v->kind & 31)) & kRValueReleasedMask) != 0) RValue_FreeOutOfLine(v);
}

// FreeIfCounted in the form used while an exception unwinds: never raises.
inline void RValue_Destroy(RValue* v) noexcept { RValue_FreeIfCounted(v); }

// A copy of src read field by field. Values are mostly read right after
// being written (an operator's result, a member just read), and their
// writers store the three fields separately; a single 16-byte load of such
// a value cannot take them from the store buffer and waits until they reach
// the cache. Reads of 8, 4 and 4 bytes can. The empty asm keeps the compiler
// from merging the two 4-byte reads into one again.
inline RValue RValue_ReadFields(const RValue* src) {
    RValue copy;
    copy.v64 = src->v64;
    copy.flags = src->flags;
    uint32_t kind = src->kind;
    asm("" : "+r"(kind));
    copy.kind = kind;
    return copy;
}

// Assignment into a value whose content is already released: no self-check,
// no release. An undefined value written over an array, object or accessor
// reports the old target to the collector.
inline void RValue_CopyOverReleased(RValue* dst, const RValue* src) {
    const RValue copy = RValue_ReadFields(src);
    const uint32_t oldKind = dst->kind & kRValueKindMask;
    void* const oldTarget = dst->ptr;
    dst->kind = copy.kind;
    dst->flags = copy.flags;
    if (RValue_KindIsCounted(copy.kind)) {
        RValue_CopyCounted(dst, &copy);
        return;
    }
    if ((copy.kind & kRValueKindMask) == VALUE_UNDEFINED && RValue_KindIsGCNoted(oldKind) &&
        oldTarget != nullptr) {
        if (oldKind == VALUE_ARRAY) {
            RValue_NoteArrayGeneration(static_cast<RefCountedArray*>(oldTarget));
        } else {
            GC_NoteGeneration(static_cast<QXObjectBase*>(oldTarget));
        }
    }
    dst->v64 = copy.v64;
    RValue_BarrierAccessor(&copy);
}

// dst = src; returns dst. All of src is read before dst's counted content is
// released, so a source that the release would free or move is still copied.
inline RValue* RValue_AssignGeneral(RValue* dst, const RValue* src) {
    if (dst == src) return dst;
    const RValue copy = RValue_ReadFields(src);
    RValue_FreeIfCounted(dst);
    RValue_CopyOverReleased(dst, &copy);
    return dst;
}
// RValue_AssignGeneral out of line, for the inline assignment's rare course.
RValue* RValue_AssignOutOfLine(RValue* dst, const RValue* src);

// Copies src into dst as payload and tag word, both through general
// registers: src is read field by field (whatever widths its writer stored,
// each read is forwarded), dst is written as two 8-byte stores (any later
// read of a field or a word of it is forwarded). Nothing is counted or
// released: for values of kinds that are not counted over content that is
// not either.
[[gnu::always_inline]] inline void RValue_CopyPlainWords(RValue* dst, const RValue* src) {
    uint64_t payload;
    std::memcpy(&payload, &src->v64, sizeof payload);
    const uint32_t flags = src->flags;
    const uint32_t kind = src->kind;
    uint64_t tag = RValue_TagWord(flags, kind);
    // Kept in general registers: a vector merge of the two words would lose
    // the forwarding again.
    asm("" : "+r"(payload), "+r"(tag));
    RValue_StoreWords(dst, payload, tag);
}

// A number over content that holds no count (an object value's release and
// its overwrite by a number do nothing) needs no release, count or report:
// the 16 bytes are copied on the spot. So does undefined over content that
// is neither counted nor seen by the collector (a compiled function's result
// set to undefined on entry). Always inline: at every member read and local
// copy of compiled code a call costs more than the copy.
[[gnu::always_inline]] inline RValue* RValue_Assign(RValue* dst, const RValue* src) {
    const uint32_t dstBit = 1u << (dst->kind & 31);
    if ((src->kind & kRValueKindMask) == VALUE_NUMBER && (dstBit & kRValueReleasedMask) == 0) {
        RValue_CopyPlainWords(dst, src);
        return dst;
    }
    if ((src->kind & kRValueKindMask) == VALUE_UNDEFINED && (dstBit & (kRValueCountedMask | kRValueGCNotedMask)) == 0) {
        RValue_CopyPlainWords(dst, src);
        return dst;
    }
    return RValue_AssignOutOfLine(dst, src);
}

inline RValue* RValue_AssignCopy(RValue* dst, const RValue* src) { return RValue_Assign(dst, src); }

// dst = src for an object value src over content that holds no count, as
// RValue_AssignGeneral does it (words copied, the object passed to the write
// barrier), inline for the member reads of walks over linked structs; any
// other pair takes RValue_Assign.
[[gnu::always_inline]] inline RValue* RValue_AssignObjectOrOther(RValue* dst, const RValue* src) {
    if ((src->kind & kRValueKindMask) == VALUE_OBJECT && ((1u << (dst->kind & 31)) & kRValueReleasedMask) == 0 &&
        dst != src) {
        QXObjectBase* const object = src->pObj;
        RValue_CopyPlainWords(dst, src);
        if (object != nullptr) GC_WriteBarrier(RValue_BarrierContainer(), object);
        return dst;
    }
    return RValue_Assign(dst, src);
}

// Releases dst's counted content, then copies as RValue_CopyOverReleased. For
// native extensions; not safe when src is dst or lives inside what dst holds.
inline void RValue_ReleaseThenCopy(RValue* dst, const RValue* src) {
    RValue_FreeIfCounted(dst);
    RValue_CopyOverReleased(dst, src);
}

// --- constructors (the value is empty: nothing is released) ------------------

inline void RValue_InitUnset(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNSET;
}

inline void RValue_InitUndefined(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

inline bool RValue_IsUnset(const RValue* v) { return RValue_Kind(v) == VALUE_UNSET; }

inline void RValue_FromReal(RValue* v, double d) {
    v->val = d;
    v->flags = 0;
    v->kind = VALUE_NUMBER;
}

inline void RValue_FromFloat(RValue* v, float f) { RValue_FromReal(v, static_cast<double>(f)); }

// Kind number, not int32.
inline void RValue_FromInt(RValue* v, int32_t i) { RValue_FromReal(v, static_cast<double>(i)); }

inline void RValue_FromBool(RValue* v, bool b) {
    v->val = b ? 1.0 : 0.0;
    v->flags = 0;
    v->kind = VALUE_BOOL;
}

// No write barrier: the caller stores the value where the collector sees it.
inline void RValue_FromObject(RValue* v, QXObjectBase* object) {
    v->pObj = object;
    v->flags = 0;
    v->kind = VALUE_OBJECT;
}

// Kind ref from an asset handle: low 24 bits the index, top byte the asset
// type (14 instance, 15 particle system instance, else an asset type).
inline void RValue_FromAssetRef(RValue* v, int32_t handle) {
    const uint32_t type = static_cast<uint32_t>(handle) >> 24;
    const uint32_t code = type == 14   ? kRefTypeInstance
                          : type == 15 ? kRefTypeParticleSystemInstance
                                       : kRefTypeAssetBase + type;
    const uint32_t index = static_cast<uint32_t>(handle) & 0x00FFFFFF;
    v->v64 = static_cast<int64_t>((static_cast<uint64_t>(code) << 32) | index);
    v->flags = 0;
    v->kind = VALUE_REF;
}

// Kind, flags and payload of src, taking a reference for counted kinds.
inline void RValue_CopyInit(RValue* v, const RValue* src) {
    v->kind = src->kind;
    v->flags = src->flags;
    if (RValue_KindIsCounted(src->kind)) {
        RValue_CopyCounted(v, src);
    } else {
        v->v64 = src->v64;
        RValue_BarrierAccessor(src);
    }
}

inline RValue* RValue_CopyConstruct(RValue* v, const RValue* src) {
    RValue_CopyInit(v, src);
    return v;
}

// A new empty struct: object kind 0, default member capacity, members created
// unset.
void RValue_NewStruct(RValue* v);
// A new method (CScriptRef) calling function; bound to self when self is
// given.
void RValue_NewMethod(RValue* v, CompiledScriptFn function, QXObjectBase* self);
inline void RValue_FromMethod(RValue* v, CompiledScriptFn function, QXObjectBase* self) {
    RValue_NewMethod(v, function, self);
}
// A new extensible struct of class "[[Method]]" with the shared "struct"
// prototype, kept alive in the keep-alive container: a function's statics.
QXObjectBase* Method_CreateStaticStruct();

// --- setters (release counted content, keep flags) --------------------------

inline void RValue_SetReal(RValue* v, double d) {
    RValue_FreeIfCounted(v);
    v->val = d;
    v->kind = VALUE_NUMBER;
}

inline void RValue_SetFloat(RValue* v, float f) { RValue_SetReal(v, static_cast<double>(f)); }
inline void RValue_SetInt(RValue* v, int32_t i) { RValue_SetReal(v, static_cast<double>(i)); }

inline void RValue_SetBool(RValue* v, bool b) {
    RValue_FreeIfCounted(v);
    v->val = b ? 1.0 : 0.0;
    v->kind = VALUE_BOOL;
}

// --- conversions used by compiled code (defined with the conversions) ------

double RValue_ToReal(const RValue* v);
bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);

// Numbers, and the int32 values byte reads answer, inline.
inline double RValue_AsReal(const RValue* v) {
    const uint32_t kind = v->kind & kRValueKindMask;
    if (kind == VALUE_NUMBER) return v->val;
    if (kind == VALUE_INT32) return static_cast<double>(v->v32);
    return RValue_ToReal(v);
}
inline bool RValue_AsBool(const RValue* v) { return RValue_ToBool(v); }
inline int32_t RValue_AsInt32(const RValue* v) { return RValue_ToInt32(v); }
inline int64_t RValue_AsInt64(const RValue* v) { return RValue_ToInt64(v); }

// --- script argument lists --------------------------------------------------

// One block: count value pointers followed by count values (24 bytes per
// argument); pointer i points at value i.
struct ScriptArgumentList {
    int32_t count;
    RValue** block;
};

// count = max(passed, declared); the passed arguments are copied into the
// first values, the rest are undefined.
void Script_CopyArguments(ScriptArgumentList* list, int32_t passed, int32_t declared, RValue* const* args);
// Releases every value (leaving it undefined) and frees the block.
void Script_FreeArguments(ScriptArgumentList* list);

// --- with-statement state ---------------------------------------------------

// One per with statement, in the compiled function's frame. The target list
// starts with a null sentinel; the cursor points one past the next target.
struct WithState {
    QXObjectBase* savedSelf;
    QXObjectBase* savedOther;
    QXObjectBase** list;
    QXObjectBase** cursor;
};

// Frees the target list and clears its pointer.
void With_FreeList(WithState* state);
