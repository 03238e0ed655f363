// The debug reference table, the reads and writes through references, and
// ref_create.
#include "runner/Debug/DebugRefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Type.h"
#include "runner/Object/Instance.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"

namespace {

// Slots of the table; a grown table takes max(count, 10) x 3 / 2 slots.
std::vector<DbgRef*>& Table() {
    // The vector is built on first use and is not deleted, so references can still be looked up
    // while static objects are being destroyed at exit.
    static auto* table = new std::vector<DbgRef*>();
    return *table;
}

// The returned id is the record's position in the table. Scripts keep that number inside their
// handles, so entries must not be moved or compacted.
int32_t Register(DbgRef* r) {
    std::vector<DbgRef*>& t = Table();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == nullptr) {
            t[i] = r;
            return int32_t(i);
        }
    // With the table empty this reserves room for 15 records. When those are used, 15 x 3 / 2
    // gives 22.
    if (t.size() == t.capacity()) t.reserve(std::max<size_t>(t.size(), 10) * 3 / 2);
    t.push_back(r);
    return int32_t(t.size() - 1);
}

// A null target gives a null weak reference, which Alive reports as a dead target, so reads and
// writes through such a record fail without a further check.
CWeakRef* WeakTo(QXObjectBase* target) {
    if (target == nullptr) return nullptr;
    auto* weak = new CWeakRef();
    CWeakRef::SetTarget(weak, target);
    QXObjectBase::AddWeakRef(target, weak);
    // The collector keeps the weak reference while the record exists.
    AddGlobalObject(weak);
    return weak;
}

// Index 3 on "hp" gives "hp@3". A negative index, kDbgRefNoIndex included, leaves the name as it
// is.
std::string WithIndex(const std::string& base, int32_t index) {
    if (index < 0) return base;
    return base + "@" + std::to_string(index);
}

std::string WithRef(const std::string& base, const DbgRef* indexRef) {
    return base + "@" + (indexRef != nullptr ? indexRef->name : std::string());
}

// Null covers two cases: the record was made without a target, or its weak reference no longer
// holds one. Callers need not tell them apart.
QXObjectBase* Alive(const DbgRef* r) { return r->target != nullptr ? r->target->target : nullptr; }

// The struct or instance a value holds.
QXObjectBase* ObjectIn(const RValue* v) {
    if (RValue_Kind(v) == VALUE_OBJECT) return v->pObj;
    // A handle keeps its type in the high 32 bits and its id in the low 32. The lookup gets no
    // self or other here, because a reference may be read outside any script call.
    if (RValue_Kind(v) == VALUE_REF && uint32_t(uint64_t(v->v64) >> 32) == kRefTypeInstance)
        return ScriptCall_Object(Instance_FindForTarget(nullptr, nullptr, int32_t(v->v64 & 0xFFFFFFFF)));
    return nullptr;
}

// The index a reference's index reference gives, or false.
bool IndexFrom(const DbgRef* indexRef, int32_t* index) {
    RValue v{};
    // The index is read afresh on each use, so an element reference follows its index variable as
    // that changes. The value read belongs to this function and is freed after the conversion.
    if (!DbgRef_Read(indexRef, &v)) return false;
    *index = RValue_ToInt32(&v);
    RValue_FreeIfCounted(&v);
    return true;
}

bool ReadElement(RValue* array, int32_t index, RValue* result) {
    if (RValue_Kind(array) != VALUE_ARRAY || array->pRefArray == nullptr) return false;
    // The range is checked before the engine call, so an index past the end, or kDbgRefNoIndex, is
    // a plain failed read.
    if (index < 0 || index >= array->pRefArray->length) return false;
    RValue got{};
    if (!Variable_GetArrayElement(&got, array, nullptr, index, false, false)) return false;
    *result = got;
    return true;
}

bool ReadMember(QXObjectBase* o, int32_t slot, int32_t index, RValue* result) {
    if (o == nullptr || slot < 0) return false;
    // Reading into a local first keeps the caller's result untouched when the read fails, as the
    // header promises.
    RValue got{};
    if (!Variable_GetOnObject(o, slot, index, &got, false, false)) return false;
    *result = got;
    return true;
}

}  // namespace

// Makes a root record: it has no parent, and DbgRef_Read starts from its target and slot.
int32_t DbgRef_Create(const char* variableName, QXObjectBase* target, int32_t slot, int32_t index) {
    auto* r = new DbgRef();
    r->target = WeakTo(target);
    r->slot = slot;
    r->index = index;
    r->name = WithIndex(variableName != nullptr ? variableName : "", index);
    return Register(r);
}

int32_t DbgRef_CreateIndexed(const char* variableName, QXObjectBase* target, int32_t slot, int32_t indexRef) {
    auto* r = new DbgRef();
    r->target = WeakTo(target);
    r->slot = slot;
    // An unknown id leaves indexRef null, and the record then acts as a plain variable reference
    // with kDbgRefNoIndex.
    r->indexRef = DbgRef_Get(indexRef);
    r->name = WithRef(variableName != nullptr ? variableName : "", r->indexRef);
    return Register(r);
}

// Slot and index keep their defaults here, so the new record can be read only when the parent
// yields an array and indexRef a position in it. An unknown base leaves parent null, which makes a
// root without a target, and its reads fail.
int32_t DbgRef_CreateChild(int32_t base, int32_t indexRef) {
    auto* r = new DbgRef();
    r->parent = DbgRef_Get(base);
    r->indexRef = DbgRef_Get(indexRef);
    r->name = WithRef(r->parent != nullptr ? r->parent->name : std::string(), r->indexRef);
    return Register(r);
}

// The slot stays -1, so this kind of record works on a parent that holds an array and fails on one
// that holds a struct or instance.
int32_t DbgRef_CreateElement(int32_t base, int32_t index) {
    auto* r = new DbgRef();
    r->parent = DbgRef_Get(base);
    r->index = index;
    r->name = WithIndex(r->parent != nullptr ? r->parent->name : std::string(), index);
    return Register(r);
}

// What the parent holds at the time of use decides how this record acts: for an array the index
// picks an element and the slot is ignored, for a struct or instance the slot picks the variable.
int32_t DbgRef_CreateMember(int32_t base, int32_t slot, int32_t index) {
    auto* r = new DbgRef();
    r->parent = DbgRef_Get(base);
    r->slot = slot;
    r->index = index;
    r->name = WithIndex(r->parent != nullptr ? r->parent->name : std::string(), index);
    return Register(r);
}

// The pointer stays good when the table grows, since growth moves the pointers and not the
// records. Parent and index links rely on this.
DbgRef* DbgRef_Get(int32_t id) {
    const std::vector<DbgRef*>& t = Table();
    return id >= 0 && size_t(id) < t.size() ? t[size_t(id)] : nullptr;
}

int32_t DbgRef_Count() { return int32_t(Table().size()); }

// Resolves a reference from its root outwards: a child first reads its parent by recursion, then
// takes one step into that value. Nothing is cached, so a replaced array or struct is seen at the
// next read.
bool DbgRef_Read(const DbgRef* r, RValue* result) {
    if (r == nullptr) return false;
    if (r->parent == nullptr) {
        int32_t index = r->index;
        if (r->indexRef != nullptr) {
            int32_t i;
            // If the index reference cannot be read, a root falls back to its own index, whereas a
            // child below fails.
            if (IndexFrom(r->indexRef, &i)) index = i;
        }
        return ReadMember(Alive(r), r->slot, index, result);
    }
    RValue parent{};
    if (!DbgRef_Read(r->parent, &parent)) return false;
    bool ok = false;
    if (r->indexRef != nullptr) {
        int32_t i;
        // The order matters: ReadElement runs only after IndexFrom has succeeded, so i is set
        // before it is used.
        ok = RValue_Kind(&parent) == VALUE_ARRAY && IndexFrom(r->indexRef, &i) && ReadElement(&parent, i, result);
    } else if (RValue_Kind(&parent) == VALUE_ARRAY) {
        ok = ReadElement(&parent, r->index, result);
    } else {
        ok = ReadMember(ObjectIn(&parent), r->slot, r->index, result);
    }
    // The parent value is a temporary of this call and is released whether or not the step into it
    // worked. The earlier return needs no release, as a failed read sets nothing.
    RValue_FreeIfCounted(&parent);
    return ok;
}

// Mirrors DbgRef_Read, but only the last step is a write. For element 2 of a variable's array, the
// parent is read to get the array and the value is then stored at position 2.
bool DbgRef_Write(const DbgRef* r, const RValue* value) {
    if (r == nullptr) return false;
    if (r->parent == nullptr) {
        int32_t index = r->index;
        if (r->indexRef != nullptr) {
            int32_t i;
            if (IndexFrom(r->indexRef, &i)) index = i;
        }
        QXObjectBase* o = Alive(r);
        return o != nullptr && r->slot >= 0 && Variable_SetOnObject(o, r->slot, index, value);
    }
    RValue parent{};
    if (!DbgRef_Read(r->parent, &parent)) return false;
    bool ok = false;
    int32_t index = r->index;
    if (RValue_Kind(&parent) == VALUE_ARRAY && parent.pRefArray != nullptr) {
        int32_t i = index;
        if (r->indexRef == nullptr || IndexFrom(r->indexRef, &i)) {
            // Only existing elements can be written. In an array of length 4, index 4 fails and
            // does not grow it.
            if (i >= 0 && i < parent.pRefArray->length) {
                // Into the array the parent holds, not a copy of it.
                Array_SetElement(&parent, value, nullptr, i);
                ok = true;
            }
        }
    } else if (r->indexRef == nullptr) {
        QXObjectBase* o = ObjectIn(&parent);
        ok = o != nullptr && r->slot >= 0 && Variable_SetOnObject(o, r->slot, index, value);
    }
    RValue_FreeIfCounted(&parent);
    return ok;
}

namespace {

void SetDbgRef(RValue& r, int32_t id) {
    RValue_FreeIfCounted(&r);
    // Id 5 is packed as 0x0400000200000005. The cast to uint32_t stops a negative id from
    // spreading its sign into the type half.
    r.v64 = int64_t((uint64_t(kRefTypeDbgRef) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

uint32_t RefType(const RValue* v) { return uint32_t(uint64_t(v->v64) >> 32); }
int32_t RefIndex(const RValue* v) { return int32_t(uint32_t(uint64_t(v->v64) & 0xFFFFFFFFu)); }

}  // namespace

// There are two forms. A debug reference as the first argument makes a child of it, and anything
// else is taken as a target whose variable the second argument names.
void F_RefCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 1) {
        Error_Raise("Unable to create a ref");
        return;
    }
    const RValue* a0 = &args[0];
    if (RValue_Kind(a0) == VALUE_REF && RefType(a0) == kRefTypeDbgRef) {
        const int32_t base = RefIndex(a0);
        int32_t id;
        if (argc >= 2 && RValue_Kind(&args[1]) == VALUE_REF) {
            if (RefType(&args[1]) != kRefTypeDbgRef) {
                Error_Raise("argument 1 invalid handle, expecting dbgref got %s", Ref_TypeName(RefType(&args[1])));
                return;
            }
            id = DbgRef_CreateChild(base, RefIndex(&args[1]));
        } else if (argc >= 2 && RValue_Kind(&args[1]) == VALUE_STRING) {
            // The name becomes a slot number now, so later reads need no lookup by name.
            const int32_t slot = Variable_FindOrAddSlot(RValue_StringText(&args[1]));
            const int32_t index = argc >= 3 ? RValue_ToInt32(&args[2]) : kDbgRefNoIndex;
            id = DbgRef_CreateMember(base, slot, index);
        } else if (argc >= 2) {
            int32_t index = RValue_ToInt32(&args[1]);
            // A third argument replaces the second as the index: (ref, 4) picks element 4 and
            // (ref, 4, 2) picks element 2.
            if (argc >= 3) {
                index = RValue_ToInt32(&args[2]);
                if (index < 0) index = kDbgRefNoIndex;
            }
            id = DbgRef_CreateElement(base, index);
        } else {
            id = DbgRef_CreateElement(base, kDbgRefNoIndex);
        }
        SetDbgRef(result, id);
        return;
    }
    // Instance and object handles pass on to the target lookup. The type name is tested for null
    // before it becomes a std::string, which must not be built from a null pointer.
    if (RValue_Kind(a0) == VALUE_REF && RefType(a0) != kRefTypeInstance && RefType(a0) != kRefTypeDbgRef &&
        Ref_TypeName(RefType(a0)) != nullptr && std::string(Ref_TypeName(RefType(a0))) != "object") {
        Error_Raise("argument 0 invalid handle, expecting dbgref got %s", Ref_TypeName(RefType(a0)));
        return;
    }
    QXObjectBase* target = RValue_Kind(a0) == VALUE_OBJECT
                               ? a0->pObj
                               : ScriptCall_Object(Instance_FindForTarget(self, other, RValue_ToInt32(a0)));
    // This must stay ahead of the variable handling, which reads args[1].
    if (argc < 2) {
        Error_Raise("Unable to create a ref");
        return;
    }
    const char* name = nullptr;
    int32_t slot = -1;
    if (RValue_Kind(&args[1]) == VALUE_STRING) {
        name = RValue_StringText(&args[1]);
        slot = Variable_FindOrAddSlot(name);
    } else {
        slot = RValue_ToInt32(&args[1]);
        name = Variable_GetName(slot);
        // A number that names no variable slot makes no reference.
        if (slot < 0 || std::strncmp(name, "<unknown", 8) == 0) {
            Error_Raise("Unable to create a ref");
            return;
        }
    }
    int32_t id;
    // With an index argument, a target that was not found still makes a reference, one whose reads
    // and writes fail. Without that argument the same case raises an error.
    if (argc >= 3 && RValue_Kind(&args[2]) == VALUE_REF) {
        id = DbgRef_CreateIndexed(name, target, slot, RefIndex(&args[2]));
    } else if (argc >= 3) {
        id = DbgRef_Create(name, target, slot, RValue_ToInt32(&args[2]));
    } else if (target != nullptr) {
        id = DbgRef_Create(name, target, slot, kDbgRefNoIndex);
    } else {
        Error_Raise("Unable to create a ref");
        return;
    }
    SetDbgRef(result, id);
}

void DbgRef_InstallHook() {
    // A handle counts as valid while its record exists, even when the record's target is gone.
    Handle_SetTableHook(kRefTypeDbgRef, [](int32_t index) { return DbgRef_Get(index) != nullptr; });
}
