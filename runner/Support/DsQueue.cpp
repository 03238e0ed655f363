// Stacks, queues and priority queues.
#include <cstring>

#include "runner/Code/Error.h"
#include "runner/Code/Operators.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsCascade.h"
#include "runner/Support/DsContainers.h"

namespace ds_queue {

void Zero(RValue* items, int64_t from, int64_t to) {
    // The guard skips an empty or reversed range. Without it, a negative difference cast to size_t
    // would ask memset for a huge length.
    if (to > from) std::memset(static_cast<void*>(items + from), 0, size_t(to - from) * sizeof(RValue));
}

// Grows items to newCapacity zero-filled slots; false (after an error) past
// the item limit.
bool Grow(RValue** items, int32_t* capacity, int64_t newCapacity, const char* what) {
    // The test runs on the 64-bit value, before the narrowing cast to int32_t, and callers add
    // their 16 in 64 bits too, so the sum cannot wrap first. On refusal, items and capacity stay
    // as they were.
    if (newCapacity > kDsMaxItems) {
        Error_Raise("%s cannot hold more than %lld items", what, static_cast<long long>(kDsMaxItems));
        return false;
    }
    *items = static_cast<RValue*>(
        MemoryManager::ReAlloc(*items, size_t(newCapacity) * sizeof(RValue), __FILE__, __LINE__, false));
    // The added slots must read as zero: Ds_StoreValue releases a slot's old value before writing,
    // and ReleaseAll walks up to the capacity, not just the used part.
    Zero(*items, *capacity, newCapacity);
    *capacity = static_cast<int32_t>(newCapacity);
    return true;
}

void ReleaseAll(RValue* items, int32_t n) {
    for (int32_t i = 0; i < n; ++i) RValue_FreeIfCounted(&items[i]);
}

// dst's slots become copies of src's n slots (dst already has room).
void CopySlots(RValue* dst, const RValue* src, int32_t n, DS_GCProxy* proxy) {
    for (int32_t i = 0; i < n; ++i) Ds_StoreValue(&dst[i], &src[i], proxy);
}

// Moves a slot's value (and its reference) into out; the slot becomes 0.
void MoveOut(RValue* slot, RValue* out) {
    *out = *slot;
    // Bits outside kRValueKindMask, such as the map and list marks, belong to the stored slot, so
    // the receiver gets a plain kind.
    out->kind &= kRValueKindMask;
    // Zeroed, not released: the reference now belongs to out, and releasing it here would drop it
    // a second time.
    std::memset(static_cast<void*>(slot), 0, sizeof(RValue));
}

}  // namespace ds_queue

// --- stack ---------------------------------------------------------------------------

CDS_Stack::~CDS_Stack() { Clear(); }

bool CDS_Stack::Push(const RValue* value) {
    // Growth is by 16 slots at a time. A refused growth returns before anything is stored, so the
    // stack keeps its contents.
    if (count >= capacity && !ds_queue::Grow(&items, &capacity, int64_t(count) + 16, "ds_stack")) return false;
    // The proxy is made only once a value needs one, and before the store, because Ds_StoreValue
    // is handed the proxy to copy under.
    if (Ds_ValueNeedsProxy(value)) Ds_EnsureProxy(&proxy, DS_KIND_STACK, this);
    Ds_StoreValue(&items[count], value, proxy);
    ++count;
    return true;
}

bool CDS_Stack::Pop(RValue* out) {
    if (count == 0) return false;
    --count;
    ds_queue::MoveOut(&items[count], out);
    return true;
}

// The pointer leads into the stack's own array, so a later Push that grows it, a Pop or a Clear
// ends its use.
RValue* CDS_Stack::Top() const { return count > 0 ? &items[count - 1] : nullptr; }

void CDS_Stack::Clear() {
    // Passing the capacity instead of count is harmless, because popped and never-used slots are
    // zero and hold no reference.
    ds_queue::ReleaseAll(items, capacity);
    MemoryManager::Free(items);
    items = nullptr;
    count = 0;
    capacity = 0;
    Ds_DetachProxy(&proxy);
}

void CDS_Stack::CopyFrom(const CDS_Stack* source) {
    if (source == this) return;
    Clear();
    if (source == nullptr || source->capacity == 0) return;
    // The copy takes over the source's capacity, not just its count. If growth is refused, this
    // stack stays empty, since Clear has already run.
    if (!ds_queue::Grow(&items, &capacity, source->capacity, "ds_stack")) return;
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_STACK, this);
    ds_queue::CopySlots(items, source->items, capacity, proxy);
    count = source->count;
}

void CDS_Stack::MarkValues() const {
    for (int32_t i = 0; i < count; ++i) Ds_MarkStoredValue(&items[i]);
}

// --- queue ----------------------------------------------------------------------------

CDS_Queue::~CDS_Queue() { Clear(); }

// Items are appended at tail and never wrap round to the front; the live ones are those from head
// up to tail. Room at the front is won back only by the compaction in Dequeue.
bool CDS_Queue::Enqueue(const RValue* value) {
    if (tail >= capacity && !ds_queue::Grow(&items, &capacity, int64_t(tail) + 16, "ds_queue")) return false;
    if (Ds_ValueNeedsProxy(value)) Ds_EnsureProxy(&proxy, DS_KIND_QUEUE, this);
    Ds_StoreValue(&items[tail], value, proxy);
    ++tail;
    return true;
}

bool CDS_Queue::Dequeue(RValue* out) {
    if (head == tail) return false;
    ds_queue::MoveOut(&items[head], out);
    ++head;
    // Compaction waits until the dead front part is over 16 slots and more than half of tail, so
    // its cost is spread over many calls. With tail 34, head 17 does not pass (17 > 17 is false)
    // but head 18 does: 16 items move to slots 0 to 15, slots 18 to 33 are zeroed, and tail
    // becomes 16.
    if (head > 16 && head > tail / 2) {
        // The live items move to the front; the old head slots are all 0 by
        // now, and head > tail / 2 keeps source and destination apart.
        const int32_t n = tail - head;
        std::memcpy(static_cast<void*>(items), items + head, size_t(n) * sizeof(RValue));
        // The moved items' references now live at the front, so the old slots are wiped without
        // being released.
        ds_queue::Zero(items, head, tail);
        tail = n;
        head = 0;
    }
    return true;
}

RValue* CDS_Queue::Head() const { return head != tail ? &items[head] : nullptr; }
RValue* CDS_Queue::Tail() const { return head != tail ? &items[tail - 1] : nullptr; }

void CDS_Queue::Clear() {
    ds_queue::ReleaseAll(items, capacity);
    MemoryManager::Free(items);
    items = nullptr;
    head = 0;
    tail = 0;
    capacity = 0;
    Ds_DetachProxy(&proxy);
}

void CDS_Queue::CopyFrom(const CDS_Queue* source) {
    if (source == this) return;
    Clear();
    if (source == nullptr || source->capacity == 0) return;
    if (!ds_queue::Grow(&items, &capacity, source->capacity, "ds_queue")) return;
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_QUEUE, this);
    ds_queue::CopySlots(items, source->items, capacity, proxy);
    // The slots were copied position by position, dead front included, so head and tail carry over
    // unchanged.
    head = source->head;
    tail = source->tail;
}

void CDS_Queue::MarkValues() const {
    for (int32_t i = head; i < tail; ++i) Ds_MarkStoredValue(&items[i]);
}

// --- priority queue -------------------------------------------------------------------

CDS_Priority::~CDS_Priority() { Clear(); }

// Values and priorities are parallel arrays: index i in one belongs to index i in the other. They
// are kept unsorted, so adding is cheap and finding the best entry is a full scan.
bool CDS_Priority::Add(const RValue* value, const RValue* priority) {
    // Both capacities are tested because the second Grow may be refused after the first succeeded,
    // leaving them unequal; count is not raised in that case.
    if (count >= valueCapacity || count >= priorityCapacity) {
        const int64_t n = int64_t(count) + 16;
        if (!ds_queue::Grow(&values, &valueCapacity, n, "ds_priority")) return false;
        if (!ds_queue::Grow(&priorities, &priorityCapacity, n, "ds_priority")) return false;
    }
    if (Ds_ValueNeedsProxy(value) || Ds_ValueNeedsProxy(priority)) Ds_EnsureProxy(&proxy, DS_KIND_PRIORITY, this);
    Ds_StoreValue(&values[count], value, proxy);
    Ds_StoreValue(&priorities[count], priority, proxy);
    ++count;
    return true;
}

// Linear search with the g_DsEpsilon tolerance. When a value was added twice, the lowest index
// wins, so ChangePriority, FindPriority and DeleteValue act on that one entry only.
int32_t CDS_Priority::Search(const RValue* value) const {
    for (int32_t i = 0; i < count; ++i)
        if (RValue_Compare(&values[i], value, g_DsEpsilon, false) == 0) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
    const int32_t i = Search(value);
    if (i < 0) return;
    if (Ds_ValueNeedsProxy(priority)) Ds_EnsureProxy(&proxy, DS_KIND_PRIORITY, this);
    Ds_StoreValue(&priorities[i], priority, proxy);
}

RValue* CDS_Priority::FindPriority(const RValue* value) const {
    const int32_t i = Search(value);
    return i >= 0 ? &priorities[i] : nullptr;
}

// Removes entry i by moving the last entry into its place. Removing index 1 from a, b, c, d leaves
// a, d, c, so storage order is not insertion order afterwards. The caller must pass an index below
// count.
void CDS_Priority::TakeAt(int32_t i, RValue* result) {
    RValue taken;
    ds_queue::MoveOut(&values[i], &taken);
    RValue_FreeIfCounted(&priorities[i]);
    std::memset(static_cast<void*>(&priorities[i]), 0, sizeof(RValue));
    --count;
    if (i != count) {
        values[i] = values[count];
        priorities[i] = priorities[count];
        // The last entry was moved bitwise, so its old slots are wiped without a release;
        // otherwise two slots would share one reference.
        std::memset(static_cast<void*>(&values[count]), 0, sizeof(RValue));
        std::memset(static_cast<void*>(&priorities[count]), 0, sizeof(RValue));
    }
    if (result != nullptr) {
        *result = taken;
    } else {
        RValue_FreeIfCounted(&taken);
    }
}

void CDS_Priority::DeleteValue(const RValue* value) {
    const int32_t i = Search(value);
    if (i >= 0) TakeAt(i, nullptr);
}

// Index of the lowest or highest priority, or -1 when empty. A tie never replaces the current
// best, so the lowest index wins: priorities 3, 5, 5 give index 1 for the maximum.
int32_t CDS_Priority::Best(bool max) const {
    if (count == 0) return -1;
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t r = RValue_Compare(&priorities[i], &priorities[best], g_DsEpsilon, false);
        if (max ? r >= 1 : r < 0) best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMin() const {
    const int32_t i = Best(false);
    return i >= 0 ? &values[i] : nullptr;
}

RValue* CDS_Priority::FindMax() const {
    const int32_t i = Best(true);
    return i >= 0 ? &values[i] : nullptr;
}

void CDS_Priority::DeleteMin(RValue* result) {
    // The result is set to 0.0 first, so an empty queue yields 0 and the caller's variable is
    // always written.
    RValue_FromReal(result, 0.0);
    const int32_t i = Best(false);
    if (i >= 0) TakeAt(i, result);
}

void CDS_Priority::DeleteMax(RValue* result) {
    RValue_FromReal(result, 0.0);
    const int32_t i = Best(true);
    if (i >= 0) TakeAt(i, result);
}

void CDS_Priority::Clear() {
    ds_queue::ReleaseAll(values, valueCapacity);
    ds_queue::ReleaseAll(priorities, priorityCapacity);
    MemoryManager::Free(values);
    MemoryManager::Free(priorities);
    values = nullptr;
    priorities = nullptr;
    count = 0;
    valueCapacity = 0;
    priorityCapacity = 0;
    Ds_DetachProxy(&proxy);
}

void CDS_Priority::CopyFrom(const CDS_Priority* source) {
    if (source == this) return;
    Clear();
    if (source == nullptr || source->count == 0) return;
    // Each array is sized from its own source capacity, as the two can differ. Count is set last,
    // so a refused growth leaves an empty queue.
    if (!ds_queue::Grow(&values, &valueCapacity, source->valueCapacity, "ds_priority")) return;
    if (!ds_queue::Grow(&priorities, &priorityCapacity, source->priorityCapacity, "ds_priority")) return;
    if (source->proxy != nullptr) Ds_EnsureProxy(&proxy, DS_KIND_PRIORITY, this);
    ds_queue::CopySlots(values, source->values, valueCapacity, proxy);
    ds_queue::CopySlots(priorities, source->priorities, priorityCapacity, proxy);
    count = source->count;
}

void CDS_Priority::MarkValues() const {
    for (int32_t i = 0; i < count; ++i) {
        Ds_MarkStoredValue(&values[i]);
        Ds_MarkStoredValue(&priorities[i]);
    }
}
