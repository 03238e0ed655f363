#include "runner/Variable/QXObjectBase.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/Nursery.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/Bucket.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/DeadStructs.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/MemberBlock.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/ScriptRef.h"

QXObjectBase* g_ObjectFreeLists[kObjectKindCount];

namespace {

// Released value cells, linked through their first 8 bytes. Touched without
// a lock: by the main thread, and by the collector's release paths while the
// main thread waits for them.
RValue* g_ValueCellFreeList = nullptr;
int32_t g_ValueCellFreeCount = 0;

QXObjectBase* g_StructPrototype = nullptr;

constexpr int32_t kSharedPrototypeForgetterMax = 8;
SharedPrototypeForgetFn g_SharedPrototypeForgetters[kSharedPrototypeForgetterMax] = {};
int32_t g_SharedPrototypeForgetterCount = 0;

// A member that was released: undefined, zero payload and flags.
inline void MakeUndefined(RValue* cell) {
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
}

inline RValue*& NextCell(RValue* cell) { return *reinterpret_cast<RValue**>(cell); }

inline bool HoldsObject(const RValue* v) {
    const uint32_t k = RValue_Kind(v);
    return (k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->pObj != nullptr;
}

inline void SetMarkBit(uint32_t* markBits, int32_t bitCount, int32_t slot) {
    if (markBits != nullptr && slot >= 0 && slot < bitCount) markBits[slot >> 5] |= 1u << (slot & 31);
}

// Visits every occupied entry while the map still counts some. A compact
// map's bucket is cleared before its made-up entry is visited.
template <class Fn>
void ForEachMember(VariableMap* map, Fn fn) {
    if (map->IsCompact()) {
        for (int32_t i = 0; i < VariableMap::kFirstEntries && map->count > 0; ++i) {
            if (map->CompactCodeAt(uint32_t(i)) == 0) continue;
            VariableMapEntry made = map->EntryAt(i);
            map->SetCompactCode(uint32_t(i), 0);
            fn(made);
        }
        return;
    }
    VariableMapEntry* e = map->entries;
    for (int32_t i = 0; i < map->capacity && map->count > 0; ++i) {
        if (e[i].hash != 0) fn(e[i]);
    }
}

static_assert(sizeof(MemberBlock) <= ObjectArena::kBlockBytes && sizeof(QXObjectBase) <= ObjectArena::kCellBytes,
              "an object and its block fit the arena's cell and companion block");

// An object of the arena keeps its member map in its companion block, which
// is free whenever the object has no map and then reads as an empty compact
// map (no entries, every hash clear: fresh blocks are zero, and a dropped
// map clears the fields of its first line), so a cached read may look at the block without
// reading the object; any other object's map is a block of its own.
VariableMap* NewMemberMap(QXObjectBase* object) {
    if (ObjectArena::Holds(object)) return &(new (ObjectArena::BlockOf(object)) MemberBlock())->map;
    return &(new MemberBlock)->map;
}

void DeleteMemberMap(QXObjectBase* object) {
    MemberBlock* block = BlockOf(object->members);
    if (ObjectArena::Holds(object)) {
        block->~MemberBlock();
        std::memset(static_cast<void*>(block), 0, VariableMap::kCompactHashesEnd);
    } else {
        delete block;
    }
    object->members = nullptr;
}

// The index of a cell of the map's block, or -1.
inline int32_t BlockCellIndex(VariableMap* map, const RValue* cell) {
    return VariableMap::BlockCellIndexAt(reinterpret_cast<uintptr_t>(cell) - reinterpret_cast<uintptr_t>(map));
}

// A member cell, released: back to its block, else as ValueCell_Free. On the
// main thread (no list) a block cell moves the cell epoch as ValueCell_Free
// does; on the collector thread the hand-over of its list does
// (ValueCell_SpliceFreeList), before the object can be reused.
void FreeCell(VariableMap* map, RValue* cell, ValueCellList* list) {
    const int32_t i = BlockCellIndex(map, cell);
    if (i < 0) {
        ValueCell_Free(cell, list);
        return;
    }
    if (list == nullptr) MemberCache_CellsChanged();
    map->BlockFreeCells() = uint8_t(map->BlockFreeCells() | (1u << i));
}

// Frees an emptied member map unless the keep-table rule keeps it (fewer than
// 9 buckets), so a reused object refills it (and its block cells) without
// allocating; a kept map is compact again.
void DropOrKeepMap(QXObjectBase* object, bool keepTable) {
    if (keepTable && object->members->capacity < 9) {
        object->members->CompactIfEmpty();
        return;
    }
    DeleteMemberMap(object);
}

}  // namespace

// --- value cells ---------------------------------------------------------------

RValue* ValueCell_Alloc() {
    RValue* cell = g_ValueCellFreeList;
    if (cell != nullptr) {
        g_ValueCellFreeList = NextCell(cell);
        --g_ValueCellFreeCount;
        return cell;
    }
    return static_cast<RValue*>(g_ValueCellBucket.Alloc(false));
}

void ValueCell_Free(RValue* cell, ValueCellList* list) {
    if (list == nullptr) {
        MemberCache_CellsChanged();
        NextCell(cell) = g_ValueCellFreeList;
        g_ValueCellFreeList = cell;
        ++g_ValueCellFreeCount;
        return;
    }
    NextCell(cell) = list->head;
    list->head = cell;
    if (list->tail == nullptr) list->tail = cell;
    ++list->count;
}

// Cells freed onto a list (the collector thread's) are taken over here, on
// the main thread, so only this moves the cell epoch.
void ValueCell_SpliceFreeList(ValueCellList* list) {
    MemberCache_CellsChanged();
    if (list->head != nullptr) {
        NextCell(list->tail) = g_ValueCellFreeList;
        g_ValueCellFreeList = list->head;
        g_ValueCellFreeCount += list->count;
    }
    *list = ValueCellList{};
}

int64_t ValueCell_GetFreeBytes() {
    return 16 * (int64_t(g_ValueCellBucket.GetFreeCount()) + g_ValueCellFreeCount);
}

int32_t ValueCell_GetFreeListCount() { return g_ValueCellFreeCount; }

// --- construction and recycling ------------------------------------------------

QXObjectBase::QXObjectBase(int32_t hint, uint32_t memberKind)
    : members(nullptr),
      kind(OBJECT_KIND_STRUCT),
      slot(-1),
      freeNext(nullptr),
      freePrev(nullptr),
      prototype(nullptr),
      className(nullptr),
      getOwnProperty(nullptr),
      deleteProperty(nullptr),
      putProperty(nullptr),
      weakRefs(nullptr),
      weakRefCount(0),
      capacityHint(hint),
      flags(kObjectFlagExtensible),
      largestCapacityHint(hint),
      lastMarkStamp(0),
      generation(0),
      creationStamp(g_GCStamp),
      defaultMemberKind(memberKind) {}

QXObjectBase::~QXObjectBase() {
    MemberCache_ObjectDeleted();  // also on the collector thread
    if (members != nullptr) {
        ForEachMember(members, [this](VariableMapEntry& e) {
            e.hash = 0;
            --members->count;
            RValue_FreeIfCounted(e.value);
            MakeUndefined(e.value);
            FreeCell(members, e.value, nullptr);
        });
        DeleteMemberMap(this);
    }
    // The weak references themselves were detached by PreFree.
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
    capacityHint = 0;
    prototype = nullptr;
}

void QXObjectBase::EnterObjectTable(int32_t objectKind) {
    kind = objectKind;
    slot = ObjectTable_Add(this);
    if (g_GCActive) {
        generation = GC_GetCurrentGeneration();
        creationStamp = g_GCStamp;
        GC_RecordSlot(this);
    }
}

namespace {

// The next object the free list hands out, and its companion block, are
// asked for now: a struct made after a sweep of many comes from memory the
// caches have long dropped, and its header and member block would each make
// the making wait. By the next Alloc they are usually in (this Alloc's own
// object, asked for by the previous one, names the next).
inline void PrefetchNextFree(const QXObjectBase* next) {
    const char* o = reinterpret_cast<const char*>(next);
    __builtin_prefetch(o, 1);
    __builtin_prefetch(o + sizeof(QXObjectBase) - 1, 1);
    if (!ObjectArena::Holds(next)) return;
    // The compact map and its first two cells: the block's first line.
    __builtin_prefetch(ObjectArena::BlockOf(next), 1);
}

// The rest of Alloc for an object in hand of the given kind: its table
// slot and the fields every new object starts with.
[[gnu::always_inline]] inline QXObjectBase* EnterNewObject(QXObjectBase* object, int32_t slot) {
    const int32_t generation = g_GCCurrentGeneration;
    object->slot = slot;
    object->generation = generation;
    object->creationStamp = g_GCStamp;
    object->flags = kObjectFlagExtensible;
    GC_RecordSlotOf(slot, generation);
    return object;
}

// Alloc's course for an object without the table's top slot at hand (off
// the main thread ObjectTable_Add reports the thread error).
[[gnu::noinline]] QXObjectBase* EnterNewObjectSlow(QXObjectBase* object) {
    return EnterNewObject(object, ObjectTable_Add(object));
}

// Alloc's course when the kind's free list has nothing: a cell of the arena
// or a new base object.
[[gnu::noinline]] QXObjectBase* AllocNewObject(int32_t hint, uint32_t memberKind, int32_t objectKind) {
    QXObjectBase* object;
    if (void* cell = objectKind != OBJECT_KIND_PROPERTY && objectKind != OBJECT_KIND_INSTANCE
                         ? ObjectArena::Alloc()
                         : nullptr;
        cell != nullptr) {
        // Accessors and instances stay out of the arena: a cached member read
        // takes an object of the arena for a plain struct without reading it.
        object = new (cell) QXObjectBase(hint, memberKind);
    } else {
        object = new QXObjectBase(hint, memberKind);
    }
    object->kind = objectKind;
    const int32_t slot = Runner_IsMainThreadInline() ? ObjectTable_TakeTopSlot(object) : -1;
    return slot >= 0 ? EnterNewObject(object, slot) : EnterNewObjectSlow(object);
}

}  // namespace

// The usual course (an object of the kind's free list, the table's top slot)
// makes no call it must come back from.
QXObjectBase* QXObjectBase::Alloc(int32_t hint, uint32_t memberKind, int32_t objectKind) {
    QXObjectBase* object = nullptr;
    if (objectKind >= 0 && objectKind < kObjectKindCount) object = g_ObjectFreeLists[objectKind];
    if (object == nullptr) return AllocNewObject(hint, memberKind, objectKind);
    MemberCache_CellsChanged();  // the same address now names another object
    g_ObjectFreeLists[objectKind] = object->freeNext;
    if (object->freeNext != nullptr) {
        object->freeNext->freePrev = nullptr;
        PrefetchNextFree(object->freeNext);
    }
    if (hint > object->largestCapacityHint) object->largestCapacityHint = hint;
    object->capacityHint = hint;
    object->freeNext = nullptr;
    object->freePrev = nullptr;
    object->prototype = nullptr;
    object->defaultMemberKind = memberKind;
    object->kind = objectKind;
    const int32_t slot = Runner_IsMainThreadInline() ? ObjectTable_TakeTopSlot(object) : -1;
    return slot >= 0 ? EnterNewObject(object, slot) : EnterNewObjectSlow(object);
}

void ObjectFreeList_Push(QXObjectBase* object) {
    MemberCache_CellsChanged();
    const int32_t k = object->kind;
    if (k < 0 || k >= kObjectKindCount) return;
    object->freePrev = nullptr;
    object->freeNext = g_ObjectFreeLists[k];
    if (object->freeNext != nullptr) object->freeNext->freePrev = object;
    g_ObjectFreeLists[k] = object;
}

void QXObjectBase::DeleteFreeLists() {
    for (QXObjectBase*& head : g_ObjectFreeLists) {
        while (head != nullptr) {
            QXObjectBase* next = head->freeNext;
            delete head;
            head = next;
        }
    }
}

// --- members by slot -----------------------------------------------------------

RValue* QXObjectBase::CreateMember(int32_t id) { return MemberBlock_CreateMember(this, id); }

RValue* QXObjectBase::GetOrCreateVariableDirect(int32_t id) {
    if (members == nullptr) members = NewMemberMap(this);
    RValue* cell = members->Find(id);
    return cell != nullptr ? cell : MemberBlock_CreateMember(this, id);
}

RValue* QXObjectBase::CreateVariableDirect(int32_t id) {
    if (members == nullptr) members = NewMemberMap(this);
    return MemberBlock_CreateMember(this, id);
}

RValue* QXObjectBase::GetOrCreateVariable(int32_t id) { return GetOrCreateVariableDirect(id); }

RValue* QXObjectBase::GetVariable(int32_t id) {
    if (members == nullptr) members = NewMemberMap(this);
    RValue* cell = members->Find(id);
    if (cell == nullptr) {
        for (QXObjectBase* p = prototype; p != nullptr && cell == nullptr; p = p->prototype) {
            if (p->members != nullptr) cell = p->members->Find(id);
        }
        if (cell == nullptr) return CreateMember(id);
    }
    if (RValue_Kind(cell) == VALUE_OBJECT && cell->pObj != nullptr && cell->pObj->kind == OBJECT_KIND_PROPERTY) {
        // Read through the accessor into a temporary that lives until the
        // next frame.
        // next frame. Nursery allocations are packed, so the value's
        // alignment is made here.
        constexpr uintptr_t kAlign = alignof(RValue);
        void* raw = Nursery_Alloc(sizeof(RValue) + kAlign - 1);
        if (raw == nullptr) return cell;
        auto* temp = reinterpret_cast<RValue*>((reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~(kAlign - 1));
        RValue_InitUnset(temp);
        Property_ReadWhole(cell->pObj, this, temp);
        return temp;
    }
    return cell;
}

void QXObjectBase::FreeMemberCell(RValue* cell) {
    if (members != nullptr) {
        FreeCell(members, cell, nullptr);
    } else {
        ValueCell_Free(cell, nullptr);
    }
}

// --- members by name -----------------------------------------------------------

RValue* QXObjectBase::FindOrAllocVariable(const char* name) {
    return GetOrCreateVariableDirect(Variable_FindOrAddSlot(name));
}

RValue* QXObjectBase::FindVariable(const char* name) const {
    const int32_t id = Variable_FindSlot(name);
    if (id < 0 || members == nullptr) return nullptr;
    return members->Find(id);
}

bool QXObjectBase::HasVariable(const char* name) const {
    const RValue* cell = FindVariable(name);
    return cell != nullptr && RValue_Kind(cell) != VALUE_UNSET;
}

// --- the Add family ------------------------------------------------------------

RValue* QXObjectBase::PrepareAdd(int32_t id) {
    if (!IsExtensible()) return nullptr;
    RValue* cell = GetOrCreateVariableDirect(id);
    RValue_FreeIfCounted(cell);
    return cell;
}

RValue* QXObjectBase::AddBySlot(int32_t id, const RValue* value, uint32_t propertyFlags) {
    if (!IsExtensible()) return nullptr;
    RValue* cell = GetOrCreateVariableDirect(id);
    // The holder is the container the value layer's barrier sees.
    const bool pushed = g_GCActive;
    if (pushed) GC_PushRoot(this);
    RValue_Assign(cell, value);
    if (pushed) GC_PopRoots(1);
    cell->flags = propertyFlags;
    return cell;
}

RValue* QXObjectBase::AddIntBySlot(int32_t id, int32_t value, uint32_t propertyFlags) {
    return AddRealBySlot(id, double(value), propertyFlags);
}

RValue* QXObjectBase::AddRealBySlot(int32_t id, double value, uint32_t propertyFlags) {
    RValue* cell = PrepareAdd(id);
    if (cell == nullptr) return nullptr;
    cell->val = value;
    cell->kind = VALUE_NUMBER;
    cell->flags = propertyFlags;
    return cell;
}

RValue* QXObjectBase::AddObjectBySlot(int32_t id, QXObjectBase* value, uint32_t propertyFlags) {
    RValue* cell = PrepareAdd(id);
    if (cell == nullptr) return nullptr;
    cell->pObj = value;
    cell->kind = VALUE_OBJECT;
    cell->flags = propertyFlags;
    GC_WriteBarrier(this, value);
    return cell;
}

RValue* QXObjectBase::AddStringBySlot(int32_t id, const char* value, uint32_t propertyFlags) {
    if (!IsExtensible()) return nullptr;
    // The copy comes first: value may be the text of the string the cell
    // holds now, which the release frees.
    RValue fresh;
    RValue_InitString(&fresh, value);
    RValue* cell = GetOrCreateVariableDirect(id);
    RValue_FreeIfCounted(cell);
    *cell = fresh;
    cell->flags = propertyFlags;
    return cell;
}

RValue* QXObjectBase::AddInt64BySlot(int32_t id, int64_t value, uint32_t propertyFlags) {
    RValue* cell = PrepareAdd(id);
    if (cell == nullptr) return nullptr;
    cell->v64 = value;
    cell->kind = VALUE_INT64;
    cell->flags = propertyFlags;
    return cell;
}

RValue* QXObjectBase::AddBoolBySlot(int32_t id, bool value, uint32_t propertyFlags) {
    RValue* cell = PrepareAdd(id);
    if (cell == nullptr) return nullptr;
    cell->val = value ? 1.0 : 0.0;
    cell->kind = VALUE_BOOL;
    cell->flags = propertyFlags;
    return cell;
}

RValue* QXObjectBase::AddRefBySlot(int32_t id, int32_t refType, int32_t index, uint32_t propertyFlags) {
    RValue* cell = PrepareAdd(id);
    if (cell == nullptr) return nullptr;
    cell->v64 = int64_t((uint64_t(uint32_t(refType)) << 32) | uint32_t(index));
    cell->kind = VALUE_REF;
    cell->flags = propertyFlags;
    return cell;
}

// By name: the name gets a slot only when the object accepts new members.

RValue* QXObjectBase::Add(const char* name, const RValue* value, uint32_t propertyFlags) {
    return IsExtensible() ? AddBySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddInt(const char* name, int32_t value, uint32_t propertyFlags) {
    return IsExtensible() ? AddIntBySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddReal(const char* name, double value, uint32_t propertyFlags) {
    return IsExtensible() ? AddRealBySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddObject(const char* name, QXObjectBase* value, uint32_t propertyFlags) {
    return IsExtensible() ? AddObjectBySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddString(const char* name, const char* value, uint32_t propertyFlags) {
    return IsExtensible() ? AddStringBySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddInt64(const char* name, int64_t value, uint32_t propertyFlags) {
    return IsExtensible() ? AddInt64BySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddBool(const char* name, bool value, uint32_t propertyFlags) {
    return IsExtensible() ? AddBoolBySlot(Variable_FindOrAddSlot(name), value, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddRef(const char* name, int32_t refType, int32_t index, uint32_t propertyFlags) {
    return IsExtensible() ? AddRefBySlot(Variable_FindOrAddSlot(name), refType, index, propertyFlags) : nullptr;
}
RValue* QXObjectBase::AddPtr(const char* name, void* value, uint32_t propertyFlags) {
    RValue* cell = IsExtensible() ? PrepareAdd(Variable_FindOrAddSlot(name)) : nullptr;
    if (cell == nullptr) return nullptr;
    cell->ptr = value;
    cell->kind = VALUE_PTR;
    cell->flags = propertyFlags;
    return cell;
}

// --- class names, weak references, native classes -----------------------------

void QXObjectBase::SetClassName(QXObjectBase* object, const char* name) {
    if (object == nullptr || (object->flags & kObjectFlagClassNameFixed) != 0) return;
    object->className = name;
    object->flags |= kObjectFlagClassNameFixed;
}

void QXObjectBase::AddWeakRef(QXObjectBase* target, CWeakRef* weakRef) {
    const uint32_t n = target->weakRefCount + 1;
    // Grows one entry at a time: objects have few weak references.
    target->weakRefs = static_cast<CWeakRef**>(
        MemoryManager::ReAlloc(target->weakRefs, sizeof(CWeakRef*) * n, __FILE__, __LINE__, false));
    target->weakRefs[n - 1] = weakRef;
    target->weakRefCount = n;
    GC_WriteBarrier(target, weakRef);
}

void QXObjectBase::RemoveWeakRef(CWeakRef* weakRef) {
    for (uint32_t i = 0; i < weakRefCount; ++i) {
        if (weakRefs[i] == weakRef) {
            weakRefs[i] = weakRefs[weakRefCount - 1];
            --weakRefCount;
            return;
        }
    }
}

void QXObjectBase::InitNativeClass(QXObjectBase* object, QXObjectBase** sharedPrototype, const char* name,
                                   const char* prototypeName, const NativeClassProperty* properties,
                                   int32_t rowCount) {
    object->flags |= kObjectFlagExtensible;
    object->className = name;
    object->getOwnProperty = JS_GetOwnProperty;
    object->deleteProperty = JS_DeleteProperty;
    object->putProperty = JS_DefineOwnProperty;

    if (sharedPrototype != nullptr && *sharedPrototype == nullptr) {
        QXObjectBase* proto = Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        proto->flags |= kObjectFlagExtensible;
        proto->prototype = Struct_GetSharedPrototype();
        GC_WriteBarrier(proto, proto->prototype);
        proto->className = prototypeName;
        proto->kind = OBJECT_KIND_PROTOTYPE;
        proto->getOwnProperty = proto->prototype->getOwnProperty;
        for (int32_t i = 0; i < rowCount; ++i) {
            // A builtin variable's name keys by its row; any other name
            // by its variable slot.
            const int32_t row = Variable_BuiltIn_Find(properties[i].name);
            const int32_t id = row >= 0 ? row : Variable_FindOrAddSlot(properties[i].name);
            QXObjectBase* accessor = Property_Create(nullptr, properties[i].getter, properties[i].setter);
            proto->AddObjectBySlot(id, accessor, 0);
        }
        AddGlobalObject(proto);
        *sharedPrototype = proto;
    }
    if (sharedPrototype != nullptr) {
        object->prototype = *sharedPrototype;
        GC_WriteBarrier(object, object->prototype);
    }
}

// --- marking ---------------------------------------------------------------------

bool QXObjectBase::Mark(uint32_t* markBits, int32_t bitCount) {
    if (generation > g_GCGenerationBeingMarked && g_GCForceFlag == 0) return false;
    g_GCForceFlag = 0;
    if (lastMarkStamp >= g_GCStamp) return false;
    lastMarkStamp = g_GCStamp;
    ++g_GCMarkedCount;
    flags &= ~kObjectFlagDisposed;
    SetMarkBit(markBits, bitCount, slot);
    GC_AddToMarkStack(prototype, false);
    if (members != nullptr) {
        for (const VariableMapEntry& e : *members) GC_MarkValue(e.value);
    }
    // A weak reference stays alive as long as its target.
    for (uint32_t i = 0; i < weakRefCount; ++i) GC_AddToMarkStack(weakRefs[i], false);
    return true;
}

bool QXObjectBase::MarkThis(uint32_t* markBits, int32_t bitCount) {
    if (lastMarkStamp >= g_GCStamp) return false;
    lastMarkStamp = g_GCStamp;
    SetMarkBit(markBits, bitCount, slot);
    return true;
}

bool QXObjectBase::MarkChildren(uint32_t* markBits, int32_t bitCount) {
    if (prototype != nullptr) prototype->MarkThis(markBits, bitCount);
    if (members != nullptr) {
        for (const VariableMapEntry& e : *members) {
            if (HoldsObject(e.value)) e.value->pObj->MarkThis(markBits, bitCount);
        }
    }
    return true;
}

// --- freeing ---------------------------------------------------------------------

void QXObjectBase::ReleaseMembers(bool keepTable) {
    if (members == nullptr) {
        prototype = nullptr;
        return;
    }
    ForEachMember(members, [this](VariableMapEntry& e) {
        e.hash = 0;
        --members->count;
        RValue_FreeIfCounted(e.value);
        MakeUndefined(e.value);
        FreeCell(members, e.value, nullptr);
    });
    DropOrKeepMap(this, keepTable);
    prototype = nullptr;
}

void QXObjectBase::Free(bool keepTable) {
    PreFree();
    ReleaseMembers(keepTable);
}

void QXObjectBase::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
}

void QXObjectBase::FreeMembersDeferred(QXObjectBase* object, bool keepTable, GCThreadContext* context) {
    VariableMap* map = object->members;
    if (map == nullptr) {
        object->prototype = nullptr;
        return;
    }
    ForEachMember(map, [map, context](VariableMapEntry& e) {
        e.hash = 0;
        --map->count;
        RValue* cell = e.value;
        const uint32_t k = RValue_Kind(cell);
        if (context != nullptr && (k == VALUE_STRING || k == VALUE_ARRAY)) {
            // String counts and array holders belong to the main thread: the
            // value moves into the deferred list, and the cell is free now
            // (nothing then points into the block once it is freed).
            GC_DeferredList_Hold(context, cell);
        } else {
            RValue_FreeIfCounted(cell);
        }
        MakeUndefined(cell);
        FreeCell(map, cell, context != nullptr ? &context->cells : nullptr);
    });
    DropOrKeepMap(object, keepTable);
    object->prototype = nullptr;
}

namespace {

// Out of the table, as GC_LeaveTable, with the fields a young struct's sweep
// finds as they must end only read: the object's second cache line then
// stays clean, and a sweep over many dead structs writes back less.
[[gnu::always_inline]] inline void LeaveTableDead(QXObjectBase* object) {
    const int32_t slot = object->slot;
    if (slot >= 0) {
        const ObjectTable& t = g_ObjectTable;
        if (slot < t.capacity && t.slots[slot] == object) {
            ObjectTable_RemoveEntered(slot);
            object->slot = -1;
        }
        if (object->generation != 0) object->generation = 0;
    }
    DeadStruct_ClearHeader(object);
}

// The commonest dead struct (DeadStructs.h), entered in the table, released
// on its own.
[[gnu::always_inline]] inline bool SweepDeadCompact(QXObjectBase* object) {
    const int32_t k = object->kind;
    const int32_t slot = object->slot;
    const ObjectTable& t = g_ObjectTable;
    if (k < 0 || k >= kObjectKindCount || slot < 0 || slot >= t.capacity || t.slots[slot] != object) return false;
    DeadStructRun run = DeadStructRun_Start(k);
    if (!DeadStructRun_Release(&run, object, slot)) return false;
    DeadStructRun_Finish(&run);
    return true;
}

// SweepDeadPlain's course for everything else.
[[gnu::noinline]] void SweepDeadGeneral(QXObjectBase* object);

}  // namespace

void QXObjectBase::SweepDeadPlain(QXObjectBase* object) {
    if (SweepDeadCompact(object)) return;
    SweepDeadGeneral(object);
}

namespace {

void SweepDeadGeneral(QXObjectBase* object) {
    // Out of the table, as GC_LeaveTable. The fields the sweep finds as they
    // must end (a young struct's generation, its flags, no weak references)
    // are only read.
    LeaveTableDead(object);

    // The base PreFree and member release without the virtual calls, each
    // entry and cell visited once; the emptied map is kept.
    if (object->weakRefs != nullptr) {
        for (uint32_t i = 0; i < object->weakRefCount; ++i) object->weakRefs[i]->target = nullptr;
        MemoryManager::Free(object->weakRefs);
        object->weakRefs = nullptr;
    }
    if (object->weakRefCount != 0) object->weakRefCount = 0;
    if (VariableMap* map = object->members; map != nullptr) {
        // As ReleaseMembers; a cell of the map's block goes back to the block
        // in place, and the cell epoch moves once per such cell, all at once.
        // The count and capacity are held here: the stores into the entries
        // would otherwise make the loop read them again at every entry.
        int32_t left = map->count;
        if (map->IsCompact()) {
            // Every member's cell is the block's, and the block's cells in use
            // are exactly the members': the cells are emptied in place, and
            // the buckets and cell numbers cleared with one store (the map
            // stays compact, and is kept). Should the counts ever disagree,
            // or the fifth cell be in use, the bucket walk below does the
            // release.
            static_assert(kBlockCells == 5, "the count below is of the first four cells");
            uint8_t& freeCells = map->BlockFreeCells();
            const uint32_t used = ~uint32_t(freeCells) & ((1u << kBlockCells) - 1u);
            const uint32_t pairs = used - ((used >> 1) & 5u);
            if (used < 16u && int32_t((pairs & 3u) + ((pairs >> 2) & 3u)) == left) {
                for (uint32_t u = used; u != 0; u &= u - 1) {
                    RValue* cell = map->BlockCell(uint32_t(__builtin_ctz(u)));
                    const uint32_t k = RValue_Kind(cell);
                    if (k == VALUE_STRING || k == VALUE_ARRAY) RValue_FreeOutOfLine(cell);
                    MakeUndefined(cell);
                }
                map->ClearCompact();
                freeCells = uint8_t(freeCells | used);
                map->count = 0;
                g_MemberCellEpoch += uint64_t(left);
                ObjectFreeList_Push(object);
                return;
            }
        }
        if (left > 0 && map->IsCompact()) {
            // Every cell is the block's: emptied in place, the buckets cleared.
            uint32_t blockFreed = 0;
            for (int32_t i = 0, rest = left; rest > 0; ++i) {
                if (map->CompactCodeAt(uint32_t(i)) == 0) continue;
                map->SetCompactCode(uint32_t(i), 0);
                --rest;
                const uint32_t at = map->CompactCellOf(uint32_t(i));
                RValue* cell = map->BlockCell(at);
                const uint32_t k = RValue_Kind(cell);
                if (k == VALUE_STRING || k == VALUE_ARRAY) RValue_FreeOutOfLine(cell);
                MakeUndefined(cell);
                blockFreed |= 1u << at;
            }
            map->count = 0;
            map->BlockFreeCells() = uint8_t(map->BlockFreeCells() | blockFreed);
            g_MemberCellEpoch += uint64_t(left);
            left = 0;
        }
        if (left > 0) {
            const auto base = reinterpret_cast<uintptr_t>(map);
            VariableMapEntry* e = map->entries;
            const int32_t capacity = map->capacity;
            uint32_t blockFreed = 0;
            int32_t blockCellsFreed = 0;
            for (int32_t i = 0; i < capacity && left > 0; ++i) {
                if (e[i].hash == 0) continue;
                e[i].hash = 0;
                --left;
                RValue* cell = e[i].value;
                // Of the counted kinds only strings and arrays hold a count;
                // an object value releases nothing.
                const uint32_t k = RValue_Kind(cell);
                if (k == VALUE_STRING || k == VALUE_ARRAY) RValue_FreeOutOfLine(cell);
                MakeUndefined(cell);
                const int32_t at = VariableMap::BlockCellIndexAt(reinterpret_cast<uintptr_t>(cell) - base);
                if (at >= 0) {
                    blockFreed |= 1u << at;
                    ++blockCellsFreed;
                } else {
                    ValueCell_Free(cell, nullptr);
                }
            }
            map->count = left;
            if (blockFreed != 0) map->BlockFreeCells() = uint8_t(map->BlockFreeCells() | blockFreed);
            g_MemberCellEpoch += uint64_t(blockCellsFreed);
        }
        DropOrKeepMap(object, true);
    }

    ObjectFreeList_Push(object);
}

}  // namespace

void QXObjectBase::PreFree() {
    for (uint32_t i = 0; i < weakRefCount; ++i) weakRefs[i]->target = nullptr;
    MemoryManager::Free(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

RValue* QXObjectBase::GetDisposeMethod() {
    if (!g_GCActive || g_GCDisposeSlot < 0) return nullptr;
    RValue* cell = FindVariableBySlot(g_GCDisposeSlot);
    return (cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT) ? cell : nullptr;
}

// --- "Property" accessors and the shared struct prototype ----------------------

QXObjectBase* Property_Create(QXObjectBase* boundSelf, PropertyAccessorFn getter, PropertyAccessorFn setter) {
    QXObjectBase* accessor = QXObjectBase::Alloc(3, kDefaultMemberKindUnset, OBJECT_KIND_PROPERTY);
    accessor->flags |= kObjectFlagExtensible;
    accessor->className = "Property";
    accessor->getOwnProperty = JS_GetOwnProperty;
    accessor->deleteProperty = JS_DeleteProperty;
    accessor->putProperty = JS_DefineOwnProperty;
    void* const pointers[3] = {boundSelf, reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
    for (int32_t i = 0; i < 3; ++i) {
        RValue* cell = accessor->GetOrCreateVariableDirect(i);
        cell->ptr = pointers[i];
        cell->flags = 0;
        cell->kind = VALUE_PTR;
    }
    return accessor;
}

void Property_ReadWhole(QXObjectBase* accessor, QXObjectBase* self, RValue* result) {
    const RValue* boundCell = accessor->FindVariableBySlot(0);
    const RValue* getterCell = accessor->FindVariableBySlot(1);
    QXObjectBase* bound = boundCell != nullptr ? static_cast<QXObjectBase*>(boundCell->ptr) : nullptr;
    QXObjectBase* target = bound != nullptr ? bound : self;
    if (target == nullptr) {
        Error_Raise("Dynamically bound property called with NULL self");
        return;
    }
    auto getter = getterCell != nullptr ? reinterpret_cast<PropertyAccessorFn>(getterCell->ptr) : nullptr;
    if (getter == nullptr) {
        Error_Raise("Unable to get property");
        return;
    }
    // Prototypes hold the accessors of their class; reading one there gives
    // nothing.
    if (target->kind == OBJECT_KIND_PROTOTYPE) return;
    RValue index;
    index.v64 = int64_t(INT32_MIN);
    index.flags = 0;
    index.kind = VALUE_INT64;
    RValue* args[1] = {&index};
    getter(result, target, target, 1, args);
    const uint32_t k = RValue_Kind(result);
    if (k == VALUE_OBJECT || k == VALUE_ACCESSOR) {
        GC_WriteBarrier(GC_RootTop(), result->pObj);
    } else if (k == VALUE_ARRAY && result->pRefArray != nullptr) {
        GC_WriteBarrier(GC_RootTop(), result->pRefArray->holder);
    }
}

QXObjectBase* Struct_GetSharedPrototype() {
    if (g_StructPrototype == nullptr) {
        g_StructPrototype = JS_CreateStructPrototype();
        // Referenced from the global object, which is not made here.
        GC_WriteBarrier(nullptr, g_StructPrototype);
    }
    return g_StructPrototype;
}

void Struct_ForgetSharedPrototypes() {
    g_StructPrototype = nullptr;
    JS_ForgetSharedObjects();
    Method_ForgetDefaultPrototype();
    // The instances' shared prototype goes with the other roots too; kept, it
    // would be handed to new instances after it has been freed.
    g_InstancePrototype = nullptr;
    // The method cache, then the audio bus and effect classes' prototypes
    // (and the main bus).
    for (int32_t i = 0; i < g_SharedPrototypeForgetterCount; ++i) g_SharedPrototypeForgetters[i]();
}

void Struct_AddSharedPrototypeForgetter(SharedPrototypeForgetFn forget) {
    if (forget == nullptr) return;
    for (int32_t i = 0; i < g_SharedPrototypeForgetterCount; ++i) {
        if (g_SharedPrototypeForgetters[i] == forget) return;
    }
    if (g_SharedPrototypeForgetterCount == kSharedPrototypeForgetterMax) return;
    g_SharedPrototypeForgetters[g_SharedPrototypeForgetterCount++] = forget;
}
