/*
 * Exposes a sprite's nine-slice settings to scripts as native properties, and ties the settings
 * object's lifetime to the garbage collector. The constructor binds a table of getter and setter
 * functions through a prototype shared by the settings objects, and those functions cast `self`
 * back to reach the fields. Writes to borders and tile modes set `changed`. A separate proxy,
 * registered as a global object, leads the collector's marking from a sprite to its settings until
 * it is detached.
 */
#include "runner/Sprite/NineSlice.h"

#include <climits>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Variable/ObjectTable.h"

namespace nine_slice_cpp {

// Shared by the settings objects and reset to null through ForgetPrototype, so a later constructor
// must cope with finding it empty again.
QXObjectBase* g_prototype = nullptr;
void ForgetPrototype() { g_prototype = nullptr; }

constexpr int32_t kModeCount = 5;

// An unchecked cast: the accessors below may only be bound to objects that really are
// CNineSliceData.
CNineSliceData* Self(QXObjectBase* self) { return static_cast<CNineSliceData*>(self); }
// The index the accessor was called with; INT32_MIN is a plain access.
int32_t IndexArg(RValue* v) { return int32_t(v->v64); }
// Getters receive the index in args[0]; setters receive the value in args[0] and the index in
// args[1].
bool Plain(RValue* v) { return IndexArg(v) == INT32_MIN; }

// Returns true once the error has been raised, and the caller must then leave without touching the
// result or the field.
bool RefuseIndex(RValue* index) {
    if (Plain(index)) return false;
    Error_Raise("trying to index a property which is not an array");
    return true;
}

// A mode outside the five known ones stretches.
int32_t CheckedMode(int32_t mode) {
    if (mode >= kNineSliceStretch && mode <= kNineSliceHide) return mode;
    g_DebugConsole->Output("Invalid mode (%d) passed to tilemode property in nineslice, defaulting to stretch mode\n",
                           mode);
    return kNineSliceStretch;
}

// The field is a template argument, so one body serves the four borders and each instantiation has
// the plain function signature that the property table needs.
template <int32_t CNineSliceData::* Field>
void GetBorder(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[0])) return;
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, double(Self(self)->*Field));
}
template <int32_t CNineSliceData::* Field>
void SetBorder(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    Self(self)->*Field = RValue_ToInt32(args[0]);
    Self(self)->changed = true;
}

void GetEnabled(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[0])) return;
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, Self(self)->enabled ? 1.0 : 0.0);
}
// Switching nine-slice drawing on or off leaves the drawing cache valid.
void SetEnabled(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    if (RefuseIndex(args[1])) return;
    Self(self)->enabled = RValue_ToBool(args[0]);
}

// A plain read builds a new five-element array, so changing that array does not alter the
// settings; it has to be assigned back. An indexed read gives one number: index 4 is the last
// accepted, while 5 or -1 raises an error and leaves the result alone.
void GetTileMode(RValue* result, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    CNineSliceData* n = Self(self);
    if (Plain(args[0])) {
        RValue_FreeIfCounted(result);
        // The result must already be a valid array value before the loop, since Array_SetElement
        // stores through it.
        result->pRefArray = Array_Create();
        result->flags = 0;
        result->kind = VALUE_ARRAY;
        for (int32_t i = 0; i < kModeCount; ++i) {
            RValue item;
            RValue_FromReal(&item, double(n->tileMode[i]));
            Array_SetElement(result, &item, nullptr, i);
        }
        return;
    }
    const int32_t i = IndexArg(args[0]);
    if (i < 0 || i >= kModeCount) {
        Error_Raise("trying to access index %d from an array with %d elements", i, kModeCount);
        return;
    }
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, double(n->tileMode[i]));
}

void SetTileMode(RValue*, QXObjectBase* self, QXObjectBase*, int32_t, RValue** args) {
    CNineSliceData* n = Self(self);
    const RValue* v = args[0];
    if (!Plain(args[1])) {
        const int32_t i = IndexArg(args[1]);
        if (i < 0 || i >= kModeCount) {
            Error_Raise("trying to access index %d from an array with %d elements", i, kModeCount);
            return;
        }
        n->tileMode[i] = CheckedMode(RValue_ToInt32(v));
        n->changed = true;
        return;
    }
    // Assigning anything but an array without an index is ignored silently, with no error and no
    // change.
    if (RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return;
    const RefCountedArray* a = v->pRefArray;
    if (a->length > 0 && a->items == nullptr) {
        Error_Raise("Invalid array passed to tilemode property");
        return;
    }
    // Checked before the first write, so an array of three elements changes nothing. One of seven
    // is accepted, and its last two elements are ignored.
    if (a->length < kModeCount) {
        Error_Raise("Array passed to tilemode property is too small - should have %d elements", kModeCount);
        return;
    }
    for (int32_t i = 0; i < kModeCount; ++i) {
        n->tileMode[i] = CheckedMode(RValue_ToInt32(&a->items[i]));
        n->changed = true;
    }
}

const NativeClassProperty kRows[] = {
    {"left", GetBorder<&CNineSliceData::left>, SetBorder<&CNineSliceData::left>},
    {"top", GetBorder<&CNineSliceData::top>, SetBorder<&CNineSliceData::top>},
    {"right", GetBorder<&CNineSliceData::right>, SetBorder<&CNineSliceData::right>},
    {"bottom", GetBorder<&CNineSliceData::bottom>, SetBorder<&CNineSliceData::bottom>},
    {"enabled", GetEnabled, SetEnabled},
    {"tilemode", GetTileMode, SetTileMode},
};

}  // namespace nine_slice_cpp

// --- the settings object ---------------------------------------------------------

CNineSliceData::CNineSliceData() : QXObjectBase(0, kDefaultMemberKindUnset) {
    namespace ns = nine_slice_cpp;
    EnterObjectTable(OBJECT_KIND_NINESLICE);
    // The prototype goes when the collector drops the shared prototypes.
    if (ns::g_prototype == nullptr) Struct_AddSharedPrototypeForgetter(ns::ForgetPrototype);
    InitNativeClass(this, &ns::g_prototype, "NineSlice", "NineSlicePrototype", ns::kRows,
                    int32_t(sizeof ns::kRows / sizeof ns::kRows[0]));
}

CNineSliceData::~CNineSliceData() { ObjectTable_Remove(this); }

void CNineSliceData::Free(bool keepTable) {
    // Has to come before the delete, because it works on the members of this object.
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void CNineSliceData::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

// Deletion for code outside the collector's Free and ThreadFree paths; null is accepted.
void CNineSliceData::Delete(CNineSliceData* object) {
    if (object == nullptr) return;
    object->PreFree();
    delete object;
}

void CNineSliceData::Draw(float, float, float, float, float, uint32_t, float, int32_t, const CSprite*, bool) const {}

// --- the proxy ---------------------------------------------------------------------

Sprite_GCProxy::Sprite_GCProxy(CSprite* sprite_) : QXObjectBase(0, kDefaultMemberKindUnset), sprite(sprite_) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
    AddGlobalObject(this);
}

Sprite_GCProxy::~Sprite_GCProxy() { ObjectTable_Remove(this); }

// The settings are pushed only when the base call reports this proxy as marked, and the base
// result is passed on unchanged.
bool Sprite_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    if (marked && sprite != nullptr && sprite->nineSlice != nullptr) GC_AddToMarkStack(sprite->nineSlice, false);
    return marked;
}

void Sprite_GCProxy::Free(bool keepTable) {
    FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void Sprite_GCProxy::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

// Clearing the pointer stops Mark from reaching into the sprite. The proxy is not deleted here;
// only its global registration from the constructor ends.
void Sprite_GCProxy::Detach() {
    sprite = nullptr;
    RemoveGlobalObject(this);
}
