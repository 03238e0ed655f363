#include "runner/Variable/VariableNames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Code/GC.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/NameRebindEpoch.h"

bool g_VariableFormat15 = true;

namespace {

// A growable array of owned name copies.
struct NameList {
    char** names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// The map owns its keys: a key replaced by an equal one is freed.
void ReleaseMapKey(const char** key, StringMap::Entry*) { Mem_Free(const_cast<char*>(*key)); }

struct Registry {
    StringHashMap* map = new StringHashMap(8, ReleaseMapKey);
    NameList variables;  // entry k names slot 100000 + k
    NameList globals;    // entry g is global position g
    char** slotNames = nullptr;  // entry k names slot 100000 + k (load-time binding)
    int32_t slotNameCount = 0;
    int32_t slotNameCapacity = 0;  // entries allocated, the ones past the count null
    // The first index of each name in slotNames, its keys the table's own
    // strings, so a load-time binding finds its slot without walking the
    // table; made again after an entry is renamed in place.
    StringHashMap* slotIndex = new StringHashMap(8, nullptr);
    bool slotIndexStale = false;
};

Registry& TheRegistry() {
    // Made on first use (names are looked up during static initialisation
    // too) and kept until the process ends.
    static Registry* registry = new Registry();
    return *registry;
}

int32_t g_GlobalCount = 0;
int32_t g_LocalCount = 0;

// (capacity + (capacity + 1) * 2) / 2: 0 -> 1, 2 -> 4, 3 -> 5.
int32_t GrownCapacity(int32_t capacity) {
    const int64_t grown = (int64_t(capacity) + (int64_t(capacity) + 1) * 2) / 2;
    return grown > INT32_MAX ? INT32_MAX : int32_t(grown);
}

// Resizes an array of name pointers to capacity entries, the new ones null.
// False (the array unchanged) when the memory cannot be had.
bool ResizeNames(char*** names, int32_t oldCapacity, int32_t capacity) {
    void* p = MemoryManager::ReAllocArray(*names, size_t(capacity), sizeof(char*), __FILE__, __LINE__);
    if (p == nullptr) return false;
    *names = static_cast<char**>(p);
    for (int32_t i = oldCapacity; i < capacity; ++i) (*names)[i] = nullptr;
    return true;
}

// Makes entry index exist, growing by the growth rule as often as needed.
bool ReserveEntry(NameList& list, int32_t index) {
    if (index < 0) return false;
    if (index < list.capacity) return true;
    int32_t capacity = list.capacity;
    while (capacity <= index) {
        const int32_t next = GrownCapacity(capacity);
        if (next <= capacity) return false;
        capacity = next;
    }
    if (!ResizeNames(&list.names, list.capacity, capacity)) return false;
    list.capacity = capacity;
    return true;
}

// Appends a copy of name; its index, or -1 when memory ran out.
int32_t Append(NameList& list, const char* name) {
    if (!ReserveEntry(list, list.count)) return -1;
    list.names[list.count] = Mem_StrDup(name);
    return list.count++;
}

void FreeList(NameList& list) {
    for (int32_t i = 0; i < list.count; ++i) Mem_Free(list.names[i]);
    Mem_Free(list.names);
    list = NameList{};
}

bool AllocList(NameList& list, int32_t capacity) {
    if (capacity <= 0) return true;
    if (!ResizeNames(&list.names, 0, capacity)) return false;
    list.capacity = capacity;
    return true;
}

// Raises the variable-name list's count so that it covers slot index k (the
// entries in between stay unnamed). False when memory ran out.
bool CoverListIndex(Registry& r, int32_t k) {
    if (k < r.variables.count) return true;
    if (!ReserveEntry(r.variables, k)) return false;
    r.variables.count = k + 1;
    return true;
}

// Names slot index k in the variable-name list when it has no name yet.
void NameListEntry(Registry& r, int32_t k, const char* name) {
    if (!CoverListIndex(r, k)) return;
    if (r.variables.names[k] == nullptr) r.variables.names[k] = Mem_StrDup(name);
}

// The index of the first slot-name table entry named name, or null.
const int32_t* FindSlotName(Registry& r, const char* name) {
    if (r.slotIndexStale) {
        delete r.slotIndex;
        r.slotIndex = new StringHashMap(8, nullptr);
        for (int32_t i = 0; i < r.slotNameCount; ++i)
            if (r.slotNames[i] != nullptr && r.slotIndex->Find(r.slotNames[i]) == nullptr)
                r.slotIndex->Insert(r.slotNames[i], i);
        r.slotIndexStale = false;
    }
    return r.slotIndex->Find(name);
}

// Makes slot-name table entry index exist (new entries empty).
// The table grows by half its size at a time: the load binds thousands of
// names one after another, and growing by one entry copied the whole table
// for each of them.
bool ReserveSlotName(Registry& r, int32_t index) {
    if (index < r.slotNameCount) return true;
    if (index >= r.slotNameCapacity) {
        const int64_t grown = int64_t(r.slotNameCapacity) + int64_t(r.slotNameCapacity) / 2 + 16;
        const int32_t capacity = int32_t(std::min<int64_t>(std::max<int64_t>(grown, int64_t(index) + 1), INT32_MAX));
        if (capacity <= index || !ResizeNames(&r.slotNames, r.slotNameCapacity, capacity)) return false;
        r.slotNameCapacity = capacity;
    }
    r.slotNameCount = index + 1;
    return true;
}

int32_t* MapFind(Registry& r, const char* name) { return r.map->Find(name); }

void MapInsert(Registry& r, const char* name, int32_t slot) {
    if (r.map->Find(name) != nullptr) ++g_VariableNamesRebindEpoch;
    r.map->Insert(Mem_StrDup(name), slot);
    ++g_VariableNamesEpoch;
}

}  // namespace

int32_t g_InstanceCount = 0;

uint32_t g_VariableNamesEpoch = 0;
uint32_t g_VariableNamesRebindEpoch = 0;

void Variable_Init(int32_t globalCapacity, int32_t instanceCapacity) {
    Registry& r = TheRegistry();
    FreeList(r.globals);
    FreeList(r.variables);
    AllocList(r.globals, globalCapacity);
    AllocList(r.variables, instanceCapacity);
    for (auto& e : *r.map) Mem_Free(const_cast<char*>(e.key));
    delete r.map;
    r.map = new StringHashMap(8, ReleaseMapKey);
    ++g_VariableNamesEpoch;
    ++g_VariableNamesRebindEpoch;
    // Slots looked up once and kept belong to the names just dropped: a kept
    // dispose slot would now name another member, and the collector would
    // call that member as a dispose method and free nothing in that pass.
    g_GCDisposeSlot = -1;
    g_JSToStringSlot = -1;
    g_JSLengthSlot = -1;
}

int32_t Variable_FindUserSlot(const char* name) {
    if (name == nullptr) return kVariableSlotNone;
    const int32_t* slot = MapFind(TheRegistry(), name);
    return slot != nullptr ? *slot : kVariableSlotNone;
}

int32_t Variable_FindSlot(const char* name) {
    if (name == nullptr) return kVariableSlotNone;
    const int32_t* slot = MapFind(TheRegistry(), name);
    if (slot != nullptr && *slot >= 0) return *slot;
    return Variable_BuiltIn_Find(name);
}

int32_t Variable_FindSlotForScope(const char* name, int32_t scopeKind) {
    if (name == nullptr) return kVariableSlotNone;
    const int32_t row = Variable_BuiltIn_Find(name);
    if (row >= 0) return row;
    switch (scopeKind) {
        case 0:
        case 1:
        case 2:
        case 4:
            return Variable_FindUserSlot(name);
        default:
            return kVariableSlotNone;
    }
}

int32_t Variable_FindOrAddSlot(const char* name) {
    if (name == nullptr) return kVariableSlotNone;
    Registry& r = TheRegistry();
    if (const int32_t* slot = MapFind(r, name)) return *slot;
    const int32_t row = Variable_BuiltIn_Find(name);
    if (row >= 0) return row;
    const int32_t k = Append(r.variables, name);
    if (k < 0) return kVariableSlotNone;
    const int32_t slot = kVariableSlotUserBase + k;
    MapInsert(r, name, slot);
    return slot;
}

const char* Variable_GetName(int32_t slot) {
    if (slot < kVariableSlotUserBase) return Variable_BuiltIn_GetName(slot);
    Registry& r = TheRegistry();
    const int32_t k = slot - kVariableSlotUserBase;
    if (!g_VariableFormat15) {
        if (k < r.slotNameCount && r.slotNames[k] != nullptr) return r.slotNames[k];
        return "<unknown variable>";
    }
    // Never null: an entry that was never named falls through to the map and
    // "<unknown variable>", since callers print the name with %s.
    if (k < r.variables.count && r.variables.names[k] != nullptr) return r.variables.names[k];
    // A slot without a list entry (registered directly): the last map entry
    // that holds it.
    const StringMap& m = *r.map;
    for (int32_t i = m.capacity - 1; i >= 0; --i) {
        if (m.entries[i].hash != 0 && m.entries[i].value == slot) return m.entries[i].key;
    }
    return "<unknown variable>";
}

void Variable_RegisterName(const char* name, int32_t slot) {
    if (name == nullptr) return;
    Registry& r = TheRegistry();
    MapInsert(r, name, slot);
    // The list's count moves past the slot, so run-time names never take it.
    if (slot >= kVariableSlotUserBase) CoverListIndex(r, slot - kVariableSlotUserBase);
}

int32_t Variable_BindName(const char* name) {
    if (name == nullptr) return kVariableSlotNone;
    Registry& r = TheRegistry();
    for (int32_t g = 0; g < r.globals.count; ++g) {
        if (std::strcmp(r.globals.names[g], name) == 0) {
            // A global named again keeps the slot it was bound to, never the
            // slot of its list position: that may belong to another name.
            const int32_t* slot = MapFind(r, name);
            if (slot != nullptr && *slot >= 0) return *slot;
            // A builtin name declared twice stays its builtin row.
            const int32_t row = Variable_BuiltIn_Find(name);
            return row >= 0 ? row : kVariableSlotUserBase + g;
        }
    }
    if (const int32_t* slot = MapFind(r, name); slot != nullptr && *slot >= 0) return *slot;
    const int32_t row = Variable_BuiltIn_Find(name);
    if (row >= 0) return row;
    const int32_t k = Append(r.variables, name);
    if (k < 0) return kVariableSlotNone;
    const int32_t slot = kVariableSlotUserBase + k;
    MapInsert(r, name, slot);
    return slot;
}

void Variable_AddGlobalName(const char* name) {
    if (name != nullptr) Append(TheRegistry().globals, name);
}

int32_t Variable_GetGlobalNameCount() { return TheRegistry().globals.count; }

int32_t Variable_FindOrAddSlotName(const char* name) {
    if (name == nullptr) return kVariableSlotNone;
    const int32_t row = Variable_BuiltIn_Find(name);
    if (row >= 0) return row;
    Registry& r = TheRegistry();
    if (const int32_t* i = FindSlotName(r, name)) return kVariableSlotUserBase + *i;
    // The new entry goes past every slot the variable-name list has handed
    // out, so that the two numberings never give one slot to two names.
    const int32_t k = r.slotNameCount > r.variables.count ? r.slotNameCount : r.variables.count;
    if (!ReserveSlotName(r, k)) return kVariableSlotNone;
    r.slotNames[k] = Mem_StrDup(name);
    r.slotIndex->Insert(r.slotNames[k], k);
    const int32_t slot = kVariableSlotUserBase + k;
    // Published in the list and the map too, so a name asked for at run time
    // (Variable_FindOrAddSlot) finds this slot instead of taking it again.
    NameListEntry(r, k, name);
    if (MapFind(r, name) == nullptr) MapInsert(r, name, slot);
    return slot;
}

void Variable_InitSlotNames(int32_t count) {
    Registry& r = TheRegistry();
    for (int32_t i = 0; i < r.slotNameCount; ++i) Mem_Free(r.slotNames[i]);
    Mem_Free(r.slotNames);
    r.slotNames = nullptr;
    r.slotNameCount = 0;
    r.slotNameCapacity = 0;
    r.slotIndexStale = true;
    if (count > 0 && ResizeNames(&r.slotNames, 0, count)) r.slotNameCount = r.slotNameCapacity = count;
}

void Variable_BindFixedSlot(const char* name, int32_t slot) {
    if (name == nullptr || slot < kVariableSlotUserBase) return;
    Registry& r = TheRegistry();
    const int32_t k = slot - kVariableSlotUserBase;
    if (ReserveSlotName(r, k)) {
        Mem_Free(r.slotNames[k]);
        r.slotNames[k] = Mem_StrDup(name);
        r.slotIndexStale = true;
    }
    if (CoverListIndex(r, k)) {
        Mem_Free(r.variables.names[k]);
        r.variables.names[k] = Mem_StrDup(name);
    }
    MapInsert(r, name, slot);
}

int32_t Variable_GetGlobalCount() { return g_GlobalCount; }
void Variable_SetGlobalCount(int32_t count) { g_GlobalCount = count; }
void Variable_SetInstanceCount(int32_t count) { g_InstanceCount = count; }
int32_t Variable_GetLocalCount() { return g_LocalCount; }
void Variable_SetLocalCount(int32_t count) { g_LocalCount = count; }
