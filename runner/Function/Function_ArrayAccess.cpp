// The element get and set entry points of compiled code. Argument 0 may be a
// reference (kind ptr) to the value holding the array; it is followed first.
#include <cstdint>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function_Array.h"
#include "runner/Variable/QXObjectBase.h"

namespace arr = array_support;

namespace {

const RValue kNoArgument = {{0.0}, 0, VALUE_UNDEFINED};

// Gives a pointer that can be read without a null check: a null args or an index at or past argc
// yields the shared undefined value.
const RValue* AccessArg(int32_t argc, const RValue* args, int32_t i) {
    return args != nullptr && i < argc ? &args[i] : &kNoArgument;
}

// Argument 0, through the reference it holds; null when there is none.
RValue* Target(int32_t argc, RValue* args) {
    // Without arguments there is nothing to follow, so args[0] must not be touched.
    if (args == nullptr || argc < 1) return nullptr;
    RValue* v = &args[0];
    // Follows a single level of reference. The pointer comes out as stored and may be null, so
    // callers test the result before reading through it.
    if (RValue_Kind(v) == VALUE_PTR) v = static_cast<RValue*>(v->ptr);
    return v;
}

// Null counts as no array, so the result of Target can be passed straight in.
bool IsArray(const RValue* v) { return v != nullptr && RValue_Kind(v) == VALUE_ARRAY; }

// The failure record is global and is tested after an element read or store. It has to be cleared
// before that access, or a failure left by an earlier one would be reported as this one's.
void ClearIndexFailure() { g_IndexFailure.failed = 0; }

// Reads element i of v into result (a recorded failure leaves the real 0).
void ReadElement(RValue& result, RValue* v, CInstance* self, int32_t i) {
    // The first false asks for the element's value; GetElement passes its reference flag in the
    // same position.
    Variable_GetArrayElement(&result, v, reinterpret_cast<QXObjectBase*>(self), i, false, false);
}

// Takes the index and length from the global record, so it must run before the next
// ClearIndexFailure.
void RaiseIndexFailure(const char* prefix) {
    Error_Raise("%s :: variable Index [%d] out of range [%d]", prefix, g_IndexFailure.index, g_IndexFailure.length);
}

// array_get and @@array_get@@ share everything but the reference form.
void GetElement(RValue& result, CInstance* self, int32_t argc, RValue* args, bool mayGiveReference) {
    RValue* v = Target(argc, args);
    if (!IsArray(v)) {
        // Target may have returned null, which is reported as undefined; otherwise the message
        // shows the raw kind field, in decimal and in hex.
        const uint32_t kind = v != nullptr ? v->kind : VALUE_UNDEFINED;
        Error_Raise("array_get :: argument 0 is not an array %d(%08x)", kind, kind);
        return;
    }
    if (v->pRefArray == nullptr) {
        Error_Raise("array_get :: takes 2 arguments");
        return;
    }
    // The mask drops the sign bit, so the read gets an index of 0 or more: -1 becomes 2147483647.
    const int32_t index = Arg_GetInt32(argc, args, 1) & 0x7FFFFFFF;
    // A third argument matters only to the internal form; array_get ignores it.
    const bool reference = mayGiveReference && argc > 2 && Arg_GetBool(argc, args, 2);
    ClearIndexFailure();
    Variable_GetArrayElement(&result, v, reinterpret_cast<QXObjectBase*>(self), index, reference, false);
    if (g_IndexFailure.failed != 0) {
        Error_Raise("array_get :: Index [%d] out of range [%d]", g_IndexFailure.index, g_IndexFailure.length);
    }
}

// The messages of one set form.
struct SetNames {
    const char* prefix;        // in the count, kind and index messages
    const char* entryPrefix;   // in "first referenced entry is not an array"
    // The exact number of arguments the form takes, counting the array itself: 3 for one index, 4
    // for two.
    int32_t argumentCount;
};

// Accepts argument 0 for a set form: the array it holds or references.
// Null after the kind or count message.
RValue* SetTarget(int32_t argc, RValue* args, const SetNames& names) {
    RValue* v = Target(argc, args);
    // The kind is tested before the count, so a call wrong in both ways gets the kind message.
    if (!IsArray(v)) {
        Error_Raise("%s :: argument 0 is not an array", names.prefix);
        return nullptr;
    }
    // The count must match exactly. That is what lets Set1D read args[2] and Set2D read args[3]
    // without a bounds test.
    if (argc != names.argumentCount) {
        Error_Raise("%s :: takes %d arguments", names.prefix, names.argumentCount);
        return nullptr;
    }
    return v;
}

// What a set form answers: nothing, the value just stored, or the element that was there before
// the store.
enum class SetResult { None, Stored, Previous };

// The one-index store behind array_set and array_set_pre. The result is written only after a store
// that recorded no failure, and only for Stored.
void Set1D(RValue& result, CInstance* self, int32_t argc, RValue* args, const SetNames& names, SetResult answer) {
    RValue* v = SetTarget(argc, args, names);
    if (v == nullptr) return;
    const int32_t index = Arg_GetInt32(argc, args, 1);
    const RValue* value = &args[2];
    ClearIndexFailure();
    Array_SetElement(v, value, reinterpret_cast<QXObjectBase*>(self), index);
    if (g_IndexFailure.failed != 0) {
        RaiseIndexFailure(names.prefix);
        return;
    }
    if (answer == SetResult::Stored) RValue_Assign(&result, value);
}

// The two-index store: fetches a reference to element i of the outer array, then stores into
// element j through that reference, so the nested array is changed in place and not a copy of it.
void Set2D(RValue& result, CInstance* self, int32_t argc, RValue* args, const SetNames& names, SetResult answer) {
    RValue* v = SetTarget(argc, args, names);
    if (v == nullptr) return;
    const int32_t i = Arg_GetInt32(argc, args, 1);
    const int32_t j = Arg_GetInt32(argc, args, 2);
    const RValue* value = &args[3];
    RValue reference;
    RValue_InitUndefined(&reference);
    ClearIndexFailure();
    {
        // The outer access runs under the outer array's own owner stamp, or the current global one
        // when the array has no storage. The braces end the scope before the inner element is
        // touched.
        arr::OwnerStampScope stamp(v->pRefArray != nullptr ? v->pRefArray->ownerStamp : g_ArrayOwnerStamp);
        Variable_GetArrayElement(&reference, v, reinterpret_cast<QXObjectBase*>(self), i, true, true);
    }
    // Anything but a non-null reference ends the call. The value received is released first, then
    // a recorded index failure picks the range message over the "not an array" one.
    if (RValue_Kind(&reference) != VALUE_PTR || reference.ptr == nullptr) {
        RValue_FreeIfCounted(&reference);
        if (g_IndexFailure.failed != 0) {
            RaiseIndexFailure(names.prefix);
        } else {
            Error_Raise("%s :: first referenced entry is not an array", names.entryPrefix);
        }
        return;
    }
    auto* inner = static_cast<RValue*>(reference.ptr);
    // The old element has to be read before the store replaces it. The failure record is not
    // cleared in between, so a failed read is still seen below.
    if (answer == SetResult::Previous) ReadElement(result, inner, self, j);
    Array_SetElement(inner, value, reinterpret_cast<QXObjectBase*>(self), j);
    // The post form reports a failed read of the previous element too, after
    // the store.
    if (g_IndexFailure.failed != 0) {
        RaiseIndexFailure(names.prefix);
        return;
    }
    if (answer == SetResult::Stored) RValue_Assign(&result, value);
}

}  // namespace

void F_ArrayGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    GetElement(result, self, argc, args, false);
}

void F_ArrayGetInternal(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    GetElement(result, self, argc, args, true);
}

void F_ArrayGet2D(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    // Here the count is tested before the kind, the reverse of the set forms.
    if (argc != 3) {
        Error_Raise("array_get_2D :: takes 3 arguments");
        return;
    }
    RValue* v = Target(argc, args);
    if (!IsArray(v)) {
        Error_Raise("array_get_2D :: argument 0 is not an array");
        return;
    }
    const int32_t i = Arg_GetInt32(argc, args, 1);
    const int32_t j = Arg_GetInt32(argc, args, 2);
    arr::OwnedValue outer;
    ClearIndexFailure();
    {
        arr::OwnerStampScope stamp(v->pRefArray != nullptr ? v->pRefArray->ownerStamp : g_ArrayOwnerStamp);
        ReadElement(outer.v, v, self, i);
    }
    if (g_IndexFailure.failed != 0) {
        // A failed outer read answers the real 0, whatever the read left behind.
        RValue_SetReal(&result, 0.0);
        RaiseIndexFailure("array_get_2d");
        return;
    }
    if (RValue_Kind(&outer.v) != VALUE_ARRAY || outer.v.pRefArray == nullptr) {
        Error_Raise("array_get_2D :: first referenced entry is not an array");
        return;
    }
    // The failure record is known to be clear here, since a failed outer read has already
    // returned; the test below therefore speaks for the inner index alone.
    ReadElement(result, &outer.v, self, j);
    if (g_IndexFailure.failed != 0) RaiseIndexFailure("array_get_2d");
}

void F_ArraySet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    Set1D(result, self, argc, args, {"array_set", "array_set", 3}, SetResult::None);
}

void F_ArraySetPre(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    Set1D(result, self, argc, args, {"array_set_pre", "array_set_pre", 3}, SetResult::Stored);
}

// Reads the old element into result, then stores the new one. It does not go through SetTarget, so
// the argument count is not tested, and a missing third argument stores undefined.
void F_ArraySetPost(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    RValue* v = Target(argc, args);
    if (v == nullptr) return;
    const int32_t index = Arg_GetInt32(argc, args, 1);
    ClearIndexFailure();
    ReadElement(result, v, self, index);
    // A value that is no array has reported through the read.
    if (!IsArray(v)) return;
    // A failed read ends the call before the store, unlike the two-index post form, which stores
    // first and reports afterwards.
    if (g_IndexFailure.failed != 0) {
        RaiseIndexFailure("array_set_post");
        return;
    }
    Array_SetElement(v, AccessArg(argc, args, 2), reinterpret_cast<QXObjectBase*>(self), index);
}

void F_ArraySet2D(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    Set2D(result, self, argc, args, {"array_set_2d", "array_set_2D", 4}, SetResult::None);
}

void F_ArraySet2DPre(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    Set2D(result, self, argc, args, {"array_set_2d_pre", "array_set_2D_pre", 4}, SetResult::Stored);
}

void F_ArraySet2DPost(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    Set2D(result, self, argc, args, {"array_set_2d_post", "array_set_2D_post", 4}, SetResult::Previous);
}

// Sets the global stamp that the two-index forms replace for the length of their outer access.
void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_ArrayOwnerStamp = Arg_GetInt64(argc, args, 0);
}
