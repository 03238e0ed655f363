// The script's containers (ds_*): lists, maps, grids, stacks, queues and
// priority queues, their registries, handles and the collector proxy that
// keeps the values they hold alive.
//
// Containers store counted copies of values and hand back pointers into their
// own storage; callers copy what they keep. Registries turn a small integer
// index into a container and reuse the lowest free slot first.
//
// Containers belong to the main thread. DsMutex (recursive) guards the map
// registry and map contents, list creation and clearing, ds_exists and
// DS_DestroyAll, so that asynchronous workers may build event maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

class CInstance;

// --- kinds, handles, marks ----------------------------------------------------

enum DsContainerKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

constexpr uint32_t kRefTypeDsList = 0x02000001;
constexpr uint32_t kRefTypeDsMap = 0x02000002;
constexpr uint32_t kRefTypeDsGrid = 0x02000004;
constexpr uint32_t kRefTypeDsQueue = 0x02000008;
constexpr uint32_t kRefTypeDsStack = 0x02000010;
constexpr uint32_t kRefTypeDsPriority = 0x02000020;

// Marks on the kind word of a stored value: the value is the index of a
// nested list (bit 30) or map (bit 31) that clearing the holder destroys.
constexpr uint32_t kDsMarkList = 0x40000000u;
constexpr uint32_t kDsMarkMap = 0x80000000u;
constexpr uint32_t kDsMarkMask = kDsMarkList | kDsMarkMap;

// The tolerance of container searches, sorts, minima and maxima
// (ds_set_precision); 1e-8 at start.
extern double g_DsEpsilon;

// Largest item count a list, stack, queue or priority queue may reach and
// largest cell count of a grid; growth past it raises an error and stores
// nothing.
constexpr int64_t kDsMaxItems = int64_t(1) << 26;
// Bucket counts of maps: 256 by default; ds_map_create (n) with n < 1 gets the
// default, larger n is capped.
constexpr int32_t kDsMapDefaultBuckets = 256;
constexpr int32_t kDsMapMaxBuckets = 1 << 20;

// value becomes a ref handle of type code and index.
void Ds_MakeHandle(RValue* value, uint32_t refType, int32_t index);

// --- the collector proxy --------------------------------------------------------

// Speaks for one container to the collector: kept in the keep-alive container
// while its container lives, it marks every value the container holds.
class DS_GCProxy : public QXObjectBase {
public:
    DS_GCProxy(int32_t containerKind, void* container);
    ~DS_GCProxy() override;

    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepTable) override;
    void ThreadFree(bool keepTable, GCThreadContext* context) override;

    // Cuts the link: kind -1, out of the keep-alive container. The collector
    // frees the proxy once nothing reaches it.
    void Detach();

    int32_t containerKind;  // DsContainerKind, -1 once detached
    void* container;
};

// The container's proxy, made when missing.
DS_GCProxy* Ds_EnsureProxy(DS_GCProxy** proxy, int32_t containerKind, void* container);
// Detaches and forgets the proxy, if any.
void Ds_DetachProxy(DS_GCProxy** proxy);
// Whether storing v needs a proxy (array, struct or method, accessor).
inline bool Ds_ValueNeedsProxy(const RValue* v) { return RValue_KindIsGCNoted(v->kind & kRValueKindMask); }

// --- lists ------------------------------------------------------------------------

class CDS_List {
public:
    CDS_List() = default;
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // False (after an error) when the list cannot grow.
    bool Add(const RValue* value);
    void Insert(int32_t index, const RValue* value);
    void Delete(int32_t index);
    // Raises "ds_list_replace :: Trying to access an out-of-bounds index [| %d]".
    void Replace(int32_t index, const RValue* value);
    // Extends the list when index >= count; a negative index raises
    // "DS_LIST index is negative (%d)\n". old (when given, holding nothing)
    // receives a copy of the value it replaces.
    void Set(int32_t index, const RValue* value, RValue* old = nullptr);
    RValue* GetAt(int32_t index) const;
    int32_t FindIndex(const RValue* value) const;
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    // Destroys marked nested containers, releases every item, count 0.
    void Clear();
    void CopyFrom(const CDS_List* source);
    void Shuffle();
    // Ascending (+1) or descending (-1); keeps every item whatever the
    // comparison answers.
    void Sort(bool ascending);
    void MarkAsList(int32_t index);
    void MarkAsMap(int32_t index);
    bool IsList(int32_t index) const;
    bool IsMap(int32_t index) const;

    // The container as text (hex digits of its stream; MemoryManager text),
    // and rebuilt from one: false for a text of another kind or version, or
    // one that does not hold what it declares (the container is unchanged;
    // a map is cleared first in every case).
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    uint32_t destroyStamp = 0;
    DS_GCProxy* proxy = nullptr;

private:
    bool Reserve(int64_t needed, int64_t newCapacity);
};

// --- maps ---------------------------------------------------------------------------

struct DsMapPair {
    RValue key;
    RValue value;
};

// An element holds its pair (one block of 64 bytes, a size class of the
// memory manager).
struct DsMapElement {
    DsMapElement* prev;  // chain of the bucket, in insertion order
    DsMapElement* next;
    DsMapElement* indexNext;  // chain of the full-hash index
    uint32_t hash;
    DsMapPair pair[1];
};
static_assert(sizeof(DsMapElement) <= 64, "a map element fits the 64-byte cells");

struct DsMapBucket {
    DsMapElement* head;
    DsMapElement* tail;
};

// Buckets fixed at creation (iteration order: buckets in order, each chain
// head to tail), plus an index on the full hash that grows with the count so
// that a lookup does not walk a long chain. (Not the engine's CHashMap
// template: the two share unity batches.)
struct DsHashMap {
    DsMapBucket* buckets;
    int32_t mask;
    int32_t count;
    DsMapElement** index;
    uint32_t indexMask;
    bool indexWithBuckets;  // the index lies in the buckets' block
};

uint32_t DsKey_Hash(const RValue* key);

class CDS_Map {
public:
    // reserve: room for that many pairs made with the map in one block (a map
    // whose size is known, such as an event's), so that adding them
    // allocates nothing; pairs past it are allocated one by one.
    explicit CDS_Map(int32_t buckets = kDsMapDefaultBuckets, int32_t reserve = 0);
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    DsMapPair* Find(const RValue* key) const;
    bool Add(const RValue* key, const RValue* value);
    // Add for a key the map is known not to hold, its DsKey_Hash given: no
    // hashing and no look-up (a fixed key set made once).
    void AddNew(const RValue* key, uint32_t hash, const RValue* value);
    // Raises "Illegal key type for ds_map" for keys that may not be stored.
    void Set(const RValue* key, const RValue* value, RValue* old = nullptr);
    bool Replace(const RValue* key, const RValue* value);
    void Delete(const RValue* key);
    bool Exists(const RValue* key) const { return Find(key) != nullptr; }
    int32_t Size() const { return table.count; }
    bool Empty() const { return table.count == 0; }
    DsMapPair* FindFirst() const;
    DsMapPair* FindLast() const;
    DsMapPair* FindNext(const RValue* key) const;
    DsMapPair* FindPrevious(const RValue* key) const;
    // Destroys marked nested containers, releases every pair.
    void Clear();
    void CopyFrom(const CDS_Map* source);
    // Text key and the text, or the real when text is null.
    bool AddText(const char* key, double real, const char* text);

    // Calls f(pair) for every pair in iteration order.
    template <typename F>
    void ForEach(F&& f) const {
        for (int32_t b = 0; b <= table.mask; ++b)
            for (DsMapElement* e = table.buckets[b].head; e != nullptr; e = e->next) f(e->pair);
    }

    // The container as text (hex digits of its stream; MemoryManager text),
    // and rebuilt from one: false for a text of another kind or version, or
    // one that does not hold what it declares (the container is unchanged;
    // a map is cleared first in every case).
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    DsHashMap table{};
    uint32_t destroyStamp = 0;
    DS_GCProxy* proxy = nullptr;

private:
    DsMapElement* FindElement(const RValue* key, uint32_t hash) const;
    void Append(const RValue* key, const RValue* value, uint32_t hash);
    void ReleaseAll();
    // Frees an element's block unless it lies in the reserve.
    void FreeElement(DsMapElement* e);

    // The reserved pair blocks; reserveUsed of them handed out (a deleted
    // one is not handed out again until the map is cleared).
    void* reserve = nullptr;
    int32_t reserveCount = 0;
    int32_t reserveUsed = 0;
};

// --- grids ----------------------------------------------------------------------------

enum GridOp : int32_t { GRID_OP_SET = 1, GRID_OP_ADD = 2, GRID_OP_MULTIPLY = 3 };

// The mixed-type warnings of minimum and maximum; on at start.
extern bool g_DsGridWarnings;

void Grid_ApplyOp(int32_t op, RValue* cell, const RValue* value);

class CDS_Grid {
public:
    CDS_Grid() = default;
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // False, with nothing changed, when width x height is past the cell
    // limit (after an error) or the cells cannot be allocated.
    bool Allocate(int32_t w, int32_t h);
    bool Resize(int32_t w, int32_t h);
    RValue* Cell(int32_t x, int32_t y) const { return &cells[int64_t(y) * width + x]; }
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // Out of range: a console message, nothing changes. gridIndex names it.
    void ApplyAt(int32_t op, int32_t x, int32_t y, const RValue* value, int32_t gridIndex);
    void Fill(const RValue* value);
    void Clear();  // releases cells and storage, detaches the proxy; sizes kept
    void ApplyRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ApplyDisk(int32_t op, double x, double y, double r, const RValue* value);
    void ApplyGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x, int32_t y);
    void GetRegionSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetRegionMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetRegionMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetRegionMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskSum(RValue* result, double x, double y, double r) const;
    void GetDiskMean(RValue* result, double x, double y, double r) const;
    void GetDiskMin(RValue* result, double x, double y, double r) const;
    void GetDiskMax(RValue* result, double x, double y, double r) const;
    // The first matching cell, false when none; outX and outY get its place.
    bool FindInRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* outX,
                      int32_t* outY) const;
    bool FindInDisk(double x, double y, double r, const RValue* value, int32_t* outX, int32_t* outY) const;
    void CopyFrom(const CDS_Grid* source);
    void Shuffle();
    void SortByColumn(int32_t column, int32_t direction);

    // The container as text (hex digits of its stream; MemoryManager text),
    // and rebuilt from one: false for a text of another kind or version, or
    // one that does not hold what it declares (the container is unchanged;
    // a map is cleared first in every case).
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    RValue* cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    DS_GCProxy* proxy = nullptr;

private:
    void NoteStored(const RValue* value);
};

// --- stacks, queues, priority queues --------------------------------------------------

class CDS_Stack {
public:
    CDS_Stack() = default;
    virtual ~CDS_Stack();
    CDS_Stack(const CDS_Stack&) = delete;
    CDS_Stack& operator=(const CDS_Stack&) = delete;

    bool Push(const RValue* value);
    // out (holding nothing) takes the top item and its reference; the slot
    // is left 0. False when empty.
    bool Pop(RValue* out);
    RValue* Top() const;
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Stack* source);
    // The container as text (hex digits of its stream; MemoryManager text),
    // and rebuilt from one: false for a text of another kind or version, or
    // one that does not hold what it declares (the container is unchanged;
    // a map is cleared first in every case).
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    int32_t count = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Queue {
public:
    CDS_Queue() = default;
    virtual ~CDS_Queue();
    CDS_Queue(const CDS_Queue&) = delete;
    CDS_Queue& operator=(const CDS_Queue&) = delete;

    bool Enqueue(const RValue* value);
    // out (holding nothing) takes the front item and its reference; the slot
    // is left 0. False when empty.
    bool Dequeue(RValue* out);
    RValue* Head() const;
    RValue* Tail() const;
    int32_t Size() const { return tail - head; }
    bool Empty() const { return head == tail; }
    void Clear();
    void CopyFrom(const CDS_Queue* source);
    // The container as text (hex digits of its stream; MemoryManager text),
    // and rebuilt from one: false for a text of another kind or version, or
    // one that does not hold what it declares (the container is unchanged;
    // a map is cleared first in every case).
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    int32_t tail = 0;
    int32_t head = 0;
    int32_t capacity = 0;
    RValue* items = nullptr;
    DS_GCProxy* proxy = nullptr;
};

class CDS_Priority {
public:
    CDS_Priority() = default;
    virtual ~CDS_Priority();
    CDS_Priority(const CDS_Priority&) = delete;
    CDS_Priority& operator=(const CDS_Priority&) = delete;

    bool Add(const RValue* value, const RValue* priority);
    void ChangePriority(const RValue* value, const RValue* priority);
    RValue* FindPriority(const RValue* value) const;
    void DeleteValue(const RValue* value);
    RValue* FindMin() const;
    RValue* FindMax() const;
    // result (holding nothing) gets the value taken, or the real 0.
    void DeleteMin(RValue* result);
    void DeleteMax(RValue* result);
    int32_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    void Clear();
    void CopyFrom(const CDS_Priority* source);
    // The container as text (hex digits of its stream; MemoryManager text),
    // and rebuilt from one: false for a text of another kind or version, or
    // one that does not hold what it declares (the container is unchanged;
    // a map is cleared first in every case).
    char* WriteText() const;
    bool ReadText(const char* text, bool legacy);
    void MarkValues() const;

    int32_t count = 0;
    int32_t valueCapacity = 0;
    RValue* values = nullptr;
    int32_t priorityCapacity = 0;
    RValue* priorities = nullptr;
    DS_GCProxy* proxy = nullptr;

private:
    int32_t Search(const RValue* value) const;
    int32_t Best(bool max) const;
    void TakeAt(int32_t i, RValue* result);
};

// --- registries -----------------------------------------------------------------------

struct DsRegistry {
    int32_t capacity;
    int32_t count;  // one past the highest slot ever handed out
    void** slots;
    int32_t lowestFree;  // no free slot below this one (a search hint)
    int32_t allocated;   // slots of storage behind capacity (grows by half)
};

extern DsRegistry g_DsMaps;
extern DsRegistry g_DsLists;
extern DsRegistry g_DsGrids;
extern DsRegistry g_DsQueues;
extern DsRegistry g_DsStacks;
extern DsRegistry g_DsPriorities;

void DsMutex_Lock();
void DsMutex_Unlock();
class DsMutexHold {
public:
    DsMutexHold() { DsMutex_Lock(); }
    ~DsMutexHold() { DsMutex_Unlock(); }
    DsMutexHold(const DsMutexHold&) = delete;
    DsMutexHold& operator=(const DsMutexHold&) = delete;
};

// Stores container in the lowest free slot (growing by 16) and returns it.
int32_t DsRegistry_AllocSlot(DsRegistry* registry, void* container);
// Live slots; highest live index (-1 for none) and slots in use.
int32_t DsRegistry_CountUsed(const DsRegistry* registry, int32_t* highest, int32_t* count);
// The live slot's container, or null.
void* DsRegistry_Get(const DsRegistry* registry, int64_t index);

CDS_Map* GetDsMap(int64_t index);
// Raises "Data structure with index does not exist." for a bad index.
CDS_List* GetDsList(int64_t index);
CDS_Grid** GetDsGridArray(int32_t* count);
CDS_Queue** GetDsQueueArray(int32_t* count);
CDS_Stack** GetDsStackArray(int32_t* count);
CDS_Priority** GetDsPriorityArray(int32_t* count);

// The index of a new container in its registry.
int32_t DsMap_Create(int32_t buckets = kDsMapDefaultBuckets);
// A map with room for reserve pairs made with it (CDS_Map's reserve).
int32_t DsMap_Create(int32_t buckets, int32_t reserve);
int32_t DsList_Create();
int32_t DsStack_Create();
int32_t DsQueue_Create();
int32_t DsPriority_Create();
// Handle of a new grid; a handle of index -1 when the size is refused.
void DsGrid_Create(RValue* handle, int32_t width, int32_t height);

// Destroying frees the slot, clears (cascading through marks) and deletes.
void DsMap_Destroy(int32_t index);
void DsList_Destroy(int32_t index);
void DsGrid_Destroy(int32_t index);
void DsStack_Destroy(int32_t index);
void DsQueue_Destroy(int32_t index);
void DsPriority_Destroy(int32_t index);
// As DsMap_Destroy; unless quiet, a missing map is reported on the console.
void DestroyDsMap(int32_t index, bool quiet);
// Destroys every container of every kind (slots nulled, counts kept) and
// sets the async_load index to -1.
void DS_DestroyAll();

// Whether index names a live container of kind.
bool Ds_Exists(int32_t kind, int64_t index);

// n triples (key text, real, value text or null): a new map of those pairs.
int32_t CreateDsMap(int32_t n, ...);
bool DsMap_AddString(int32_t index, const char* key, const char* value);
bool DsMap_AddReal(int32_t index, const char* key, double value);
bool DsMap_AddInt64(int32_t index, const char* key, int64_t value);
bool DsMap_AddTextBool(int32_t index, const char* key, bool value);
bool DsMap_AddTextReal(int32_t index, const char* key, double value);
// Raises "Data structure with index %d, does not exist" for a missing map.
bool DsMap_AddValue(int32_t index, const char* key, const RValue* value);
// Native-extension entry points.
bool DsMap_AddList(int32_t map, const char* key, int32_t list);
void DsMap_Clear(int32_t map);
bool DsList_AddInt64(int32_t list, int64_t value);
bool DsList_AddMap(int32_t list, int32_t map);
void DsList_Clear(int32_t list);

// The index of async_load; -1 when there is none.
extern int32_t g_AsyncLoadMapIndex;

// Cascade stamps: the counter and the latest stamp of each kind.
extern uint32_t g_DsStampCounter;
extern uint32_t g_DsLatestListStamp;
extern uint32_t g_DsLatestMapStamp;

// ds_exists (index or handle, kind) → bool.
void F_DsExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Whether ds_grid_set and ds_grid_get check bounds, together with the grid
// warnings; switching rebinds both builtins to the matching bodies through
// the binder the "DS.." group installs when it registers them (none before:
// there is nothing to rebind).
extern bool g_DsGridAccessChecks;
void DS_SetGridAccessChecks(bool on);
using DsGridAccessBinderFn = void (*)(bool checked);
void DS_SetGridAccessBinder(DsGridAccessBinderFn binder);
