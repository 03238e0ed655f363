// Registries, handles, the collector proxy, cascade destruction and the
// native entry points that build maps and lists.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Support/DsCascade.h"
#include "runner/Support/DsContainers.h"

// Keeps the live containers in one slot array per kind and names them by index, frees them again,
// and gives native code entry points to build maps and lists. Creation puts a container in the
// lowest free slot; destruction empties the slot first and then deletes the object. A marked map
// or list item found while its owner is cleared goes through Ds_CascadeItem into a pending list,
// which the closing DsClearScope drains. A proxy object stands in for a container towards the
// garbage collector, passing marking on to the values it stores. The clearing and pending lists
// are shared state, worked on while the data structure mutex is held.
double g_DsEpsilon = 1e-8;

// The kinds are numbered separately, so index 0 can name a map and a list at the same time; only
// the reference type in a handle tells them apart.
DsRegistry g_DsMaps{};
DsRegistry g_DsLists{};
DsRegistry g_DsGrids{};
DsRegistry g_DsQueues{};
DsRegistry g_DsStacks{};
DsRegistry g_DsPriorities{};

int32_t g_AsyncLoadMapIndex = -1;
// One counter feeds the stamps of maps and lists alike, while the latest stamp is kept per kind.
// Ds_CascadeItem is where they advance.
uint32_t g_DsStampCounter = 1;
uint32_t g_DsLatestListStamp = 1;
uint32_t g_DsLatestMapStamp = 1;
bool g_DsGridAccessChecks = true;

namespace ds_registry {

Mutex g_DsMutex;

// Containers whose clearing is under way, and containers whose slots the
// cascade freed, waiting to be destroyed: the cascade runs from this list,
// not by recursion, so a long chain of marks needs no deep stack.
std::vector<const void*> g_Clearing;
std::vector<DsPendingDestroy> g_Pending;
bool g_Draining = false;

}  // namespace ds_registry

// The static local makes Init run exactly once, before the first Lock, even if two threads arrive
// together. The mutex must let its owner lock it again: DS_DestroyAll holds it while calling
// DsMap_Destroy, which takes it too.
void DsMutex_Lock() {
    static bool made = [] {
        ds_registry::g_DsMutex.Init("DsMutex");
        return true;
    }();
    (void)made;
    ds_registry::g_DsMutex.Lock();
}

void DsMutex_Unlock() { ds_registry::g_DsMutex.Unlock(); }

void Ds_MakeHandle(RValue* value, uint32_t refType, int32_t index) {
    // The type goes in the upper 32 bits, the index in the lower. Casting the index to uint32_t
    // first matters for -1: it gives 0xFFFFFFFF in the low half, where sign extension would
    // overwrite the type.
    value->v64 = static_cast<int64_t>((static_cast<uint64_t>(refType) << 32) | static_cast<uint32_t>(index));
    value->flags = 0;
    value->kind = VALUE_REF;
}

// --- the proxy -----------------------------------------------------------------------

DS_GCProxy::DS_GCProxy(int32_t kind_, void* container_)
    : QXObjectBase(0, kDefaultMemberKindUnset), containerKind(kind_), container(container_) {
    EnterObjectTable(OBJECT_KIND_CONTAINER);
    // Being a global object keeps the proxy in the collector's view for as long as the container
    // lives; Detach undoes this.
    AddGlobalObject(this);
}

DS_GCProxy::~DS_GCProxy() = default;

bool DS_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    // When the base class returns false, the container's values are not walked either.
    if (!QXObjectBase::Mark(markBits, bitCount)) return false;
    switch (containerKind) {
        case DS_KIND_MAP: static_cast<const CDS_Map*>(container)->MarkValues(); break;
        case DS_KIND_LIST: static_cast<const CDS_List*>(container)->MarkValues(); break;
        case DS_KIND_STACK: static_cast<const CDS_Stack*>(container)->MarkValues(); break;
        case DS_KIND_QUEUE: static_cast<const CDS_Queue*>(container)->MarkValues(); break;
        case DS_KIND_GRID: static_cast<const CDS_Grid*>(container)->MarkValues(); break;
        case DS_KIND_PRIORITY: static_cast<const CDS_Priority*>(container)->MarkValues(); break;
        // A detached proxy has kind -1 and ends up here, so its null container is never
        // dereferenced.
        default: break;
    }
    return true;
}

void DS_GCProxy::Free(bool keepTable) {
    ReleaseMembers(keepTable);
    delete this;
}

// Unlike Free, hands the members to the thread context instead of releasing them on the spot. In
// both, the object is gone after the delete, so nothing may touch it afterwards.
void DS_GCProxy::ThreadFree(bool keepTable, GCThreadContext* context) {
    FreeMembersDeferred(this, keepTable, context);
    delete this;
}

// The proxy outlives its container: it is cut off and taken out of the global objects, but not
// deleted here. Free or ThreadFree deletes it later.
void DS_GCProxy::Detach() {
    containerKind = -1;
    container = nullptr;
    RemoveGlobalObject(this);
}

// Creates the proxy on first need and hands back the same one from then on, so a container that
// holds only simple values has none.
DS_GCProxy* Ds_EnsureProxy(DS_GCProxy** proxy, int32_t containerKind, void* container) {
    if (*proxy == nullptr) *proxy = new DS_GCProxy(containerKind, container);
    return *proxy;
}

void Ds_DetachProxy(DS_GCProxy** proxy) {
    if (*proxy == nullptr) return;
    (*proxy)->Detach();
    *proxy = nullptr;
}

void Ds_CopyValue(RValue* slot, const RValue* v, DS_GCProxy* proxy) {
    if (proxy != nullptr && Ds_ValueNeedsProxy(v)) {
        // The scope object must stay alive across the copy, which is why the copy is repeated
        // inside this branch instead of following it.
        GCRootScope root(proxy);
        RValue_CopyInit(slot, v);
    } else {
        RValue_CopyInit(slot, v);
    }
}

void Ds_StoreValue(RValue* slot, const RValue* v, DS_GCProxy* proxy) {
    const RValue copy = *v;  // v may be the slot itself
    RValue_FreeIfCounted(slot);
    Ds_CopyValue(slot, &copy, proxy);
}

void Ds_MarkStoredValue(const RValue* v) {
    if (!Ds_ValueNeedsProxy(v)) return;
    RValue plain = *v;
    // A stored kind may carry map or list mark bits. They are stripped from a local copy, so the
    // collector sees a plain kind and the slot keeps its marks.
    plain.kind &= kRValueKindMask;
    GC_MarkValue(&plain);
}

// --- registries ------------------------------------------------------------------------

namespace ds_registry {

// Leaves count alone, so the other indices stay valid and the hole can be filled again. With slots
// 0 to 4 in use, freeing 3 and then 1 sets lowestFree to 1; the next two allocations return 1 and
// 3.
void FreeSlot(DsRegistry* registry, int32_t index) {
    if (index < 0 || index >= registry->count) return;
    registry->slots[index] = nullptr;
    if (index < registry->lowestFree) registry->lowestFree = index;
}

}  // namespace ds_registry


int32_t DsRegistry_AllocSlot(DsRegistry* registry, void* container) {
    // No slot below lowestFree is empty, so the scan can start there. FreeSlot keeps this true by
    // lowering it, and the allocations below by raising it past the slot they fill.
    for (int32_t i = registry->lowestFree < 0 ? 0 : registry->lowestFree; i < registry->count; ++i) {
        if (registry->slots[i] == nullptr) {
            registry->slots[i] = container;
            registry->lowestFree = i + 1;
            return i;
        }
    }
    if (registry->count >= registry->capacity) {
        // Capacity grows by 16 slots; the storage behind it by half, so that
        // many creations do not copy the slot array each time.
        const int32_t capacity = registry->count + 16;
        if (capacity > registry->allocated) {
            // Starting from nothing, the storage goes 16, 32, 48, 72, 108. At count 80 the
            // capacity becomes 96, which fits in 108, so no array is copied.
            const int64_t grown = std::max<int64_t>(capacity, int64_t(registry->allocated) * 3 / 2);
            const int32_t allocated = static_cast<int32_t>(std::min<int64_t>(grown, 0x7FFFFFFF));
            registry->slots = static_cast<void**>(MemoryManager::ReAlloc(
                registry->slots, size_t(allocated) * sizeof(void*), __FILE__, __LINE__, false));
            // The whole new storage is nulled, not just the 16 slots opened now, because later
            // capacity steps may use the rest without coming through here.
            for (int32_t i = registry->capacity; i < allocated; ++i) registry->slots[i] = nullptr;
            registry->allocated = allocated;
        }
        registry->capacity = capacity;
    }
    const int32_t index = registry->count++;
    registry->slots[index] = container;
    registry->lowestFree = registry->count;
    return index;
}

// Reports three different numbers: for slots A, null, C, null the return value is 2, highest is 2
// and count is 4. With nothing live, highest is -1. Either output pointer may be null.
int32_t DsRegistry_CountUsed(const DsRegistry* registry, int32_t* highest, int32_t* count) {
    int32_t live = 0;
    int32_t top = -1;
    for (int32_t i = 0; i < registry->count; ++i) {
        if (registry->slots[i] != nullptr) {
            ++live;
            top = i;
        }
    }
    if (highest != nullptr) *highest = top;
    if (count != nullptr) *count = registry->count;
    return live;
}

// Null means both an index out of range and an emptied slot. The index is 64-bit, so a large value
// fails the range test instead of being cut down to a valid index.
void* DsRegistry_Get(const DsRegistry* registry, int64_t index) {
    if (index < 0 || index >= registry->count) return nullptr;
    return registry->slots[index];
}

CDS_Map* GetDsMap(int64_t index) {
    DsMutexHold hold;
    return static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, index));
}

CDS_List* GetDsList(int64_t index) {
    auto* list = static_cast<CDS_List*>(DsRegistry_Get(&g_DsLists, index));
    if (list == nullptr) Error_Raise("Data structure with index does not exist.");
    return list;
}

// The count covers the slots handed out so far, not the live grids, so entries can be null and
// callers must test them. The array may move when DsRegistry_AllocSlot grows it, so the pointer
// should not be kept; the same holds for the three getters below.
CDS_Grid** GetDsGridArray(int32_t* count) {
    *count = g_DsGrids.count;
    return reinterpret_cast<CDS_Grid**>(g_DsGrids.slots);
}
CDS_Queue** GetDsQueueArray(int32_t* count) {
    *count = g_DsQueues.count;
    return reinterpret_cast<CDS_Queue**>(g_DsQueues.slots);
}
CDS_Stack** GetDsStackArray(int32_t* count) {
    *count = g_DsStacks.count;
    return reinterpret_cast<CDS_Stack**>(g_DsStacks.slots);
}
CDS_Priority** GetDsPriorityArray(int32_t* count) {
    *count = g_DsPriorities.count;
    return reinterpret_cast<CDS_Priority**>(g_DsPriorities.slots);
}

// --- creation and destruction ---------------------------------------------------------

int32_t DsMap_Create(int32_t buckets, int32_t reserve) {
    // The map is built before the lock is taken, so the mutex covers only the slot allocation.
    auto* map = new CDS_Map(buckets, reserve);
    DsMutexHold hold;
    return DsRegistry_AllocSlot(&g_DsMaps, map);
}

int32_t DsMap_Create(int32_t buckets) { return DsMap_Create(buckets, 0); }

int32_t DsList_Create() {
    auto* list = new CDS_List();
    DsMutexHold hold;
    return DsRegistry_AllocSlot(&g_DsLists, list);
}

int32_t DsStack_Create() { return DsRegistry_AllocSlot(&g_DsStacks, new CDS_Stack()); }
int32_t DsQueue_Create() { return DsRegistry_AllocSlot(&g_DsQueues, new CDS_Queue()); }
int32_t DsPriority_Create() { return DsRegistry_AllocSlot(&g_DsPriorities, new CDS_Priority()); }

void DsGrid_Create(RValue* handle, int32_t width, int32_t height) {
    auto* grid = new CDS_Grid();
    if (!grid->Allocate(width, height)) {
        delete grid;
        // A failed allocation still fills in the handle, with index -1, which DsRegistry_Get turns
        // into null.
        Ds_MakeHandle(handle, kRefTypeDsGrid, -1);
        return;
    }
    Ds_MakeHandle(handle, kRefTypeDsGrid, DsRegistry_AllocSlot(&g_DsGrids, grid));
}

namespace ds_registry {

void DestroyPendingBody(const DsPendingDestroy& p) {
    if (p.kind == DS_KIND_MAP) {
        delete static_cast<CDS_Map*>(p.container);  // clears first
    } else {
        delete static_cast<CDS_List*>(p.container);
    }
}

// Destroys the containers the cascade queued, and those their clearing
// queues in turn, unless an outer call is already doing so.
void DrainPending() {
    // Deleting a queued container can close another DsClearScope and so come back here. The inner
    // call returns at once and leaves its additions to the outer loop. For A marking B marking C,
    // clearing A queues B; deleting B queues C, which the same loop takes next.
    if (g_Draining) return;
    g_Draining = true;
    // The destructor resets the flag on whichever path leaves the function; a flag left set would
    // stop later drains.
    struct Reset {
        ~Reset() { g_Draining = false; }
    } reset;
    while (!g_Pending.empty()) {
        // The entry is copied out and popped before the delete, because the delete may push new
        // entries and move the vector's storage.
        const DsPendingDestroy p = g_Pending.back();
        g_Pending.pop_back();
        DestroyPendingBody(p);
    }
}

}  // namespace ds_registry

DsClearScope::DsClearScope(const void* container) : m_container(container) {
    DsMutex_Lock();
    ds_registry::g_Clearing.push_back(container);
}

DsClearScope::~DsClearScope() {
    auto& clearing = ds_registry::g_Clearing;
    // Searches from the newest entry, so the innermost scope of a container is the one removed.
    // Testing before decrementing lets index 0 be visited without the unsigned counter wrapping.
    for (size_t i = clearing.size(); i-- > 0;) {
        if (clearing[i] == m_container) {
            clearing.erase(clearing.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Draining comes after the container has left the clearing list and before the unlock, so the
    // pending list is emptied under the mutex.
    ds_registry::DrainPending();
    DsMutex_Unlock();
}

// Follows a marked item to the map or list it names and queues that container for destruction.
// Unmarked items are ignored, so a plain number that happens to equal an index destroys nothing.
void Ds_CascadeItem(const RValue* item) {
    if ((item->kind & kDsMarkMask) == 0) return;
    RValue plain = *item;
    // The mark bits must go before the conversion to an index; the kind is read again from the
    // original item to choose the registry. If both marks were set, the map would win.
    plain.kind &= kRValueKindMask;
    const int32_t index = RValue_ToInt32(&plain);
    const bool isMap = (item->kind & kDsMarkMap) != 0;
    DsRegistry* registry = isMap ? &g_DsMaps : &g_DsLists;
    void* nested = DsRegistry_Get(registry, index);
    if (nested == nullptr) return;
    // A container that holds a mark to itself is still being cleared, and must not be queued for
    // deletion from under that work.
    for (const void* c : ds_registry::g_Clearing)
        if (c == nested) return;
    uint32_t* stamp = isMap ? &static_cast<CDS_Map*>(nested)->destroyStamp
                            : &static_cast<CDS_List*>(nested)->destroyStamp;
    uint32_t* latest = isMap ? &g_DsLatestMapStamp : &g_DsLatestListStamp;
    if (*stamp >= *latest) return;
    // With the counter at its starting value 1, the first container queued takes stamp 2, and the
    // latest stamp of its kind becomes 2 as well.
    ++g_DsStampCounter;
    *latest = g_DsStampCounter;
    *stamp = g_DsStampCounter;
    // The slot is emptied before queueing, so a second mark to the same index reads null and the
    // container is not queued twice.
    ds_registry::FreeSlot(registry, index);
    ds_registry::g_Pending.push_back({isMap ? DS_KIND_MAP : DS_KIND_LIST, nested});
}

void DsMap_Destroy(int32_t index) {
    DsMutexHold hold;
    auto* map = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, index));
    if (map == nullptr) return;
    // The slot is emptied before the delete, so a mark leading back to this map finds null during
    // its clearing. The other destroy functions follow the same order.
    ds_registry::FreeSlot(&g_DsMaps, index);
    delete map;
}

void DsList_Destroy(int32_t index) {
    DsMutexHold hold;
    auto* list = static_cast<CDS_List*>(DsRegistry_Get(&g_DsLists, index));
    if (list == nullptr) return;
    ds_registry::FreeSlot(&g_DsLists, index);
    delete list;
}

void DsGrid_Destroy(int32_t index) {
    auto* grid = static_cast<CDS_Grid*>(DsRegistry_Get(&g_DsGrids, index));
    if (grid == nullptr) return;
    ds_registry::FreeSlot(&g_DsGrids, index);
    delete grid;
}

void DsStack_Destroy(int32_t index) {
    auto* stack = static_cast<CDS_Stack*>(DsRegistry_Get(&g_DsStacks, index));
    if (stack == nullptr) return;
    ds_registry::FreeSlot(&g_DsStacks, index);
    delete stack;
}

void DsQueue_Destroy(int32_t index) {
    auto* queue = static_cast<CDS_Queue*>(DsRegistry_Get(&g_DsQueues, index));
    if (queue == nullptr) return;
    ds_registry::FreeSlot(&g_DsQueues, index);
    delete queue;
}

void DsPriority_Destroy(int32_t index) {
    auto* priority = static_cast<CDS_Priority*>(DsRegistry_Get(&g_DsPriorities, index));
    if (priority == nullptr) return;
    ds_registry::FreeSlot(&g_DsPriorities, index);
    delete priority;
}

// A missing map is not an error here: it is only noted on the debug console, and not even that
// when quiet is set.
void DestroyDsMap(int32_t index, bool quiet) {
    if (GetDsMap(index) != nullptr) {
        DsMap_Destroy(index);
    } else if (!quiet) {
        g_DebugConsole->Output("DestroyDsMap Attempting to destroy map that has already been destroyed %d\n", index);
    }
}

void DS_DestroyAll() {
    DsMutexHold hold;
    // Each destroy may free later slots through its marks; those read null.
    for (int32_t i = 0; i < g_DsMaps.count; ++i) DsMap_Destroy(i);
    for (int32_t i = 0; i < g_DsLists.count; ++i) DsList_Destroy(i);
    for (int32_t i = 0; i < g_DsStacks.count; ++i) DsStack_Destroy(i);
    for (int32_t i = 0; i < g_DsQueues.count; ++i) DsQueue_Destroy(i);
    for (int32_t i = 0; i < g_DsGrids.count; ++i) DsGrid_Destroy(i);
    for (int32_t i = 0; i < g_DsPriorities.count; ++i) DsPriority_Destroy(i);
    // Indices start at 0, so -1 can never name a live map.
    g_AsyncLoadMapIndex = -1;
}

// --- existence ----------------------------------------------------------------------------

namespace ds_registry {

// For an unknown kind the result is null and refType is left as it was, so callers test the
// pointer before using the type.
const DsRegistry* RegistryOfKind(int32_t kind, uint32_t* refType) {
    switch (kind) {
        case DS_KIND_MAP: *refType = kRefTypeDsMap; return &g_DsMaps;
        case DS_KIND_LIST: *refType = kRefTypeDsList; return &g_DsLists;
        case DS_KIND_STACK: *refType = kRefTypeDsStack; return &g_DsStacks;
        case DS_KIND_QUEUE: *refType = kRefTypeDsQueue; return &g_DsQueues;
        case DS_KIND_GRID: *refType = kRefTypeDsGrid; return &g_DsGrids;
        case DS_KIND_PRIORITY: *refType = kRefTypeDsPriority; return &g_DsPriorities;
        default: return nullptr;
    }
}

}  // namespace ds_registry

bool Ds_Exists(int32_t kind, int64_t index) {
    uint32_t refType = 0;
    const DsRegistry* registry = ds_registry::RegistryOfKind(kind, &refType);
    return registry != nullptr && DsRegistry_Get(registry, index) != nullptr;
}

void F_DsExists(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    RValue_FromBool(&result, false);
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) return;
    DsMutexHold hold;
    const int32_t kind = Arg_GetInt32(argc, args, 1);
    uint32_t refType = 0;
    const DsRegistry* registry = ds_registry::RegistryOfKind(kind, &refType);
    if (registry == nullptr) return;
    int64_t index;
    if (RValue_Kind(&args[0]) == VALUE_REF) {
        // A typed handle counts only for its own kind: a list reference asked about as a map gives
        // false, even if a map with that index exists. A plain number carries no type and is
        // looked up directly.
        if (static_cast<uint32_t>(static_cast<uint64_t>(args[0].v64) >> 32) != refType) return;
        index = static_cast<int32_t>(args[0].v64 & 0xFFFFFFFF);
    } else {
        index = Arg_GetInt32(argc, args, 0);
    }
    RValue_FromBool(&result, DsRegistry_Get(registry, index) != nullptr);
}

namespace ds_registry {
DsGridAccessBinderFn s_gridAccessBinder = nullptr;
}  // namespace ds_registry

// Installing a binder does not call it; it first hears of the setting at the next
// DS_SetGridAccessChecks.
void DS_SetGridAccessBinder(DsGridAccessBinderFn binder) { ds_registry::s_gridAccessBinder = binder; }

void DS_SetGridAccessChecks(bool on) {
    g_DsGridAccessChecks = on;
    g_DsGridWarnings = on;
    if (ds_registry::s_gridAccessBinder != nullptr) ds_registry::s_gridAccessBinder(on);
}

// --- native entry points -------------------------------------------------------------------

int32_t CreateDsMap(int32_t n, ...) {
    auto* map = new CDS_Map(kDsMapDefaultBuckets);
    va_list args;
    va_start(args, n);
    for (int32_t i = 0; i < n; ++i) {
        const char* key = va_arg(args, const char*);
        const double real = va_arg(args, double);
        const char* text = va_arg(args, const char*);
        // The three arguments are read before the key is tested, so a null key skips its own entry
        // and the following ones stay in step.
        if (key != nullptr) map->AddText(key, real, text);
    }
    va_end(args);
    // The map is registered only once filled, so other threads cannot look it up half built.
    DsMutexHold hold;
    return DsRegistry_AllocSlot(&g_DsMaps, map);
}

namespace ds_registry {

// A missing map or null key gives false without raising an error. The temporary key string is
// released whether or not the add succeeded; the value stays the caller's to release, as
// DsMap_AddString does.
bool AddToMap(int32_t index, const char* key, const RValue* value) {
    DsMutexHold hold;
    CDS_Map* map = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, index));
    if (map == nullptr || key == nullptr) return false;
    RValue k;
    RValue_InitString(&k, key);
    const bool added = map->Add(&k, value);
    RValue_FreeIfCounted(&k);
    return added;
}

}  // namespace ds_registry

bool DsMap_AddString(int32_t index, const char* key, const char* value) {
    RValue v;
    RValue_InitString(&v, value);
    const bool added = ds_registry::AddToMap(index, key, &v);
    RValue_FreeIfCounted(&v);
    return added;
}

bool DsMap_AddReal(int32_t index, const char* key, double value) {
    RValue v;
    RValue_FromReal(&v, value);
    return ds_registry::AddToMap(index, key, &v);
}

bool DsMap_AddInt64(int32_t index, const char* key, int64_t value) {
    RValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return ds_registry::AddToMap(index, key, &v);
}

bool DsMap_AddTextBool(int32_t index, const char* key, bool value) {
    RValue v;
    RValue_FromBool(&v, value);
    return ds_registry::AddToMap(index, key, &v);
}

bool DsMap_AddTextReal(int32_t index, const char* key, double value) { return DsMap_AddReal(index, key, value); }

bool DsMap_AddValue(int32_t index, const char* key, const RValue* value) {
    // This lookup exists to raise the error. AddToMap looks the map up again under its own lock,
    // so a map destroyed in between gives false.
    if (GetDsMap(index) == nullptr) {
        Error_Raise("Data structure with index %d, does not exist", index);
        return false;
    }
    return ds_registry::AddToMap(index, key, value);
}

namespace ds_registry {

// The bad-index report of the map and list builtins.
bool CheckHandle(const DsRegistry* registry, uint32_t refType, int32_t index) {
    RValue handle;
    RValue_FromReal(&handle, index);
    // Called only for its error report, and its result is dropped; the answer comes from the
    // registry lookup below. Callers may index slots directly after true, since the index is then
    // in range and the slot is filled.
    Arg_GetRef(1, &handle, 0, refType, registry->count, const_cast<const void* const*>(registry->slots), false,
               false);
    return DsRegistry_Get(registry, index) != nullptr;
}

}  // namespace ds_registry

bool DsMap_AddList(int32_t map, const char* key, int32_t list) {
    DsMutexHold hold;
    if (!ds_registry::CheckHandle(&g_DsMaps, kRefTypeDsMap, map) || key == nullptr) return false;
    RValue k;
    RValue_InitString(&k, key);
    RValue v;
    RValue_FromReal(&v, list);
    // The list index is stored as a real with the list mark added to its kind. That mark is what
    // lets Ds_CascadeItem tell an owned list from an ordinary number.
    v.kind |= kDsMarkList;
    static_cast<CDS_Map*>(g_DsMaps.slots[map])->Set(&k, &v);
    RValue_FreeIfCounted(&k);
    return true;
}

void DsMap_Clear(int32_t map) {
    DsMutexHold hold;
    if (ds_registry::CheckHandle(&g_DsMaps, kRefTypeDsMap, map)) static_cast<CDS_Map*>(g_DsMaps.slots[map])->Clear();
}

bool DsList_AddInt64(int32_t list, int64_t value) {
    if (!ds_registry::CheckHandle(&g_DsLists, kRefTypeDsList, list)) return false;
    RValue v;
    v.v64 = value;
    v.flags = 0;
    v.kind = VALUE_INT64;
    return static_cast<CDS_List*>(g_DsLists.slots[list])->Add(&v);
}

bool DsList_AddMap(int32_t list, int32_t map) {
    DsMutexHold hold;
    if (!ds_registry::CheckHandle(&g_DsLists, kRefTypeDsList, list)) return false;
    auto* l = static_cast<CDS_List*>(g_DsLists.slots[list]);
    RValue v;
    RValue_FromReal(&v, map);
    if (!l->Add(&v)) return false;
    // The new item is the last one, so its position is count - 1 after the add. The mutex is held
    // over both steps, so other holders never see the item without its mark. A failed add returns
    // earlier, or the mark would land on an older item.
    l->MarkAsMap(l->count - 1);
    return true;
}

void DsList_Clear(int32_t list) {
    if (ds_registry::CheckHandle(&g_DsLists, kRefTypeDsList, list))
        static_cast<CDS_List*>(g_DsLists.slots[list])->Clear();
}
