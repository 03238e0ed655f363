/*
 * Holds the debugger's fixed table of watched addresses and the circular list that instances are
 * gathered on. A watch entry counts as used while its address differs from the free marker. List
 * membership is read from a link's owner, which Append sets and Unlink clears, so a link has to be
 * initialised before its first move or removal.
 */
#include "runner/Code/RuntimeSupport.h"

#include <cstring>

DataWatch g_DataWatches[kDataWatchCount];
bool g_DataWatchPoisonSuspended = false;
int64_t g_VMInstructionsSincePoll = 0;
InstanceCollectionList g_InstanceCollectionList = {nullptr, nullptr, 0};

// --- data watches ------------------------------------------------------------

void Debug_ClearDataWatches() {
    for (DataWatch& w : g_DataWatches) {
        w.savedValue = 0;
        w.address = kDataWatchFree;
    }
}

void Debug_AddDataWatch(void* address, uint32_t size, uint64_t extra) {
    const uint64_t a = reinterpret_cast<uintptr_t>(address);
    DataWatch* free = nullptr;
    for (DataWatch& w : g_DataWatches) {
        // The address may sit beyond a free entry, so the scan goes on after noting the first free
        // one.
        if (w.address == a) return;
        if (free == nullptr && w.address == kDataWatchFree) free = &w;
    }
    if (free == nullptr) return;
    free->address = a;
    free->size = size;
    free->extra = extra;
    // Reads four bytes whatever size says, so address must be readable for that many.
    std::memcpy(&free->savedValue, address, sizeof free->savedValue);
}

void Debug_PoisonDataWatches() {
    if (g_DataWatchPoisonSuspended) return;
    for (const DataWatch& w : g_DataWatches) {
        if (w.address == kDataWatchFree) continue;
        const uint32_t poison = kDataWatchPoison;
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(w.address)), &poison, sizeof poison);
    }
}

void VM_Init() {
    Debug_ClearDataWatches();
    g_VMInstructionsSincePoll = 0;
}

// --- the collection list -----------------------------------------------------

namespace {

void Unlink(InstanceCollectionList* list, InstanceCollectionLink* link) {
    if (list->head == link && list->tail == link) {
        list->head = nullptr;
        list->tail = nullptr;
    } else {
        // With A, B, C listed, removing A joins C and B to each other and head becomes B.
        link->prev->next = link->next;
        link->next->prev = link->prev;
        if (list->head == link) list->head = link->next;
        if (list->tail == link) list->tail = link->prev;
    }
    --list->count;
    InstanceCollectionLink_Init(link);
}

void Append(InstanceCollectionList* list, InstanceCollectionLink* link) {
    if (list->head == nullptr) {
        link->next = link;
        link->prev = link;
        list->head = link;
    } else {
        // Tail is still the old last link here: with A, B listed, C gets prev B and next A.
        link->prev = list->tail;
        link->next = list->head;
        list->tail->next = link;
        list->head->prev = link;
    }
    list->tail = link;
    link->owner = list;
    ++list->count;
}

}  // namespace

bool Instance_MoveToCollectionEndWasListed(InstanceCollectionLink* link) {
    InstanceCollectionList* list = &g_InstanceCollectionList;
    const bool listed = link->owner == list;
    // Unlinking first keeps the ring whole and the count right: moving one of three links goes 3,
    // 2, 3.
    if (listed) Unlink(list, link);
    Append(list, link);
    return listed;
}

void Instance_MoveToCollectionEnd(InstanceCollectionLink* link) {
    static_cast<void>(Instance_MoveToCollectionEndWasListed(link));
}

void Instance_RemoveFromCollection(InstanceCollectionLink* link) {
    if (link->owner == &g_InstanceCollectionList) Unlink(&g_InstanceCollectionList, link);
}
