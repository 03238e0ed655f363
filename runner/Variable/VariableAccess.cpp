#include "runner/Variable/VariableAccess.h"

#include <climits>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/InstanceTargets.h"
#include "runner/Variable/MemberBlock.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableNames.h"

QXObjectBase* g_VariableArrayOwner = nullptr;
InstanceTargetHooks g_InstanceTargetHooks{};

void InstanceTargets_SetHooks(const InstanceTargetHooks& hooks) { g_InstanceTargetHooks = hooks; }
uint8_t g_VariableNoInstance = 0;

bool g_ManagedCheckEnabled = false;
int32_t g_ManagedReadOnlyDepth = 0;
const char* g_ManagedReadOnlyReason = "No error";

uint8_t* g_DeclaredGlobalFlags = nullptr;
int32_t g_DeclaredGlobalFlagCount = 0;

namespace {

// Builtin slots are below this; instance builtins are also below the
// instance builtin count.
constexpr int32_t kBuiltinSlotLimit = 10000;
constexpr int32_t kDeclaredGlobalFlagsAtStart = 10000;
// Property flags of a global that a write creates.
constexpr uint32_t kNewGlobalPropertyFlags = 7;

inline const char* NameOr(const char* name, const char* fallback) { return name != nullptr ? name : fallback; }

// --- room instances, object types and rooms ------------------------------------
//
// The functions of this block are the only places this file asks about room
// instances, object types and the current room.

// The instance with that id, whatever its flags; null for none.
CInstance* FindInstanceById(int32_t id) {
    return g_InstanceTargetHooks.findById != nullptr ? g_InstanceTargetHooks.findById(id) : nullptr;
}

// The instance's id; -1 for anything that is not a room instance.
int32_t InstanceId(QXObjectBase* o) {
    const CInstance* i = Instance_Of(o);
    return i != nullptr ? i->id : -1;
}

// The instance with this id when it exists and neither its destroyed bit (0)
// nor its destroy-deferred bit (20) is set.
QXObjectBase* LiveInstanceById(int32_t id) {
    CInstance* i = FindInstanceById(id);
    if (i == nullptr || (i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) != 0) return nullptr;
    return i;
}

// The instances a target number names come from the room and the object
// types (InstanceTargets.h); these wrappers keep the hooks' calls in one place.

bool HasCurrentRoom() {
    return g_InstanceTargetHooks.hasCurrentRoom != nullptr && g_InstanceTargetHooks.hasCurrentRoom();
}

QXObjectBase* FirstRoomInstance(bool activeOnly) {
    return g_InstanceTargetHooks.firstRoomInstance != nullptr ? g_InstanceTargetHooks.firstRoomInstance(activeOnly)
                                                               : nullptr;
}

template <class Write>
void VisitWith(QXObjectBase* instance, void* context) {
    (*static_cast<Write*>(context))(instance);
}

template <class Write>
int32_t ForEachActiveRoomInstance(Write&& write) {
    using W = std::remove_reference_t<Write>;
    if (g_InstanceTargetHooks.forEachActiveRoomInstance == nullptr) return 0;
    return g_InstanceTargetHooks.forEachActiveRoomInstance(VisitWith<W>, &write);
}

QXObjectBase* FirstActiveInstanceOfObject(int32_t n) {
    return g_InstanceTargetHooks.firstActiveInstanceOfObject != nullptr
               ? g_InstanceTargetHooks.firstActiveInstanceOfObject(n)
               : nullptr;
}

template <class Write>
int32_t ForEachInstanceOfObject(int32_t n, bool activationSet, Write&& write) {
    using W = std::remove_reference_t<Write>;
    if (g_InstanceTargetHooks.forEachInstanceOfObject == nullptr) return 0;
    return g_InstanceTargetHooks.forEachInstanceOfObject(n, activationSet, VisitWith<W>, &write);
}

QXObjectBase* IteratorFirstOfObject(int32_t n) {
    return g_InstanceTargetHooks.iteratorFirstOfObject != nullptr ? g_InstanceTargetHooks.iteratorFirstOfObject(n)
                                                                   : nullptr;
}

QXObjectBase* FirstInstanceForObjectLookup(int32_t n) {
    return g_InstanceTargetHooks.firstInstanceForObjectLookup != nullptr
               ? g_InstanceTargetHooks.firstInstanceForObjectLookup(n)
               : nullptr;
}

// The name of object type n; null when n names none.
const char* ObjectTypeName(int32_t n) {
    return g_InstanceTargetHooks.objectTypeName != nullptr ? g_InstanceTargetHooks.objectTypeName(n) : nullptr;
}
// The name of the instance's object type; null when it has none.
const char* InstanceObjectName(QXObjectBase* o) {
    const CInstance* i = Instance_Of(o);
    return i != nullptr && g_InstanceTargetHooks.instanceObjectName != nullptr
               ? g_InstanceTargetHooks.instanceObjectName(i)
               : nullptr;
}
// The instance's object type is managed (instance flag bit 21).
bool IsManagedInstance(QXObjectBase* o) {
    const CInstance* i = Instance_Of(o);
    return i != nullptr && (i->instanceFlags & kInstanceManaged) != 0;
}
// When id names an existing instance that is not managed, its object type's
// name; null otherwise.
const char* UnmanagedInstanceName(int32_t id) {
    CInstance* i = FindInstanceById(id);
    if (i == nullptr || (i->instanceFlags & kInstanceManaged) != 0) return nullptr;
    return NameOr(InstanceObjectName(i), "");
}

// --- helpers -------------------------------------------------------------------------

// The global object and structs travel in CInstance pointers too: the
// pointer is the same either way.
inline CInstance* AsInstance(QXObjectBase* o) { return reinterpret_cast<CInstance*>(o); }
inline QXObjectBase* AsObject(CInstance* p) { return reinterpret_cast<QXObjectBase*>(p); }

// The object name of a read failure: "<undefined>" for a number that names
// no object type.
inline const char* ObjectName(int32_t n) { return NameOr(ObjectTypeName(n), "<undefined>"); }

void SetUnset(RValue* r) {
    RValue_FreeIfCounted(r);
    r->v64 = 0;
    r->flags = 0;
    r->kind = VALUE_UNSET;
}

void ReleaseToUndefined(RValue* r) {
    RValue_FreeIfCounted(r);
    r->v64 = 0;
    r->flags = 0;
    r->kind = VALUE_UNDEFINED;
}

inline bool IsInstanceBuiltin(const QXObjectBase* o, int32_t slot) {
    return slot >= 0 && slot < kBuiltinSlotLimit && slot < g_InstanceBuiltinCount &&
           o->kind == OBJECT_KIND_INSTANCE;
}

inline bool HoldsPropertyAccessor(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_PROPERTY;
}

// Makes a member cell an empty array; its property flags stay.
void MakeEmptyArray(RValue* cell, QXObjectBase* holder) {
    RValue_FreeIfCounted(cell);
    RefCountedArray* a = Array_Create();
    cell->pRefArray = a;
    cell->kind = VALUE_ARRAY;
    GC_WriteBarrier(holder, a->holder);
}

// Sets the owner of the array being accessed for one indexed access.
class OwnerScope {
public:
    explicit OwnerScope(QXObjectBase* owner) : m_saved(g_VariableArrayOwner) { g_VariableArrayOwner = owner; }
    ~OwnerScope() { g_VariableArrayOwner = m_saved; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    QXObjectBase* m_saved;
};

void ClearFailureRecord() {
    g_IndexFailure.failed = 0;
    g_VariableNoInstance = 0;
}

// The message of a failed integer-target read, chosen by the failure record.
void RaiseIntTargetFailure(int32_t n, int32_t slot, int32_t index) {
    if (g_IndexFailure.failed != 0) {
        Error_Raise("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", g_IndexFailure.index,
                    g_IndexFailure.length, n, slot, slot, index);
    } else if (g_VariableNoInstance != 0) {
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", n, ObjectName(n));
    } else {
        Error_Raise("Variable Get %d (%d, %d)", n, slot, index);
    }
}

// A new method value calling the builtin function named name, when one is.
bool MakeBuiltinMethod(const char* name, RValue* out) {
    int32_t index = -1;
    if (!Function_Find(name, &index)) return false;
    const char* rowName = nullptr;
    BuiltinScriptFn function = nullptr;
    int32_t argumentCount = 0;
    Function_GetInfo(index, &rowName, &function, &argumentCount);
    if (function == nullptr) return false;
    auto* method = new CScriptRef(Variable_GetInstanceCount(), kDefaultMemberKindUnset);
    method->builtinFunction = function;
    RValue_FreeIfCounted(out);
    RValue_FromObject(out, method);
    return true;
}

// The own-member write of the quiet target writes: no builtin setter, no
// accessor on the prototype, no managed check.
void WriteOwnMember(QXObjectBase* o, int32_t slot, int32_t index, const RValue* value) {
    if (slot < 0) return;
    GCRootScope root(o);
    RValue* cell = o->GetOrCreateVariable(slot);
    Variable_SetArrayElement(cell, value, o, index);
}

// The display name of an object for Variable_TargetName; null for none.
const char* ObjectDisplayName(QXObjectBase* o) {
    if (o->kind == OBJECT_KIND_INSTANCE) return InstanceObjectName(o);
    if (o->kind == OBJECT_KIND_ACCESSOR_PAIR) return "accessor";
    if (o->kind == OBJECT_KIND_SCRIPTREF) return "function";
    const char* name = o->className;
    if (name == nullptr) return nullptr;
    if (std::strncmp(name, "vnl_Script", 10) == 0) {
        // "vnl_Script_" and the script's name; a bare "vnl_Script" has none
        // (and no eleventh character to skip).
        name += name[10] == '\0' ? 10 : 11;
        if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    }
    return name;
}

// --- the globals record's numbers ------------------------------------------------------

size_t AlignUp(size_t position, uint32_t alignment) {
    if (alignment <= 1) return position;
    return (position + alignment - 1) / alignment * alignment;
}

// A signed 32-bit number at the next aligned position, little-endian.
void WriteS32(ValueRecordWriter* w, int32_t value) {
    const size_t at = AlignUp(w->used, w->alignment);
    const size_t end = at + sizeof value;
    if (end > w->capacity) {
        size_t capacity = w->capacity < 64 ? 64 : w->capacity * 2;
        while (capacity < end) capacity *= 2;
        auto* grown = static_cast<uint8_t*>(VN_REALLOC(w->data, capacity, true));
        if (grown == nullptr) return;
        w->data = grown;
        w->capacity = capacity;
    }
    std::memset(w->data + w->used, 0, at - w->used);
    std::memcpy(w->data + at, &value, sizeof value);
    w->used = end;
}

bool ReadS32(ValueRecordReader* r, int32_t* out) {
    const size_t at = AlignUp(r->position, r->alignment);
    if (at > r->size || r->size - at < sizeof *out) {
        r->position = r->size;
        return false;
    }
    std::memcpy(out, r->data + at, sizeof *out);
    r->position = at + sizeof *out;
    return true;
}

// The kind word of the record at the reader's position, without reading it;
// -1 when none fits.
int32_t PeekRecordKind(const ValueRecordReader* r) {
    const size_t at = AlignUp(r->position, r->alignment);
    int32_t kind = -1;
    if (at <= r->size && r->size - at >= sizeof kind) std::memcpy(&kind, r->data + at, sizeof kind);
    return kind;
}

size_t BytesLeft(const ValueRecordReader* r) { return r->position < r->size ? r->size - r->position : 0; }

inline bool IsMemberSlot(int32_t slot) {
    return slot >= 0 && (slot < kBuiltinSlotLimit || (slot >= kVariableSlotUserBase && slot != INT32_MAX));
}

}  // namespace

namespace globals_record {

// A globals record read in full before anything is applied; what was not
// taken over is released on the way out, also when an error unwinds.
struct LoadedMember {
    int32_t slot;
    int32_t recordKind;
    RValue value;
};

struct LoadedGlobals {
    LoadedGlobals() = default;
    LoadedGlobals(const LoadedGlobals&) = delete;
    LoadedGlobals& operator=(const LoadedGlobals&) = delete;
    ~LoadedGlobals() {
        for (LoadedMember& m : members) RValue_FreeIfCounted(&m.value);
        VN_FREE(flags);
    }
    uint8_t* flags = nullptr;
    int32_t flagCount = 0;
    std::vector<LoadedMember> members;
};

}  // namespace globals_record

using globals_record::LoadedGlobals;
using globals_record::LoadedMember;

namespace {

bool Truncated() {
    Error_Raise("Globals_Load: the saved globals are cut short");
    return false;
}

}  // namespace

// --- reads ---------------------------------------------------------------------------

namespace {

// The whole value of a plain cell: the copy Variable_GetArrayElement would
// make, without its array and accessor paths.
inline void ReadPlainWhole(RValue* cell, RValue* r) {
    if (g_ArrayCopyOnWrite && RValue_Kind(cell) == VALUE_ARRAY && cell->pRefArray != nullptr &&
        cell->pRefArray->ownerStamp == 0) {
        cell->pRefArray->ownerStamp = g_ArrayOwnerStamp;
    }
    RValue_Assign(r, cell);
}

}  // namespace


bool Variable_GetOnObject(QXObjectBase* o, int32_t slot, int32_t index, RValue* r, bool create, bool grow) {
    if (o == nullptr) {
        SetUnset(r);
        return false;
    }
    if (IsInstanceBuiltin(o, slot)) {
        SetUnset(r);
        BuiltinVariableGetter getter = g_BuiltinVariables[slot].getter;
        return getter != nullptr && getter(AsInstance(o), index, r);
    }

    QXObjectBase* owner = o;
    RValue* cell = o->FindVariableBySlot(slot);
    // The prototype chain of functions' static structs (for objects without a
    // prototype while the interpreter runs a function) comes with the
    // interpreter.
    for (QXObjectBase* p = o->prototype; cell == nullptr && p != nullptr; p = p->prototype) {
        cell = p->FindVariableBySlot(slot);
        owner = p;
    }
    if (cell == nullptr) {
        if (!create || slot < 0) {
            SetUnset(r);
            return false;
        }
        cell = o->GetOrCreateVariableDirect(slot);
        MakeEmptyArray(cell, o);
        owner = o;
    }

    bool ok = true;
    if (index == kArrayIndexWhole && !HoldsPropertyAccessor(cell)) {
        ReadPlainWhole(cell, r);
    } else {
        OwnerScope scope(owner);
        ok = Variable_GetArrayElement(r, cell, o, index, create, grow);
    }
    // The array a write read made or copied lives in the owner's member: the
    // owner is its container for the collector.
    if (create && owner != o && RValue_Kind(cell) == VALUE_ARRAY && cell->pRefArray != nullptr) {
        GC_WriteBarrier(owner, cell->pRefArray->holder);
    }
    return ok;
}

bool Variable_GetOnTarget(const RValue* t, int32_t slot, int32_t index, RValue* r, bool create, bool grow) {
    if (RValue_Kind(t) != VALUE_OBJECT) return Variable_GetOnIntTarget(RValue_ToInt32(t), slot, index, r, create, grow);

    ClearFailureRecord();
    QXObjectBase* o = t->pObj;
    if (o != nullptr && Variable_GetOnObject(o, slot, index, r, create, grow)) return true;
    if (g_IndexFailure.failed != 0) {
        Error_Raise("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", g_IndexFailure.index,
                    g_IndexFailure.length, o != nullptr ? InstanceId(o) : -1, slot, slot, index);
    } else {
        Error_Raise("Unable to get variable %s from object %p\n", Variable_GetName(slot), static_cast<void*>(o));
    }
    return false;
}

bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t slot, int32_t index, RValue* r, bool create,
                               bool grow) {
    QXObjectBase* instance = FirstActiveInstanceOfObject(objectIndex);
    if (instance == nullptr) {
        g_VariableNoInstance = 1;
        return false;
    }
    return Variable_GetOnObject(instance, slot, index, r, create, grow);
}

bool Variable_GetOnIntTarget(int32_t n, int32_t slot, int32_t index, RValue* r, bool create, bool grow) {
    ClearFailureRecord();
    bool ok = false;
    if (n >= kTargetFirstInstanceId) {
        QXObjectBase* instance = LiveInstanceById(n);
        // A read through an id that no longer exists is not an error.
        if (instance == nullptr) return true;
        ok = Variable_GetOnObject(instance, slot, index, r, create, grow);
    } else if (n >= 0) {
        ok = Variable_GetOnObjectIndex(n, slot, index, r, create, grow);
    } else if (n == kTargetGlobal) {
        ok = g_GlobalObject != nullptr && Variable_GetOnObject(g_GlobalObject, slot, index, r, create, grow);
    } else if (n == kTargetNoone) {
        ReleaseToUndefined(r);
        return true;
    } else if (n == kTargetAll) {
        if (!HasCurrentRoom()) return false;
        QXObjectBase* instance = FirstRoomInstance(true);
        if (instance == nullptr) {
            g_VariableNoInstance = 1;
        } else {
            ok = Variable_GetOnObject(instance, slot, index, r, create, grow);
        }
    }
    // Self, other and the other negative targets are not integer targets
    // here: the read fails.
    if (!ok) RaiseIntTargetFailure(n, slot, index);
    return ok;
}

bool Variable_GetOnId(int32_t n, int32_t slot, int32_t index, RValue* r, bool create, bool grow) {
    g_VariableNoInstance = 0;
    if (n >= 0 && n < kTargetFirstInstanceId) return Variable_GetOnObjectIndex(n, slot, index, r, create, grow);
    QXObjectBase* instance = nullptr;
    if (n >= kTargetFirstInstanceId) {
        instance = LiveInstanceById(n);
    } else if (n == kTargetAll && HasCurrentRoom()) {
        instance = FirstRoomInstance(true);
    }
    if (instance == nullptr) {
        g_VariableNoInstance = 1;
        return false;
    }
    return Variable_GetOnObject(instance, slot, index, r, create, grow);
}

bool Variable_GetOnIdOrError(int32_t n, int32_t slot, int32_t index, RValue* r) {
    g_IndexFailure.failed = 0;
    const bool ok = Variable_GetOnId(n, slot, index, r, false, false);
    // Naming self by the interpreter's current event instance comes with the
    // interpreter.
    if (!ok) RaiseIntTargetFailure(n, slot, index);
    return ok;
}

void Variable_GetOnTargetSelfOther(const RValue* t, int32_t slot, int32_t index, RValue* r, CInstance* self,
                                   CInstance* other) {
    switch (RValue_Kind(t)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: {
            int32_t n = RValue_ToInt32(t);
            if (n == kTargetOther) {
                n = other != nullptr ? InstanceId(AsObject(other)) : -1;
            } else if (n == kTargetSelf) {
                n = self != nullptr ? InstanceId(AsObject(self)) : -1;
            }
            Variable_GetOnIdOrError(n, slot, index, r);
            return;
        }
        case VALUE_OBJECT:
            if (t->pObj != nullptr) Variable_GetOnObject(t->pObj, slot, index, r, false, false);
            return;
        default:
            return;
    }
}

bool Variable_GetGlobal(int32_t slot, int32_t index, RValue* r, bool create, bool grow) {
    QXObjectBase* global = g_GlobalObject;
    if (global == nullptr || global->capacityHint == 0 || slot < 0) return false;
    RValue* cell = global->GetOrCreateVariableDirect(slot);
    if (create && RValue_Kind(cell) != VALUE_ARRAY) MakeEmptyArray(cell, global);
    bool ok;
    {
        OwnerScope scope(global);
        ok = Variable_GetArrayElement(r, cell, global, index, create, grow);
    }
    // A global never written that is named like a builtin function reads as
    // that function.
    if (RValue_Kind(r) == VALUE_UNSET && MakeBuiltinMethod(Variable_GetName(slot), r)) return true;
    return ok;
}

// --- writes ----------------------------------------------------------------------------

bool Variable_SetOnObject(QXObjectBase* o, int32_t slot, int32_t index, const RValue* value) {
    if (o == nullptr) return false;
    if (g_ManagedCheckEnabled && IsManagedInstance(o)) {
        if (g_ManagedReadOnlyDepth > 0) {
            Error_Raise("Writing to variable '%s' in managed object '%s' which is read-only. %s",
                        Variable_GetName(slot), NameOr(InstanceObjectName(o), "(null)"),
                        NameOr(g_ManagedReadOnlyReason, ""));
            return true;
        }
        if (RValue_Kind(value) == VALUE_REF) {
            if (const char* unmanaged = UnmanagedInstanceName(value->v32)) {
                Error_Raise("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                            unmanaged, Variable_GetName(slot), NameOr(InstanceObjectName(o), "(null)"));
                return true;
            }
        }
    }
    if (IsInstanceBuiltin(o, slot)) {
        const BuiltinVariableEntry& row = g_BuiltinVariables[slot];
        if (row.writable != 0 && row.setter != nullptr) return row.setter(AsInstance(o), index, value);
        Error_Raise("unable to set built in variable %s\n", Variable_BuiltIn_GetName(slot));
        return false;
    }
    if (slot < 0) return false;

    GCRootScope root(o);
    RValue* cell = o->FindVariableBySlot(slot);
    if (cell == nullptr) {
        // Only the immediate prototype's accessors take the write.
        RValue* inherited = o->prototype != nullptr ? o->prototype->FindVariableBySlot(slot) : nullptr;
        if (inherited != nullptr && HoldsPropertyAccessor(inherited)) {
            Variable_SetArrayElement(inherited, value, o, index);
            return true;
        }
        cell = o->GetOrCreateVariableDirect(slot);
    }
    if (index == kArrayIndexWhole && !HoldsPropertyAccessor(cell)) {
        // What Variable_SetArrayElement does with a plain cell's whole value.
        RValue_Assign(cell, value);
        return true;
    }
    Variable_SetArrayElement(cell, value, o, index);
    return true;
}

bool Variable_SetOnIntTarget(int32_t n, int32_t slot, int32_t index, const RValue* value) {
    auto write = [&](QXObjectBase* instance) { Variable_SetOnObject(instance, slot, index, value); };
    if (n == kTargetAll) {
        if (!HasCurrentRoom()) return false;
        if (ForEachActiveRoomInstance(write) > 0) return true;
        Error_Raise("Unable to find any instance for object index '%d'", kTargetAll);
        return false;
    }
    if (n < 0) return false;
    if (n >= kTargetFirstInstanceId) {
        QXObjectBase* instance = LiveInstanceById(n);
        if (instance == nullptr) {
            Error_Raise("Unable to find any instance for object index '%d'", n);
            return false;
        }
        write(instance);
        return true;
    }
    if (ForEachInstanceOfObject(n, true, write) > 0) return true;
    Error_Raise("Unable to find any instance for object index '%d' name '%s'", n, NameOr(ObjectTypeName(n), "(null)"));
    return false;
}

bool Variable_SetOnIntTargetQuiet(int32_t n, int32_t slot, int32_t index, const RValue* value) {
    auto write = [&](QXObjectBase* instance) { WriteOwnMember(instance, slot, index, value); };
    if (n == kTargetAll) return HasCurrentRoom() && ForEachActiveRoomInstance(write) > 0;
    if (n < 0) return false;
    if (n >= kTargetFirstInstanceId) {
        QXObjectBase* instance = LiveInstanceById(n);
        if (instance == nullptr) return false;
        write(instance);
        return true;
    }
    return ForEachInstanceOfObject(n, false, write) > 0;
}

void Variable_SetOnTarget(const RValue* t, int32_t slot, int32_t index, const RValue* value) {
    switch (RValue_Kind(t)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            Variable_SetOnIntTarget(RValue_ToInt32(t), slot, index, value);
            return;
        case VALUE_OBJECT:
            Variable_SetOnObject(t->pObj, slot, index, value);
            return;
        default:
            return;
    }
}

void Variable_SetOnTargetQuiet(const RValue* t, int32_t slot, int32_t index, const RValue* value) {
    if (RValue_Kind(t) == VALUE_OBJECT) {
        Variable_SetOnObject(t->pObj, slot, index, value);
        return;
    }
    Variable_SetOnIntTargetQuiet(RValue_ToInt32(t), slot, index, value);
}

void Variable_SetGlobal(int32_t slot, int32_t index, const RValue* value) {
    QXObjectBase* global = g_GlobalObject;
    if (global == nullptr || global->capacityHint == 0 || slot < 0) return;
    GCRootScope root(global);
    RValue* cell = global->GetOrCreateVariableDirect(slot);
    const bool wasUnset = RValue_Kind(cell) == VALUE_UNSET;
    const uint32_t flags = cell->flags;
    Variable_SetArrayElement(cell, value, global, index);
    cell->flags = wasUnset ? kNewGlobalPropertyFlags : flags;
}

// --- lookups and support ------------------------------------------------------------------

CInstance* Instance_FindByIdOrObject(int32_t n) {
    QXObjectBase* found = nullptr;
    if (n >= 0 && n < kTargetFirstInstanceId) found = FirstInstanceForObjectLookup(n);
    if (found == nullptr && n >= 0) found = AsObject(FindInstanceById(n));
    if (found == nullptr) {
        Error_Raise("Unable to find any instance for object index '%d' name '%s'", n,
                    NameOr(ObjectTypeName(n), "(null)"));
    }
    return AsInstance(found);
}

CInstance* Instance_FindForTarget(CInstance* self, CInstance* other, int32_t n) {
    switch (n) {
        case kTargetSelf:
            return self;
        case kTargetOther:
            return other;
        case kTargetGlobal:
            return AsInstance(g_GlobalObject);
        case kTargetAll:
            return AsInstance(HasCurrentRoom() ? FirstRoomInstance(false) : nullptr);
        default:
            break;
    }
    if (n >= kTargetFirstInstanceId) return FindInstanceById(n);
    // Object indices; other negative targets name no object type.
    return AsInstance(n >= 0 ? IteratorFirstOfObject(n) : nullptr);
}

const char* Variable_TargetName(int32_t n, int32_t slot, CInstance* self, CInstance* other) {
    if (n == -8 || n == -6) {
        if (Variable_IsDeclaredGlobal(slot) == 1 || (slot >= g_InstanceBuiltinCount && slot < kBuiltinSlotLimit)) {
            n = kTargetGlobal;
        } else {
            n = kTargetSelf;
        }
    }
    QXObjectBase* o = AsObject(Instance_FindForTarget(self, other, n));
    const char* name = o != nullptr ? ObjectDisplayName(o) : nullptr;
    if (name == nullptr || name[0] == '\0') {
        g_VariableNoInstance = 1;
        return "<unknown_object>";
    }
    return name;
}

uint8_t Variable_IsDeclaredGlobal(int32_t slot) {
    const int64_t k = int64_t(slot) - kVariableSlotUserBase;
    if (g_DeclaredGlobalFlags == nullptr || k < 0 || k >= g_DeclaredGlobalFlagCount) return 0;
    return g_DeclaredGlobalFlags[k];
}

void Variable_Global_Init() {
    VN_FREE(g_DeclaredGlobalFlags);
    g_DeclaredGlobalFlags = static_cast<uint8_t*>(VN_ALLOC(kDeclaredGlobalFlagsAtStart, true));
    g_DeclaredGlobalFlagCount = g_DeclaredGlobalFlags != nullptr ? kDeclaredGlobalFlagsAtStart : 0;
}

void Variable_FreeTables() {
    for (BuiltinVariableEntry& row : g_BuiltinVariables) {
        Mem_Free(row.name);
        row = BuiltinVariableEntry{};
    }
    g_BuiltinVariableCount = 0;
    VN_FREE(g_DeclaredGlobalFlags);
    g_DeclaredGlobalFlags = nullptr;
    g_DeclaredGlobalFlagCount = 0;
}

// --- the globals record ---------------------------------------------------------------------

void Globals_Save(ValueRecordWriter* buffer) {
    WriteS32(buffer, Variable_GetGlobalCount());
    WriteS32(buffer, g_DeclaredGlobalFlagCount);
    for (int32_t k = 0; k < g_DeclaredGlobalFlagCount; ++k) WriteS32(buffer, g_DeclaredGlobalFlags[k]);

    QXObjectBase* global = g_GlobalObject;
    VariableMap* map = global != nullptr ? global->members : nullptr;
    WriteS32(buffer, map != nullptr ? map->count : 0);
    if (map == nullptr) return;
    for (VariableMapEntry& e : *map) {
        RValue* cell = e.value;
        const uint32_t flags = cell->flags;
        if (RValue_Kind(cell) == VALUE_UNSET && MakeBuiltinMethod(Variable_GetName(e.key), cell)) {
            cell->flags = flags;
            GC_WriteBarrier(global, cell->pObj);
        }
        WriteS32(buffer, e.key);
        RValue_WriteRecord(cell, buffer);
    }
}

struct GlobalsStaging {
    LoadedGlobals loaded;
};

GlobalsStaging* Globals_ReadStaged(ValueRecordReader* buffer, bool* memberCountDiffers) {
    *memberCountDiffers = false;
    int32_t globalCount = 0;
    if (!ReadS32(buffer, &globalCount)) return Truncated(), nullptr;
    if (globalCount != Variable_GetGlobalCount()) {
        Error_Raise("Save game format has changed");
        return nullptr;
    }
    QXObjectBase* global = g_GlobalObject;
    if (global == nullptr) {
        Error_Raise("Globals_Load: there is no global object to load into");
        return nullptr;
    }

    // Read and check the whole record first, so a damaged or cut save changes
    // no global instead of leaving half a record applied.
    auto staged = std::make_unique<GlobalsStaging>();
    LoadedGlobals& loaded = staged->loaded;
    int32_t flagCount = 0;
    if (!ReadS32(buffer, &flagCount)) return Truncated(), nullptr;
    if (flagCount < 0 || size_t(flagCount) > BytesLeft(buffer) / sizeof(int32_t)) {
        Error_Raise("Globals_Load: flag count %d does not fit the saved globals", flagCount);
        return nullptr;
    }
    if (flagCount > 0) {
        loaded.flags = static_cast<uint8_t*>(VN_ALLOC(size_t(flagCount), true));
        if (loaded.flags == nullptr) {
            Error_Raise("Globals_Load: no memory for %d flags", flagCount);
            return nullptr;
        }
    }
    loaded.flagCount = flagCount;
    for (int32_t k = 0; k < flagCount; ++k) {
        int32_t flag = 0;
        if (!ReadS32(buffer, &flag)) return Truncated(), nullptr;
        // True as a bool: a number above 0.5.
        loaded.flags[k] = flag > 0 ? 1 : 0;
    }

    int32_t memberCount = 0;
    if (!ReadS32(buffer, &memberCount)) return Truncated(), nullptr;
    // Each member takes at least its slot and its record's kind word.
    if (memberCount < 0 || size_t(memberCount) > BytesLeft(buffer) / (2 * sizeof(int32_t))) {
        Error_Raise("Globals_Load: member count %d does not fit the saved globals", memberCount);
        return nullptr;
    }
    for (int32_t k = 0; k < memberCount; ++k) {
        LoadedMember m{};
        if (!ReadS32(buffer, &m.slot)) return Truncated(), nullptr;
        if (!IsMemberSlot(m.slot)) {
            Error_Raise("Globals_Load: member %d has the invalid variable slot %d", k, m.slot);
            return nullptr;
        }
        m.recordKind = PeekRecordKind(buffer);
        const bool read = RValue_ReadRecord(&m.value, buffer);
        loaded.members.push_back(m);
        // The record reader reported why.
        if (!read) return nullptr;
    }

    const int32_t currentCount = global->members != nullptr ? global->members->count : 0;
    *memberCountDiffers = memberCount != currentCount;
    return staged.release();
}

void Globals_ApplyStaged(GlobalsStaging* staged, bool loadAll) {
    QXObjectBase* global = g_GlobalObject;
    if (staged == nullptr || global == nullptr) return;
    LoadedGlobals& loaded = staged->loaded;
    VN_FREE(g_DeclaredGlobalFlags);
    g_DeclaredGlobalFlags = loaded.flags;
    g_DeclaredGlobalFlagCount = loaded.flagCount;
    loaded.flags = nullptr;
    loaded.flagCount = 0;

    GCRootScope root(global);
    for (LoadedMember& m : loaded.members) {
        if (!loadAll && (m.recordKind == VALUE_OBJECT || m.recordKind == VALUE_ACCESSOR)) continue;
        RValue* cell = global->GetOrCreateVariableDirect(m.slot);
        const bool wasUnset = RValue_Kind(cell) == VALUE_UNSET;
        const uint32_t flags = cell->flags;
        Variable_SetArrayElement(cell, &m.value, global, kArrayIndexWhole);
        cell->flags = wasUnset ? kNewGlobalPropertyFlags : flags;
    }
}

void Globals_FreeStaged(GlobalsStaging* staged) { delete staged; }

bool Globals_Load(ValueRecordReader* buffer, bool loadAll) {
    bool differs = false;
    std::unique_ptr<GlobalsStaging> staged(Globals_ReadStaged(buffer, &differs));
    if (!staged) return false;
    if (differs) Error_Raise("Save game format has changed");
    Globals_ApplyStaged(staged.get(), loadAll);
    return true;
}

// --- member caches -----------------------------------------------------------------------

namespace {

inline RValue* ProbeCell(const MemberCache* c, const QXObjectBase* o, int32_t slot) {
    return MemberCache_Probe(c, o, slot);
}

inline void Remember(MemberCache* c, QXObjectBase* o, QXObjectBase* owner, RValue* cell, int32_t slot,
                     int32_t entry) {
    c->object = o;
    c->owner = owner;
    c->cell = cell;
    c->slot = slot;
    c->entry = entry;
    const intptr_t offset = owner == o && o->members != nullptr
                                ? reinterpret_cast<intptr_t>(cell) - reinterpret_cast<intptr_t>(o->members)
                                : -1;
    c->cellOffset = offset >= 0 && offset < 256 ? int32_t(offset) : -1;
    c->cellEpoch = MemberCache_CellEpoch();
    c->addEpoch = g_MemberAddEpoch;
}

// An own member's cell and its entry's position, or null.
inline RValue* FindOwn(QXObjectBase* o, int32_t slot, int32_t* entry) {
    if (o->members == nullptr) return nullptr;
    const int32_t i = o->members->FindEntry(slot);
    *entry = i;
    return i >= 0 ? o->members->EntryAt(i).value : nullptr;
}

// The plain cell Variable_GetOnObject reads for a whole value when it lies
// on the object or its immediate prototype, remembered in the cache; null
// when the full path must run (no object, a builtin slot of an instance, a
// member deeper in the chain or missing, an accessor).
inline RValue* LookUpForRead(MemberCache* c, QXObjectBase* o, int32_t slot) {
    if (o == nullptr || slot < 0 || IsInstanceBuiltin(o, slot)) return nullptr;
    QXObjectBase* owner = o;
    int32_t entry = -1;
    RValue* cell = FindOwn(o, slot, &entry);
    if (cell == nullptr && o->prototype != nullptr) {
        owner = o->prototype;
        cell = owner->FindVariableBySlot(slot);
        entry = c->entry;  // an inherited cell keeps the own members' position
    }
    if (cell == nullptr || HoldsPropertyAccessor(cell)) return nullptr;
    Remember(c, o, owner, cell, slot, entry);
    return cell;
}

// value stored into o's member cell just made (holding nothing, nothing
// counted): what RValue_Assign does there with o as the barrier's container
// (the root Variable_SetOnObject pushes for it), without the push, the
// release of the old content or the out-of-line copy for an object value.
[[gnu::always_inline]] inline void StoreIntoNewCell(QXObjectBase* o, RValue* cell, const RValue* value) {
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_OBJECT) {
        const RValue copy = RValue_ReadFields(value);
        cell->kind = copy.kind;
        cell->flags = copy.flags;
        cell->v64 = copy.v64;
        if (copy.pObj != nullptr) GC_WriteBarrier(o, copy.pObj);
        return;
    }
    if (!RValue_KindIsCounted(kind) && kind != VALUE_ACCESSOR) {
        RValue_CopyPlainWords(cell, value);
        return;
    }
    GCRootScope root(o);
    RValue_Assign(cell, value);
}

inline RValue* CellForRead(MemberCache* c, QXObjectBase* o, int32_t slot) {
    RValue* cell = ProbeCell(c, o, slot);
    // A cell can come to hold an accessor by a plain assignment of one.
    if (cell != nullptr && !HoldsPropertyAccessor(cell)) return cell;
    if (o != nullptr) {
        cell = MemberCache_ProbeEntry(c, o, slot);
        if (cell != nullptr && !HoldsPropertyAccessor(cell)) {
            Remember(c, o, o, cell, slot, c->entry);
            return cell;
        }
    }
    return LookUpForRead(c, o, slot);
}

}  // namespace

bool MemberCache_GetOnObjectSlow(MemberCache* c, QXObjectBase* o, int32_t slot, RValue* r) {
    if (RValue* cell = CellForRead(c, o, slot); cell != nullptr) {
        ReadPlainWhole(cell, r);
        return true;
    }
    return Variable_GetOnObject(o, slot, kArrayIndexWhole, r, false, false);
}

bool MemberCache_GetOnTargetGeneral(MemberCache* c, const RValue* t, int32_t slot, RValue* r) {
    if (RValue_Kind(t) == VALUE_OBJECT) {
        const RValue* cell = MemberCache_ReadCell(c, t->pObj, slot);
        if (cell != nullptr) {
            if (MemberCache_PlainReadPrefetch(c, cell)) {
                ClearFailureRecord();
                RValue_AssignObjectOrOther(r, cell);
                return true;
            }
            // An array member: the full read's copy, from the cell just found.
            if (RValue_Kind(cell) == VALUE_ARRAY) {
                ClearFailureRecord();
                ReadPlainWhole(const_cast<RValue*>(cell), r);
                return true;
            }
        }
    }
    return MemberCache_GetOnTargetSlow(c, t, slot, r);
}

bool MemberCache_GetGlobalSlow(MemberCache* c, int32_t slot, RValue* r) {
    QXObjectBase* const global = g_GlobalObject;
    // The capacity test is the full read's: a global object made without
    // members reads nothing, and nothing is remembered for it.
    if (global != nullptr && global->capacityHint != 0 && slot >= 0) {
        RValue* cell = ProbeCell(c, global, slot);
        if (cell == nullptr || c->owner != global) {
            cell = MemberCache_ProbeEntry(c, global, slot);
            int32_t entry = c->entry;
            if (cell == nullptr) cell = FindOwn(global, slot, &entry);
            if (cell != nullptr) Remember(c, global, global, cell, slot, entry);
        }
        if (cell != nullptr && RValue_Kind(cell) != VALUE_UNSET && !HoldsPropertyAccessor(cell)) {
            ReadPlainWhole(cell, r);
            return true;
        }
    }
    return Variable_GetGlobal(slot, kArrayIndexWhole, r, false, false);
}

void MemberCache_CountCopy(const RValue* value) {
    RValue copy;
    RValue_CopyInit(&copy, value);  // the count and barrier; the copy is the caller's
}

bool MemberCache_GetOnTargetSlow(MemberCache* c, const RValue* t, int32_t slot, RValue* r) {
    if (RValue_Kind(t) == VALUE_OBJECT) {
        if (RValue* cell = CellForRead(c, t->pObj, slot); cell != nullptr) {
            ClearFailureRecord();
            ReadPlainWhole(cell, r);
            return true;
        }
    }
    return Variable_GetOnTarget(t, slot, kArrayIndexWhole, r, false, false);
}

namespace {

// True when o's member map certainly has no entry for slot (0 <= slot): no
// map, or the slot's home bucket is empty. The map keeps every entry at or
// after its home bucket with no empty bucket between, so an empty home
// bucket means no entry of that hash (as Find's first step answers).
inline bool LacksMember(const QXObjectBase* o, int32_t slot) {
    const VariableMap* m = o->members;
    if (m == nullptr) return true;
    const uint32_t h = static_cast<uint32_t>(slot) + 1u;
    if (m->IsCompact()) return m->CompactCodeAt(h & 7u) == 0;
    return m->entries[h & static_cast<uint32_t>(m->mask)].hash == 0;
}

// The write of a member o does not have: a new own cell takes the value,
// unless the immediate prototype's accessor takes the write (false: the
// caller runs the full path). What Variable_SetOnObject does, without its
// second and third lookups.
[[gnu::always_inline]] inline bool SetNewMember(MemberCache* c, QXObjectBase* o, int32_t slot, const RValue* value) {
    const RValue* inherited = o->prototype != nullptr ? o->prototype->FindVariableBySlot(slot) : nullptr;
    if (inherited != nullptr && HoldsPropertyAccessor(inherited)) return false;
    RValue* made = o->members != nullptr ? MemberBlock_CreateMember(o, slot) : o->CreateVariableDirect(slot);
    StoreIntoNewCell(o, made, value);
    // The new cell is o's own: the constructor's next access of it hits. The
    // entry's position stays the cache's (another object's reads check it
    // against their own maps).
    Remember(c, o, o, made, slot, c->entry);
    return true;
}

}  // namespace

namespace {

// A write to a member o certainly lacks (a constructor's writes to its fresh
// struct): no own cell to look for, straight to the new member. Any cell the
// cache holds for it is the prototype's, which the new member shadows. Kept
// apart from the general course so this one stays short.
[[gnu::noinline]] bool SetAbsentMember(MemberCache* c, QXObjectBase* o, int32_t slot, const RValue* value) {
    if (SetNewMember(c, o, slot, value)) return true;
    return Variable_SetOnObject(o, slot, kArrayIndexWhole, value);
}

[[gnu::noinline]] bool SetMemberGeneral(MemberCache* c, QXObjectBase* o, int32_t slot, const RValue* value) {
    // A managed instance's checks and builtin rows, a new member and an
    // accessor take the full path; so does a cell the cache found on the
    // prototype, which the write would shadow.
    if (!g_ManagedCheckEnabled && o != nullptr && slot >= 0) {
        RValue* cell = ProbeCell(c, o, slot);
        if (cell == nullptr || c->owner != o) {
            cell = MemberCache_ProbeEntry(c, o, slot);
            if (cell != nullptr) {
                Remember(c, o, o, cell, slot, c->entry);
            } else if (!IsInstanceBuiltin(o, slot)) {
                int32_t entry = -1;
                cell = FindOwn(o, slot, &entry);
                if (cell != nullptr) Remember(c, o, o, cell, slot, entry);
            }
        }
        if (cell != nullptr && !HoldsPropertyAccessor(cell)) {
            GCRootScope root(o);
            RValue_Assign(cell, value);
            return true;
        }
        // No own member (the lookup above missed): a new one, unless the
        // immediate prototype's accessor takes the write. What
        // Variable_SetOnObject does, without its second and third lookups.
        if (cell == nullptr && !IsInstanceBuiltin(o, slot) && SetNewMember(c, o, slot, value)) return true;
    }
    return Variable_SetOnObject(o, slot, kArrayIndexWhole, value);
}

// The write MemberCache_SetOnObjectSlow makes when the short course does
// not apply: a member o certainly lacks, else the general course.
[[gnu::noinline]] bool SetMemberOrAbsent(MemberCache* c, QXObjectBase* o, int32_t slot, const RValue* value) {
    if (LacksMember(o, slot)) return SetAbsentMember(c, o, slot, value);
    return SetMemberGeneral(c, o, slot, value);
}

}  // namespace

namespace {

// The barrier of an object value just stored into o's new member, and the
// write's answer: kept out of line so that the short write below makes no
// call it must come back from (it then saves no registers).
[[gnu::noinline]] bool BarrierOfNewMember(QXObjectBase* o, QXObjectBase* object) {
    GC_WriteBarrier(o, object);
    return true;
}

// The commonest write of a constructor: a member its fresh struct lacks, whose
// compact map has the slot's home bucket and a block cell free, taking a value
// that is not counted (an object is not counted either). What SetAbsentMember
// does there (MemberBlock_CreateMember's compact course, then StoreIntoNewCell,
// which overwrites the whole cell, then Remember), in the caller's frame. The
// cache is filled before the value is stored, so that the barrier of an
// object value is the last step. Anything else goes to the general course.
// o is no instance.
[[gnu::always_inline]] inline bool SetNewCompactMemberOrElse(MemberCache* c, QXObjectBase* o, int32_t slot,
                                                              const RValue* value) {
    // First (while little else is held) the immediate prototype's accessor,
    // which would take the write.
    if (o->prototype != nullptr) {
        const RValue* inherited = o->prototype->FindVariableBySlot(slot);
        if (inherited != nullptr && HoldsPropertyAccessor(inherited)) return SetMemberOrAbsent(c, o, slot, value);
    }
    VariableMap* m = o->members;
    if (m == nullptr || !m->IsCompact()) return SetMemberOrAbsent(c, o, slot, value);
    const uint32_t h = static_cast<uint32_t>(slot) + 1u;
    const uint32_t home = h & 7u;
    uint8_t& freeCells = m->BlockFreeCells();
    const uint32_t code = VariableMap::CompactCode(h);
    if (freeCells == 0 || m->CompactCodeAt(home) != 0 || code == 0) return SetMemberOrAbsent(c, o, slot, value);
    const uint32_t kind = RValue_Kind(value);
    if (kind != VALUE_OBJECT && (RValue_KindIsCounted(kind) || kind == VALUE_ACCESSOR)) {
        return SetAbsentMember(c, o, slot, value);  // the home bucket is empty: o lacks the member
    }
    const uint32_t i = static_cast<uint32_t>(__builtin_ctz(freeCells));
    m->TakeBlockCellFor(home, i);
    RValue* cell = m->BlockCell(i);
    MemberCache_MemberAdded();
    ++m->count;
    m->SetCompactCode(home, code);
    // As Remember (o, o, cell, slot, c->entry): the cell lies in the map's
    // block, at an offset below 256.
    static_assert(VariableMap::kBlockCellsEnd <= 256);
    c->object = o;
    c->owner = o;
    c->cell = cell;
    c->slot = slot;
    c->cellOffset = int32_t(VariableMap::BlockCellOffset(i));
    c->cellEpoch = MemberCache_CellEpoch();
    c->addEpoch = g_MemberAddEpoch;
    // StoreIntoNewCell for an object or a value nothing counts.
    if (kind == VALUE_OBJECT) {
        const RValue copy = RValue_ReadFields(value);
        cell->kind = copy.kind;
        cell->flags = copy.flags;
        cell->v64 = copy.v64;
        if (copy.pObj != nullptr) return BarrierOfNewMember(o, copy.pObj);
        return true;
    }
    RValue_CopyPlainWords(cell, value);
    return true;
}

}  // namespace

bool MemberCache_SetOnObjectSlow(MemberCache* c, QXObjectBase* o, int32_t slot, const RValue* value) {
    if (g_ManagedCheckEnabled || o == nullptr || slot < 0 || o->kind == OBJECT_KIND_INSTANCE) [[unlikely]] {
        return SetMemberGeneral(c, o, slot, value);
    }
    return SetNewCompactMemberOrElse(c, o, slot, value);
}

void MemberCache_AddRealOnObjectSlow(MemberCache* c, QXObjectBase* o, int32_t slot, double d) {
    // The value read is released on every exit, also when the addition
    // raises its type error.
    struct Held {
        RValue v;
        ~Held() { RValue_FreeIfCounted(&v); }
    } held;
    RValue_InitUndefined(&held.v);
    Variable_GetOnObjectCached(c, o, slot, &held.v);
    RValue_AddAssignReal(&held.v, d);
    Variable_SetOnObjectCached(c, o, slot, &held.v);
}

void Variable_SetOnTargetCached(MemberCache* c, const RValue* t, int32_t slot, const RValue* value, bool quiet) {
    if (RValue_Kind(t) == VALUE_OBJECT) {
        Variable_SetOnObjectCached(c, t->pObj, slot, value);
    } else if (quiet) {
        Variable_SetOnTargetQuiet(t, slot, kArrayIndexWhole, value);
    } else {
        Variable_SetOnTarget(t, slot, kArrayIndexWhole, value);
    }
}
